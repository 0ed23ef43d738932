/*
 * Keeps one game-activity record in AppState and converts it to JSON for the page. The functions
 * here that touch the shared record hold its mutex, and changes go through
 * apply_game_activity_update, which merges a change set, stamps the time and converts the result
 * before letting go of the lock. Both changing commands apply the same change set, which leaves
 * the record disabled and unsupported. Conversion can yield nothing when the 128-bit timestamp
 * exceeds 64 bits, so callers supply a null or a substitute reply.
 */
#include "commands/game_activity/game_activity.h"

#include <chrono>
#include <limits>
#include <mutex>

#include "core/app_state.h"
#include "core/args.h"
#include "core/settings.h"

namespace vantoria {
namespace {

// Switching detection on or refreshing the catalogue leaves the record in its
// only state on this platform.
GameActivityUpdate catalog_refresh_update() {
  GameActivityUpdate update;
  update.enabled = false;
  update.status = "unsupported";
  // With the replace flags set and the matching values left empty, any stored activity and last
  // error are cleared.
  update.replace_activity = true;
  update.replace_last_error = true;
  return update;
}

Json to_json_or_null(const GameActivityState& state) {
  auto json = game_activity_to_json(state);
  return json ? *json : Json(nullptr);
}

// Gives 0 for a time beyond 64 bits, where a bare cast would keep just the low bits and look like
// a real time.
std::uint64_t now_ms_u64() {
  auto now = game_activity_now_ms();
  return now > std::numeric_limits<std::uint64_t>::max() ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

unsigned __int128 game_activity_now_ms() {
  using namespace std::chrono;
  auto since = system_clock::now().time_since_epoch();
  // Must come before the casts below, which would turn a negative count into a huge unsigned
  // number.
  if (since.count() < 0) {
    return 0;
  }
  // Splits the time into whole seconds and the remainder, then joins them in 128 bits: 1.2345 s
  // gives 1 and 234, hence 1234. Fractions of a millisecond are dropped.
  auto secs = duration_cast<seconds>(since);
  auto millis = duration_cast<milliseconds>(since - secs);
  return static_cast<unsigned __int128>(secs.count()) * 1000 + static_cast<unsigned __int128>(millis.count());
}

std::optional<Json> game_activity_to_json(const GameActivityState& state) {
  // Guards the narrowing cast at the end, which would turn 2^64 into 0.
  if (state.updated_at > std::numeric_limits<std::uint64_t>::max()) {
    return std::nullopt;
  }
  Json activity = nullptr;
  if (state.activity) {
    const auto& a = *state.activity;
    activity = Json{{"activityType", a.activity_type},
                    {"activityText", a.activity_text},
                    {"activityStartedAt", a.activity_started_at ? Json(*a.activity_started_at) : Json(nullptr)},
                    {"processName", a.process_name},
                    {"processId", a.process_id}};
  }
  return Json{{"supported", state.supported},
              {"enabled", state.enabled},
              {"status", state.status},
              {"activity", activity},
              {"lastError", state.last_error ? Json(*state.last_error) : Json(nullptr)},
              {"updatedAt", static_cast<std::uint64_t>(state.updated_at)}};
}

GameActivityState initial_game_activity_state() {
  GameActivityState state;
  state.updated_at = game_activity_now_ms();
  return state;
}

// Returns a copy because a reference would let the caller read the record after the lock is gone.
GameActivityState game_activity_snapshot(AppState& state) {
  std::lock_guard<std::mutex> lock(state.game_activity.mutex);
  return state.game_activity.value;
}

Json apply_game_activity_update(AppState& state, const GameActivityUpdate& update) {
  std::lock_guard<std::mutex> lock(state.game_activity.mutex);
  auto& record = state.game_activity.value;
  // An empty enabled or status means "leave as it is". For activity and last_error, empty is
  // itself a valid new value, so separate flags say whether to replace them.
  if (update.enabled) {
    record.enabled = *update.enabled;
  }
  if (update.status) {
    record.status = *update.status;
  }
  if (update.replace_activity) {
    record.activity = update.activity;
  }
  if (update.replace_last_error) {
    record.last_error = update.last_error;
  }
  // Stamped on every call, even when the update changes no other field.
  record.updated_at = game_activity_now_ms();
  // Converted while the lock is held, so the answer shows exactly this update. The mutex is not
  // recursive: calling game_activity_snapshot from here would deadlock.
  return to_json_or_null(record);
}

void cmd_get_game_activity_state(Shell& shell, PageCall& call) {
  with_state(shell, call, [&](AppState& state) {
    Json reply;
    {
      std::lock_guard<std::mutex> lock(state.game_activity.mutex);
      auto json = game_activity_to_json(state.game_activity.value);
      if (json) {
        reply = std::move(*json);
      } else {
        reply = Json{{"supported", false},         {"enabled", false},  {"status", "unsupported"},
                     {"activity", nullptr},        {"lastError", "kevra-spike-stub"},
                     {"updatedAt", now_ms_u64()}};
      }
    }
    // Sent after the inner block has released the lock, so answering the page does not hold up
    // other users of the record.
    answer(call, reply);
  });
}

void cmd_set_game_activity_enabled(Shell& shell, PageCall& call) {
  with_state(shell, call, [&](AppState& state) {
    auto enabled = read_bool(call, "enabled");
    // Without a readable flag, neither the saved setting nor the record changes.
    if (!enabled) {
      return;
    }
    // The wish is kept for the next start, but detection stays off here.
    change_setting<&Settings::game_activity_enabled>(state, *enabled);
    answer(call, apply_game_activity_update(state, catalog_refresh_update()));
  });
}

void cmd_invalidate_game_activity_catalog(Shell& shell, PageCall& call) {
  with_state(shell, call, [&](AppState& state) {
    auto result = apply_game_activity_update(state, catalog_refresh_update());
    // The state may be null when the record cannot be converted, while ok stays true.
    answer(call, Json{{"ok", true}, {"state", std::move(result)}});
  });
}

}  // namespace vantoria
