#pragma once
// The handlers of the shell's own page commands, one per command, named like
// the command. Each reads its own arguments (lib/args.h) and settles the call
// exactly once. Handlers of task commands run on the blocking pool; their
// answer reaches the page from the main thread.
#include "lib/app_state.h"
#include "shell/api.h"

namespace vantoria {

// Application (quit and relaunch, version, links, fullscreen).
void quit_app(Shell& shell, PageCall& call);
void app_relaunch(Shell& shell, PageCall& call);
void get_app_version(Shell& shell, PageCall& call);
void open_external_url(Shell& shell, PageCall& call);
void set_window_fullscreen(Shell& shell, PageCall& call);
void get_window_fullscreen(Shell& shell, PageCall& call);

// Desktop settings and start at login.
void get_minimize_to_tray(Shell& shell, PageCall& call);
void set_minimize_to_tray(Shell& shell, PageCall& call);
void get_open_links_in_app(Shell& shell, PageCall& call);
void set_open_links_in_app(Shell& shell, PageCall& call);
void get_update_channel(Shell& shell, PageCall& call);
void set_update_channel(Shell& shell, PageCall& call);
void get_screen_share_video_encoding(Shell& shell, PageCall& call);
void set_screen_share_video_encoding(Shell& shell, PageCall& call);
void get_open_on_startup(Shell& shell, PageCall& call);
void set_open_on_startup(Shell& shell, PageCall& call);

// Passkey and screen-share wizard windows.
void open_screenshare_wizard(Shell& shell, PageCall& call);
void open_passkey_window(Shell& shell, PageCall& call);

// The desktop services declare their handlers (cmd_*) with their families:
// commands/{capture,updates,diagnostics,game_activity,embed_login}, obs_overlay.

}  // namespace vantoria
