// Reading and changing the desktop options. Each command takes the settings
// lock only for its read or write and releases it before save_settings, which
// takes it again for the file write.
#include "commands/settings/settings_commands.h"

#include <mutex>

#include "lib/args.h"

namespace vantoria {
namespace {

template <typename Fn>
auto with_settings(AppState& state, Fn&& fn) {
  std::lock_guard<std::mutex> lock(state.settings.mutex);
  return fn(state.settings.value);
}

Json video_encoding_answer(const Json& normalized) {
  return Json{{"hardwareEncoding", normalized.at("hardwareEncoding")},
              {"encoderBackend", normalized.at("encoderBackend")},
              {"applied", normalized},
              {"diagnostics", nullptr},
              {"requiresRestart", false}};
}

}  // namespace

void get_minimize_to_tray(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  bool enabled = with_settings(*state, [](Settings& s) { return s.minimize_to_tray; });
  answer(call, Json{{"supported", true}, {"enabled", enabled}});
}

void set_minimize_to_tray(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  auto enabled = read_bool(call, "enabled");
  if (!enabled) return;
  with_settings(*state, [&](Settings& s) { s.minimize_to_tray = *enabled; });
  save_settings(*state);
  answer(call, Json{{"ok", true}, {"supported", true}, {"enabled", *enabled}});
}

void get_open_links_in_app(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  bool enabled = with_settings(*state, [](Settings& s) { return s.open_links_in_app; });
  answer(call, Json{{"enabled", enabled}});
}

void set_open_links_in_app(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  auto enabled = read_bool(call, "enabled");
  if (!enabled) return;
  with_settings(*state, [&](Settings& s) { s.open_links_in_app = *enabled; });
  save_settings(*state);
  answer(call, Json{{"ok", true}, {"enabled", *enabled}});
}

void get_update_channel(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  std::string channel = with_settings(*state, [](Settings& s) { return s.update_channel; });
  answer(call, Json{{"channel", channel}});
}

void set_update_channel(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  auto channel = read_text(call, "channel");
  if (!channel) return;
  with_settings(*state, [&](Settings& s) { s.update_channel = *channel; });
  save_settings(*state);
  answer(call, Json{{"ok", true}, {"channel", *channel}});
}

void get_screen_share_video_encoding(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  Json normalized =
      with_settings(*state, [](Settings& s) { return normalize_video_encoding(s.screen_share_video_encoding); });
  answer(call, video_encoding_answer(normalized));
}

void set_screen_share_video_encoding(Shell& shell, PageCall& call) {
  auto state = read_state(shell, call);
  if (!state) return;
  auto config = read_any(call, "config");
  if (!config) return;
  Json normalized = normalize_video_encoding(*config);
  with_settings(*state, [&](Settings& s) { s.screen_share_video_encoding = normalized; });
  save_settings(*state);
  Json reply = video_encoding_answer(normalized);
  reply["ok"] = true;
  answer(call, reply);
}

void get_open_on_startup(Shell& shell, PageCall& call) {
  std::string error;
  bool enabled = shell.autostart_is_enabled(&error);
  answer(call, Json{{"supported", true}, {"enabled", error.empty() && enabled}});
}

void set_open_on_startup(Shell& shell, PageCall& call) {
  auto enabled = read_bool(call, "enabled");
  if (!enabled) return;
  std::string change_error;
  bool changed = *enabled ? shell.autostart_enable(&change_error) : shell.autostart_disable(&change_error);
  std::string query_error;
  bool read_back = shell.autostart_is_enabled(&query_error);
  bool read_back_ok = query_error.empty();
  if (changed) {
    answer(call, Json{{"ok", true}, {"supported", true}, {"enabled", read_back_ok ? read_back : *enabled}});
    return;
  }
  answer(call, Json{{"ok", false},
                    {"supported", true},
                    {"enabled", read_back_ok && read_back},
                    {"reason", "apply_failed"},
                    {"message", change_error.empty() ? "the start-at-login entry could not be changed" : change_error}});
}

}  // namespace vantoria
