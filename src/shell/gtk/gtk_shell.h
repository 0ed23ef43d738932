#pragma once
// Private to the GTK 3 / WebKitGTK adapter: the shell and its windows, shared by
// window.cpp (windows, web views, the bridge's entry), scheme.cpp (the asset
// scheme and automation), tray.cpp, single_instance.cpp and run.cpp (the Shell
// interface, the pools, start and exit).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/reload_rule.h"
#include "shell/runtime.h"

namespace vantoria::gtkshell {

class GtkShell;

struct GtkWindowHandle final : Window {
  GtkShell* shell = nullptr;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t view_id = 0;
  bool fullscreen = false;
  bool closing = false;
  ReloadRule reloads;  // when a page whose web process died is loaded again
  std::string builtin_url;  // the document the program built for this window, if any
  std::function<std::optional<bool>(PermissionKind, const std::string&)> decider;

  std::string label() const override { return spec.label; }
  void show() override { gtk_widget_show_all(window); }
  void hide() override { gtk_widget_hide(window); }
  void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window)); }
  void set_focus() override { gtk_window_present(GTK_WINDOW(window)); }
  void close() override;
  bool is_visible() const override { return gtk_widget_get_visible(window); }
  std::expected<void, std::string> set_fullscreen(bool on) override;
  bool is_fullscreen() const override { return fullscreen; }
  std::string current_url() const override;
  void eval(const std::string& script) override;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellConfig config);

  // ---- Shell interface (run.cpp unless noted)
  void emit_all(const std::string& event, const Json& payload) override { deliver(nullptr, event, payload); }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    deliver(&label, event, payload);
  }
  Window* find_window(const std::string& label) override;
  std::expected<Window*, std::string> create_window(const WindowSpec& spec) override;  // window.cpp
  std::expected<void, std::string> set_permission_decider(
      const std::string& label,
      std::function<std::optional<bool>(PermissionKind, const std::string&)> decider) override;
  std::expected<void, std::string> create_tray(const TraySpec& spec) override;  // tray.cpp
  std::expected<void, std::string> open_url(const std::string& url) override;
  void request_exit(int status) override;
  void request_restart() override;
  void run_blocking(std::function<void()> work, std::function<void()> done) override;
  void post_main(std::function<void()> fn) override;
  void post_main_delayed(unsigned ms, std::function<void()> fn) override;
  StateRegistry& state() override { return registry_; }
  std::string package_version() const override { return std::string(config_.context->version_text); }
  std::string identifier() const override { return std::string(config_.context->identifier); }
  std::expected<void, std::string> autostart_enable() override { return autostart_.enable(); }
  std::expected<void, std::string> autostart_disable() override { return autostart_.disable(); }
  std::expected<bool, std::string> autostart_is_enabled() override { return autostart_.is_enabled(); }

  [[noreturn]] void run();

 private:
  // The window icon in the sizes desktops show (kWindowIconSizes), scaled on a
  // thread from the start of run(), waited for at the first use.
  const std::vector<GdkPixbuf*>& window_icons();                                              // window.cpp
  void deliver(const std::string* label, const std::string& event, const Json& payload);
  void setup_web_context();                                                                   // scheme.cpp
  void serve(WebKitURISchemeRequest* request);                                                // scheme.cpp
  void claim_single_instance();                                                               // single_instance.cpp
  void release_single_instance();                                                             // single_instance.cpp
  void remove_tray_files();                                                                   // tray.cpp
  void on_bridge_message(GtkWindowHandle* w, JSCValue* value, WebKitScriptMessageReply* reply);  // window.cpp
  void window_destroyed(GtkWindowHandle* w);                                                  // window.cpp
  [[noreturn]] void finish();

  ShellConfig config_;
  std::string key_;
  // variables start-up set for the engine's processes (none the user had set), kept from other programs
  std::vector<std::string> own_env_;
  StateRegistry registry_;
  EventListeners listeners_;
  Autostart autostart_{""};
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkWindowHandle>> windows_;
  std::vector<std::unique_ptr<GtkWindowHandle>> graveyard_;
  std::uint64_t next_view_id_ = 1;
  int exit_status_ = 0;
  std::future<std::vector<GdkPixbuf*>> icons_scaling_;
  std::vector<GdkPixbuf*> icons_;
  GDBusConnection* bus_ = nullptr;
  guint bus_object_ = 0;
  // Tray (loaded at run time).
  void* tray_lib_ = nullptr;
  void* tray_indicator_ = nullptr;
  GtkWidget* tray_menu_ = nullptr;
  TraySpec tray_spec_;
  std::string tray_icon_dir_;
};

// The window icon of the application context, as a pixbuf (the caller unrefs it).
GdkPixbuf* icon_pixbuf(const Context& context);
// Hands the icon's art (4 MB, read once a start) back to the system once its
// pictures are made; it is read again should it be needed.
void release_icon_art(const Context& context);

// The sizes the window icon is handed to the window system in (square, pixels).
// The context's art is 1024 pixels: handed over alone, the toolkit converts all
// of it into the window's icon property and draws an icon pixmap from it, about
// 50 ms of the main thread before the window shows.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The context's icon scaled to kWindowIconSizes, in that order (bilinear, as
// the tray's); the caller unrefs each.
std::vector<GdkPixbuf*> scale_window_icons(const Context& context);

}  // namespace vantoria::gtkshell
