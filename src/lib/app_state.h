#pragma once
// The one record of mutable program data. Each field has its own lock, and no
// operation holds two of them at once.
#include <filesystem>
#include <memory>
#include <mutex>

#include "capture/native_process.h"
#include "commands/game_activity/state.h"
#include "lib/settings.h"
#include "obs_overlay/overlay.h"
#include "shell/state_registry.h"

namespace vantoria {

template <typename T>
struct Locked {
  std::mutex mutex;
  T value;
};

struct AppState {
  Locked<Settings> settings;
  std::filesystem::path settings_path;
  Locked<GameActivityState> game_activity;
  NativeProcessRegistry app_audio_captures;
  NativeProcessRegistry whip_publishers;
  OverlayState overlay_state = std::make_shared<OverlayStateValue>();
  OverlayServerSlot overlay_server;
};

std::shared_ptr<AppState> make_app_state(Settings settings, std::filesystem::path settings_path);

inline std::shared_ptr<AppState> app_state(const StateRegistry& registry) { return registry.get<AppState>(); }

// For callers that fetch the state themselves: its absence (possible only
// before the setup hook registered it) is a fatal error naming the record.
std::shared_ptr<AppState> required_app_state(const StateRegistry& registry);

}  // namespace vantoria
