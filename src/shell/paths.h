#pragma once
// The user's home, configuration and data directories, looked up in one place.
//
// The rules: an XDG variable counts only when it holds an absolute path; HOME
// counts only when set and not empty (an empty one would make every path
// relative to the working directory); after that the password database's home
// directory. Nothing is cached, so a change of the environment is seen at the
// next call. (GLib's g_get_home_dir/g_get_user_config_dir keep their first
// answer for the life of the process and take an empty HOME as the home, so
// they are not used here.)
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantoria {

// Asked for the password database's home directory when the environment gives none.
using PasswdHome = std::function<std::optional<std::string>()>;

// The current user's home directory from the password database; none when it
// cannot be read or is empty.
std::optional<std::string> passwd_home_directory();

// The home directory from HOME (nullptr: not set) or, failing that, `passwd_home`.
std::optional<std::filesystem::path> resolve_home_directory(const char* home, const PasswdHome& passwd_home);

// An XDG base directory: `xdg_value` (nullptr: not set) when absolute, else
// `under_home` below the home directory. None without either.
std::optional<std::filesystem::path> resolve_xdg_directory(const char* xdg_value, const char* home,
                                                           const PasswdHome& passwd_home, std::string_view under_home);

// The same rules over the process environment: XDG_CONFIG_HOME or ".config",
// XDG_DATA_HOME or ".local/share".
std::optional<std::filesystem::path> user_config_directory();
std::optional<std::filesystem::path> user_data_directory();

}  // namespace vantoria
