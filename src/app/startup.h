#pragma once
#include <expected>
#include <string>

#include "shell/api.h"

namespace vantoria {

// The program's main body: configures the shell, builds the context, runs.
[[noreturn]] void run_desktop_app(int argc, char** argv);

// The setup hook: settings, application state, main window, media rule, tray.
std::expected<void, std::string> setup_app(Shell& shell);

}  // namespace vantoria
