#pragma once
// The handlers of the program's 51 page commands, one per command, named like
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

// Capture and screen share.
void desktop_sources(Shell& shell, PageCall& call);
void list_screenshare_gpus(Shell& shell, PageCall& call);
void list_video_capture_devices(Shell& shell, PageCall& call);
void app_audio_capture_start(Shell& shell, PageCall& call);
void app_audio_capture_stop(Shell& shell, PageCall& call);
void desktop_audio_capture_support(Shell& shell, PageCall& call);
void fix_screenshare_firewall_rule(Shell& shell, PageCall& call);

// Native publisher.
void native_whip_publisher_support(Shell& shell, PageCall& call);
void native_whip_publisher_start(Shell& shell, PageCall& call);
void native_whip_publisher_stop(Shell& shell, PageCall& call);

// Updates.
void check_for_updates(Shell& shell, PageCall& call);
void get_update_status(Shell& shell, PageCall& call);
void install_update(Shell& shell, PageCall& call);
void downgrade_client(Shell& shell, PageCall& call);
void queue_next_update_install(Shell& shell, PageCall& call);
void get_next_update_check_at(Shell& shell, PageCall& call);

// Diagnostics.
void get_debug_log_paths(Shell& shell, PageCall& call);
void client_debug_log(Shell& shell, PageCall& call);
void voice_debug_log(Shell& shell, PageCall& call);
void set_voice_debug_console_enabled(Shell& shell, PageCall& call);
void get_app_metrics(Shell& shell, PageCall& call);

// Overlay.
void obs_overlay_set_enabled(Shell& shell, PageCall& call);
void obs_overlay_update_state(Shell& shell, PageCall& call);

// Game activity.
void get_game_activity_state(Shell& shell, PageCall& call);
void set_game_activity_enabled(Shell& shell, PageCall& call);
void invalidate_game_activity_catalog(Shell& shell, PageCall& call);

// Embedded sign-in and cookie windows.
void embed_login_open(Shell& shell, PageCall& call);
void embed_login_status(Shell& shell, PageCall& call);
void embed_login_logout(Shell& shell, PageCall& call);
void theater_youtube_cookie_open(Shell& shell, PageCall& call);
void theater_youtube_cookie_status(Shell& shell, PageCall& call);
void theater_youtube_cookie_export(Shell& shell, PageCall& call);
void theater_youtube_cookie_clear(Shell& shell, PageCall& call);

}  // namespace vantoria
