#pragma once
// Update commands. This build has no updater: every command answers a fixed reply.
#include "shell/api.h"

namespace vantoria {

void cmd_check_for_updates(Shell& shell, PageCall& call);
void cmd_get_update_status(Shell& shell, PageCall& call);
void cmd_install_update(Shell& shell, PageCall& call);
void cmd_downgrade_client(Shell& shell, PageCall& call);
void cmd_queue_next_update_install(Shell& shell, PageCall& call);
void cmd_get_next_update_check_at(Shell& shell, PageCall& call);

}  // namespace vantoria
