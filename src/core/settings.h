#pragma once
// The desktop settings record and its file "desktop-settings.json".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"
#include "shell/paths.h"

namespace vantoria {

struct AppState;

struct Settings {
  bool minimize_to_tray = true;
  bool open_links_in_app = false;
  std::string update_channel = "stable";
  Json screen_share_video_encoding = nullptr;
  bool game_activity_enabled = false;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view kSettingsFileName = "desktop-settings.json";
// Deepest nesting of arrays and objects the settings reader accepts.
inline constexpr int kSettingsMaxDepth = 128;

// The user's configuration directory: XDG_CONFIG_HOME when it is an absolute
// path, else ".config" under HOME, else under the password database's home
// directory. None when no home directory is known (shell/paths.h).
std::optional<std::filesystem::path> config_directory();

// The same rule over given inputs (nullptr: variable not set); `passwd_home`
// is asked only when the variables give no answer.
std::optional<std::filesystem::path> resolve_config_directory(const char* xdg_config_home, const char* home,
                                                              const PasswdHome& passwd_home);

struct LoadedSettings {
  std::filesystem::path path;
  Settings settings;
};

// Works out the settings path for the application identifier and reads the
// file. Fails only when the configuration directory is unknown ("unknown
// path"); a missing or unusable file gives the defaults.
std::expected<LoadedSettings, std::string> load_settings(std::string_view identifier);

// The strict reader: the record the text holds, or none when the text is not
// acceptable (the caller then uses the defaults).
std::optional<Settings> parse_settings(std::string_view text);

// The file's exact text for a record.
std::string settings_file_text(const Settings& settings);

// Replaces the file at `path` with `content` through a temporary file in the
// same folder and a rename. New files get 0666 before the umask; an existing
// file keeps its permission bits. Answers false on any failure.
bool write_file_replacing(const std::filesystem::path& path, std::string_view content);

// Rewrites the settings file from the record under the settings lock; the
// caller must not hold that lock. Errors are ignored.
void save_settings(AppState& state);

// Any JSON value -> {"encoderBackend": "auto"|"d3d11"|"vulkan", "hardwareEncoding": bool}.
Json normalize_video_encoding(const Json& value);

}  // namespace vantoria
