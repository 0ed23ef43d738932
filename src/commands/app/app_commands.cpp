// Quit, relaunch, version, external links and fullscreen of the main window.
#include "commands/app/app_commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/app_state.h"
#include "core/args.h"
#include "shell/url.h"

namespace vantoria {
namespace {

AppState& required_state(Shell& shell) {
  return *required_app_state(shell.state());  // the registry keeps the record alive until the process ends
}

}  // namespace

void quit_app(Shell& shell, PageCall& call) {
  stop_all_native_processes(required_state(shell));
  shell.request_exit(0);
  answer(call, Json{{"ok", true}});
}

void app_relaunch(Shell& shell, PageCall& call) {
  stop_all_native_processes(required_state(shell));
  try {
    // The restart is requested 50 ms later from a detached thread, so this handler can first send
    // its answer and return to the main thread.
    std::thread([&shell] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // steady clock; resumes after signals
      shell.request_restart();
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::abort();
  }
  answer(call, Json{{"ok", true}});
}

void get_app_version(Shell& shell, PageCall& call) { answer(call, Json{{"version", shell.package_version()}}); }

void open_external_url(Shell& shell, PageCall& call) {
  auto url = read_text(call, "url");
  if (!url) return;
  // A refused address is still a resolved answer with ok false, so the page reads the reason from
  // the reply rather than from a rejection.
  if (!has_web_prefix(*url)) {
    answer(call, Json{{"ok", false}, {"reason", "invalid_url"}});
    return;
  }
  if (auto opened = shell.open_url(*url)) {
    answer(call, Json{{"ok", true}});
  } else {
    answer(call, Json{{"ok", false}, {"reason", "open_failed"}, {"message", opened.error()}});
  }
}

void set_window_fullscreen(Shell& shell, PageCall& call) {
  auto fullscreen = read_bool(call, "fullscreen");
  if (!fullscreen) return;
  Window* window = shell.find_window("main");
  if (window == nullptr) {
    reject_text(call, "no main window");
    return;
  }
  if (auto changed = window->set_fullscreen(*fullscreen); !changed) {
    // An empty error text is replaced so that the page still gets a readable reason.
    reject_text(call, changed.error().empty() ? "fullscreen request failed" : changed.error());
    return;
  }
  // Sent only after the change succeeded, and it carries the requested value, not one read back
  // from the window.
  shell.emit_all("window-fullscreen-changed", *fullscreen);
  answer(call, nullptr);
}

void get_window_fullscreen(Shell& shell, PageCall& call) {
  Window* window = shell.find_window("main");
  // A missing window counts as not fullscreen; the null test comes first so that is_fullscreen is
  // not called through a null pointer.
  answer(call, window != nullptr && window->is_fullscreen());
}

}  // namespace vantoria
