#pragma once
// The one record of mutable program data. Each field has its own lock, and no
// operation holds two of them at once.
//
// The floor of the program's own code: this header includes nothing from
// capture/, commands/ or obs_overlay/; their records live in lib/state_records.h.
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "core/settings.h"
#include "core/state_records.h"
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
  MediaServiceRecord media_service;
  OverlayState overlay_state = std::make_shared<OverlayStateValue>();
  OverlayServerSlot overlay_server;
};

std::shared_ptr<AppState> make_app_state(Settings settings, std::filesystem::path settings_path);

inline std::shared_ptr<AppState> app_state(const StateRegistry& registry) { return registry.get<AppState>(); }

// For callers that fetch the state themselves: its absence (possible only
// before the setup hook registered it) is a fatal error naming the record.
std::shared_ptr<AppState> required_app_state(const StateRegistry& registry);

// One field of the settings record, read under the settings lock.
template <auto Field>
auto read_setting(AppState& state) {
  std::lock_guard<std::mutex> lock(state.settings.mutex);
  return state.settings.value.*Field;
}

// Changes one field of the settings record under the settings lock, then
// writes the file (save_settings takes the lock again for the write).
template <auto Field, typename T>
void change_setting(AppState& state, T&& value) {
  {
    std::lock_guard<std::mutex> lock(state.settings.mutex);
    state.settings.value.*Field = std::forward<T>(value);
  }
  save_settings(state);
}

// Stops every native publisher (`whip_publishers`) and the media service
// (captures are left alone), as quitting, relaunching and closing the main
// window do.
void stop_all_native_processes(AppState& state);

}  // namespace vantoria
