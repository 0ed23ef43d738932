// Reading and changing the desktop options. Each command takes the settings
// lock only for its read or write and releases it before save_settings, which
// takes it again for the file write.
#include "commands/settings/settings_commands.h"

#include "core/args.h"

namespace vantoria {
namespace {

// A getter: the state first, then `reply(value of Field)`.
template <auto Field, typename Reply>
void get_setting(Shell& shell, PageCall& call, Reply reply) {
  // read_setting returns the field by value, so the settings lock is already released when reply
  // builds the answer.
  with_state(shell, call, [&](AppState& state) { answer(call, reply(read_setting<Field>(state))); });
}

// A setter: the state first, then the argument (`read` answers nothing after
// rejecting), then the change written to the file, then `reply(new value)`.
template <auto Field, typename Read, typename Reply>
void set_setting(Shell& shell, PageCall& call, Read read, Reply reply) {
  with_state(shell, call, [&](AppState& state) {
    auto value = read(call);
    // The reader has settled the call by rejecting it, so leaving here keeps the setting and its
    // file untouched and avoids a second answer.
    if (!value) return;
    // Passing *value as an lvalue makes change_setting copy it. Moving it in instead would leave
    // the reply below with an emptied string or object.
    change_setting<Field>(state, *value);
    answer(call, reply(*value));
  });
}

std::optional<bool> read_enabled(PageCall& call) { return read_bool(call, "enabled"); }

// The setter stores the normalised object, whatever the page sent.
std::optional<Json> read_video_encoding(PageCall& call) {
  auto config = read_any(call, "config");
  if (!config) return std::nullopt;
  // Whatever JSON arrives is reduced to exactly two keys: {"hardwareEncoding": true,
  // "encoderBackend": "other"} becomes true with "auto", and a non-object becomes false with
  // "auto".
  return normalize_video_encoding(*config);
}

// Takes only the output of normalize_video_encoding, which holds both keys in every case; at()
// throws when one is absent.
Json video_encoding_answer(const Json& normalized) {
  return Json{{"hardwareEncoding", normalized.at("hardwareEncoding")},
              {"encoderBackend", normalized.at("encoderBackend")},
              {"applied", normalized},
              {"diagnostics", nullptr},
              {"requiresRestart", false}};
}

}  // namespace

void get_minimize_to_tray(Shell& shell, PageCall& call) {
  get_setting<&Settings::minimize_to_tray>(shell, call,
                                           [](bool on) { return Json{{"supported", true}, {"enabled", on}}; });
}

void set_minimize_to_tray(Shell& shell, PageCall& call) {
  set_setting<&Settings::minimize_to_tray>(shell, call, read_enabled, [](bool on) {
    return Json{{"ok", true}, {"supported", true}, {"enabled", on}};
  });
}

void get_open_links_in_app(Shell& shell, PageCall& call) {
  get_setting<&Settings::open_links_in_app>(shell, call, [](bool on) { return Json{{"enabled", on}}; });
}

void set_open_links_in_app(Shell& shell, PageCall& call) {
  set_setting<&Settings::open_links_in_app>(shell, call, read_enabled,
                                            [](bool on) { return Json{{"ok", true}, {"enabled", on}}; });
}

void get_update_channel(Shell& shell, PageCall& call) {
  get_setting<&Settings::update_channel>(shell, call,
                                         [](const std::string& channel) { return Json{{"channel", channel}}; });
}

void set_update_channel(Shell& shell, PageCall& call) {
  // Any string is stored as it came, the empty one included; only a missing or non-string channel
  // is rejected.
  set_setting<&Settings::update_channel>(
      shell, call, [](PageCall& c) { return read_text(c, "channel"); },
      [](const std::string& channel) { return Json{{"ok", true}, {"channel", channel}}; });
}

void get_screen_share_video_encoding(Shell& shell, PageCall& call) {
  // Normalised on reading too, because parse_settings accepts any JSON value for this field, so
  // the stored one may lack the keys the answer needs.
  get_setting<&Settings::screen_share_video_encoding>(
      shell, call, [](const Json& stored) { return video_encoding_answer(normalize_video_encoding(stored)); });
}

void set_screen_share_video_encoding(Shell& shell, PageCall& call) {
  set_setting<&Settings::screen_share_video_encoding>(shell, call, read_video_encoding, [](const Json& normalized) {
    Json reply = video_encoding_answer(normalized);
    reply["ok"] = true;
    return reply;
  });
}

void get_open_on_startup(Shell& shell, PageCall& call) {
  // Start at login is asked of the shell and is no part of the settings record, so no application
  // state is needed. A failed query reads as off.
  auto enabled = shell.autostart_is_enabled();
  answer(call, Json{{"supported", true}, {"enabled", enabled.value_or(false)}});
}

void set_open_on_startup(Shell& shell, PageCall& call) {
  auto enabled = read_bool(call, "enabled");
  if (!enabled) return;
  auto changed = *enabled ? shell.autostart_enable() : shell.autostart_disable();
  // Asked again whether or not the change worked, so that the reply reports the state found
  // afterwards and not just the one requested.
  auto read_back = shell.autostart_is_enabled();
  if (changed) {
    // The change succeeded, so the requested value stands in when the state cannot be read back.
    answer(call, Json{{"ok", true}, {"supported", true}, {"enabled", read_back.value_or(*enabled)}});
    return;
  }
  const std::string& why = changed.error();
  // A failed change still resolves the call, with ok false. If switching off fails and the entry
  // is still there, enabled comes back true; an unreadable state counts as off.
  answer(call, Json{{"ok", false},
                    {"supported", true},
                    {"enabled", read_back.value_or(false)},
                    {"reason", "apply_failed"},
                    {"message", why.empty() ? "the start-at-login entry could not be changed" : why}});
}

}  // namespace vantoria
