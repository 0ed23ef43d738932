#pragma once
// One peer connection of the page: a webrtcbin in a pipeline of its own, driven
// by the commands of one WebSocket and answering on it. Lives on the main loop;
// everything webrtcbin reports from its own threads is posted there first.
#include <glib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantoria::media {

// Where a peer connection's replies, events and frames go (its socket).
class PeerOutput {
 public:
  virtual ~PeerOutput() = default;
  virtual void send_text(const std::string& text) = 0;
  virtual void send_binary(std::vector<std::uint8_t> bytes) = 0;
  virtual void close() = 0;  // the page closed the connection with the close command
};

// What one socket drives: a peer connection or a microphone.
class Session {
 public:
  virtual ~Session() = default;
  virtual void on_text(std::string_view text) = 0;
  virtual void on_binary(std::span<const std::uint8_t> bytes) = 0;
  // Stops the pipeline and forgets the output; idempotent.
  virtual void shut_down() = 0;
};

class Peer : public Session {
 public:
  // `output` outlives the peer. Returns nullptr with `error` set when the pipeline cannot be made.
  static std::shared_ptr<Peer> create(PeerOutput& output, GMainContext* context, bool loopback_only,
                                      std::string& error);
};

}  // namespace vantoria::media
