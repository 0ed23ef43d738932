#pragma once
// The overlay state that the page replaces whole and the small loopback HTTP
// server that hands it to streaming software.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace vantoria {

// Shared by reference between the application state and the server thread.
struct OverlayStateValue {
  std::mutex mutex;
  Json value = nullptr;
};
using OverlayState = std::shared_ptr<OverlayStateValue>;

inline constexpr std::uint16_t kDefaultOverlayPort = 3620;

// The state as compact JSON text (keys in byte order), taken under its lock.
std::string render_overlay_state(OverlayStateValue& state);

// Whether a request may read the state, from its Host header values (none:
// the request carried no Host header).
bool overlay_host_allowed(std::optional<std::string_view> host);

// One running overlay server on 127.0.0.1. Every request is answered with the
// current state. Destroying it stops the server and joins its thread.
class OverlayServer {
 public:
  // Binds 127.0.0.1:`port` (0: any free port) and starts serving. On failure
  // answers nullptr and sets `error` to the bind error's text.
  static std::shared_ptr<OverlayServer> start(std::uint16_t port, OverlayState state, std::string* error);

  ~OverlayServer();
  OverlayServer(const OverlayServer&) = delete;
  OverlayServer& operator=(const OverlayServer&) = delete;

  std::uint16_t port() const;
  // Closes the listening socket at once; requests in hand may still finish.
  void stop();

  struct Impl;

 private:
  explicit OverlayServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct OverlayServerSlot {
  std::mutex mutex;
  std::shared_ptr<OverlayServer> server;
};

}  // namespace vantoria
