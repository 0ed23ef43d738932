// Loaded by the engine into each of the program's web processes beside the
// memory helper. It gives the app page (its main frame on the program's own
// origin, nothing else) sockets to the program's media service that the web
// process holds itself: `__KEVRA_SOCKET__.open(url, protocol, onEvent)`,
// `.send(id, data)` and `.close(id, code)`. A page WebSocket goes through the
// engine's network process, about 25 thread wake-ups over two processes for
// every frame; here a frame is read and written on the page's own thread. The
// line is the same WebSocket the service offers the page (src/media/protocol.md):
// the launch's secret as its sub-protocol, the app's origin, 127.0.0.1 only.
//
// `onEvent(type, data)` is called with "open", "message" (a string, or an
// ArrayBuffer for a binary frame), "error", and last "close" (the code).
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "shell/url.h"

namespace {

struct Socket {
  unsigned id = 0;
  guint64 page = 0;
  JSCContext* context = nullptr;
  JSCValue* on_event = nullptr;
  GCancellable* cancel = nullptr;
  SoupWebsocketConnection* connection = nullptr;
};

std::map<unsigned, Socket*>& sockets() {
  static std::map<unsigned, Socket*> all;
  return all;
}

SoupSession* session() {
  static SoupSession* s = [] {
    SoupSession* made = soup_session_new();
    // frames are PCM and encoded media: compressing them costs both ends for nothing (the service declines it too)
    soup_session_remove_feature_by_type(made, SOUP_TYPE_WEBSOCKET_EXTENSION_MANAGER);
    return made;
  }();
  return s;
}

void emit(Socket* s, const char* type, JSCValue* data) {
  if (s->on_event == nullptr) return;
  JSCValue* result = jsc_value_function_call(s->on_event, G_TYPE_STRING, type, JSC_TYPE_VALUE, data, G_TYPE_NONE);
  g_clear_object(&result);
  jsc_context_clear_exception(s->context);
}

void emit_plain(Socket* s, const char* type) {
  JSCValue* nothing = jsc_value_new_undefined(s->context);
  emit(s, type, nothing);
  g_object_unref(nothing);
}

// The socket's last event: it leaves the table first, so a call from the page's handler finds it gone.
void finish(Socket* s, int code, bool failed) {
  sockets().erase(s->id);
  if (s->connection != nullptr) g_signal_handlers_disconnect_by_data(s->connection, s);
  if (failed) emit_plain(s, "error");
  JSCValue* value = jsc_value_new_number(s->context, code);
  emit(s, "close", value);
  g_object_unref(value);
  g_clear_object(&s->on_event);
  g_clear_object(&s->connection);
  g_clear_object(&s->cancel);
  g_clear_object(&s->context);
  delete s;
}

void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto* s = static_cast<Socket*>(data);
  JSCValue* value = nullptr;
  if (type == SOUP_WEBSOCKET_DATA_TEXT) {
    value = jsc_value_new_string_from_bytes(s->context, message);
  } else {
    // a buffer of the page's own heap, which the page may hand on or transfer like any other
    gsize size = 0;
    const void* bytes = g_bytes_get_data(message, &size);
    JSCValue* array = jsc_value_new_typed_array(s->context, JSC_TYPED_ARRAY_UINT8, size);
    if (size > 0) memcpy(jsc_value_typed_array_get_data(array, nullptr), bytes, size);
    value = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
  }
  emit(s, "message", value);
  g_object_unref(value);
}

void on_closed(SoupWebsocketConnection* connection, gpointer data) {
  int code = soup_websocket_connection_get_close_code(connection);
  finish(static_cast<Socket*>(data), code != 0 ? code : 1006, false);
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  SoupWebsocketConnection* connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
  auto* s = static_cast<Socket*>(data);
  if (connection == nullptr) {
    g_error_free(error);
    finish(s, 1006, true);
    return;
  }
  s->connection = connection;
  g_signal_connect(connection, "closed", G_CALLBACK(on_closed), s);
  if (g_cancellable_is_cancelled(s->cancel)) {
    // closed by the page, or its document went away, while the handshake was finishing
    soup_websocket_connection_close(connection, 1001, nullptr);
    return;
  }
  // a key frame of a large picture is well over the library's 128 KiB default
  soup_websocket_connection_set_max_incoming_payload_size(connection, 64 * 1024 * 1024);
  g_signal_connect(connection, "message", G_CALLBACK(on_message), s);
  emit_plain(s, "open");
}

// Only a line to the service on this machine: ws://127.0.0.1:<port>/...
bool service_address(const char* url, std::string& http_url) {
  GUri* uri = g_uri_parse(url, G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr) return false;
  bool ok = g_strcmp0(g_uri_get_scheme(uri), "ws") == 0 && g_strcmp0(g_uri_get_host(uri), "127.0.0.1") == 0 &&
            g_uri_get_port(uri) > 0 && g_uri_get_userinfo(uri) == nullptr;
  if (ok) http_url = std::string("http") + (url + 2);
  g_uri_unref(uri);
  return ok;
}

// open(url, protocol, onEvent): the socket's id, or 0 for an address that is not the service's.
guint open_socket(JSCValue* url, JSCValue* protocol, JSCValue* on_event, gpointer page) {
  std::string http_url;
  gchar* text = jsc_value_to_string(url);
  bool ok = jsc_value_is_string(url) && jsc_value_is_string(protocol) && jsc_value_is_function(on_event) &&
            service_address(text, http_url);
  g_free(text);
  if (!ok) return 0;
  static unsigned next_id = 1;
  auto* s = new Socket;
  s->id = next_id++;
  s->page = GPOINTER_TO_SIZE(page);
  s->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(on_event)));
  s->on_event = JSC_VALUE(g_object_ref(on_event));
  s->cancel = g_cancellable_new();
  sockets()[s->id] = s;
  gchar* wanted = jsc_value_to_string(protocol);
  const char* protocols[] = {wanted, nullptr};
  SoupMessage* message = soup_message_new("GET", http_url.c_str());
  // frames are small and due at once: none may wait for the last one's acknowledgement
  g_signal_connect(message, "network-event",
                   G_CALLBACK(+[](SoupMessage*, GSocketClientEvent event, GIOStream* stream, gpointer) {
                     if (event == G_SOCKET_CLIENT_CONNECTED && G_IS_SOCKET_CONNECTION(stream))
                       g_socket_set_option(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), IPPROTO_TCP,
                                           TCP_NODELAY, 1, nullptr);
                   }),
                   nullptr);
  std::string origin(vantoria::kOwnOrigin);
  soup_session_websocket_connect_async(session(), message, origin.c_str(), const_cast<char**>(protocols),
                                       G_PRIORITY_DEFAULT, s->cancel, on_connected, s);
  g_object_unref(message);
  g_free(wanted);
  return s->id;
}

Socket* open_one(double id) {
  auto found = sockets().find(static_cast<unsigned>(id));
  if (found == sockets().end() || found->second->connection == nullptr) return nullptr;
  if (soup_websocket_connection_get_state(found->second->connection) != SOUP_WEBSOCKET_STATE_OPEN) return nullptr;
  return found->second;
}

// send(id, data): a string as text, an ArrayBuffer or a view of one as binary; false when the line is not open.
gboolean send_on(double id, JSCValue* data, gpointer) {
  Socket* s = open_one(id);
  if (s == nullptr) return FALSE;
  if (jsc_value_is_string(data)) {
    gchar* text = jsc_value_to_string(data);
    soup_websocket_connection_send_text(s->connection, text);
    g_free(text);
    return TRUE;
  }
  gsize size = 0;
  const void* bytes = nullptr;
  if (jsc_value_is_typed_array(data)) {
    bytes = jsc_value_typed_array_get_data(data, nullptr);
    size = jsc_value_typed_array_get_size(data);
  } else if (jsc_value_is_array_buffer(data)) {
    bytes = jsc_value_array_buffer_get_data(data, &size);
  } else {
    return FALSE;
  }
  soup_websocket_connection_send_binary(s->connection, bytes, size);
  return TRUE;
}

// close(id, code): the "close" event follows once the service has answered (or at once while connecting).
void close_socket(double id, double code, gpointer) {
  auto found = sockets().find(static_cast<unsigned>(id));
  if (found == sockets().end()) return;
  Socket* s = found->second;
  if (s->connection == nullptr) {
    g_cancellable_cancel(s->cancel);  // its connect callback ends it
    return;
  }
  if (soup_websocket_connection_get_state(s->connection) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_close(s->connection, code >= 1000 && code < 5000 ? static_cast<gushort>(code) : 1000,
                                    nullptr);
}

// A new document in a page ends the sockets of the one before.
void close_page(guint64 page) {
  for (auto it = sockets().begin(); it != sockets().end();) {
    Socket* s = (it++)->second;
    if (s->page != page) continue;
    g_clear_object(&s->on_event);  // no event reaches the document that is gone
    if (s->connection == nullptr)
      g_cancellable_cancel(s->cancel);
    else if (soup_websocket_connection_get_state(s->connection) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(s->connection, 1001, nullptr);
  }
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  guint64 page_id = webkit_web_page_get_id(page);
  close_page(page_id);
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr || !vantoria::is_own_origin_url(uri)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* api = jsc_value_new_object(context, nullptr, nullptr);
  gpointer page_data = GSIZE_TO_POINTER(page_id);
  JSCValue* open = jsc_value_new_function(context, "open", G_CALLBACK(open_socket), page_data, nullptr, G_TYPE_UINT, 3,
                                          JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* send = jsc_value_new_function(context, "send", G_CALLBACK(send_on), nullptr, nullptr, G_TYPE_BOOLEAN, 2,
                                          G_TYPE_DOUBLE, JSC_TYPE_VALUE);
  JSCValue* close = jsc_value_new_function(context, "close", G_CALLBACK(close_socket), nullptr, nullptr, G_TYPE_NONE,
                                           2, G_TYPE_DOUBLE, G_TYPE_DOUBLE);
  jsc_value_object_set_property(api, "open", open);
  jsc_value_object_set_property(api, "send", send);
  jsc_value_object_set_property(api, "close", close);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__KEVRA_SOCKET__", JSC_VALUE_PROPERTY_CONFIGURABLE, api);
  for (JSCValue* v : {open, send, close, api, global}) g_object_unref(v);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
