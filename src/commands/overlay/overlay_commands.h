#pragma once
// The overlay's page commands: switch its server (obs_overlay) on and off, and
// replace the state it serves.
#include "shell/api.h"

namespace vantoria {

void cmd_obs_overlay_set_enabled(Shell& shell, PageCall& call);
void cmd_obs_overlay_update_state(Shell& shell, PageCall& call);

}  // namespace vantoria
