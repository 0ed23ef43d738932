#pragma once
// What the desktop knows about the game the user is playing (the record itself,
// GameActivityState, is in lib/state_records.h).
#include <cstdint>
#include <optional>
#include <string>

#include "core/state_records.h"
#include "shell/json.h"

namespace vantoria {

// A change set; fields left empty keep their values.
struct GameActivityUpdate {
  std::optional<bool> enabled;
  std::optional<std::string> status;
  bool replace_activity = false;
  std::optional<GameActivity> activity;
  bool replace_last_error = false;
  std::optional<std::string> last_error;
};

// Wall-clock milliseconds since the epoch (0 before the epoch).
unsigned __int128 game_activity_now_ms();

// The record's JSON form; none when `updated_at` does not fit in 64 bits.
std::optional<Json> game_activity_to_json(const GameActivityState& state);

// A fresh record as built at start-up.
GameActivityState initial_game_activity_state();

}  // namespace vantoria
