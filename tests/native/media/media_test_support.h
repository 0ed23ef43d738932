/*
 * Lets a test talk to the media service in straight-line code while the answers arrive
 * asynchronously. Client::open makes the handshake, after which messages reach on_message only
 * while someone iterates the default GLib main loop, which is what spin_until does. on_message
 * sorts them into three stores: replies by command id, events in order of arrival, and binary
 * frames. call and wait_event are waits over those stores, and nothing here removes entries, so a
 * message that came early is still found later.
 */
#pragma once
// A WebSocket client of the media service for the tests (libsoup), and a way to run the main loop until
// something holds.
#include <gst/gst.h>
#include <libsoup/soup.h>

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/command.h"
#include "shell/json.h"

namespace vantoria::media {

using Clock = std::chrono::steady_clock;

// Runs the main loop until `done` holds or `seconds` pass.
inline bool spin_until(const std::function<bool()>& done, double seconds = 15) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  // A blocking iteration returns only when some source is ready. This tick wakes it every 20 ms,
  // so the deadline and conditions that depend on time alone are looked at even when no message
  // comes.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Holds the last result of the condition, which is tested before the clock: it runs at least
  // once even for zero seconds, and a condition met by the last iteration still counts as met.
  bool ok = false;
  while (!(ok = done()) && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return ok;
}

struct Frame {
  FrameKind kind;
  int target;
  std::vector<std::uint8_t> payload;
};

// The message handler keeps the raw address of the object, so a Client has to stay where it was
// created; open therefore hands it out in a unique_ptr, which can move without moving the object.
class Client {
 public:
  // Opens ws://127.0.0.1:<port><path> with the given Origin and sub-protocol; the error when refused.
  static std::expected<std::unique_ptr<Client>, std::string> open(std::uint16_t port, const char* origin,
                                                                  const std::string& protocol,
                                                                  const char* path = "/pc") {
    auto client = std::make_unique<Client>();
    client->session_ = soup_session_new();
    // offers per-message deflate, as the engine does
    if (!soup_session_has_feature(client->session_, SOUP_TYPE_WEBSOCKET_EXTENSION_MANAGER)) {
      soup_session_add_feature_by_type(client->session_, SOUP_TYPE_WEBSOCKET_EXTENSION_MANAGER);
    }
    std::string url = "ws://127.0.0.1:" + std::to_string(port) + path;
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    char* protocols[] = {const_cast<char*>(protocol.c_str()), nullptr};
    struct Result {
      // Kept apart from the socket because a refusal also ends the wait, with the socket still
      // null.
      bool done = false;
      SoupWebsocketConnection* socket = nullptr;
      std::string error;
    } result;
    soup_session_websocket_connect_async(
        client->session_, msg, origin, protocols, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Result*>(data);
          GError* error = nullptr;
          r->socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), res, &error);
          if (error) {
            r->error = error->message;
            g_error_free(error);
          }
          r->done = true;
        },
        &result);
    g_object_unref(msg);
    spin_until([&] { return result.done; }, 10);
    if (!result.socket) return std::unexpected(result.error.empty() ? "no answer" : result.error);
    // Takes over the reference that the finish call returned; the destructor drops it. When open
    // fails before this, the destructor finds a null socket and releases only the session.
    client->socket_ = result.socket;
    g_signal_connect(client->socket_, "message", G_CALLBACK(on_message), client.get());
    return client;
  }

  ~Client() {
    if (socket_) {
      // The handlers go first: the socket may live on through references held elsewhere, and a
      // late message would then reach a destroyed Client.
      g_signal_handlers_disconnect_by_data(socket_, this);
      if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      }
      g_object_unref(socket_);
    }
    g_object_unref(session_);
  }

  // Whether the handshake agreed on any extension (this client offers per-message deflate).
  bool extended() const { return soup_websocket_connection_get_extensions(socket_) != nullptr; }
  void send_text(const std::string& text) { soup_websocket_connection_send_text(socket_, text.c_str()); }
  void send_frame(FrameKind kind, int target, std::span<const std::uint8_t> payload) {
    auto bytes = write_binary_frame(kind, static_cast<std::uint16_t>(target), payload);
    soup_websocket_connection_send_binary(socket_, bytes.data(), bytes.size());
  }

  // Returns without waiting. The id and op overwrite keys of the same name in args, and the
  // returned id is the one sent: the first command of a client gets 1, the next 2.
  std::int64_t send(const std::string& op, Json args = Json::object()) {
    args["id"] = next_id_;
    args["op"] = op;
    send_text(args.dump());
    return next_id_++;
  }
  // Sends a command and waits for its reply.
  Json call(const std::string& op, Json args = Json::object()) {
    // Replies to other commands may arrive during the wait and stay in the map under their own
    // ids. After 15 seconds without an answer the test is marked failed but goes on with a null
    // value.
    std::int64_t id = send(op, std::move(args));
    EXPECT_TRUE(spin_until([&] { return replies.contains(id); })) << op << " got no reply";
    return replies.contains(id) ? replies[id] : Json();
  }
  // The first event named `ev` that `match` accepts, waiting for it.
  std::optional<Json> wait_event(const std::string& ev, std::function<bool(const Json&)> match = nullptr) {
    // Each pass scans from the oldest event, so one that arrived before the call matches at once,
    // and asking twice with the same condition gives the same event again.
    std::optional<Json> found;
    spin_until([&] {
      for (const Json& e : events) {
        if (e.value("ev", "") == ev && (!match || match(e))) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::map<std::int64_t, Json> replies;
  std::vector<Json> events;
  std::vector<Frame> frames;
  // Called from within the main loop, after the event was stored. Replies and binary frames do not
  // reach it.
  std::function<void(const Json&)> on_event;

 private:
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<Client*>(data);
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(message, &size));
    if (type == SOUP_WEBSOCKET_DATA_BINARY) {
      auto frame = read_binary_frame({bytes, size});
      ASSERT_TRUE(frame);
      // Copies the payload, because the message's bytes are only borrowed for the length of this
      // callback.
      self->frames.push_back({frame->kind, frame->target, {frame->payload.begin(), frame->payload.end()}});
      return;
    }
    Json value = Json::parse(std::string(reinterpret_cast<const char*>(bytes), size));
    if (value.contains("id")) {
      self->replies[value["id"].get<std::int64_t>()] = value;
    } else {
      self->events.push_back(value);
      if (self->on_event) self->on_event(value);
    }
  }

  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* socket_ = nullptr;
  std::int64_t next_id_ = 1;
};

}  // namespace vantoria::media
