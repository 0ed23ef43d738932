#pragma once
// Starting the window shell: what the program hands it, and the call that runs it.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/api.h"
#include "shell/context.h"

namespace vantoria {

struct ShellConfig {
  const Context* context = nullptr;
  std::vector<std::string> argv;  // this process's arguments, program name first
  bool automation = false;        // allow WebDriver automation (the --automation flag)
  // the engine's mock microphone and camera in place of the machine's devices (--mock-capture-devices)
  bool mock_capture_devices = false;
  // Single instance: a later launch hands its arguments over to this callback.
  std::function<void(Shell&, const std::vector<std::string>& argv, const std::string& cwd)> on_second_instance;
  // The program's command dispatcher: true when it took the call.
  std::function<bool(Shell&, PageCall&)> dispatch;
  // Runs once, on the main thread, when the event loop is ready. An error is fatal.
  std::function<std::expected<void, std::string>(Shell&)> setup;
};

// Builds the application (toolkit, add-on services) and runs the event loop.
// Ends the process with the requested status; returns only on a build error.
[[noreturn]] void run_shell(ShellConfig config);

}  // namespace vantoria
