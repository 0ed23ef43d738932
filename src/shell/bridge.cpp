#include "shell/bridge.h"

#include <glib.h>

#include <algorithm>

namespace vantoria {

std::string make_invoke_key() {
  std::string key;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    auto byte = static_cast<unsigned>(g_random_int() & 0xff);
    key.push_back(hex[byte >> 4]);
    key.push_back(hex[byte & 15]);
  }
  return key;
}

std::string kevra_page_script(std::string_view invoke_key) {
  std::string script = R"JS((function () {
  'use strict';
  if (window.top !== window || window.__KEVRA__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kevra;
  if (!handler) return;
  var key = '@KEY@';
  var post = handler.postMessage.bind(handler);
  var callbacks = new Map();
  var nextCallback = 1;

  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  }

  function invoke(cmd, args) {
    var message = { key: key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
    else if (ArrayBuffer.isView(args)) message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    else message.payload = args === undefined ? {} : args;
    var text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e)); }
    return post(text).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      throw r.value;
    });
  }

  function transformCallback(callback, once) {
    var id = nextCallback++;
    callbacks.set(id, function (value) {
      if (once) callbacks.delete(id);
      if (typeof callback === 'function') return callback(value);
    });
    return id;
  }

  function unlisten(event, eventId) {
    return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  function listen(event, handlerFn, options) {
    var handlerId = transformCallback(handlerFn, false);
    var target = options && options.target !== undefined ? options.target : { kind: 'Any' };
    return invoke('plugin:event|listen', { event: event, target: target, handler: handlerId }).then(function (eventId) {
      return function () {
        callbacks.delete(handlerId);
        return unlisten(event, eventId);
      };
    }, function (error) {
      callbacks.delete(handlerId);
      throw error;
    });
  }

  function once(event, handlerFn, options) {
    var unlistenFn = null;
    return listen(event, function (e) {
      if (unlistenFn) unlistenFn();
      return handlerFn(e);
    }, options).then(function (fn) { unlistenFn = fn; return fn; });
  }

  function emit(event, payload) { return invoke('plugin:event|emit', { event: event, payload: payload }); }
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target, event: event, payload: payload });
  }

  Object.defineProperty(window, '__KEVRA_EVENT__', {
    value: function (handlerId, event) {
      var cb = callbacks.get(handlerId);
      if (cb) cb(event);
    },
    enumerable: false, configurable: false, writable: false
  });
  Object.defineProperty(window, '__KEVRA__', {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke, transformCallback: transformCallback }),
      event: Object.freeze({ listen: listen, once: once, unlisten: unlisten, emit: emit, emitTo: emitTo }),
      os: Object.freeze({ name: 'linux' })
    }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";
  auto pos = script.find("@KEY@");
  script.replace(pos, 5, invoke_key);
  return script;
}

std::string opener_page_script() {
  return R"JS((function () {
  'use strict';
  if (!window.__KEVRA__) return;
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && typeof path[i].nodeName === 'string' && path[i].nodeName.toUpperCase() === 'A') { a = path[i]; break; }
    }
    if (!a || !a.href) return;
    var url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__KEVRA__.core.invoke('plugin:opener|open_url', { url: url.toString() });
  });
})();
)JS";
}

std::string autostart_page_script() {
  return R"JS((function () {
  'use strict';
  if (!window.__KEVRA__) return;
  var invoke = window.__KEVRA__.core.invoke;
  Object.defineProperty(window, '__KEVRA_AUTOSTART__', {
    value: Object.freeze({
      enable: function () { return invoke('plugin:autostart|enable', {}); },
      disable: function () { return invoke('plugin:autostart|disable', {}); },
      isEnabled: function () { return invoke('plugin:autostart|is_enabled', {}); }
    }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";
}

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
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::uint64_t EventListeners::listen(std::uint64_t webview, const std::string& event, std::uint64_t handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto id = next_id_++;
  entries_.push_back({webview, event, handler, id});
  return id;
}

void EventListeners::unlisten(std::uint64_t webview, const std::string& event, std::uint64_t event_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) {
    return e.webview == webview && e.event == event && e.event_id == event_id;
  });
}

void EventListeners::forget_webview(std::uint64_t webview) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.webview == webview; });
}

std::vector<EventListeners::Target> EventListeners::targets(const std::string& event) const {
  std::lock_guard<std::mutex> lock(mutex_);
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
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace vantoria
