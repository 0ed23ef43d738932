#include "core/settings.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/app_state.h"
#include "core/strict_json.h"
#include "shell/paths.h"

namespace vantoria {
namespace {

constexpr std::string_view kKeys[] = {"minimizeToTray", "openLinksInApp", "updateChannel", "screenShareVideoEncoding",
                                      "gameActivityEnabled"};

// Stores one field from its JSON value; false when the type does not fit.
bool assign_field(Settings& s, std::size_t index, Json&& v) {
  switch (index) {
    case 0:
      if (!v.is_boolean()) return false;
      s.minimize_to_tray = v.get<bool>();
      return true;
    case 1:
      if (!v.is_boolean()) return false;
      s.open_links_in_app = v.get<bool>();
      return true;
    case 2:
      if (!v.is_string()) return false;
      s.update_channel = v.get<std::string>();
      return true;
    case 3:
      s.screen_share_video_encoding = std::move(v);
      return true;
    case 4:
      if (!v.is_boolean()) return false;
      s.game_activity_enabled = v.get<bool>();
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> resolve_config_directory(const char* xdg_config_home, const char* home,
                                                              const PasswdHome& passwd_home) {
  return resolve_xdg_directory(xdg_config_home, home, passwd_home, ".config");
}

std::optional<std::filesystem::path> config_directory() { return user_config_directory(); }

std::optional<Settings> parse_settings(std::string_view text) {
  auto parsed = parse_json_strict(text, kSettingsMaxDepth);
  if (!parsed) return std::nullopt;
  Settings s;
  if (parsed->is_object()) {
    for (auto& [key, value] : parsed->items()) {
      for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        if (key == kKeys[i] && !assign_field(s, i, std::move(value))) return std::nullopt;
      }
    }
    return s;
  }
  if (parsed->is_array()) {
    if (parsed->size() > std::size(kKeys)) return std::nullopt;
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      if (!assign_field(s, i, std::move((*parsed)[i]))) return std::nullopt;
    }
    return s;
  }
  return std::nullopt;
}

std::expected<LoadedSettings, std::string> load_settings(std::string_view identifier) {
  auto dir = config_directory();
  if (!dir) return std::unexpected("unknown path");
  LoadedSettings loaded;
  loaded.path = *dir / std::string(identifier) / std::string(kSettingsFileName);
  std::ifstream in(loaded.path, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.bad()) {
      if (auto parsed = parse_settings(text)) loaded.settings = std::move(*parsed);
    }
  }
  return loaded;
}

std::string settings_file_text(const Settings& s) {
  // Keys in the record's order; the nested value keeps its own (byte) order.
  // Text that is not UTF-8 cannot come from the page or the reader; were it
  // there, it is written with replacement characters rather than throwing.
  const nlohmann::ordered_json record{{kKeys[0], s.minimize_to_tray},
                                      {kKeys[1], s.open_links_in_app},
                                      {kKeys[2], s.update_channel},
                                      {kKeys[3], nlohmann::ordered_json(s.screen_share_video_encoding)},
                                      {kKeys[4], s.game_activity_enabled}};
  return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Not g_file_set_contents_full: it creates the new file with the given mode
// less the umask, so an existing file's bits (0666 under umask 022, say) would
// not survive the replacement.
bool write_file_replacing(const std::filesystem::path& path, std::string_view content) {
  // An existing file keeps its permission bits, as an in-place rewrite would.
  struct stat existing {};
  bool keep_mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", g_random_int());
    temp = path.string() + suffix + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = !keep_mode || ::fchmod(fd, existing.st_mode & 07777) == 0;
  const char* data = content.data();
  std::size_t left = content.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the name points at it, or a crash could
  // still leave an empty file behind the new name.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void save_settings(AppState& state) {
  std::lock_guard<std::mutex> lock(state.settings.mutex);
  const auto& path = state.settings_path;
  if (path.has_parent_path()) {
    g_mkdir_with_parents(path.parent_path().c_str(), 0777);
  }
  write_file_replacing(path, settings_file_text(state.settings.value));
}

Json normalize_video_encoding(const Json& value) {
  bool hardware = false;
  std::string backend = "auto";
  if (value.is_object()) {
    auto hw = value.find("hardwareEncoding");
    if (hw != value.end() && hw->is_boolean()) hardware = hw->get<bool>();
    auto be = value.find("encoderBackend");
    if (be != value.end() && be->is_string()) {
      const auto& text = be->get_ref<const std::string&>();
      if (text == "auto" || text == "d3d11" || text == "vulkan") backend = text;
    }
  }
  return Json{{"hardwareEncoding", hardware}, {"encoderBackend", backend}};
}

}  // namespace vantoria
