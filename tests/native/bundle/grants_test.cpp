// The capability grants as built, decided for pages of each window.
#include <gtest/gtest.h>

#include "shell/grants.h"

using namespace vantoria;

// Runs a table of page calls through authorize_plugin_call against the grants built into the
// program and checks each verdict. A call is described by its window label, two facts about the
// page in it, the command and the arguments. Neighbouring rows often differ in one of these, which
// shows what the decision hangs on: "main" is allowed to listen but "mainx" is not, and a trailing
// space after the command name is enough to refuse it.
TEST(Grants, DecisionsByWindowOriginAndCommand) {
  // The two flags are independent inputs. The debug console rows have own_origin false and pass
  // only with builtin_page true, while the "main" rows that pass have it the other way round. The
  // args matter in the open_url rows, where a missing or non-string url is refused.
  struct Case {
    const char* label;
    bool own_origin;
    bool builtin_page;
    const char* command;
    Json args;
    bool allowed;
  } cases[] = {
      {"main", true, false, "plugin:event|listen", Json::object(), true},
      {"main", true, false, "plugin:event|emit_to", Json::object(), true},
      {"screenshare-wizard", true, false, "plugin:app|version", Json::object(), true},
      {"passkey", true, false, "plugin:autostart|is_enabled", Json::object(), true},
      {"main", true, false, "plugin:window|set_title", Json::object(), false},
      {"main", true, false, "plugin:webview|create_webview_window", Json::object(), false},
      {"main", true, false, "plugin:opener|open_path", Json::object(), false},
      {"main", true, false, "plugin:event", Json::object(), false},
      {"main", true, false, "plugin:event|listen ", Json::object(), false},
      // Another origin in a granted window gets nothing.
      {"passkey", false, false, "plugin:event|listen", Json::object(), false},
      {"main", false, false, "plugin:event|listen", Json::object(), false},
      // The voice debug console: listen and unlisten only, and only on its own document.
      {"voice-debug", false, true, "plugin:event|listen", Json::object(), true},
      {"voice-debug", false, true, "plugin:event|unlisten", Json::object(), true},
      {"voice-debug", false, true, "plugin:event|emit", Json::object(), false},
      {"voice-debug", false, true, "plugin:app|version", Json::object(), false},
      {"voice-debug", false, false, "plugin:event|listen", Json::object(), false},
      // Sign-in and cookie windows get nothing.
      {"embed-login-youtube", false, false, "plugin:event|listen", Json::object(), false},
      {"theater-youtube-cookie", true, false, "plugin:event|listen", Json::object(), false},
      {"mainx", true, false, "plugin:event|listen", Json::object(), false},
      // The opener's scope.
      {"main", true, false, "plugin:opener|open_url", {{"url", "https://example.test/a"}}, true},
      {"main", true, false, "plugin:opener|open_url", {{"url", "mailto:x@example.test"}}, true},
      {"main", true, false, "plugin:opener|open_url", {{"url", "tel:+123"}}, true},
      {"main", true, false, "plugin:opener|open_url", {{"url", "http://example.test"}}, true},
      {"main", true, false, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false},
      {"main", true, false, "plugin:opener|open_url", {{"url", "ftp://example.test/"}}, false},
      {"main", true, false, "plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, false},
      {"main", true, false, "plugin:opener|open_url", Json::object(), false},
      {"main", true, false, "plugin:opener|open_url", {{"url", 5}}, false},
  };
  for (const auto& c : cases) {
    CallOrigin origin{c.label, c.own_origin, c.builtin_page};
    auto decision = authorize_plugin_call(generated_context(), origin, c.command, c.args);
    // Any verdict other than allowed counts as a refusal, whatever its kind; the label, command
    // and arguments are printed to identify the failing row.
    EXPECT_EQ(decision.verdict == Verdict::allowed, c.allowed) << c.label << " " << c.command << " " << c.args.dump();
    if (decision.verdict != Verdict::allowed) {
      // A refusal must carry some text, though its wording is not fixed here.
      EXPECT_FALSE(decision.reason.empty());
    }
  }
}
