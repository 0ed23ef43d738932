#pragma once
// The narrow interface between the program's own code (src/lib, src/commands,
// src/capture, src/obs_overlay) and the window shell. The GTK/WebKit adapter
// implements it for the real program; tests use a fake.
#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.h"
#include "shell/state_registry.h"

namespace vantoria {

// Settles one page promise, exactly once. Later calls are ignored.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const Json& value) = 0;
  virtual void reject(const Json& value) = 0;
};

// One page call handed to the program by the shell.
struct PageCall {
  std::string command;
  Json args = Json::object();  // the argument object; an empty object when the page sent none
  bool bytes_payload = false;  // the page sent raw bytes instead of a JSON argument object
  std::string window_label;
  std::shared_ptr<Responder> responder;
};

// Where a window's page comes from and what it may do.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // an absolute address, or a path of the application's own origin ("index.html")
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  bool resizable = true;
  bool center = false;
  bool focus = true;
  std::vector<std::string> init_scripts;  // top frame, before any page script
  // Decides every top-level navigation of the window (nullptr allows all).
  std::function<bool(const std::string& url)> navigation_filter;
  // Asked when the user closes the window: true lets the close proceed.
  std::function<bool()> on_close_requested;
  // Runs once the window is gone.
  std::function<void()> on_destroyed;
  // Each page-load event of the web view: "Started" or "Finished", and the address being loaded.
  std::function<void(const std::string& event, const std::string& url)> on_page_load;
  // Opaque background of the window and its web view (red, green, blue); none: the defaults.
  std::optional<std::array<unsigned char, 3>> background;
};

// Kinds of web-view permission request the program decides itself.
enum class PermissionKind { user_media, device_info, other };

struct TrayItem {
  std::string id;
  std::string text;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayItem> items;
  std::function<void(const std::string& item_id)> on_menu;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  virtual void close() = 0;  // runs the page's before-unload handling first
  virtual bool is_visible() const = 0;
  virtual std::expected<void, std::string> set_fullscreen(bool on) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual std::string current_url() const = 0;
  virtual void eval(const std::string& script) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Events to pages: to every page, or to the pages of one window.
  virtual void emit_all(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;

  // Windows, by label. find_window answers nullptr when no such window is open;
  // create_window answers the new window (never nullptr) or why it was not made.
  virtual Window* find_window(const std::string& label) = 0;
  virtual std::expected<Window*, std::string> create_window(const WindowSpec& spec) = 0;

  // Decides the permission requests of one window's web view: the decider answers
  // allow (true), deny (false) or nothing for the web view's default handling.
  virtual std::expected<void, std::string> set_permission_decider(
      const std::string& label,
      std::function<std::optional<bool>(PermissionKind kind, const std::string& url)> decider) = 0;

  // The tray icon with its menu (the icon is the application's window icon).
  virtual std::expected<void, std::string> create_tray(const TraySpec& spec) = 0;

  // The desktop's default handler for an address (the system opener).
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;

  // Exit the event loop with a status, or exit and start this program again.
  virtual void request_exit(int status) = 0;
  virtual void request_restart() = 0;

  // Runs `work` on the blocking pool; `done` runs on the main thread afterwards.
  virtual void run_blocking(std::function<void()> work, std::function<void()> done) = 0;
  // Runs `fn` on the main thread later (from any thread).
  virtual void post_main(std::function<void()> fn) = 0;
  // Runs `fn` on the main thread after `ms` milliseconds.
  virtual void post_main_delayed(unsigned ms, std::function<void()> fn) = 0;

  virtual StateRegistry& state() = 0;

  // From the application context.
  virtual std::string package_version() const = 0;
  virtual std::string identifier() const = 0;

  // The start-at-login entry (".config/autostart" under the home directory).
  virtual std::expected<void, std::string> autostart_enable() = 0;
  virtual std::expected<void, std::string> autostart_disable() = 0;
  virtual std::expected<bool, std::string> autostart_is_enabled() = 0;
};

}  // namespace vantoria
