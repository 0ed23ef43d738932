#pragma once
// Capture, screen-share and native publisher commands. This build offers no
// native capture path; the replies say so and the page falls back to the web
// view's own capture.
#include "shell/api.h"

namespace vantoria {

// Task commands: the dispatcher runs them on the blocking pool.
void cmd_desktop_sources(Shell& shell, PageCall& call);
void cmd_list_screenshare_gpus(Shell& shell, PageCall& call);
void cmd_list_video_capture_devices(Shell& shell, PageCall& call);
void cmd_native_whip_publisher_support(Shell& shell, PageCall& call);

void cmd_app_audio_capture_start(Shell& shell, PageCall& call);
void cmd_app_audio_capture_stop(Shell& shell, PageCall& call);
void cmd_desktop_audio_capture_support(Shell& shell, PageCall& call);
void cmd_fix_screenshare_firewall_rule(Shell& shell, PageCall& call);
void cmd_native_whip_publisher_start(Shell& shell, PageCall& call);
void cmd_native_whip_publisher_stop(Shell& shell, PageCall& call);

}  // namespace vantoria
