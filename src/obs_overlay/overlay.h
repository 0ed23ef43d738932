#pragma once
// The overlay state that the page replaces whole and the small loopback HTTP
// server that hands it to streaming software.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/state_records.h"
#include "shell/json.h"

namespace vantoria {

inline constexpr std::uint16_t kDefaultOverlayPort = 3620;

// The state as compact JSON text (keys in byte order), taken under its lock.
std::string render_overlay_state(OverlayStateValue& state);

// One running overlay server on 127.0.0.1. Every request is answered with the
// current state. Destroying it stops the server and joins its thread.
class OverlayServer {
 public:
  // Binds 127.0.0.1:`port` (0: any free port) and starts serving; on failure
  // the bind error's text.
  static std::expected<std::shared_ptr<OverlayServer>, std::string> start(std::uint16_t port, OverlayState state);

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

}  // namespace vantoria
