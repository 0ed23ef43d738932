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
  return it == windows.end() || it->second->closed ? nullptr : it->second.get();
}

Window* FakeShell::create_window(const WindowSpec& spec, std::string* error) {
  if (create_window_fails) {
    if (error) *error = "window creation failed";
    return nullptr;
  }
  auto w = std::make_unique<FakeWindow>(spec);
  auto* raw = w.get();
  windows[spec.label] = std::move(w);
  return raw;
}

bool FakeShell::open_url(const std::string& url, std::string* error) {
  if (open_url_fails) {
    if (error) *error = "no handler";
    return false;
  }
  opened_urls.push_back(url);
  return true;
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
    auto fn = std::move(main_queue.front());
    main_queue.pop_front();
    fn();
  }
}

}  // namespace vantoria::testing
