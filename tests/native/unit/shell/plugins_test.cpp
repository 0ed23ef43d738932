// The built-in "plugin:" services and event delivery, over the fake shell.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string_view>

#include "fake_shell.h"
#include "shell/plugins.h"

using namespace vantoria;
using namespace vantoria::testing;

namespace {

// Two grants shaped like the program's own: the application's pages in "main" and
// "passkey" get the full set; the voice console's built page may only listen.
constexpr std::array<std::string_view, 2> kMainWindows = {"main", "passkey"};
// The window title command is granted here although the shell does not serve it, which lets a test
// tell "not provided" apart from "not allowed".
constexpr std::array<std::string_view, 13> kMainCommands = {
    "plugin:app|identifier",      "plugin:app|name",         "plugin:app|version",
    "plugin:autostart|disable",   "plugin:autostart|enable", "plugin:autostart|is_enabled",
    "plugin:event|emit",          "plugin:event|emit_to",    "plugin:event|listen",
    "plugin:event|unlisten",      "plugin:opener|open_url",  "plugin:opener|reveal_item_in_dir",
    "plugin:window|title"};
// Patterns an address must match before open_url passes it to the desktop; a file address matches
// neither.
constexpr std::array<std::string_view, 2> kOpenerScope = {"https://*", "mailto:*"};
constexpr std::array<std::string_view, 1> kConsoleWindows = {"voice-debug"};
constexpr std::array<std::string_view, 2> kConsoleCommands = {"plugin:event|listen", "plugin:event|unlisten"};
// The last value ties a grant to the kind of page: with true, a call from "main" that does not
// come from the program's own origin is refused, while the console's data: page can listen under
// the grant with false.
const std::array<Grant, 2> kGrants = {
    Grant{"default", kMainWindows, kMainCommands, kOpenerScope, true},
    Grant{"voice-debug", kConsoleWindows, kConsoleCommands, {}, false},
};

Context test_context() {
  Context c{};
  c.identifier = "app.vantoria.desktop";
  c.product_name = "Vantoria";
  c.version_text = "1.8.1";
  c.grants = kGrants;
  return c;
}

// A fake shell that hands its events to the listening pages, as the real one does.
class DeliveringShell : public FakeShell {
 public:
  // The base class records the event first, then it is delivered to the views that are open at
  // that moment. A null label means every page.
  void emit_all(const std::string& event, const Json& payload) override {
    FakeShell::emit_all(event, payload);
    deliver_event(listeners, views(), nullptr, event, payload);
  }
  // Passing the label limits the delivery to the listeners in that one window.
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    FakeShell::emit_to(label, event, payload);
    deliver_event(listeners, views(), &label, event, payload);
  }
  // Opens a window through the fake shell and gives it the web view number under which its
  // listeners are registered. The window must be created before it is returned, since looking up
  // an unknown label would give an empty pointer.
  FakeWindow& open(const std::string& label, std::uint64_t webview, const std::string& url = "kevra://localhost/") {
    WindowSpec spec;
    spec.label = label;
    spec.url = url;
    create_window(spec);
    view_ids[label] = webview;
    return *windows[label];
  }
  // The list is built anew for each delivery, so a window marked closed after it began to listen
  // is left out from then on.
  std::vector<PageView> views() {
    std::vector<PageView> out;
    for (auto& [label, w] : windows)
      if (!w->closed) out.push_back({view_ids[label], w.get()});
    return out;
  }

  // Shared by both directions: plugin calls add and remove listeners here, and the emit methods
  // above read them to find their receivers.
  EventListeners listeners;
  std::map<std::string, std::uint64_t> view_ids;
};

struct Outcome {
  bool rejected;
  Json value;
};

class Plugins : public ::testing::Test {
 protected:
  // The labels match the windows named in the grants. The console opens at a data: address, which
  // is not one of the program's own origin.
  Plugins() {
    shell.open("main", 1);
    shell.open("passkey", 2);
    shell.open("voice-debug", 3, "data:text/html,console");
  }

  // Sends one plugin call as if from the page in the given window and returns how it was settled.
  // Each call must be answered exactly once, whether it succeeds or fails. The two origin flags
  // are always opposites.
  Outcome call(const std::string& label, const std::string& command, Json args = Json::object(),
               bool own_origin = true) {
    auto responder = std::make_shared<RecordingResponder>();
    PageCall page_call{command, std::move(args), false, label, responder};
    CallOrigin origin{label, own_origin, !own_origin};
    // A label that was never opened, such as "wizard", gets number 0 from this lookup; no window
    // is created for it, so it receives no events either.
    handle_plugin_call(shell, context, shell.listeners, shell.view_ids[label], page_call, origin);
    EXPECT_EQ(responder->settled, 1) << command;
    return {responder->rejected, responder->value};
  }

  // Hands over the scripts run in a window and empties the list, so each check sees only what
  // arrived since the previous one.
  std::vector<std::string> evaluated(const std::string& label) {
    auto out = shell.windows[label]->evaluated;
    shell.windows[label]->evaluated.clear();
    return out;
  }

  Context context = test_context();
  DeliveringShell shell;
};

TEST_F(Plugins, AnswersGrantedCallsAndRefusesTheRest) {
  // Every entry fixes the full error text, because that is what the page receives. The messages
  // differ by cause: no grant at all, none for this origin, granted but not served, outside the
  // address scope, or malformed arguments.
  struct Case {
    const char* label;
    const char* command;
    Json args;
    bool own_origin;
    bool rejected;
    Json value;
  } cases[] = {
      {"main", "plugin:app|version", {}, true, false, "1.8.1"},
      {"main", "plugin:app|name", {}, true, false, "Vantoria"},
      {"passkey", "plugin:app|identifier", {}, true, false, "app.vantoria.desktop"},
      // Granted to the window but not served by this shell.
      {"main", "plugin:window|title", {}, true, true, "plugin:window|title is granted but not provided by this shell"},
      // No grant for the window, the command or the origin.
      {"wizard", "plugin:app|version", {}, true, true,
       "plugin:app|version not allowed on window \"wizard\": no capability grants it"},
      {"main", "plugin:app|version", {}, false, true,
       "plugin:app|version not allowed on window \"main\" for this origin: no capability grants it"},
      {"main", "plugin:shell|execute", {}, true, true,
       "plugin:shell|execute not allowed on window \"main\": no capability grants it"},
      {"voice-debug", "plugin:event|emit", {{"event", "x"}}, false, true,
       "plugin:event|emit not allowed on window \"voice-debug\" for this origin: no capability grants it"},
      // The opener's address scope.
      {"main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, true, true,
       "Not allowed to open url: the address is outside the allowed scope"},
      {"main", "plugin:opener|open_url", {{"url", 5}}, true, true,
       "Not allowed to open url: the address is outside the allowed scope"},
      {"main", "plugin:opener|reveal_item_in_dir", {{"path", "relative/file"}}, true, true,
       "reveal_item_in_dir needs an absolute path"},
      // Malformed arguments of granted calls.
      {"main", "plugin:event|listen", {{"event", "a b"}, {"handler", 1}}, true, true,
       "invalid args for plugin:event|listen"},
      {"main", "plugin:event|listen", {{"event", "e"}, {"handler", -1}}, true, true,
       "invalid args for plugin:event|listen"},
      {"main", "plugin:event|unlisten", {{"event", "e"}}, true, true, "invalid args for plugin:event|unlisten"},
      {"main", "plugin:event|emit", {{"event", "bad'name"}}, true, true, "invalid args for plugin:event|emit"},
      {"main", "plugin:event|emit_to", {{"payload", 1}}, true, true, "invalid args for plugin:event|emit_to"},
  };
  for (const auto& c : cases) {
    // Entries written with {} hold null here, so they are turned into the empty object that a call
    // without arguments carries.
    auto out = call(c.label, c.command, c.args.is_null() ? Json::object() : c.args, c.own_origin);
    EXPECT_EQ(out.rejected, c.rejected) << c.label << " " << c.command;
    EXPECT_EQ(out.value, c.value) << c.label << " " << c.command;
  }
  // Nothing refused reached the desktop or the pages.
  EXPECT_TRUE(shell.opened_urls.empty());
  // All cases ran on the same shell, so these empty lists cover the whole table. The event "e" is
  // looked up because the call with handler -1 named it and must not have registered anything.
  EXPECT_TRUE(shell.events.empty());
  EXPECT_TRUE(shell.listeners.targets("e").empty());
}

TEST_F(Plugins, OpenerHandsAddressesAndFoldersToTheDesktop) {
  EXPECT_FALSE(call("main", "plugin:opener|open_url", {{"url", "https://example.test/a?b"}}).rejected);
  EXPECT_FALSE(call("main", "plugin:opener|open_url", {{"url", "mailto:a@example.test"}}).rejected);
  EXPECT_FALSE(call("main", "plugin:opener|reveal_item_in_dir", {{"path", "/tmp/some dir/file.txt"}}).rejected);
  EXPECT_EQ(shell.opened_urls,
            (std::vector<std::string>{"https://example.test/a?b", "mailto:a@example.test", "file:///tmp/some%20dir"}));

  // When the desktop cannot open an address, the call is rejected with the shell's own error text.
  shell.open_url_fails = true;
  auto failed = call("main", "plugin:opener|open_url", {{"url", "https://example.test/"}});
  EXPECT_TRUE(failed.rejected);
  EXPECT_EQ(failed.value, "no handler");
}

// The answers come from the shell's state and not from a copy kept by the service: the query
// follows each change, and a failure in the shell rejects both enabling and disabling.
TEST_F(Plugins, AutostartFollowsTheShell) {
  EXPECT_EQ(call("main", "plugin:autostart|is_enabled").value, false);
  auto enabled = call("main", "plugin:autostart|enable");
  EXPECT_FALSE(enabled.rejected);
  EXPECT_EQ(enabled.value, nullptr);
  EXPECT_EQ(call("main", "plugin:autostart|is_enabled").value, true);
  EXPECT_FALSE(call("main", "plugin:autostart|disable").rejected);
  EXPECT_FALSE(shell.autostart);
  shell.autostart_fails = true;
  EXPECT_TRUE(call("main", "plugin:autostart|enable").rejected);
  EXPECT_TRUE(call("main", "plugin:autostart|disable").rejected);
}

// The steps build on each other: listeners registered at the start stay until removed, and each
// look at a window's scripts also clears them, so the order of the checks matters.
TEST_F(Plugins, EventsReachTheListeningWindowsOnly) {
  auto listen = [&](const std::string& label, const char* event, std::uint64_t handler) {
    // The console's calls are sent as coming from a foreign origin, since its grant covers that
    // kind of page. The returned id is needed later for unlistening and for the expected scripts.
    auto out = call(label, "plugin:event|listen", {{"event", event}, {"handler", handler}, {"target", {{"kind", "Any"}}}},
                    label != "voice-debug");
    EXPECT_FALSE(out.rejected) << out.value;
    return out.value.get<std::uint64_t>();
  };
  auto main_id = listen("main", "voice-debug-entry", 10);
  listen("passkey", "voice-debug-entry", 20);
  auto console_id = listen("voice-debug", "voice-debug-entry", 30);
  listen("main", "other", 11);

  // To every page: each listener of the event, in its own window, with its own handler.
  EXPECT_FALSE(call("main", "plugin:event|emit", {{"event", "voice-debug-entry"}, {"payload", {{"n", 1}}}}).rejected);
  // The script must carry the window's own handler number and listener id, 10 and main_id here,
  // while the console's has 30 and its own id.
  EXPECT_EQ(evaluated("main"), (std::vector<std::string>{event_delivery_script(10, main_id, "voice-debug-entry",
                                                                               {{"n", 1}})}));
  EXPECT_EQ(evaluated("passkey").size(), 1u);
  EXPECT_EQ(evaluated("voice-debug"), (std::vector<std::string>{event_delivery_script(
                                          30, console_id, "voice-debug-entry", {{"n", 1}})}));

  // To one window by label; a target without a label goes to every page.
  EXPECT_FALSE(call("main", "plugin:event|emit_to",
                    {{"event", "voice-debug-entry"}, {"target", {{"kind", "AnyLabel"}, {"label", "voice-debug"}}},
                     {"payload", 2}})
                   .rejected);
  // Main and passkey listen to this event as well, so their empty lists show that the label was
  // honoured.
  EXPECT_TRUE(evaluated("main").empty());
  EXPECT_TRUE(evaluated("passkey").empty());
  EXPECT_EQ(evaluated("voice-debug").size(), 1u);
  EXPECT_FALSE(
      call("main", "plugin:event|emit_to", {{"event", "other"}, {"target", {{"kind", "Any"}}}, {"payload", 3}}).rejected);
  // Only main listens to "other"; going to every page still reaches nobody but the listeners of
  // that event.
  EXPECT_EQ(evaluated("main").size(), 1u);
  EXPECT_TRUE(evaluated("passkey").empty());
  EXPECT_TRUE(evaluated("voice-debug").empty());
  // One emit and two targeted emits, each recorded once by the base class however many windows
  // received it.
  EXPECT_EQ(shell.events.size(), 3u);

  // Unlisten takes only the caller's own listener off; a closed window gets nothing.
  EXPECT_FALSE(call("passkey", "plugin:event|unlisten", {{"event", "voice-debug-entry"}, {"eventId", main_id}}).rejected);
  // The passkey window has just tried to remove the listener of main. The call is not rejected but
  // has no effect, so all three windows still get this event.
  shell.emit_all("voice-debug-entry", 4);
  EXPECT_EQ(evaluated("main").size(), 1u);
  EXPECT_EQ(evaluated("passkey").size(), 1u);
  EXPECT_EQ(evaluated("voice-debug").size(), 1u);
  EXPECT_FALSE(call("main", "plugin:event|unlisten", {{"event", "voice-debug-entry"}, {"eventId", main_id}}).rejected);
  // The listener of passkey is still registered; the event misses it only because closed windows
  // are left out of the views.
  shell.windows["passkey"]->closed = true;
  shell.emit_all("voice-debug-entry", 5);
  EXPECT_TRUE(evaluated("main").empty());
  EXPECT_TRUE(evaluated("passkey").empty());
  // The console neither unlistened nor closed, so it alone still receives the event.
  EXPECT_EQ(evaluated("voice-debug").size(), 1u);
}

}  // namespace
