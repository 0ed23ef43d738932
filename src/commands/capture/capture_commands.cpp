/*
 * Answers the page's capture and publisher commands where no native capture exists: queries give
 * empty lists or fixed reports, and start commands refuse with a reason. The two stop commands act
 * on real registries, taking the entry out under the registry's lock and signalling the process
 * after it is released. Task commands go through settle_with_fallback, so an exception in their
 * work becomes an ordinary answer, while exceptions elsewhere are left to the dispatcher.
 */
#include "commands/capture/capture_commands.h"

#include <glib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "capture/clock.h"
#include "capture/native_process.h"
#include "capture/whip_support.h"
#include "core/app_state.h"
#include "core/args.h"

namespace vantoria {
namespace {

constexpr const char* kFirewallMessage = "The Kevra firewall repair command is not ported yet.";

// The task commands are run by the dispatcher on the blocking pool, which
// settles the page's promise from the main thread afterwards. Their work answers
// `fallback` instead of failing the call when it cannot produce its value.
template <typename Build>
void settle_with_fallback(PageCall& call, Build build, const Json& fallback) {
  // Stays empty only when build throws, which keeps a failure apart from a build that returns a
  // JSON null.
  std::optional<Json> result;
  try {
    result = build();
  } catch (...) {
    result.reset();
  }
  // Placed outside the try block, so an exception from answer itself goes up to the dispatcher and
  // does not lead to a second answer.
  answer(call, result ? *result : fallback);
}

std::shared_ptr<AppState> fetch_app_state(Shell& shell) { return required_app_state(shell.state()); }

}  // namespace

void cmd_desktop_sources(Shell&, PageCall& call) {
  auto opts = read_any(call, "opts");
  if (!opts) {
    return;
  }
  settle_with_fallback(
      call, [opts = std::move(*opts)]() mutable {
        Json discarded = std::move(opts);
        (void)discarded;
        return Json::array();
      },
      Json::array());
}

void cmd_list_screenshare_gpus(Shell&, PageCall& call) {
  // The two values differ: hasDiscrete is present only in the normal reply, so a reader of the
  // fallback must cope without it.
  settle_with_fallback(
      call, [] { return Json{{"gpus", Json::array()}, {"encoders", Json::array()}, {"hasDiscrete", false}}; },
      Json{{"gpus", Json::array()}, {"encoders", Json::array()}});
}

void cmd_list_video_capture_devices(Shell&, PageCall& call) {
  settle_with_fallback(call, [] { return Json::array(); }, Json::array());
}

void cmd_native_whip_publisher_support(Shell&, PageCall& call) {
  auto opts = read_any(call, "opts");
  if (!opts) {
    return;
  }
  // The options are moved into the closure and out again into the report, and the lambda must be
  // mutable for that second move.
  settle_with_fallback(
      call, [opts = std::move(*opts)]() mutable { return native_whip_support_report(std::move(opts)); },
      Json{{"ok", false}, {"reason", "Native publisher support probe failed."}});
}

void cmd_app_audio_capture_start(Shell&, PageCall& call) {
  // The options are only checked for presence; their content does not affect the refusal.
  if (!read_any(call, "opts")) {
    return;
  }
  answer(call, Json{{"ok", false},
                    {"reason", "unavailable"},
                    {"message", "Windows app audio capture is only supported on Windows desktop builds."}});
}

void cmd_app_audio_capture_stop(Shell& shell, PageCall& call) {
  auto capture_id = read_any(call, "captureId");
  if (!capture_id) {
    return;
  }
  // An id that is not text, such as 7, does not fail the call. It is looked up as an empty string,
  // and when no entry has that key the reply is still ok.
  std::string id = capture_id->is_string() ? capture_id->get<std::string>() : std::string();
  auto state = fetch_app_state(shell);
  std::shared_ptr<NativeProcess> process;
  {
    std::lock_guard<std::mutex> lock(state->app_audio_captures.mutex);
    // Taking the entry also removes it, so a repeated stop with the same id finds nothing, signals
    // nothing and answers ok again.
    process = take_native_process(state->app_audio_captures.entries, id);
  }
  // Sends the kill without waiting for the child, so the main thread, where this command runs, is
  // not held up.
  signal_native_process(std::move(process));
  answer(call, Json{{"ok", true}});
}

void cmd_desktop_audio_capture_support(Shell&, PageCall& call) {
  answer(call,
         Json{{"platform", "linux"},
              {"appAudio",
               Json{{"available", false},
                    {"reason", "Windows application audio capture is only supported on Windows desktop builds."}}},
              {"systemAudio",
               Json{{"available", false},
                    {"reason", "Desktop loopback audio support depends on the operating system and Chromium capture "
                               "backend."}}}});
}

void cmd_fix_screenshare_firewall_rule(Shell& shell, PageCall& call) {
  // The status event goes out to the windows before the caller gets its reply, and both carry the
  // same message.
  shell.emit_all("screenshare-firewall-rule-status",
                 Json{{"at", unix_now_ms()}, {"level", "error"}, {"message", kFirewallMessage}});
  answer(call, Json{{"ok", false}, {"reason", "kevra-spike-stub"}, {"message", kFirewallMessage}});
}

void cmd_native_whip_publisher_start(Shell&, PageCall& call) {
  if (!read_any(call, "opts")) {
    return;
  }
  // An empty object is enough here, because the report discards its options.
  answer(call, Json{{"ok", false},
                    {"reason", "unsupported"},
                    {"message", "Native WHIP publishing is Windows-only."},
                    {"support", native_whip_support_report(Json::object())}});
}

void cmd_native_whip_publisher_stop(Shell& shell, PageCall& call) {
  auto publisher_id = read_any(call, "publisherId");
  if (!publisher_id) {
    return;
  }
  auto state = fetch_app_state(shell);
  // Only a non-empty string selects a single publisher. Null, a number or an empty string takes
  // the other branch, which passes the whole application state to be stopped.
  if (publisher_id->is_string() && !publisher_id->get_ref<const std::string&>().empty()) {
    std::shared_ptr<NativeProcess> process;
    {
      std::lock_guard<std::mutex> lock(state->whip_publishers.mutex);
      process = take_native_process(state->whip_publishers.entries, publisher_id->get_ref<const std::string&>());
    }
    // Unlike the audio capture stop, this waits until the child is reaped, so the answer follows
    // its end and the main thread blocks until then. An unknown id gives a null process and
    // returns at once.
    kill_native_process(std::move(process));
  } else {
    stop_all_native_processes(*state);
  }
  answer(call, Json{{"ok", true}});
}

}  // namespace vantoria
