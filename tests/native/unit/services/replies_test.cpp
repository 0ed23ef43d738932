// Fixed replies of the capture, publisher, update, diagnostics and sign-in
// commands, and the commands' small side effects.
#include <gtest/gtest.h>

#include "capture/clock.h"
#include "commands/capture/capture_commands.h"
#include "commands/diagnostics/diagnostics.h"
#include "commands/embed_login/embed_login.h"
#include "commands/updates/update_commands.h"
#include "harness.h"

namespace vantoria::testing {
namespace {

struct FixedReply {
  const char* command;
  CommandHandler handler;
  Json args;
  const char* reply;  // exact compact JSON text
};

TEST(ServiceReplies, FixedRepliesAreExact) {
  const Json no_args = Json::object();
  const FixedReply cases[] = {
      {"desktop_sources", cmd_desktop_sources, {{"opts", nullptr}}, "[]"},
      {"desktop_sources", cmd_desktop_sources, {{"opts", {{"types", {"screen"}}}}}, "[]"},
      {"desktop_sources", cmd_desktop_sources, {{"opts", 7}}, "[]"},
      {"list_screenshare_gpus", cmd_list_screenshare_gpus, no_args, R"({"encoders":[],"gpus":[],"hasDiscrete":false})"},
      {"list_video_capture_devices", cmd_list_video_capture_devices, no_args, "[]"},
      {"app_audio_capture_start", cmd_app_audio_capture_start, {{"opts", {{"pid", 4}}}},
       R"({"message":"Windows app audio capture is only supported on Windows desktop builds.","ok":false,"reason":"unavailable"})"},
      {"app_audio_capture_stop", cmd_app_audio_capture_stop, {{"captureId", "nope"}}, R"({"ok":true})"},
      {"app_audio_capture_stop", cmd_app_audio_capture_stop, {{"captureId", 42}}, R"({"ok":true})"},
      {"desktop_audio_capture_support", cmd_desktop_audio_capture_support, no_args,
       R"({"appAudio":{"available":false,"reason":"Windows application audio capture is only supported on Windows desktop builds."},"platform":"linux","systemAudio":{"available":false,"reason":"Desktop loopback audio support depends on the operating system and Chromium capture backend."}})"},
      {"native_whip_publisher_stop", cmd_native_whip_publisher_stop, {{"publisherId", nullptr}}, R"({"ok":true})"},
      {"check_for_updates", cmd_check_for_updates, no_args,
       R"({"message":"Kevra updater support is not ported yet.","ok":false,"reason":"unsupported"})"},
      {"get_update_status", cmd_get_update_status, no_args, R"({"status":"unsupported"})"},
      {"install_update", cmd_install_update, no_args,
       R"({"message":"Desktop updates are not available in the Kevra spike yet.","ok":false,"reason":"unsupported"})"},
      {"downgrade_client", cmd_downgrade_client, no_args,
       R"({"message":"Desktop updates are not available in the Kevra spike yet.","ok":false,"reason":"unsupported"})"},
      {"queue_next_update_install", cmd_queue_next_update_install, no_args,
       R"({"message":"Desktop updates are not available in the Kevra spike yet.","ok":false,"reason":"unsupported"})"},
      {"get_next_update_check_at", cmd_get_next_update_check_at, no_args, R"({"nextCheckAt":null})"},
      {"embed_login_status", cmd_embed_login_status, {{"platform", "x"}}, R"({"loggedIn":false,"reason":"kevra-spike-stub"})"},
      {"embed_login_logout", cmd_embed_login_logout, {{"platform", "youtube"}}, R"({"ok":true})"},
      {"embed_login_open", cmd_embed_login_open, {{"platform", "X"}},
       R"({"message":"Unknown platform: X","ok":false,"reason":"unknown_platform"})"},
      {"embed_login_open", cmd_embed_login_open, {{"platform", "YouTube "}},
       R"({"message":"Unknown platform: YouTube ","ok":false,"reason":"unknown_platform"})"},
      {"theater_youtube_cookie_status", cmd_theater_youtube_cookie_status, no_args, R"({"cookieCount":0,"loggedIn":false})"},
      {"theater_youtube_cookie_export", cmd_theater_youtube_cookie_export, no_args,
       R"({"message":"Theater YouTube cookie export is not ported in the Kevra spike yet.","ok":false,"reason":"kevra-spike-stub"})"},
      {"theater_youtube_cookie_clear", cmd_theater_youtube_cookie_clear, no_args, R"({"ok":true})"},
      {"client_debug_log", cmd_client_debug_log, {{"entry", nullptr}}, "null"},
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    // Keep the log line of client_debug_log inside the test's folder.
    DataHome data(h.dir.path);
    auto out = h.call(c.handler, c.command, c.args);
    EXPECT_TRUE(out.settled) << c.command;
    EXPECT_FALSE(out.rejected) << c.command;
    EXPECT_EQ(out.value.dump(), c.reply) << c.command << " " << c.args.dump();
  }
}

TEST(ServiceReplies, MissingArgumentIsRejectedBeforeTheHandlerActs) {
  ServiceHarness h;
  auto out = h.call(cmd_native_whip_publisher_stop, "native_whip_publisher_stop");
  EXPECT_TRUE(out.rejected);
  EXPECT_EQ(out.value, "invalid args `publisherId` for command `native_whip_publisher_stop`: command "
                       "native_whip_publisher_stop missing required key publisherId");
  out = h.call(cmd_desktop_sources, "desktop_sources");
  EXPECT_TRUE(out.rejected);
}

TEST(ServiceReplies, TimesAreCurrentMilliseconds) {
  ServiceHarness h;
  const auto before = unix_now_ms();
  auto support = h.call(cmd_native_whip_publisher_support, "native_whip_publisher_support", {{"opts", nullptr}}).value;
  auto metrics = h.call(cmd_get_app_metrics, "get_app_metrics").value;
  const auto after = unix_now_ms();

  ASSERT_TRUE(support["checkedAt"].is_number_unsigned());
  EXPECT_GE(support["checkedAt"].get<std::uint64_t>(), before);
  EXPECT_LE(support["checkedAt"].get<std::uint64_t>(), after);
  support.erase("checkedAt");
  EXPECT_EQ(support.dump(),
            R"({"features":{"ddagrab":false,"dshowInput":false,"gfxcapture":false,"h264Nvenc":false,"libopus":false,"whipDtlsBackend":false,"whipMuxer":false},"ok":false,"platform":"linux","reason":"native WHIP publishing is Windows-only","tlsBackends":{"gnutls":false,"openssl":false,"schannel":false}})");

  EXPECT_GE(metrics["at"].get<std::uint64_t>(), before);
  metrics.erase("at");
  // Integers, not floating-point numbers.
  EXPECT_EQ(metrics.dump(), R"({"count":0,"rows":[],"totalMB":0})");
}

TEST(ServiceReplies, PublisherStartEmbedsAFreshReport) {
  ServiceHarness h;
  auto out = h.call(cmd_native_whip_publisher_start, "native_whip_publisher_start", {{"opts", {{"x", 1}}}}).value;
  EXPECT_EQ(out["ok"], false);
  EXPECT_EQ(out["reason"], "unsupported");
  EXPECT_EQ(out["message"], "Native WHIP publishing is Windows-only.");
  EXPECT_EQ(out["support"]["reason"], "native WHIP publishing is Windows-only");
  EXPECT_TRUE(out["support"]["checkedAt"].is_number_unsigned());
  EXPECT_EQ(out.size(), 4u);
}

TEST(ServiceReplies, FirewallRepairSendsItsEventToEveryPageBeforeAnswering) {
  ServiceHarness h;
  bool answered_before_event = false;
  struct Probe : Responder {
    FakeShell* shell;
    bool* flag;
    void resolve(const Json&) override { *flag = shell->events.empty(); }
    void reject(const Json&) override {}
  };
  auto probe = std::make_shared<Probe>();
  probe->shell = &h.shell;
  probe->flag = &answered_before_event;
  PageCall call{"fix_screenshare_firewall_rule", Json::object(), false, "main", probe};
  const auto before = unix_now_ms();
  cmd_fix_screenshare_firewall_rule(h.shell, call);
  EXPECT_FALSE(answered_before_event);

  ASSERT_EQ(h.shell.events.size(), 1u);
  const auto& event = h.shell.events[0];
  EXPECT_EQ(event.target, "");
  EXPECT_EQ(event.event, "screenshare-firewall-rule-status");
  EXPECT_EQ(event.payload["level"], "error");
  EXPECT_EQ(event.payload["message"], "The Kevra firewall repair command is not ported yet.");
  EXPECT_GE(event.payload["at"].get<std::uint64_t>(), before);
  EXPECT_EQ(event.payload.size(), 3u);

  auto out = h.call(cmd_fix_screenshare_firewall_rule, "fix_screenshare_firewall_rule");
  EXPECT_EQ(out.value.dump(),
            R"({"message":"The Kevra firewall repair command is not ported yet.","ok":false,"reason":"kevra-spike-stub"})");
}

struct WindowCase {
  const char* command;
  CommandHandler handler;
  Json args;
  const char* label;
  const char* title;
  int height;
  const char* allowed_url;
};

TEST(SignInWindows, OpenOnceWithTheirKindAndComeForwardAfterwards) {
  const WindowCase cases[] = {
      {"embed_login_open", cmd_embed_login_open, {{"platform", "x"}}, "embed-login-x", "Log in to X", 700,
       "https://x.com/i/flow/login"},
      {"embed_login_open", cmd_embed_login_open, {{"platform", "youtube"}}, "embed-login-youtube",
       "Log in to YouTube", 700, "https://accounts.google.com/signin/v2/identifier?service=youtube"},
      {"theater_youtube_cookie_open", cmd_theater_youtube_cookie_open, Json::object(), "theater-youtube-cookie",
       "Authorize YouTube Cookies for Theater", 760, "https://i.ytimg.com/vi/x/0.jpg"},
  };
  for (const auto& c : cases) {
    ServiceHarness h;
    auto out = h.call(c.handler, c.command, c.args);
    EXPECT_EQ(out.value.dump(), R"({"ok":true})") << c.label;
    ASSERT_EQ(h.shell.windows.count(c.label), 1u) << c.label;
    auto& window = *h.shell.windows[c.label];
    EXPECT_EQ(window.spec.title, c.title);
    EXPECT_EQ(window.spec.width, 1000);
    EXPECT_EQ(window.spec.height, c.height);
    EXPECT_FALSE(window.spec.min_size.has_value());
    EXPECT_TRUE(window.spec.init_scripts.empty());
    ASSERT_TRUE(window.spec.navigation_filter);
    EXPECT_TRUE(window.spec.navigation_filter(window.spec.url)) << window.spec.url;
    EXPECT_TRUE(window.spec.navigation_filter(c.allowed_url));
    EXPECT_FALSE(window.spec.navigation_filter("https://example.com/"));
    EXPECT_FALSE(window.spec.navigation_filter("about:blank"));

    out = h.call(c.handler, c.command, c.args);
    EXPECT_EQ(out.value.dump(), R"({"ok":true})");
    EXPECT_EQ(h.shell.windows.size(), 1u);
    EXPECT_EQ(window.actions, (std::vector<std::string>{"show", "unminimize", "focus"}));
  }
}

TEST(SignInWindows, BuildFailureIsAnsweredWithTheErrorText) {
  ServiceHarness h;
  h.shell.create_window_fails = true;
  auto out = h.call(cmd_theater_youtube_cookie_open, "theater_youtube_cookie_open");
  EXPECT_EQ(out.value.dump(), R"({"message":"window creation failed","ok":false,"reason":"open_failed"})");
  EXPECT_TRUE(h.shell.windows.empty());
}

}  // namespace
}  // namespace vantoria::testing
