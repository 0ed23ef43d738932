#pragma once
// The page side of the bridge (the scripts every page gets, from src/shell/scripts)
// and the pieces of the native side that need no toolkit: the invoke key, message
// parsing and event listeners. The built-in "plugin:" services are in plugins.h.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"

namespace vantoria {

// A fresh random key for this launch (hex text of 32 bytes from the kernel's CSPRNG).
std::string make_invoke_key();

// The global page API: defines __KEVRA__ with core.invoke and event.listen.
std::string kevra_page_script(std::string_view invoke_key);
// The system opener's link-click script; attaches only when __KEVRA__ exists.
std::string opener_page_script();
// The start-at-login service's page functions; attach only when __KEVRA__ exists.
std::string autostart_page_script();

struct BridgeMessage {
  std::string key;
  std::string command;
  Json payload = Json::object();
  bool bytes_payload = false;
};

// Parses one message posted by the page script. Nothing for anything malformed.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

// The reply text that the page script turns into a resolved or rejected promise.
std::string bridge_reply(bool ok, const Json& value);

// The rejection text for a call whose name no command takes.
std::string command_not_found_text(std::string_view name);

// Event listeners registered by pages, per web view.
class EventListeners {
 public:
  struct Target {
    std::uint64_t webview;
    std::uint64_t handler;
    std::uint64_t event_id;
  };
  std::uint64_t listen(std::uint64_t webview, const std::string& event, std::uint64_t handler);
  void unlisten(std::uint64_t webview, const std::string& event, std::uint64_t event_id);
  void forget_webview(std::uint64_t webview);
  std::vector<Target> targets(const std::string& event) const;

 private:
  struct Entry {
    std::uint64_t webview;
    std::string event;
    std::uint64_t handler;
    std::uint64_t event_id;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
};

// The script that hands one event to a listener in its page.
std::string event_delivery_script(std::uint64_t handler, std::uint64_t event_id, const std::string& event,
                                  const Json& payload);

// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

}  // namespace vantoria
