/*
 * Answers the page's update commands with constant replies. No handler touches the shell or reads
 * an argument, so none can reject a call for bad arguments. Refusals resolve the call with ok
 * false and a reason, which the page must check for.
 */
#include "commands/updates/update_commands.h"

#include "core/args.h"

namespace vantoria {
namespace {

// Shared by install, downgrade and queue-next-install.
Json updates_unavailable_reply() {
  return Json{{"ok", false},
              {"reason", "unsupported"},
              {"message", "Desktop updates are not available in the Kevra spike yet."}};
}

}  // namespace

void cmd_check_for_updates(Shell&, PageCall& call) {
  answer(call, Json{{"ok", false}, {"reason", "unsupported"}, {"message", "Kevra updater support is not ported yet."}});
}

void cmd_get_update_status(Shell&, PageCall& call) { answer(call, Json{{"status", "unsupported"}}); }

void cmd_install_update(Shell&, PageCall& call) { answer(call, updates_unavailable_reply()); }

void cmd_downgrade_client(Shell&, PageCall& call) { answer(call, updates_unavailable_reply()); }

void cmd_queue_next_update_install(Shell&, PageCall& call) { answer(call, updates_unavailable_reply()); }

// The key is kept with a null value, so the reply has its shape although no check is scheduled.
void cmd_get_next_update_check_at(Shell&, PageCall& call) { answer(call, Json{{"nextCheckAt", nullptr}}); }

}  // namespace vantoria
