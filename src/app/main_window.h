#pragma once
// The main window, the tray icon and the callbacks that decide the window's life.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/api.h"

namespace vantoria {

// Media and device-list requests of the main window's web view are allowed only
// while it shows a page of the application's own origin; other kinds are left to
// the web view (nothing).
std::optional<bool> media_permission_decision(PermissionKind kind, std::string_view url);

WindowSpec main_window_spec(Shell& shell);
TraySpec tray_spec(Shell& shell);

// Close request of window "main": true lets the close proceed.
bool on_main_window_close_requested(Shell& shell);
void on_tray_menu_event(Shell& shell, const std::string& item_id);
void on_second_instance(Shell& shell, const std::vector<std::string>& argv, const std::string& cwd);
void bring_back_main_window(Shell& shell);

}  // namespace vantoria
