/*
 * Maps a page call's command name to its handler and picks the thread it runs on. dispatch
 * searches kCommands through dispatch_with. A main entry runs at once on the calling thread, while
 * a task entry goes to the shell's blocking pool with a copied call whose responder is a
 * HeldResponder. The second callback given to run_blocking then settles the page's own responder
 * with the kept outcome, so both kinds of handler simply settle call.responder. Either way
 * run_handler turns an exception into a rejection.
 */
#include "app/dispatcher.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/app/app_commands.h"
#include "commands/capture/capture_commands.h"
#include "commands/diagnostics/diagnostics.h"
#include "commands/embed_login/embed_login.h"
#include "commands/game_activity/game_activity.h"
#include "commands/media/media_commands.h"
#include "commands/overlay/overlay_commands.h"
#include "commands/settings/settings_commands.h"
#include "commands/updates/update_commands.h"
#include "commands/windows/windows.h"

namespace vantoria {
namespace {

using enum RunsOn;

// One line per command, in the order of the page API's members (the shared
// table tests/fixtures/page_commands.json). A nullptr handler marks a command
// this build does not provide yet.
constexpr CommandEntry kCommands[] = {
    {"desktop_sources", task, &cmd_desktop_sources},
    {"desktop_audio_capture_support", main, &cmd_desktop_audio_capture_support},
    {"app_audio_capture_start", main, &cmd_app_audio_capture_start},
    {"app_audio_capture_stop", main, &cmd_app_audio_capture_stop},
    {"native_whip_publisher_support", task, &cmd_native_whip_publisher_support},
    {"list_screenshare_gpus", task, &cmd_list_screenshare_gpus},
    {"list_video_capture_devices", task, &cmd_list_video_capture_devices},
    {"native_whip_publisher_start", main, &cmd_native_whip_publisher_start},
    {"native_whip_publisher_stop", main, &cmd_native_whip_publisher_stop},
    {"get_app_version", main, &get_app_version},
    {"open_screenshare_wizard", main, &open_screenshare_wizard},
    {"app_relaunch", main, &app_relaunch},
    {"check_for_updates", main, &cmd_check_for_updates},
    {"queue_next_update_install", main, &cmd_queue_next_update_install},
    {"downgrade_client", main, &cmd_downgrade_client},
    {"set_update_channel", main, &set_update_channel},
    {"get_update_channel", main, &get_update_channel},
    {"get_update_status", main, &cmd_get_update_status},
    {"get_next_update_check_at", main, &cmd_get_next_update_check_at},
    {"set_voice_debug_console_enabled", main, &cmd_set_voice_debug_console_enabled},
    {"voice_debug_log", main, &cmd_voice_debug_log},
    {"client_debug_log", main, &cmd_client_debug_log},
    {"get_debug_log_paths", main, &cmd_get_debug_log_paths},
    {"get_app_metrics", main, &cmd_get_app_metrics},
    {"get_open_on_startup", main, &get_open_on_startup},
    {"set_open_on_startup", main, &set_open_on_startup},
    {"get_minimize_to_tray", main, &get_minimize_to_tray},
    {"set_minimize_to_tray", main, &set_minimize_to_tray},
    {"fix_screenshare_firewall_rule", main, &cmd_fix_screenshare_firewall_rule},
    {"get_open_links_in_app", main, &get_open_links_in_app},
    {"set_open_links_in_app", main, &set_open_links_in_app},
    {"get_screen_share_video_encoding", main, &get_screen_share_video_encoding},
    {"set_screen_share_video_encoding", main, &set_screen_share_video_encoding},
    {"get_game_activity_state", main, &cmd_get_game_activity_state},
    {"set_game_activity_enabled", main, &cmd_set_game_activity_enabled},
    {"invalidate_game_activity_catalog", main, &cmd_invalidate_game_activity_catalog},
    {"quit_app", main, &quit_app},
    {"install_update", main, &cmd_install_update},
    {"open_external_url", main, &open_external_url},
    {"open_passkey_window", main, &open_passkey_window},
    {"obs_overlay_set_enabled", main, &cmd_obs_overlay_set_enabled},
    {"obs_overlay_update_state", main, &cmd_obs_overlay_update_state},
    {"embed_login_open", main, &cmd_embed_login_open},
    {"embed_login_status", main, &cmd_embed_login_status},
    {"embed_login_logout", main, &cmd_embed_login_logout},
    {"theater_youtube_cookie_open", main, &cmd_theater_youtube_cookie_open},
    {"theater_youtube_cookie_status", main, &cmd_theater_youtube_cookie_status},
    {"theater_youtube_cookie_export", main, &cmd_theater_youtube_cookie_export},
    {"theater_youtube_cookie_clear", main, &cmd_theater_youtube_cookie_clear},
    {"set_window_fullscreen", main, &set_window_fullscreen},
    {"get_window_fullscreen", main, &get_window_fullscreen},
    // Called by the program's own page modules (the peer connections), not a member of the page API.
    {"media_endpoint", main, &cmd_media_endpoint},
};
// Adding or removing a table line breaks the build until this number follows, so a lost command
// shows at compile time. The count includes media_endpoint, which is not a page API member.
static_assert(std::size(kCommands) == 52);

// Keeps a task command's outcome until the main thread delivers it.
class HeldResponder : public Responder {
 public:
  // Neither call reaches the page: each records its value with a flag, true for a rejection, which
  // deliver reads back to choose between reject and resolve.
  void resolve(const Json& value) override { keep(false, value); }
  void reject(const Json& value) override { keep(true, value); }

  // Settles `target` with the kept outcome; false when there was none.
  bool deliver(Responder& target) {
    std::optional<std::pair<bool, Json>> outcome;
    {
      // The outcome is moved out under the lock and the target is settled after it is released, so
      // foreign code never runs while mutex_ is held. Call deliver once per object: a moved-from
      // optional still counts as filled, so a second call would not return false.
      std::lock_guard<std::mutex> lock(mutex_);
      outcome = std::move(outcome_);
    }
    if (!outcome) return false;
    if (outcome->first) {
      target.reject(outcome->second);
    } else {
      target.resolve(outcome->second);
    }
    return true;
  }

 private:
  void keep(bool rejected, const Json& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first outcome wins. A handler that resolves and then throws keeps its resolve, because
    // the reject sent by run_handler finds outcome_ already filled.
    if (!outcome_) outcome_.emplace(rejected, value);
  }
  std::mutex mutex_;
  std::optional<std::pair<bool, Json>> outcome_;
};

// For the name quit_app and the text "boom" this gives "command `quit_app` failed: boom".
std::string failure_text(std::string_view name, const char* what) {
  return "command `" + std::string(name) + "` failed: " + what;
}

// Nothing may unwind into the shell's C callbacks.
void run_handler(CommandHandler handler, Shell& shell, PageCall& call) {
  try {
    handler(shell, call);
  } catch (const std::exception& e) {
    // The responder can be null, and the failure is then dropped. For a main command the rejection
    // goes straight to the page's responder, for a task command into the HeldResponder.
    if (call.responder) call.responder->reject(Json(failure_text(call.command, e.what())));
  } catch (...) {
    if (call.responder) call.responder->reject(Json(failure_text(call.command, "unknown error")));
  }
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

std::string command_not_available_text(std::string_view name) {
  return "command `" + std::string(name) + "` is not available in this build";
}

// The result says only whether the name is in the table. It is true as well when the command is
// unavailable or its handler throws, since the call was dealt with here in both cases.
bool dispatch_with(std::span<const CommandEntry> table, Shell& shell, PageCall& call) {
  const CommandEntry* entry = nullptr;
  for (const auto& candidate : table) {
    // A name such as "Quit_App" does not match "quit_app". If a table held the same name twice,
    // the first entry would win.
    if (candidate.name == call.command) {  // exact, byte for byte
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return false;

  // Tested before the thread is chosen, so a command without a handler is rejected right here even
  // when its entry says task.
  if (entry->handler == nullptr) {
    if (call.responder) call.responder->reject(Json(command_not_available_text(call.command)));
    return true;
  }
  if (entry->runs == RunsOn::main) {
    run_handler(entry->handler, shell, call);
    return true;
  }

  // Task: the handler runs on the blocking pool with its own copy of the call;
  // its outcome is handed to the page's responder on the main thread.
  auto held = std::make_shared<HeldResponder>();
  // The task may run after this function has returned, so it must not refer to the caller's call.
  // Only the copy gets the holding responder; the original keeps the page's.
  auto task_call = std::make_shared<PageCall>(call);
  task_call->responder = held;
  CommandHandler handler = entry->handler;
  std::shared_ptr<Responder> target = call.responder;
  // The shell is captured by reference and must outlive the task. The held outcome stays alive
  // through task_call in the work and through its own capture in the completion, whichever is
  // released last.
  shell.run_blocking([&shell, handler, task_call] { run_handler(handler, shell, *task_call); },
                     [held, target, name = call.command] {
                       if (!target) return;
                       // False means that the handler returned without settling its call. Without
                       // this rejection the page would wait for an answer that never comes.
                       if (!held->deliver(*target)) {
                         target->reject(Json("command `" + name + "` finished without an answer"));
                       }
                     });
  return true;
}

bool dispatch(Shell& shell, PageCall& call) { return dispatch_with(kCommands, shell, call); }

}  // namespace vantoria
