#pragma once
// A shell without a display, for unit tests of commands and services.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/api.h"

namespace vantoria::testing {

// Records how a page call settled.
class RecordingResponder : public Responder {
 public:
  void resolve(const Json& value) override;
  void reject(const Json& value) override;
  int settled = 0;
  bool rejected = false;
  Json value;
};

struct FakeWindow : Window {
  explicit FakeWindow(WindowSpec s) : spec(std::move(s)) {}
  std::string label() const override { return spec.label; }
  void show() override { visible = true; actions.push_back("show"); }
  void hide() override { visible = false; actions.push_back("hide"); }
  void unminimize() override { actions.push_back("unminimize"); }
  void set_focus() override { actions.push_back("focus"); }
  void close() override { closed = true; actions.push_back("close"); }
  bool is_visible() const override { return visible; }
  bool set_fullscreen(bool on, std::string*) override { fullscreen = on; return true; }
  bool is_fullscreen() const override { return fullscreen; }
  std::string current_url() const override { return spec.url; }
  void eval(const std::string& script) override { evaluated.push_back(script); }

  WindowSpec spec;
  bool visible = true;
  bool fullscreen = false;
  bool closed = false;
  std::vector<std::string> actions;
  std::vector<std::string> evaluated;
};

struct EmittedEvent {
  std::string target;  // "" for every page, else the window label
  std::string event;
  Json payload;
};

class FakeShell : public Shell {
 public:
  void emit_all(const std::string& event, const Json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  Window* find_window(const std::string& label) override;
  Window* create_window(const WindowSpec& spec, std::string* error) override;
  bool open_url(const std::string& url, std::string* error) override;
  bool set_permission_decider(const std::string& label,
                              std::function<std::optional<bool>(PermissionKind, const std::string&)> decider,
                              std::string*) override {
    deciders[label] = std::move(decider);
    return true;
  }
  bool create_tray(const TraySpec& spec, std::string* error) override {
    if (tray_fails) {
      if (error) *error = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library";
      return false;
    }
    tray = spec;
    return true;
  }
  std::map<std::string, std::function<std::optional<bool>(PermissionKind, const std::string&)>> deciders;
  std::optional<TraySpec> tray;
  bool tray_fails = false;
  void request_exit(int status) override { exit_requests.push_back(status); }
  void request_restart() override { ++restart_requests; }
  void run_blocking(std::function<void()> work, std::function<void()> done) override;
  void post_main(std::function<void()> fn) override { main_queue.push_back(std::move(fn)); }
  void post_main_delayed(unsigned ms, std::function<void()> fn) override;
  StateRegistry& state() override { return registry; }
  std::string package_version() const override { return "1.8.1"; }
  std::string identifier() const override { return "app.vantoria.desktop"; }
  bool autostart_enable(std::string*) override { autostart = true; return !autostart_fails; }
  bool autostart_disable(std::string*) override { autostart = false; return !autostart_fails; }
  bool autostart_is_enabled(std::string*) override { return autostart; }
  bool autostart = false;
  bool autostart_fails = false;

  // Runs everything queued for the main thread (blocking work runs inline).
  void drain();

  StateRegistry registry;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::vector<EmittedEvent> events;
  std::vector<std::string> opened_urls;
  bool open_url_fails = false;
  bool create_window_fails = false;
  std::vector<int> exit_requests;
  int restart_requests = 0;
  std::deque<std::function<void()>> main_queue;
  std::vector<unsigned> delays;
};

}  // namespace vantoria::testing
