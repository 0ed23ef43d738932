#pragma once
// The media service: a WebSocket server on 127.0.0.1 whose every accepted
// socket drives one webrtcbin peer connection (see protocol.md beside this file).
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace vantoria::media {

struct ServiceOptions {
  std::string origin;                  // the only Origin a handshake may carry
  std::array<std::uint8_t, 32> secret; // the sub-protocol is "vantoria-media." + hex of this
  // Gather host candidates on 127.0.0.1 only (tests on a machine's own network). Without it the agent
  // gathers as usual, and falls back to 127.0.0.1 when the machine has no other address.
  bool loopback_only = false;
};

class Service {
 public:
  // Listens on 127.0.0.1 on a port the system picks; serves on the thread-default main context.
  static std::expected<std::unique_ptr<Service>, std::string> start(ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  std::uint16_t port() const;
  std::string secret_hex() const;
  std::size_t open_sessions() const;

  struct State;

 private:
  explicit Service(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Hex of a secret, lower case.
std::string to_hex(const std::array<std::uint8_t, 32>& bytes);

// Whether `offered` (a Sec-WebSocket-Protocol value: tokens separated by commas) holds `expected`, each
// candidate compared in time independent of where it differs.
bool offers_protocol(std::string_view offered, std::string_view expected);

}  // namespace vantoria::media
