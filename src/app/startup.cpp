/*
 * Brings the program up: run_desktop_app turns the arguments into a ShellConfig, builds the
 * context on a helper thread and hands everything to run_shell, with dispatch and setup_app as
 * callbacks. setup_app works in a fixed order of settings, state, window, permission rule and
 * tray, and returns the first error that must stop the start.
 */
#include "app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/app_state.h"
#include "app/dispatcher.h"
#include "app/main_window.h"
#include "commands/media/media_commands.h"
#include "core/settings.h"
#include "shell/runtime.h"

namespace vantoria {

std::expected<void, std::string> setup_app(Shell& shell) {
  auto loaded = load_settings(shell.identifier());
  if (!loaded) return std::unexpected(loaded.error());
  // Has to come before the window is created, because the window's close handler looks this state
  // up.
  shell.state().manage(make_app_state(std::move(loaded->settings), loaded->path));

  if (auto main = shell.create_window(main_window_spec(shell)); !main) return std::unexpected(main.error());

  // A failure here is only logged, and the start goes on without the rule.
  if (auto decider = shell.set_permission_decider("main", media_permission_decision); !decider)
    std::fprintf(stderr, "[webview-perms] with_webview failed: %s\n", decider.error().c_str());

  if (auto tray = shell.create_tray(tray_spec(shell)); !tray) {
    // Compared as whole text: only this exact message ends the process with status 101, and other
    // tray errors go back to the caller.
    if (tray.error() == "Failed to load ayatana-appindicator3 or appindicator3 dynamic library") {
      std::fprintf(stderr, "%s\n", tray.error().c_str());
      std::exit(101);
    }
    return std::unexpected(tray.error());
  }
  return {};
}

namespace {

// Builds the application context on its own thread with an 8 MiB stack.
const Context* build_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8u << 20 is 8 * 1,048,576 = 8,388,608 bytes.
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const Context* result = nullptr;
  int rc = pthread_create(
      &thread, &attr,
      +[](void* out) -> void* {
        // Linux caps thread names at 15 bytes: "generated kevra context creation" is cut there.
        std::string name = "generated kevra context creation";
        // The first 15 characters are "generated kevra"; a longer name would be refused with
        // ERANGE and not set at all.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        *static_cast<const Context**>(out) = &generated_context();
        return nullptr;
      },
      &result);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number and does not set errno, hence strerror(rc).
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  // The thread writes into the local result, so it must have ended before that variable is read or
  // goes out of scope.
  pthread_join(thread, nullptr);
  if (!result) {
    std::fprintf(stderr, "the generated Kevra `Context` panicked during creation\n");
    std::exit(101);
  }
  return result;
}

}  // namespace

void run_desktop_app(int argc, char** argv) {
  ShellConfig config;
  for (int i = 0; i < argc; ++i) config.argv.emplace_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) config.automation = true;
    if (std::strcmp(argv[i], "--mock-capture-devices") == 0) config.mock_capture_devices = true;
  }
  set_media_uses_engine_capture(config.mock_capture_devices);
  config.on_second_instance = [](Shell& shell, const std::vector<std::string>& a, const std::string& cwd) {
    on_second_instance(shell, a, cwd);
  };
  config.dispatch = [](Shell& shell, PageCall& call) { return dispatch(shell, call); };
  config.setup = [](Shell& shell) { return setup_app(shell); };
  config.context = build_context();
  run_shell(std::move(config));
}

}  // namespace vantoria
