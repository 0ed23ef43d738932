/*
 * Appends JSON entries sent by a page to log files under the user's data directory, and opens,
 * raises or closes a console window for the voice entries. Both logging commands go through
 * append_debug_log, which opens and closes the file for each entry, so no descriptor is kept
 * between calls. The voice command also emits its entry to the console window when one exists. The
 * console page travels whole inside a data: URL, and that one string serves both as the window's
 * address and as the only target its navigation filter accepts.
 */
#include "commands/diagnostics/diagnostics.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "capture/clock.h"
#include "core/args.h"
#include "shell/url.h"
#include "voice_console_html.h"

namespace vantoria {
std::optional<std::filesystem::path> resolve_debug_log_dir(const char* xdg_data_home, const char* home,
                                                           const PasswdHome& passwd_home, std::string_view identifier) {
  auto data_dir = resolve_xdg_directory(xdg_data_home, home, passwd_home, ".local/share");
  if (!data_dir) {
    return std::nullopt;
  }
  // The identifier has to be a relative name: with an absolute right-hand side, the path operator
  // would drop data_dir. With "/data" and "app" the result is "/data/app/logs".
  return *data_dir / std::string(identifier) / "logs";
}

std::optional<std::filesystem::path> debug_log_dir(std::string_view identifier) {
  auto data_dir = user_data_directory();
  if (!data_dir) {
    return std::nullopt;
  }
  return *data_dir / std::string(identifier) / "logs";
}

std::string debug_log_line(const Json& entry) {
  // Strings that are not valid UTF-8 are written with replacement characters
  // instead of failing the whole line.
  return entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void append_debug_log(std::string_view identifier, std::string_view file_name, const Json& entry) {
  auto dir = debug_log_dir(identifier);
  if (!dir) {
    return;
  }
  // A folder that already exists counts as success. The result is not checked because a folder
  // that could not be made shows up as a failed open below.
  g_mkdir_with_parents(dir->c_str(), 0777);
  auto path = *dir / std::string(file_name);
  // O_APPEND places each write at the current end of the file, so earlier entries are kept even if
  // something else has the log open. O_CLOEXEC keeps the descriptor out of programs started later,
  // and the process umask narrows mode 0666.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return;
  }
  const std::string line = debug_log_line(entry);
  std::size_t written = 0;
  // One write may take only part of the line, so the loop resumes where it stopped: if 60 of 100
  // bytes go out, the next call starts at offset 60 and asks for 40. An interrupted call is
  // retried; any other error, or a write of nothing, ends the loop and leaves what was already
  // written in the file.
  while (written < line.size()) {
    ssize_t n = write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  close(fd);
}

const std::string& voice_debug_console_html() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::string page = k_voice_console_html;
  return page;
}

std::string voice_debug_console_url() {
  return "data:text/html;charset=utf-8," + percent_encode_all(voice_debug_console_html());
}

void cmd_get_debug_log_paths(Shell& shell, PageCall& call) {
  auto dir = debug_log_dir(shell.identifier());
  if (!dir) {
    // The reply keeps the same four keys as the one below, so the page can read them without
    // testing whether they exist.
    answer(call, Json{{"voiceDebug", nullptr}, {"clientDebug", nullptr}, {"logsDir", nullptr}, {"crashDumps", nullptr}});
    return;
  }
  // These paths are composed, not looked up: a file appears here even if nothing has been logged
  // to it yet.
  answer(call, Json{{"voiceDebug", (*dir / "voice-debug.log").string()},
                    {"clientDebug", (*dir / "client-debug.log").string()},
                    {"logsDir", dir->string()},
                    {"crashDumps", nullptr}});
}

void cmd_client_debug_log(Shell& shell, PageCall& call) {
  auto entry = read_any(call, "entry");
  if (!entry) {
    return;
  }
  // A failed write does not reach the page, which gets the same null answer either way.
  append_debug_log(shell.identifier(), "client-debug.log", *entry);
  answer(call, nullptr);
}

void cmd_voice_debug_log(Shell& shell, PageCall& call) {
  auto entry = read_any(call, "entry");
  if (!entry) {
    return;
  }
  append_debug_log(shell.identifier(), "voice-debug.log", *entry);
  // Sent to the console window only, never broadcast to other pages.
  if (shell.find_window(std::string(kVoiceDebugLabel)) != nullptr) {
    shell.emit_to(std::string(kVoiceDebugLabel), "voice-debug-entry", *entry);
  }
  answer(call, nullptr);
}

void cmd_set_voice_debug_console_enabled(Shell& shell, PageCall& call) {
  auto enabled = read_bool(call, "enabled");
  if (!enabled) {
    return;
  }
  const std::string label(kVoiceDebugLabel);
  Window* existing = shell.find_window(label);
  if (!*enabled) {
    // Switching off a console that is not open still succeeds, so the page may repeat the request.
    if (existing != nullptr) {
      existing->close();
    }
    answer(call, Json{{"ok", true}, {"enabled", false}});
    return;
  }
  // At most one console is opened under this label: a second request raises the present window and
  // leaves its page and the entries shown there alone.
  if (existing != nullptr) {
    existing->show();
    existing->unminimize();
    existing->set_focus();
    answer(call, Json{{"ok", true}, {"enabled", true}});
    return;
  }
  const std::string url = voice_debug_console_url();
  // Checked before any window is made, so that the page can tell a bad address from a window that
  // failed to open.
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    answer(call, Json{{"ok", false}, {"enabled", false}, {"reason", "invalid_url"}});
    return;
  }
  WindowSpec spec;
  spec.label = label;
  spec.title = "Vantoria Voice Debug Console";
  spec.url = url;
  spec.width = 900;
  spec.height = 540;
  spec.min_size = std::make_pair(520, 320);
  // The console may only ever show its own page: every navigation away from it
  // is refused, since the page is allowed to listen to the shell's events.
  spec.navigation_filter = [url](const std::string& target) { return target == url; };
  if (auto window = shell.create_window(spec); !window) {
    answer(call, Json{{"ok", false}, {"enabled", false}, {"reason", "open_failed"}, {"message", window.error()}});
    return;
  }
  answer(call, Json{{"ok", true}, {"enabled", true}});
}

void cmd_get_app_metrics(Shell&, PageCall& call) {
  answer(call, Json{{"at", unix_now_ms()}, {"count", 0}, {"totalMB", 0}, {"rows", Json::array()}});
}

}  // namespace vantoria
