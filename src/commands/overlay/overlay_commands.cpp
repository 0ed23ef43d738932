#include "commands/overlay/overlay_commands.h"

#include <expected>
#include <thread>

#include "core/app_state.h"
#include "core/args.h"
#include "obs_overlay/overlay.h"

namespace vantoria {
namespace {

// Switches the server on (at `port`, unless one runs already) or off.
void switch_overlay(PageCall& call, AppState& state, bool enabled, std::uint16_t port) {
  std::shared_ptr<OverlayServer> stopped;
  std::expected<void, std::string> outcome;
  {
    std::lock_guard<std::mutex> lock(state.overlay_server.mutex);
    if (!enabled) {
      stopped = std::move(state.overlay_server.server);
      state.overlay_server.server.reset();
    } else if (!state.overlay_server.server) {
      auto server = OverlayServer::start(port, state.overlay_state);
      if (server) {
        state.overlay_server.server = std::move(*server);
      } else {
        outcome = std::unexpected(std::move(server.error()));
      }
    }
    // Enabled while a server runs: it stays as it is, whatever port was asked.
  }
  if (stopped) {
    // The port is free again as soon as the listener closes; connections still
    // in hand are waited for off the main thread.
    stopped->stop();
    std::thread([server = std::move(stopped)]() mutable { server.reset(); }).detach();
  }
  answer_outcome(call, outcome);
}

}  // namespace

void cmd_obs_overlay_set_enabled(Shell& shell, PageCall& call) {
  with_state(shell, call, [&](AppState& state) {
    auto enabled = read_bool(call, "enabled");
    if (!enabled) {
      return;
    }
    auto port_arg = read_port(call, "port");
    if (!port_arg) {
      return;
    }
    switch_overlay(call, state, *enabled, port_arg->port.value_or(kDefaultOverlayPort));
  });
}

void cmd_obs_overlay_update_state(Shell& shell, PageCall& call) {
  with_state(shell, call, [&](AppState& state) {
    auto value = read_any(call, "overlayState");
    if (!value) {
      return;
    }
    {
      std::lock_guard<std::mutex> lock(state.overlay_state->mutex);
      state.overlay_state->value = std::move(*value);
    }
    answer(call, nullptr);
  });
}

}  // namespace vantoria
