/*
 * Records what code under test asks of the shell and holds back its main-thread work until drain()
 * is called. Nothing queued runs by itself, so a test acts, drains and then inspects the records.
 */
#include "fake_shell.h"

namespace vantoria::testing {

void RecordingResponder::resolve(const Json& v) {
  if (settled++ == 0) value = v;
}
void RecordingResponder::reject(const Json& v) {
  if (settled++ == 0) {
    rejected = true;
    value = v;
  }
}

void FakeShell::emit_all(const std::string& event, const Json& payload) { events.push_back({"", event, payload}); }
void FakeShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  events.push_back({label, event, payload});
}

Window* FakeShell::find_window(const std::string& label) {
  auto it = windows.find(label);
  // A closed window stays in the map for inspection but is no longer found.
  return it == windows.end() || it->second->closed ? nullptr : it->second.get();
}

std::expected<Window*, std::string> FakeShell::create_window(const WindowSpec& spec) {
  if (create_window_fails) return std::unexpected("window creation failed");
  auto w = std::make_unique<FakeWindow>(spec);
  auto* raw = w.get();
  // Reusing a label destroys the earlier window, leaving old pointers to it invalid.
  windows[spec.label] = std::move(w);
  return raw;
}

std::expected<void, std::string> FakeShell::open_url(const std::string& url) {
  if (open_url_fails) return std::unexpected("no handler");
  opened_urls.push_back(url);
  return {};
}

void FakeShell::run_blocking(std::function<void()> work, std::function<void()> done) {
  main_queue.push_back([work = std::move(work), done = std::move(done)] {
    work();
    done();
  });
}

void FakeShell::post_main_delayed(unsigned ms, std::function<void()> fn) {
  delays.push_back(ms);
  main_queue.push_back(std::move(fn));
}

void FakeShell::drain() {
  while (!main_queue.empty()) {
    // Taken off the queue before running, so fn may queue more work, which this same loop also
    // runs.
    auto fn = std::move(main_queue.front());
    main_queue.pop_front();
    fn();
  }
}

}  // namespace vantoria::testing
