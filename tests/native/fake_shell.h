/*
 * Stands in for the real shell by keeping everything in plain public members that tests set up
 * beforehand and read afterwards. Code under test talks to the Shell, Window and Responder
 * interfaces; the fakes append to lists, count calls or flip flags. The *_fails switches make
 * single operations return an error. Work for the main thread waits in one queue, so a test
 * decides when it runs by calling drain().
 */
#pragma once
// A shell without a display, for unit tests of commands and services.
#include <deque>
#include <expected>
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
  // Counts every resolve and reject, while rejected and value keep only the first outcome. A test
  // can thus detect a call settled twice, as settled is then 2.
  int settled = 0;
  bool rejected = false;
  Json value;
};

// Remembers its state and logs the calls made on it. The order in actions lets a test check
// sequences such as "show" followed by "focus". Fullscreen changes appear only in the flag, not in
// that list.
struct FakeWindow : Window {
  explicit FakeWindow(WindowSpec s) : spec(std::move(s)) {}
  std::string label() const override { return spec.label; }
  void show() override { visible = true; actions.push_back("show"); }
  void hide() override { visible = false; actions.push_back("hide"); }
  void unminimize() override { actions.push_back("unminimize"); }
  void set_focus() override { actions.push_back("focus"); }
  void close() override { closed = true; actions.push_back("close"); }
  bool is_visible() const override { return visible; }
  std::expected<void, std::string> set_fullscreen(bool on) override {
    fullscreen = on;
    return {};
  }
  bool is_fullscreen() const override { return fullscreen; }
  std::string current_url() const override { return spec.url; }
  void eval(const std::string& script) override { evaluated.push_back(script); }

  WindowSpec spec;
  // Starts out true whatever the spec says, and close() leaves it unchanged.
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
  std::expected<Window*, std::string> create_window(const WindowSpec& spec) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> set_permission_decider(
      const std::string& label,
      std::function<std::optional<bool>(PermissionKind, const std::string&)> decider) override {
    deciders[label] = std::move(decider);
    return {};
  }
  std::expected<void, std::string> create_tray(const TraySpec& spec) override {
    if (tray_fails) return std::unexpected("Failed to load ayatana-appindicator3 or appindicator3 dynamic library");
    tray = spec;
    return {};
  }
  // The latest decider for each label. It is stored whether or not such a window exists, and a
  // test can call it directly.
  std::map<std::string, std::function<std::optional<bool>(PermissionKind, const std::string&)>> deciders;
  // Stays empty until a tray is created, and a failed creation leaves it as it was.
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
  // A failing change still moves the entry, so that callers must read it back.
  std::expected<void, std::string> autostart_enable() override { return change_autostart(true); }
  std::expected<void, std::string> autostart_disable() override { return change_autostart(false); }
  std::expected<bool, std::string> autostart_is_enabled() override { return autostart; }
  bool autostart = false;
  bool autostart_fails = false;

  // Runs everything queued for the main thread (blocking work runs inline).
  void drain();

  StateRegistry registry;
  // Owns the windows by label, including closed ones; the pointers handed out by find_window and
  // create_window point into it.
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::vector<EmittedEvent> events;
  std::vector<std::string> opened_urls;
  bool open_url_fails = false;
  bool create_window_fails = false;
  std::vector<int> exit_requests;
  int restart_requests = 0;
  // Runs in the order queued. Delayed work joins the same line without waiting, so a 500 ms task
  // queued first runs before a 10 ms one.
  std::deque<std::function<void()>> main_queue;
  // The delays asked for, in call order, kept only for tests to check.
  std::vector<unsigned> delays;

 private:
  // Sets the flag before looking at the failure switch, so after a failed enable
  // autostart_is_enabled() answers true.
  std::expected<void, std::string> change_autostart(bool on) {
    autostart = on;
    if (autostart_fails) return std::unexpected("the start-at-login entry could not be written");
    return {};
  }
};

}  // namespace vantoria::testing
