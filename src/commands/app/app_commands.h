#pragma once
// Application commands: quit and relaunch, version, external links and the
// main window's fullscreen.
#include "shell/api.h"

namespace vantoria {

void quit_app(Shell& shell, PageCall& call);
void app_relaunch(Shell& shell, PageCall& call);
void get_app_version(Shell& shell, PageCall& call);
void open_external_url(Shell& shell, PageCall& call);
void set_window_fullscreen(Shell& shell, PageCall& call);
void get_window_fullscreen(Shell& shell, PageCall& call);

}  // namespace vantoria
