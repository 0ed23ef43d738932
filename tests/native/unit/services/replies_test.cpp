// Fixed replies of the capture, publisher, update, diagnostics and sign-in
// commands, and the commands' small side effects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include "capture/clock.h"
#include "commands/capture/capture_commands.h"
#include "commands/diagnostics/diagnostics.h"
#include "commands/embed_login/embed_login.h"
#include "commands/updates/update_commands.h"
#include "commands/windows/windows.h"
#include "unit/harness.h"

namespace vantoria::testing {
namespace {

// Arguments of each kind under which a fixed reply must not change.
std::vector<Json> samples(const std::string& kind) {
  // The order within a list matters: a command's first argument runs through the whole list, while
  // further arguments take only its front, so null stands for "any", "x" for "text" and true for
  // "boolean". A kind with no branch of its own ends at the last return and is tried with null
  // alone.
  if (kind == "any") return {nullptr, 7, "nope", Json{{"types", {"screen"}}}};
  if (kind == "text") return {"x", "youtube"};
  if (kind == "boolean") return {true, false};
  return {nullptr};  // port
}

// Every fixed reply of the shared table of page commands, exactly (compact
// JSON, keys in byte order), for every sample of the command's argument, by
// name through the dispatcher: a task command settles only after the shell ran
// its work, a main-thread one at once.
TEST(ServiceReplies, FixedRepliesAreExact) {
  // The stand-alone wizard's flag off, as on a user's machine.
  const char* flag = std::getenv(kStandaloneWizardFlag);
  // The value is copied into a string before the variable is removed, because the pointer from
  // getenv may not outlive a later change of the environment. An empty optional records that the
  // flag was not set at all.
  std::optional<std::string> saved_flag = flag ? std::optional<std::string>(flag) : std::nullopt;
  unsetenv(kStandaloneWizardFlag);

  int checked = 0;
  for (const auto& m : page_commands_fixture()["members"]) {
    // Members of the table without a fixed reply are passed over here and do not count towards the
    // total below.
    if (!m.contains("reply")) continue;
    const std::string command = m["command"];
    // A command without arguments still gets one case, called with an empty object.
    std::vector<Json> cases = {Json::object()};
    if (m.contains("args")) {
      cases.clear();
      const auto& args = m["args"];
      for (const auto& [key, kind] : args.items()) {
        // The first argument creates one case per sample and each later argument is added to those
        // cases with a single value, so the number of cases does not multiply. A "text" argument
        // followed by a "boolean" one gives two cases, "x" with true and "youtube" with true, not
        // four.
        if (cases.empty()) {
          for (const auto& sample : samples(kind)) cases.push_back(Json{{key, sample}});
        } else {
          for (auto& c : cases) c[key] = samples(kind).front();
        }
      }
    }
    for (const auto& args : cases) {
      // Each case has a harness of its own, so windows or events left by one command cannot change
      // the reply to the next.
      ServiceHarness h;
      // Keep the log lines of the debug-log commands inside the test's folder.
      DataHome data(h.dir.path);
      auto out = h.send(command, args);
      EXPECT_TRUE(out.settled) << command;
      EXPECT_FALSE(out.rejected) << command;
      // The texts are compared rather than the Json values, since Json equality takes 0 and 0.0 as
      // the same number while their dumps differ.
      EXPECT_EQ(out.value.dump(), m["reply"].dump()) << command << " " << args.dump();
      ++checked;
    }
  }
  // Without this floor the test would pass with nothing checked if the table lost its replies or
  // their key were renamed. The count is of cases, so a command with a "boolean" argument adds
  // two.
  EXPECT_GE(checked, 22);

  // Only a flag that was set before needs putting back; otherwise the variable simply stays unset
  // for the tests that follow.
  if (saved_flag) setenv(kStandaloneWizardFlag, saved_flag->c_str(), 1);
}

TEST(ServiceReplies, UnknownSignInPlatformIsNamedInTheReply) {
  // Platform names are matched exactly: neither the capital "X" nor "YouTube " with its trailing
  // space is taken for a known one, and the message repeats the text as it was given, space
  // included.
  const std::pair<const char*, const char*> cases[] = {
      {"X", R"({"message":"Unknown platform: X","ok":false,"reason":"unknown_platform"})"},
      {"YouTube ", R"({"message":"Unknown platform: YouTube ","ok":false,"reason":"unknown_platform"})"},
  };
  for (const auto& [platform, reply] : cases) {
    ServiceHarness h;
    EXPECT_EQ(h.ok("embed_login_open", {{"platform", platform}}).dump(), reply);
    // An unknown platform must be turned down before any window is made.
    EXPECT_TRUE(h.shell.windows.empty());
  }
}

TEST(ServiceReplies, MissingArgumentIsRejectedBeforeTheHandlerActs) {
  ServiceHarness h;
  // The call carries no arguments, so the rejection has to name both the missing key and the
  // command, in the exact wording a page would see.
  auto out = h.call(cmd_native_whip_publisher_stop, "native_whip_publisher_stop");
  EXPECT_TRUE(out.rejected);
  EXPECT_EQ(out.value, "invalid args `publisherId` for command `native_whip_publisher_stop`: command "
                       "native_whip_publisher_stop missing required key publisherId");
  out = h.call(cmd_desktop_sources, "desktop_sources");
  EXPECT_TRUE(out.rejected);
}

TEST(ServiceReplies, TimesAreCurrentMilliseconds) {
  ServiceHarness h;
  // The clock is read on both sides of the two calls, so the reported times can be checked against
  // a range instead of an exact value.
  const auto before = unix_now_ms();
  auto support = h.ok("native_whip_publisher_support", {{"opts", nullptr}});  // a task command
  auto metrics = h.call(cmd_get_app_metrics, "get_app_metrics").value;
  const auto after = unix_now_ms();

  // This is an assertion because reading the field as a number further down would throw if it were
  // missing or of another type.
  ASSERT_TRUE(support["checkedAt"].is_number_unsigned());
  EXPECT_GE(support["checkedAt"].get<std::uint64_t>(), before);
  EXPECT_LE(support["checkedAt"].get<std::uint64_t>(), after);
  // The time is the one part that changes from run to run; with it removed, the rest can be
  // compared as exact text.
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
  // Together with the four fields read above, the size shows that the reply has no further keys.
  EXPECT_EQ(out.size(), 4u);
}

TEST(ServiceReplies, FirewallRepairSendsItsEventToEveryPageBeforeAnswering) {
  ServiceHarness h;
  bool answered_before_event = false;
  // A responder that looks at the shell at the very moment the answer arrives. Checking the events
  // after the command returned could not tell whether the event or the answer came first.
  struct Probe : Responder {
    FakeShell* shell;
    bool* flag;
    void resolve(const Json&) override { *flag = shell->events.empty(); }
    void reject(const Json&) override {}
  };
  auto probe = std::make_shared<Probe>();
  probe->shell = &h.shell;
  probe->flag = &answered_before_event;
  // The call is put together by hand, not through the harness, so that the probe can be passed as
  // its responder.
  PageCall call{"fix_screenshare_firewall_rule", Json::object(), false, "main", probe};
  const auto before = unix_now_ms();
  cmd_fix_screenshare_firewall_rule(h.shell, call);
  EXPECT_FALSE(answered_before_event);

  ASSERT_EQ(h.shell.events.size(), 1u);
  const auto& event = h.shell.events[0];
  // An empty target is how the fake shell records an event meant for every page and not for one
  // labelled window.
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

// One sign-in command and the window it must open. The field allowed_url is a further address,
// besides the window's own start page, that its navigation filter has to let through.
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
    // The reference is used again after the second call below, which must bring this same window
    // forward and not replace it.
    auto& window = *h.shell.windows[c.label];
    EXPECT_EQ(window.spec.title, c.title);
    EXPECT_EQ(window.spec.width, 1000);
    EXPECT_EQ(window.spec.height, c.height);
    EXPECT_FALSE(window.spec.min_size.has_value());
    EXPECT_TRUE(window.spec.init_scripts.empty());
    // The filter has to be there before it can be called, so a missing one ends the test here.
    ASSERT_TRUE(window.spec.navigation_filter);
    // The filter must accept the window's own start address, or the sign-in page could not load.
    // Unrelated sites and about:blank are refused.
    EXPECT_TRUE(window.spec.navigation_filter(window.spec.url)) << window.spec.url;
    EXPECT_TRUE(window.spec.navigation_filter(c.allowed_url));
    EXPECT_FALSE(window.spec.navigation_filter("https://example.com/"));
    EXPECT_FALSE(window.spec.navigation_filter("about:blank"));

    // The same call again gives the same reply but adds no window. The exact list of actions fixes
    // their order and also shows that the first call, which built the window, recorded none of
    // them.
    out = h.call(c.handler, c.command, c.args);
    EXPECT_EQ(out.value.dump(), R"({"ok":true})");
    EXPECT_EQ(h.shell.windows.size(), 1u);
    EXPECT_EQ(window.actions, (std::vector<std::string>{"show", "unminimize", "focus"}));
  }
}

TEST(SignInWindows, BuildFailureIsAnsweredWithTheErrorText) {
  ServiceHarness h;
  // The fake shell now fails to build windows. The command must turn that into a reply with ok
  // false and the shell's error text as its message, and leave no window behind.
  h.shell.create_window_fails = true;
  auto out = h.call(cmd_theater_youtube_cookie_open, "theater_youtube_cookie_open");
  EXPECT_EQ(out.value.dump(), R"({"message":"window creation failed","ok":false,"reason":"open_failed"})");
  EXPECT_TRUE(h.shell.windows.empty());
}

}  // namespace
}  // namespace vantoria::testing
