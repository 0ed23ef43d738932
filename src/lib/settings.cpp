/*
 * Reads, checks and writes the settings record. Loading runs from the directory rule through
 * load_settings to parse_settings, which accepts a whole file or nothing, so a bad file leaves the
 * default record in place. Saving goes the other way: save_settings takes the settings lock,
 * settings_file_text builds the text by hand, and write_file_replacing swaps it in by rename.
 * Reader and writer must agree on the key names, so a new field has to be added to kKeys,
 * assign_field and settings_file_text together.
 */
#include "lib/settings.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "lib/app_state.h"
#include "lib/strict_json.h"

namespace vantoria {
namespace {

// The position in this list is the index that assign_field switches on, and also the field's place
// in the array form of the file.
constexpr std::string_view kKeys[] = {"minimizeToTray", "openLinksInApp", "updateChannel", "screenShareVideoEncoding",
                                      "gameActivityEnabled"};

std::optional<std::string> passwd_home_directory() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer is too small, so it doubles and the lookup is repeated: from 16384
    // bytes, six doublings reach the 1 MiB limit, after which the error counts as no answer.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    // pw_dir points into the local buffer, so the text is copied out before the buffer goes.
    return std::string(found->pw_dir);
  }
}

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
      // Any JSON type is stored here, null included; normalize_video_encoding is what narrows a
      // value to the known choices.
      s.screen_share_video_encoding = std::move(v);
      return true;
    case 4:
      if (!v.is_boolean()) return false;
      s.game_activity_enabled = v.get<bool>();
      return true;
  }
  return false;
}

void append_text(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// indent is the indentation of the line the value starts on: children go two spaces further in and
// the closing bracket returns to it. The function calls itself for each level, so its stack use
// grows with the nesting of the value.
void append_value(std::string& out, const Json& v, std::size_t indent) {
  switch (v.type()) {
    case Json::value_t::string:
      append_text(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ",\n";
        first = false;
        out.append(indent + 2, ' ');
        append_value(out, item, indent + 2);
      }
      out += '\n';
      out.append(indent, ' ');
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, item] : v.items()) {  // std::map: ascending byte order
        if (!first) out += ",\n";
        first = false;
        out.append(indent + 2, ' ');
        append_text(out, key);
        out += ": ";
        append_value(out, item, indent + 2);
      }
      out += '\n';
      out.append(indent, ' ');
      out += '}';
      return;
    }
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      out += v.dump();
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

std::optional<std::filesystem::path> resolve_config_directory(
    const char* xdg_config_home, const char* home, const std::function<std::optional<std::string>()>& passwd_home) {
  // A relative value such as "conf" is passed over and the search goes on with HOME.
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') return std::filesystem::path(xdg_config_home);
  // An empty HOME would make the path relative to the working directory.
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".config";
  if (passwd_home) {
    if (auto dir = passwd_home()) return std::filesystem::path(*dir) / ".config";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> config_directory() {
  return resolve_config_directory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), passwd_home_directory);
}

std::optional<Settings> parse_settings(std::string_view text) {
  auto parsed = parse_json_strict(text, kSettingsMaxDepth);
  if (!parsed) return std::nullopt;
  Settings s;
  if (parsed->is_object()) {
    for (auto& [key, value] : parsed->items()) {
      for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        // Unknown keys are ignored and absent ones keep their defaults, but one known key with the
        // wrong type rejects the whole record. The names in kKeys all differ, so a value is moved
        // from at most once.
        if (key == kKeys[i] && !assign_field(s, i, std::move(value))) return std::nullopt;
      }
    }
    return s;
  }
  if (parsed->is_array()) {
    // The array form goes by position and may be short: [false, true] sets the first two fields
    // and leaves the other three at their defaults. A sixth element is refused.
    if (parsed->size() > std::size(kKeys)) return std::nullopt;
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      if (!assign_field(s, i, std::move((*parsed)[i]))) return std::nullopt;
    }
    return s;
  }
  return std::nullopt;
}

std::optional<LoadedSettings> load_settings(std::string_view identifier, std::string* error) {
  auto dir = config_directory();
  if (!dir) {
    if (error) *error = "unknown path";
    return std::nullopt;
  }
  LoadedSettings loaded;
  loaded.path = *dir / std::string(identifier) / std::string(kSettingsFileName);
  // A file that cannot be opened is no error: the settings stay at their defaults and the path is
  // still returned.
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
  std::string out;
  out.reserve(128);
  out += "{\n  \"minimizeToTray\": ";
  out += s.minimize_to_tray ? "true" : "false";
  out += ",\n  \"openLinksInApp\": ";
  out += s.open_links_in_app ? "true" : "false";
  out += ",\n  \"updateChannel\": ";
  append_text(out, s.update_channel);
  out += ",\n  \"screenShareVideoEncoding\": ";
  append_value(out, s.screen_share_video_encoding, 2);
  out += ",\n  \"gameActivityEnabled\": ";
  out += s.game_activity_enabled ? "true" : "false";
  out += "\n}";
  return out;
}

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
    // O_EXCL makes the open fail when the name is taken, and only in that case is another random
    // name tried. The temporary file sits beside the target so that the rename stays within one
    // file system.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  // The mode given to open is cut by the umask, so the old bits are set explicitly: a 0600 file
  // stays 0600.
  bool ok = !keep_mode || ::fchmod(fd, existing.st_mode & 07777) == 0;
  const char* data = content.data();
  std::size_t left = content.size();
  // write may take only part of the data or be interrupted by a signal, so the loop carries on
  // with what is left.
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
  // close stands to the left of && so that it runs even after an earlier failure; its own failure
  // counts as well.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  // After a failure the target still has its old content, and only the temporary file has to go.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void save_settings(AppState& state) {
  // The lock covers the file write as well as the reading of the record, so two saves cannot
  // finish out of order and leave the older record on disk. std::mutex is not recursive, which is
  // why the caller must not hold it already.
  std::lock_guard<std::mutex> lock(state.settings.mutex);
  const auto& path = state.settings_path;
  if (path.has_parent_path()) {
    g_mkdir_with_parents(path.parent_path().c_str(), 0777);
  }
  write_file_replacing(path, settings_file_text(state.settings.value));
}

// Each field is judged alone: {"encoderBackend": "vulkan", "hardwareEncoding": 1} keeps "vulkan"
// but falls back to false. A value that is not an object gives "auto" and false.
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
