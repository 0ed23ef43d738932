#pragma once
// Game-activity commands and the one writer of the game-activity record.
#include "commands/game_activity/state.h"
#include "shell/api.h"

namespace vantoria {

struct AppState;

// Applies the update under the game-activity lock, stamps `updated_at` and
// answers the new JSON form (null when it cannot be converted).
Json apply_game_activity_update(AppState& state, const GameActivityUpdate& update);

// A copy of the record taken under its lock.
GameActivityState game_activity_snapshot(AppState& state);

void cmd_get_game_activity_state(Shell& shell, PageCall& call);
void cmd_set_game_activity_enabled(Shell& shell, PageCall& call);
void cmd_invalidate_game_activity_catalog(Shell& shell, PageCall& call);

}  // namespace vantoria
