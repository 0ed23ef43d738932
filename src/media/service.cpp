/*
 * Runs the local WebSocket server and ties each accepted socket to a session. start() builds a
 * State and registers two handlers for each of the paths /pc and /mic: check_handshake, which may
 * refuse the request, and a socket handler, which creates the session. adopt() then files the pair
 * in State::connections, where on_message and on_closed look it up by socket pointer. libsoup's
 * callbacks get the State as a raw pointer, so it has to stay at one address until its destructor
 * has disconnected them.
 */
#include "media/service.h"

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <map>

#include "media/microphone.h"
#include "media/peer.h"

namespace vantoria::media {

// High nibble first, two digits for each byte: 0xAF gives "af", and 32 bytes give 64 characters.
std::string to_hex(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool offers_protocol(std::string_view offered, std::string_view expected) {
  bool found = false;
  // The list parser needs a terminated string, which a string_view does not promise, hence the
  // copy.
  std::string value(offered);
  GSList* tokens = soup_header_parse_list(value.c_str());
  for (GSList* t = tokens; t; t = t->next) {
    std::string_view token(static_cast<const char*>(t->data));
    // Only a token's length can end its comparison early; the expected length is fixed by the
    // protocol's format.
    if (token.size() != expected.size()) continue;
    unsigned char diff = 0;
    // Differences gather in `diff`, which stays 0 only if every byte matches. Neither this loop
    // nor the outer one stops early, so the time does not tell how many leading characters were
    // right or which token matched.
    for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(token[i] ^ expected[i]);
    found |= diff == 0;
  }
  soup_header_free_list(tokens);
  return found;
}

namespace {

// One accepted socket and what it drives.
class Connection : public PeerOutput {
 public:
  // The connection holds its own reference, so `socket_` stays valid, also as the key in
  // State::connections, until the destructor gives it back.
  explicit Connection(SoupWebsocketConnection* socket) : socket_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(socket))) {}
  ~Connection() override { g_object_unref(socket_); }

  void send_text(const std::string& text) override {
    // A session may still produce output while the closing handshake runs. libsoup accepts
    // messages only on an open socket, so later ones are dropped here.
    if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_text(socket_, text.c_str());
    }
  }
  void send_binary(std::vector<std::uint8_t> bytes) override {
    if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_binary(socket_, bytes.data(), bytes.size());
    }
  }
  void close() override {
    // Does nothing once closing has begun, so repeated calls are harmless.
    if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    }
  }

  SoupWebsocketConnection* socket_;
  // Holds this Connection as its output, so shut_down() has to run before the Connection is
  // destroyed; on_closed and ~State both do that.
  std::shared_ptr<Session> session;
};

}  // namespace

// What the libsoup callbacks share. It owns the server, a reference to the main context and,
// through the map, every adopted connection.
struct Service::State {
  ServiceOptions options;
  std::string protocol;
  GMainContext* context = nullptr;
  SoupServer* server = nullptr;
  std::uint16_t port = 0;
  std::map<SoupWebsocketConnection*, std::unique_ptr<Connection>> connections;

  // The order matters. With a socket's handlers gone, shutting its session down cannot lead into
  // on_closed, which would erase from the map during this loop. Sessions stop while their
  // connections still exist, and the server and the context go last. It also cleans up when
  // start() fails halfway, hence the null checks.
  ~State() {
    for (auto& [socket, connection] : connections) {
      g_signal_handlers_disconnect_by_data(socket, this);
      if (connection->session) connection->session->shut_down();
    }
    connections.clear();
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
    if (context) g_main_context_unref(context);
  }
};

namespace {

// Only the app page's origin, offering this launch's secret as its sub-protocol, reaches a peer connection;
// anything else is refused at the handshake.
void check_handshake(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* state = static_cast<Service::State*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const char* offered = soup_message_headers_get_one(headers, "Sec-WebSocket-Protocol");
  // Both headers must be present, and the origin must match exactly, character for character. The
  // null checks come first because a missing header is returned as null.
  bool allowed = origin && state->options.origin == origin && offered && offers_protocol(offered, state->protocol);
  if (!allowed) {
    // Once a status is set, libsoup answers with it and does not go on to the WebSocket handler of
    // the same path.
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  // frames are small and due at once: none may wait for the last one's acknowledgement
  if (GSocket* socket = soup_server_message_get_socket(msg)) g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
}

void on_message(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer data) {
  auto* state = static_cast<Service::State*>(data);
  auto it = state->connections.find(socket);
  // A socket that is no longer in the map, or that has no session, has its messages ignored.
  if (it == state->connections.end() || !it->second->session) return;
  std::shared_ptr<Session> session = it->second->session;  // the command may close the connection
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(message, &size));
  if (type == SOUP_WEBSOCKET_DATA_TEXT) {
    // The view points into `message`, which is only sure to last for this call; a session has to
    // copy what it wants to keep.
    session->on_text(std::string_view(reinterpret_cast<const char*>(bytes), size));
  } else {
    session->on_binary(std::span<const std::uint8_t>(bytes, size));
  }
}

void on_closed(SoupWebsocketConnection* socket, gpointer data) {
  auto* state = static_cast<Service::State*>(data);
  auto it = state->connections.find(socket);
  if (it == state->connections.end()) return;
  // Removes both handlers that adopt() connected, since both were registered with `state` as their
  // data.
  g_signal_handlers_disconnect_by_data(socket, state);
  // The entry leaves the map before the session stops, so anything that looks the socket up
  // meanwhile finds nothing, while the local pointer keeps the Connection alive as the session's
  // output until shut_down() returns.
  std::unique_ptr<Connection> connection = std::move(it->second);
  state->connections.erase(it);
  if (connection->session) connection->session->shut_down();
}

// Takes ownership of a connection whose session is already set. From here on_closed or ~State
// releases it.
void adopt(Service::State* state, SoupWebsocketConnection* socket, std::unique_ptr<Connection> connection) {
  g_signal_connect(socket, "message", G_CALLBACK(on_message), state);
  g_signal_connect(socket, "closed", G_CALLBACK(on_closed), state);
  state->connections.emplace(socket, std::move(connection));
}

std::unique_ptr<Connection> accept(SoupWebsocketConnection* socket) {
  auto connection = std::make_unique<Connection>(socket);
  // Large SDPs and audio frames fit; a page that sends more is cut off by the library.
  soup_websocket_connection_set_max_incoming_payload_size(socket, 4 * 1024 * 1024);
  // An interval of 0 means libsoup sends no periodic pings.
  soup_websocket_connection_set_keepalive_interval(socket, 0);
  return connection;
}

void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket, gpointer data) {
  auto* state = static_cast<Service::State*>(data);
  auto connection = accept(socket);
  std::string error;
  connection->session = Peer::create(*connection, state->context, state->options.loopback_only, error);
  // Without a peer the connection is never adopted: it gets no handlers and no map entry, and is
  // released on return.
  if (!connection->session) {
    soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_SERVER_ERROR, error.c_str());
    return;
  }
  adopt(state, socket, std::move(connection));
}

void on_microphone_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket,
                          gpointer data) {
  auto* state = static_cast<Service::State*>(data);
  auto connection = accept(socket);
  connection->session = create_microphone(*connection, state->context);
  adopt(state, socket, std::move(connection));
}

}  // namespace

std::expected<std::unique_ptr<Service>, std::string> Service::start(ServiceOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  // 15 characters of prefix and 64 of hex make a token of 79 characters.
  state->protocol = "vantoria-media." + to_hex(state->options.secret);
  // Takes a reference that ~State gives back. Sessions get this same context, so the calling
  // thread's main loop has to run for anything to be served.
  state->context = g_main_context_ref_thread_default();
  state->server = soup_server_new("server-header", "vantoria-media", nullptr);
  // The frames are sound and video, already compressed or not worth it: a deflate per message would only cost
  // both ends (the page's side and this one) time on every frame.
  soup_server_remove_websocket_extension(state->server, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
  // The plain handler shares its path with the WebSocket handler below; libsoup runs it first,
  // which lets check_handshake refuse the upgrade.
  soup_server_add_handler(state->server, "/pc", check_handshake, state.get(), nullptr);
  // A null-terminated list, as libsoup expects. Naming the protocol here also makes libsoup
  // confirm it in its handshake reply.
  char* protocols[] = {state->protocol.data(), nullptr};
  soup_server_add_websocket_handler(state->server, "/pc", state->options.origin.c_str(), protocols, on_socket,
                                    state.get(), nullptr);
  soup_server_add_handler(state->server, "/mic", check_handshake, state.get(), nullptr);
  soup_server_add_websocket_handler(state->server, "/mic", state->options.origin.c_str(), protocols,
                                    on_microphone_socket, state.get(), nullptr);
  GError* error = nullptr;
  // Port 0 lets the system choose a free port. On failure the early return destroys `state`, which
  // releases the server and the context.
  if (!soup_server_listen_local(state->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error ? error->message : "cannot listen";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  GSList* uris = soup_server_get_uris(state->server);
  // The port actually bound is known only now, from the server's own URI.
  if (uris) state->port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (state->port == 0) return std::unexpected(std::string("no port was bound"));
  // The constructor is private, so make_unique cannot be used. Moving the unique_ptr leaves the
  // State where it is, and the pointers given to libsoup stay valid.
  return std::unique_ptr<Service>(new Service(std::move(state)));
}

Service::Service(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// State.
Service::~Service() = default;

std::uint16_t Service::port() const { return state_->port; }
std::string Service::secret_hex() const { return to_hex(state_->options.secret); }
// Counts adopted sockets that have not closed yet, microphones as well as peer connections.
std::size_t Service::open_sessions() const { return state_->connections.size(); }

}  // namespace vantoria::media
