/*
 * Answers the built-in service calls a page makes and delivers events to page listeners. A call
 * first passes authorization, then a chain of command names picks the branch, which checks its own
 * arguments, acts through the shell or the listener table, and settles the responder with a single
 * resolve or reject. Event delivery runs the other way, matching registered listeners to open
 * views and evaluating a script in each matching window.
 */
#include "shell/plugins.h"

#include <gio/gio.h>

#include <filesystem>
#include <optional>

namespace vantoria {

void handle_plugin_call(Shell& shell, const Context& context, EventListeners& listeners, std::uint64_t webview,
                        PageCall& call, const CallOrigin& origin) {
  // No built-in service runs unless a capability grant names it for this window and origin.
  auto verdict = authorize_plugin_call(context, origin, call.command, call.args);
  // This must stay ahead of the dispatch below, since no branch checks permission again.
  if (verdict.verdict != Verdict::allowed) {
    call.responder->reject(Json(verdict.reason));
    return;
  }
  const Json& a = call.args;
  // Yields nullopt for a missing key, a non-string value or arguments that are not an object.
  // Branches that require its result can therefore treat `a` as an object afterwards, which
  // a.value() needs because it throws on other types.
  auto text_arg = [&](const char* k) -> std::optional<std::string> {
    if (a.is_object() && a.contains(k) && a[k].is_string()) return a[k].get<std::string>();
    return std::nullopt;
  };
  auto fail = [&](const std::string& why) { call.responder->reject(Json(why)); };
  const std::string& c = call.command;
  if (c == "plugin:event|listen") {
    auto event = text_arg("event");
    // In parsed JSON a handler of 7 passes, while -1 and 7.0 are refused, so the conversion to
    // uint64 cannot wrap or truncate.
    if (!event || !valid_event_name(*event) || !a.contains("handler") || !a["handler"].is_number_unsigned())
      return fail("invalid args for plugin:event|listen");
    call.responder->resolve(listeners.listen(webview, *event, a["handler"].get<std::uint64_t>()));
  } else if (c == "plugin:event|unlisten") {
    auto event = text_arg("event");
    if (!event || !a.contains("eventId") || !a["eventId"].is_number_unsigned())
      return fail("invalid args for plugin:event|unlisten");
    listeners.unlisten(webview, *event, a["eventId"].get<std::uint64_t>());
    call.responder->resolve(nullptr);
  } else if (c == "plugin:event|emit") {
    auto event = text_arg("event");
    if (!event || !valid_event_name(*event)) return fail("invalid args for plugin:event|emit");
    shell.emit_all(*event, a.value("payload", Json()));
    call.responder->resolve(nullptr);
  } else if (c == "plugin:event|emit_to") {
    auto event = text_arg("event");
    if (!event || !valid_event_name(*event)) return fail("invalid args for plugin:event|emit_to");
    // Only an object with a string label narrows delivery to that label. A missing target, or one
    // of another shape such as a plain string, is broadcast like a plain emit.
    const Json target = a.value("target", Json());
    if (target.is_object() && target.contains("label") && target["label"].is_string())
      shell.emit_to(target["label"].get<std::string>(), *event, a.value("payload", Json()));
    else
      shell.emit_all(*event, a.value("payload", Json()));
    call.responder->resolve(nullptr);
  } else if (c == "plugin:opener|open_url") {
    auto url = text_arg("url");
    if (!url) return fail("invalid args for plugin:opener|open_url");
    if (auto opened = shell.open_url(*url); !opened) return fail(opened.error());
    call.responder->resolve(nullptr);
  } else if (c == "plugin:opener|reveal_item_in_dir") {
    auto path = text_arg("path");
    if (!path || path->empty() || (*path)[0] != '/') return fail("reveal_item_in_dir needs an absolute path");
    std::string folder = std::filesystem::path(*path).parent_path().string();
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    auto opened = shell.open_url(uri);
    // Both GLib results are owned here and released before the outcome is tested, so the failure
    // return does not leak them.
    g_free(uri);
    g_object_unref(file);
    if (!opened) return fail(opened.error());
    call.responder->resolve(nullptr);
  } else if (c == "plugin:autostart|enable" || c == "plugin:autostart|disable" || c == "plugin:autostart|is_enabled") {
    if (c == "plugin:autostart|is_enabled") {
      // `on` separates a failed query from the answer: an error rejects, while a successful
      // "disabled" resolves with false.
      auto on = shell.autostart_is_enabled();
      if (!on) return fail(on.error());
      call.responder->resolve(*on);
      return;
    }
    auto changed = c == "plugin:autostart|enable" ? shell.autostart_enable() : shell.autostart_disable();
    if (!changed) return fail(changed.error());
    call.responder->resolve(nullptr);
  } else if (c == "plugin:app|version") {
    call.responder->resolve(std::string(context.version_text));
  } else if (c == "plugin:app|name") {
    call.responder->resolve(std::string(context.product_name));
  } else if (c == "plugin:app|identifier") {
    call.responder->resolve(std::string(context.identifier));
  } else {
    // Reached only by a command that authorization allowed but no branch handles; rejecting keeps
    // the page from waiting for an answer.
    fail(c + " is granted but not provided by this shell");
  }
}

// A null `label` reaches listeners in every view; otherwise only windows with that exact label.
// Listeners whose webview is not in `views` are skipped. A webview with two listeners for the
// event gets two scripts, each with its own handler and event id.
void deliver_event(const EventListeners& listeners, const std::vector<PageView>& views, const std::string* label,
                   const std::string& event, const Json& payload) {
  for (const auto& t : listeners.targets(event)) {
    for (const auto& v : views) {
      if (v.webview != t.webview) continue;
      if (label && v.window->label() != *label) continue;
      v.window->eval(event_delivery_script(t.handler, t.event_id, event, payload));
    }
  }
}

}  // namespace vantoria
