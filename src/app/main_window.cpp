/*
 * Describes the main window and the tray icon and handles the events that hide, show or end them.
 * The specs carry callbacks that lead back into the handlers here and capture the shell by
 * reference, so it must outlive both. A close request hides the window when minimize_to_tray is
 * set; otherwise it stops the native processes and lets the close go on.
 */
#include "app/main_window.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/app_state.h"
#include "app/page_api.h"
#include "shell/url.h"

namespace vantoria {

std::optional<bool> media_permission_decision(PermissionKind kind, std::string_view url) {
  if (kind != PermissionKind::user_media && kind != PermissionKind::device_info) return std::nullopt;
  // With no URL the answer is a firm refusal; returning nothing would leave the choice to the web
  // view.
  if (url.empty()) return false;
  return is_own_origin_url(url);
}

static std::shared_ptr<AppState> state_or_die(Shell& shell) { return required_app_state(shell.state()); }

// The page's background under the default theme ("dark-zib", --color-bg-chat in
// web/src/themes/themes.css): the window and its web view paint it before the
// page's first frame, so a start shows no light toolkit or engine background.
constexpr std::array<unsigned char, 3> kMainWindowBackground = {0x3a, 0x28, 0x64};

WindowSpec main_window_spec(Shell& shell) {
  WindowSpec spec;
  spec.label = "main";
  spec.title = "Vantoria";
  spec.url = "index.html";
  spec.width = 1280;
  spec.height = 800;
  spec.min_size = std::make_pair(940, 560);
  spec.init_scripts = {page_api_script()};
  spec.background = kMainWindowBackground;
  spec.on_close_requested = [&shell] { return on_main_window_close_requested(shell); };
  return spec;
}

TraySpec tray_spec(Shell& shell) {
  TraySpec spec;
  spec.id = "main";
  spec.tooltip = "Vantoria";
  // on_tray_menu_event compares these ids as text, so a renamed id must change there too.
  spec.items = {{"open", "Open Vantoria"}, {"quit", "Quit"}};
  spec.on_menu = [&shell](const std::string& id) { on_tray_menu_event(shell, id); };
  return spec;
}

bool on_main_window_close_requested(Shell& shell) {
  auto state = state_or_die(shell);
  bool to_tray;
  {
    // The setting is copied out so that the lock is free again before the window is hidden or
    // processes are stopped.
    std::lock_guard<std::mutex> lock(state->settings.mutex);
    to_tray = state->settings.value.minimize_to_tray;
  }
  if (to_tray) {
    if (auto* main = shell.find_window("main")) main->hide();
    return false;
  }
  stop_all_native_processes(*state);
  return true;
}

void bring_back_main_window(Shell& shell) {
  auto* main = shell.find_window("main");
  if (!main) return;
  // A window hidden to the tray has to be visible again before it can take the focus.
  main->show();
  main->unminimize();
  main->set_focus();
}

void on_tray_menu_event(Shell& shell, const std::string& item_id) {
  if (item_id == "open") {
    bring_back_main_window(shell);
  } else if (item_id == "quit") {
    stop_all_native_processes(*state_or_die(shell));
    shell.request_exit(0);
  }
}

void on_second_instance(Shell& shell, const std::vector<std::string>&, const std::string&) {
  bring_back_main_window(shell);
}

}  // namespace vantoria
