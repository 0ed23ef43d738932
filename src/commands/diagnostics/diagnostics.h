#pragma once
// Debug log files, the voice debug console window and the metrics command.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/api.h"
#include "shell/paths.h"

namespace vantoria {

inline constexpr std::string_view kVoiceDebugLabel = "voice-debug";

// The log folder: the data directory (XDG_DATA_HOME when absolute, else
// ".local/share" under the home directory), then the application identifier,
// then "logs". None without a data and a home directory.
std::optional<std::filesystem::path> debug_log_dir(std::string_view identifier);

// The same rule over given inputs (nullptr: variable not set); `passwd_home`
// is asked only when HOME gives no answer.
std::optional<std::filesystem::path> resolve_debug_log_dir(const char* xdg_data_home, const char* home,
                                                           const PasswdHome& passwd_home, std::string_view identifier);

// One log line: the entry as compact JSON (keys in byte order) and a line feed.
std::string debug_log_line(const Json& entry);

// Appends one line to `file_name` in the log folder, creating what is missing.
// Failures are silent.
void append_debug_log(std::string_view identifier, std::string_view file_name, const Json& entry);

// The console page and its `data:` address (every byte but the unreserved
// ones percent-encoded: percent_encode_all in shell/url.h).
const std::string& voice_debug_console_html();
std::string voice_debug_console_url();

void cmd_get_debug_log_paths(Shell& shell, PageCall& call);
void cmd_client_debug_log(Shell& shell, PageCall& call);
void cmd_voice_debug_log(Shell& shell, PageCall& call);
void cmd_set_voice_debug_console_enabled(Shell& shell, PageCall& call);
void cmd_get_app_metrics(Shell& shell, PageCall& call);

}  // namespace vantoria
