/*
 * Hands the command line to run_desktop_app; should that return, the exit status is 0.
 */
#include "app/startup.h"

int main(int argc, char** argv) { vantoria::run_desktop_app(argc, argv); }
