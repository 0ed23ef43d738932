#pragma once
// The built-in "plugin:" services a page reaches through the bridge (events,
// opener, start at login, application identity), and the delivery of events to
// the pages that listen. Toolkit-free: they work over the Shell interface.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/api.h"
#include "shell/bridge.h"
#include "shell/context.h"
#include "shell/grants.h"

namespace vantoria {

// Answers one "plugin:" call made from the page of web view `webview`: refused
// unless a capability grant allows it, else run and settled through its responder.
void handle_plugin_call(Shell& shell, const Context& context, EventListeners& listeners, std::uint64_t webview,
                        PageCall& call, const CallOrigin& origin);

// An open window and the id of its web view.
struct PageView {
  std::uint64_t webview;
  Window* window;
};

// Hands an event to every listener registered for it in the given views; with a
// label, only to the views of that window.
void deliver_event(const EventListeners& listeners, const std::vector<PageView>& views, const std::string* label,
                   const std::string& event, const Json& payload);

}  // namespace vantoria
