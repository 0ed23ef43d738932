/*
 * Builds the application state, hands it to callers that cannot go on without it, and stops the
 * native processes it records. Construction takes no locks, as the new record is not shared yet;
 * stopping takes them, since other threads may be using it.
 */
#include "core/app_state.h"

#include <cstdio>
#include <cstdlib>

#include <chrono>

#include "capture/native_process.h"

namespace vantoria {

std::shared_ptr<AppState> make_app_state(Settings settings, std::filesystem::path settings_path) {
  auto state = std::make_shared<AppState>();
  state->settings.value = std::move(settings);
  state->settings_path = std::move(settings_path);

  // Game activity starts unsupported and off, whatever the settings hold.
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  GameActivityState& activity = state->game_activity.value;
  activity.supported = false;
  activity.enabled = false;
  activity.status = "unsupported";
  // A clock set before 1970 gives a negative count, which is stored as 0.
  activity.updated_at = ms < 0 ? 0 : static_cast<std::int64_t>(ms);
  return state;
}

void stop_all_native_processes(AppState& state) {
  stop_all_native_processes(state.whip_publishers);
  std::shared_ptr<NativeProcess> media;
  {
    std::lock_guard<std::mutex> lock(state.media_service.mutex);
    // The process leaves the record together with its url and secret under one lock, so nobody
    // sees half of them. A repeated call then finds no process to stop.
    media = std::move(state.media_service.process);
    state.media_service.url.clear();
    state.media_service.secret.clear();
  }
  // Killed after the lock is released, so that other users of the record need not wait for it.
  if (media) kill_native_process(std::move(media));
}

std::shared_ptr<AppState> required_app_state(const StateRegistry& registry) {
  auto state = app_state(registry);
  if (!state) {
    std::fprintf(stderr, "state not managed: the application state `vantoria::AppState` is not registered\n");
    std::abort();
  }
  return state;
}

}  // namespace vantoria
