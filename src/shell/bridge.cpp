/*
 * Builds the scripts and texts that cross between page and program, and checks what comes back. A
 * launch key is written into the page script, a posted message is parsed into key, command and
 * payload, and the answer leaves as JSON text. Events take a second path: pages register handlers
 * in EventListeners, and each target found there gets a script that calls its handler. The
 * listener list is guarded by a mutex; the other functions keep no changing state.
 */
#include "shell/bridge.h"

#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autostart_js.h"
#include "kevra_js.h"
#include "opener_js.h"

namespace vantoria {

std::string make_invoke_key() {
  // The key is what keeps other frames and pages off the bridge, so its bytes come
  // from the kernel's CSPRNG; without them the program must not start.
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // The kernel may return fewer bytes than asked for, so the loop continues from where the last
    // read ended.
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "cannot read random bytes for the invoke key: %s\n", std::strerror(errno));
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string key;
  static const char* hex = "0123456789abcdef";
  for (unsigned char byte : bytes) {
    // The high half of the byte comes first: 0xA7 becomes "a7", and 32 bytes make 64 characters.
    key.push_back(hex[byte >> 4]);
    key.push_back(hex[byte & 15]);
  }
  return key;
}

std::string kevra_page_script(std::string_view invoke_key) {
  std::string script = k_kevra_js;
  auto pos = script.find("@KEY@");
  // The 5 is the length of the marker. The script must contain it: replace throws out_of_range
  // when given npos.
  script.replace(pos, 5, invoke_key);
  return script;
}

std::string opener_page_script() { return k_opener_js; }

std::string autostart_page_script() { return k_autostart_js; }

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  // Page input: bounded depth, no exceptions across the caller's C frames.
  Json doc;
  int depth = 0;
  bool too_deep = false;
  doc = Json::parse(text, [&](int d, Json::parse_event_t, Json&) {
    if (d > 256) too_deep = true;
    depth = std::max(depth, d);
    return !too_deep;
  }, false);
  if (too_deep || doc.is_discarded() || !doc.is_object()) return std::nullopt;
  BridgeMessage m;
  auto key = doc.find("key");
  auto cmd = doc.find("cmd");
  if (key == doc.end() || !key->is_string() || cmd == doc.end() || !cmd->is_string()) return std::nullopt;
  m.key = key->get<std::string>();
  m.command = cmd->get<std::string>();
  // A "bytes" member wins over "payload" whatever its value, and leaves the payload null. With
  // neither member the payload stays an empty object.
  if (auto bytes = doc.find("bytes"); bytes != doc.end()) {
    m.bytes_payload = true;
    m.payload = nullptr;
  } else if (auto payload = doc.find("payload"); payload != doc.end()) {
    m.payload = std::move(*payload);
  }
  return m;
}

std::string bridge_reply(bool ok, const Json& value) {
  Json reply = {{"ok", ok}, {"value", value}};
  // Invalid UTF-8 in a string is replaced in the output; the default handler would throw here.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::uint64_t EventListeners::listen(std::uint64_t webview, const std::string& event, std::uint64_t handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1 and are not reused, so a late unlisten cannot hit a newer listener.
  auto id = next_id_++;
  entries_.push_back({webview, event, handler, id});
  return id;
}

void EventListeners::unlisten(std::uint64_t webview, const std::string& event, std::uint64_t event_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) {
    // The web view must match too, so one page cannot remove the listener of another by guessing
    // its id.
    return e.webview == webview && e.event == event && e.event_id == event_id;
  });
}

void EventListeners::forget_webview(std::uint64_t webview) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.webview == webview; });
}

std::vector<EventListeners::Target> EventListeners::targets(const std::string& event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller gets a copy and can run scripts after the lock is released.
  std::vector<Target> out;
  for (const auto& e : entries_)
    if (e.event == event) out.push_back({e.webview, e.handler, e.event_id});
  return out;
}

std::string event_delivery_script(std::uint64_t handler, std::uint64_t event_id, const std::string& event,
                                  const Json& payload) {
  Json e = {{"event", event}, {"id", event_id}, {"payload", payload}};
  return "window.__KEVRA_EVENT__ && window.__KEVRA_EVENT__(" + std::to_string(handler) + ", " +
         e.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // The ASCII test does not depend on the locale, so accented letters are refused everywhere.
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace vantoria
