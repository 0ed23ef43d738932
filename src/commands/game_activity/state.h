#pragma once
// What the desktop knows about the game the user is playing. Detection is not
// available on this platform: the record reports "unsupported" and no activity.
#include <cstdint>
#include <optional>
#include <string>

#include "shell/json.h"

namespace vantoria {

struct GameActivity {
  std::string activity_type;
  std::string activity_text;
  std::optional<std::int64_t> activity_started_at;  // seconds since the epoch
  std::string process_name;
  std::uint32_t process_id = 0;
};

struct GameActivityState {
  bool supported = false;
  bool enabled = false;
  std::string status = "unsupported";
  std::optional<GameActivity> activity;
  std::optional<std::string> last_error;
  unsigned __int128 updated_at = 0;  // milliseconds since the epoch
};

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
