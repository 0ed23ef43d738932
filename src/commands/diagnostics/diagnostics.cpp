#include "commands/diagnostics/diagnostics.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "capture/clock.h"
#include "lib/args.h"
#include "shell/url.h"

namespace vantoria {
std::optional<std::filesystem::path> resolve_debug_log_dir(const char* xdg_data_home, const char* home,
                                                           const PasswdHome& passwd_home, std::string_view identifier) {
  auto data_dir = resolve_xdg_directory(xdg_data_home, home, passwd_home, ".local/share");
  if (!data_dir) {
    return std::nullopt;
  }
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
  g_mkdir_with_parents(dir->c_str(), 0777);
  auto path = *dir / std::string(file_name);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return;
  }
  const std::string line = debug_log_line(entry);
  std::size_t written = 0;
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
  static const std::string page = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Vantoria Voice Debug Console</title>
<style>
:root { color-scheme: dark; font-family: Consolas, "Cascadia Mono", monospace; }
body { margin: 0; background: #111214; color: #d7dadf; }
header { position: sticky; top: 0; display: flex; justify-content: space-between; align-items: center; gap: 12px; padding: 10px 12px; background: #1c1f24; border-bottom: 1px solid #2a2f37; }
h1 { margin: 0; font: 600 14px system-ui, sans-serif; }
button { border: 1px solid #3a414d; background: #242933; color: #f4f6f8; border-radius: 4px; padding: 5px 9px; cursor: pointer; }
main { padding: 10px 12px; white-space: pre-wrap; overflow-wrap: anywhere; font-size: 12px; line-height: 1.45; }
.entry { border-bottom: 1px solid #20242b; padding: 6px 0; }
.meta { color: #8ea4bd; }
.warn .meta { color: #e5b95f; }
.error .meta { color: #ff8585; }
</style>
</head>
<body>
<header><h1>Vantoria Voice Debug Console</h1><button id="clear" type="button">Clear</button></header>
<main id="log"></main>
<script>
(function () {
  var log = document.getElementById('log');
  function has(value) { return value !== undefined && value !== null && value !== ''; }
  function addEntry(entry) {
    var e = entry !== null && typeof entry === 'object' ? entry : {};
    var level = has(e.level) ? String(e.level) : 'info';
    var time = (has(e.at) && e.at !== 0 ? new Date(e.at) : new Date()).toLocaleTimeString();
    var scope = has(e.scope) ? String(e.scope) : 'voice';
    var message = has(e.message) ? String(e.message) : JSON.stringify(entry);
    var details = e.details !== undefined && e.details !== null ? '\n' + JSON.stringify(e.details, null, 2) : '';
    var row = document.createElement('div');
    row.className = 'entry ' + level;
    var meta = document.createElement('span');
    meta.className = 'meta';
    meta.textContent = '[' + time + '] ' + level.toUpperCase() + ' ' + scope + ':';
    row.appendChild(meta);
    row.appendChild(document.createTextNode(' ' + message + details));
    log.appendChild(row);
    row.scrollIntoView({ block: 'end' });
  }
  document.getElementById('clear').addEventListener('click', function () { log.textContent = ''; });
  document.addEventListener('DOMContentLoaded', function () {
    function ready() { addEntry({ level: 'info', scope: 'kevra', message: 'Voice debug console ready' }); }
    function failed(error) {
      addEntry({ level: 'warn', scope: 'kevra', message: 'Unable to attach Kevra voice debug listener', details: String(error) });
      ready();
    }
    try {
      var events = window.__KEVRA__ && window.__KEVRA__.event;
      if (!events || typeof events.listen !== 'function') throw new Error('event service unavailable');
      Promise.resolve(events.listen('voice-debug-entry', function (event) { addEntry(event && event.payload); })).then(ready, failed);
    } catch (error) {
      failed(error);
    }
  });
})();
</script>
</body>
</html>
)HTML";
  return page;
}

std::string voice_debug_console_url() {
  return "data:text/html;charset=utf-8," + percent_encode_all(voice_debug_console_html());
}

void cmd_get_debug_log_paths(Shell& shell, PageCall& call) {
  auto dir = debug_log_dir(shell.identifier());
  if (!dir) {
    answer(call, Json{{"voiceDebug", nullptr}, {"clientDebug", nullptr}, {"logsDir", nullptr}, {"crashDumps", nullptr}});
    return;
  }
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
    if (existing != nullptr) {
      existing->close();
    }
    answer(call, Json{{"ok", true}, {"enabled", false}});
    return;
  }
  if (existing != nullptr) {
    existing->show();
    existing->unminimize();
    existing->set_focus();
    answer(call, Json{{"ok", true}, {"enabled", true}});
    return;
  }
  const std::string url = voice_debug_console_url();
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
  std::string error;
  if (shell.create_window(spec, &error) == nullptr) {
    answer(call, Json{{"ok", false}, {"enabled", false}, {"reason", "open_failed"}, {"message", error}});
    return;
  }
  answer(call, Json{{"ok", true}, {"enabled", true}});
}

void cmd_get_app_metrics(Shell&, PageCall& call) {
  answer(call, Json{{"at", unix_now_ms()}, {"count", 0}, {"totalMB", 0}, {"rows", Json::array()}});
}

}  // namespace vantoria
