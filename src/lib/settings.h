#pragma once
// The desktop settings record and its file "desktop-settings.json".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace vantoria {

struct Settings {
  bool minimize_to_tray = true;
  bool open_links_in_app = false;
  std::string update_channel = "stable";
  Json screen_share_video_encoding = nullptr;
  bool game_activity_enabled = false;
};

}  // namespace vantoria
