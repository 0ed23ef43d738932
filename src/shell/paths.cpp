/*
 * Finds the user's home, configuration and data directories, reading the environment afresh on
 * each call. The two user_* functions pass raw variables to resolve_xdg_directory, which goes
 * through resolve_home_directory only when the XDG value is unusable, so the password database is
 * the last resort.
 */
#include "shell/paths.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vantoria {

std::optional<std::string> passwd_home_directory() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. Doubling from 16384 reaches 1048576 after six retries;
    // ERANGE at that size falls through to nullopt, so the loop always ends.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    // The entry's strings live in `buffer`, so the path must be copied out before returning.
    return std::string(found->pw_dir);
  }
}

std::optional<std::filesystem::path> resolve_home_directory(const char* home, const PasswdHome& passwd_home) {
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  if (passwd_home) {
    if (auto dir = passwd_home()) return std::filesystem::path(*dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_xdg_directory(const char* xdg_value, const char* home,
                                                           const PasswdHome& passwd_home, std::string_view under_home) {
  // A relative value such as "conf" is ignored, giving home/.config instead.
  if (xdg_value != nullptr && g_path_is_absolute(xdg_value)) return std::filesystem::path(xdg_value);
  auto home_dir = resolve_home_directory(home, passwd_home);
  if (!home_dir) return std::nullopt;
  return *home_dir / std::filesystem::path(under_home);
}

std::optional<std::filesystem::path> user_config_directory() {
  return resolve_xdg_directory(g_getenv("XDG_CONFIG_HOME"), g_getenv("HOME"), passwd_home_directory, ".config");
}

std::optional<std::filesystem::path> user_data_directory() {
  return resolve_xdg_directory(g_getenv("XDG_DATA_HOME"), g_getenv("HOME"), passwd_home_directory, ".local/share");
}

}  // namespace vantoria
