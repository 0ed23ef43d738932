#pragma once
// Desktop settings commands (each getter and setter of the settings record)
// and start at login.
#include "shell/api.h"

namespace vantoria {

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

}  // namespace vantoria
