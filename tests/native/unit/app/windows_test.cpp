// The passkey and wizard windows: flag rule, URL reading, both commands.
#include "commands/windows/windows.h"
#include "shell/url.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "fake_shell.h"
#include "app/dispatcher.h"
#include "app/page_api.h"
#include "unit/temp_dir.h"

namespace vantoria {
namespace {

using testing::FakeShell;
using testing::FakeWindow;
using testing::RecordingResponder;

// Taken from the path the compiler was given, so the JSON table and the scripts are found relative
// to this source, which must still be in place when the tests run.
const std::filesystem::path kHere = std::filesystem::path(__FILE__).parent_path();

// Sets an environment variable for one scope.
struct EnvVar {
  EnvVar(const char* name, const char* value) : name(name) {
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv or unsetenv that follows.
    if (const char* old = std::getenv(name)) previous = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores the saved state even when a failed ASSERT leaves the test early. Scopes for the same
  // variable must nest, so that each one puts back what it found.
  ~EnvVar() {
    if (previous)
      setenv(name, previous->c_str(), 1);
    else
      unsetenv(name);
  }
  // Only the pointer is kept, so the name must outlive the scope; the tests pass constants.
  const char* name;
  // Empty means the variable was unset, which differs from being set to an empty string: the first
  // is restored with unsetenv, the second with setenv.
  std::optional<std::string> previous;
};

// The responder is shared with the page call, so a command can answer after call() has returned
// and the test still sees it.
struct Outcome {
  std::shared_ptr<RecordingResponder> responder = std::make_shared<RecordingResponder>();
};

// Sends a command through the dispatcher as if the page in "main" had made it. The check covers
// only that the dispatcher took the command; the answer may still be pending, as when a passkey
// window is being replaced.
Outcome call(FakeShell& shell, const std::string& command, Json args = Json::object()) {
  Outcome out;
  PageCall page_call;
  page_call.command = command;
  page_call.args = std::move(args);
  page_call.window_label = "main";
  page_call.responder = out.responder;
  EXPECT_TRUE(dispatch(shell, page_call));
  return out;
}

// True is one of 1, on, yes or true in any ASCII case, and nothing else. The value is not trimmed,
// so " true" and "1\n" are false, and a stray byte after a valid word spoils it.
TEST(EnvFlag, TruthRule) {
  struct Case {
    const char* value;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, false}, {"", false},      {"1", true},       {"on", true},     {"yes", true},
      {"true", true},   {"TRUE", true},   {"Yes", true},     {"oN", true},     {"2", false},
      {"y", false},     {" true", false}, {"true ", false},  {"1\n", false},   {"0", false},
      {"false", false}, {"yes\xff", false}, {"\xc3\xbf", false}, {"tru\xc3\xa9", false},
  };
  // A null value stands for an unset variable and cannot be streamed as text, so the message names
  // it instead.
  for (const auto& c : cases) EXPECT_EQ(flag_value_is_true(c.value), c.expected) << (c.value ? c.value : "(unset)");
  // Non-ASCII letters are not folded: a dotted capital I is not "i".
  EXPECT_FALSE(flag_value_is_true("\xc4\xb0"));
}

TEST(EnvFlag, ReadFromTheEnvironmentAtEveryCall) {
  // Saves the outer value and clears it. The bare setenv calls below need no cleanup, as this
  // scope restores the variable at the end.
  EnvVar unset(kPasskeyWebviewFlag, nullptr);
  EXPECT_FALSE(env_flag_is_true(kPasskeyWebviewFlag));
  setenv(kPasskeyWebviewFlag, "on", 1);
  EXPECT_TRUE(env_flag_is_true(kPasskeyWebviewFlag));
  setenv(kPasskeyWebviewFlag, "off", 1);
  EXPECT_FALSE(env_flag_is_true(kPasskeyWebviewFlag));
}

// The expected outcomes in the table are the browser's own URL parser's (the
// desktop tests check the same table against the web view).
TEST(WebUrl, AgreesWithTheBrowsersParser) {
  auto cases = Json::parse(testing::read_file(kHere / "web_url_cases.json"));
  // An emptied or truncated table would otherwise pass without checking anything.
  ASSERT_GT(cases.size(), 20u);
  for (const auto& c : cases) {
    std::string input = c["input"];
    auto parsed = parse_web_url(input);
    // A null href marks input the browser refuses, and the parser must then return nothing.
    if (c["href"].is_null()) {
      EXPECT_FALSE(parsed) << input << " -> " << (parsed ? parsed->href : "");
      continue;
    }
    ASSERT_TRUE(parsed) << input;
    EXPECT_EQ(parsed->scheme, c["scheme"].get<std::string>()) << input;
    EXPECT_EQ(parsed->href, c["href"].get<std::string>()) << input;
  }
}

TEST(PasskeyWindow, RefusesWhatIsNotAnHttpsUrl) {
  FakeShell shell;
  // With the flag on, an accepted address would open a window, so the empty window list below
  // shows that the refusal comes first.
  EnvVar flag(kPasskeyWebviewFlag, "1");
  // Text that does not parse gets the bare reason; an address that parses with another scheme also
  // gets a message. Answers are compared as dumped text, so the alphabetical key order counts too.
  const std::pair<const char*, const char*> cases[] = {
      {"not a url", R"({"ok":false,"reason":"invalid_url"})"},
      {"", R"({"ok":false,"reason":"invalid_url"})"},
      {"https://", R"({"ok":false,"reason":"invalid_url"})"},
      {"http://example.com/passkey", R"({"message":"Passkey window requires https.","ok":false,"reason":"invalid_url"})"},
      {"mailto:a@example.com", R"({"message":"Passkey window requires https.","ok":false,"reason":"invalid_url"})"},
  };
  for (const auto& [url, expected] : cases) {
    auto out = call(shell, "open_passkey_window", {{"url", url}});
    ASSERT_EQ(out.responder->settled, 1) << url;
    // A refused address is a normal answer with ok false. Only a missing argument, tested below,
    // rejects the call.
    EXPECT_FALSE(out.responder->rejected) << url;
    EXPECT_EQ(out.responder->value.dump(), expected) << url;
  }
  EXPECT_TRUE(shell.windows.empty());
  EXPECT_TRUE(shell.opened_urls.empty());

  auto missing = call(shell, "open_passkey_window");
  EXPECT_TRUE(missing.responder->rejected);
  EXPECT_NE(missing.responder->value.get<std::string>().find("missing required key url"), std::string::npos);
}

TEST(PasskeyWindow, SystemBrowserUnlessTheFlagIsTrue) {
  // The cast gives the list one element type; a bare nullptr beside string literals would not
  // deduce.
  for (const char* value : {static_cast<const char*>(nullptr), "", "2", "y", " true", "0"}) {
    FakeShell shell;
    EnvVar flag(kPasskeyWebviewFlag, value);
    // The capitalised scheme passes; the browser gets the text as received.
    auto out = call(shell, "open_passkey_window", {{"url", "HTTPS://Example.com/webauthn/register/f1"}});
    EXPECT_EQ(out.responder->value.dump(), R"({"backend":"system-browser","ok":true})");
    EXPECT_EQ(shell.opened_urls, std::vector<std::string>{"HTTPS://Example.com/webauthn/register/f1"});
    EXPECT_TRUE(shell.windows.empty());
  }
  FakeShell shell;
  EnvVar flag(kPasskeyWebviewFlag, nullptr);
  shell.open_url_fails = true;
  auto out = call(shell, "open_passkey_window", {{"url", "https://example.com/"}});
  EXPECT_EQ(out.responder->value.dump(), R"({"message":"no handler","ok":false,"reason":"open_failed"})");
}

TEST(PasskeyWindow, InAppWindowReplacesAnOpenOne) {
  FakeShell shell;
  EnvVar flag(kPasskeyWebviewFlag, "TRUE");
  auto first = call(shell, "open_passkey_window", {{"url", "HTTPS://Example.com/webauthn/register/f1"}});
  EXPECT_EQ(first.responder->value.dump(), R"({"ok":true})");
  auto* one = shell.windows.at("passkey").get();
  // The in-app window loads the parsed href, with scheme and host in lower case and the path
  // unchanged, whereas the system browser gets the raw text.
  EXPECT_EQ(one->spec.url, "https://example.com/webauthn/register/f1");
  EXPECT_EQ(one->spec.title, "Vantoria - Sign in");
  EXPECT_EQ(one->spec.width, 480);
  EXPECT_EQ(one->spec.height, 640);
  EXPECT_EQ(one->spec.min_size, std::make_pair(420, 560));
  EXPECT_TRUE(one->spec.init_scripts.empty());  // no page API for remote pages
  EXPECT_FALSE(one->spec.navigation_filter);
  ASSERT_TRUE(one->spec.background);
  EXPECT_EQ(*one->spec.background, (std::array<unsigned char, 3>{30, 31, 34}));
  EXPECT_EQ(one->actions, std::vector<std::string>{"focus"});
  EXPECT_TRUE(shell.opened_urls.empty());

  // A second call closes the open window and opens the new one 80 ms later.
  auto second = call(shell, "open_passkey_window", {{"url", "https://example.com/webauthn/register/f2"}});
  EXPECT_TRUE(one->closed);
  // The call stays unanswered until the delayed step has run. drain() runs it here without a real
  // wait.
  EXPECT_EQ(second.responder->settled, 0);
  EXPECT_EQ(shell.delays, std::vector<unsigned>{80});
  shell.drain();
  EXPECT_EQ(second.responder->value.dump(), R"({"ok":true})");
  auto* two = shell.find_window("passkey");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(static_cast<FakeWindow*>(two)->spec.url, "https://example.com/webauthn/register/f2");

  // The second window is still open, so this call also goes through the delayed path, and the
  // failure reaches the page only after drain().
  shell.create_window_fails = true;
  auto third = call(shell, "open_passkey_window", {{"url", "https://example.com/3"}});
  shell.drain();
  EXPECT_EQ(third.responder->value.dump(), R"({"message":"window creation failed","ok":false,"reason":"open_failed"})");
}

TEST(WizardWindow, DisabledUnlessTheFlagIsTrue) {
  FakeShell shell;
  const char* disabled =
      R"({"message":"Kevra standalone screenshare wizard is disabled; use the in-app wizard modal fallback.","ok":false,"reason":"standalone_wizard_disabled"})";
  {
    EnvVar flag(kStandaloneWizardFlag, nullptr);
    EXPECT_EQ(call(shell, "open_screenshare_wizard").responder->value.dump(), disabled);
    EXPECT_TRUE(shell.windows.empty());
  }
  {
    EnvVar flag(kStandaloneWizardFlag, "yes");
    EXPECT_EQ(call(shell, "open_screenshare_wizard").responder->value.dump(), R"({"ok":true})");
  }
  // An open wizard window does not make the command answer otherwise.
  EnvVar flag(kStandaloneWizardFlag, "nope");
  // The flag is checked before looking for an open window, so the wizard opened above is neither
  // shown nor focused.
  EXPECT_EQ(call(shell, "open_screenshare_wizard").responder->value.dump(), disabled);
  EXPECT_TRUE(shell.windows.at("screenshare-wizard")->actions.empty());
}

TEST(WizardWindow, OpensOnceThenShowsAndFocusesTheOpenOne) {
  FakeShell shell;
  EnvVar flag(kStandaloneWizardFlag, "1");
  EXPECT_EQ(call(shell, "open_screenshare_wizard").responder->value.dump(), R"({"ok":true})");
  auto* wizard = shell.windows.at("screenshare-wizard").get();
  EXPECT_EQ(wizard->spec.url, "index.html?standalone=screenshare-wizard");
  EXPECT_EQ(wizard->spec.title, "Vantoria Screen Share Wizard");
  EXPECT_EQ(wizard->spec.width, 1040);
  EXPECT_EQ(wizard->spec.height, 760);
  EXPECT_EQ(wizard->spec.min_size, std::make_pair(760, 560));
  // The wizard opens without asking for focus, so no action is recorded until a second call finds
  // it open.
  EXPECT_FALSE(wizard->spec.focus);
  EXPECT_EQ(wizard->spec.init_scripts, (std::vector<std::string>{page_api_script(), wizard_diagnostics_script()}));
  EXPECT_TRUE(wizard->actions.empty());

  EXPECT_EQ(call(shell, "open_screenshare_wizard").responder->value.dump(), R"({"ok":true})");
  EXPECT_EQ(shell.windows.size(), 1u);
  EXPECT_EQ(wizard->actions, (std::vector<std::string>{"show", "unminimize", "focus"}));

  // A fresh shell is needed: in the first one the open wizard would be reused and creation never
  // tried.
  FakeShell failing;
  failing.create_window_fails = true;
  EXPECT_EQ(call(failing, "open_screenshare_wizard").responder->value.dump(),
            R"({"message":"window creation failed","ok":false,"reason":"open_failed"})");
}

TEST(WizardWindow, LogsNavigationsAndPageLoadsAndRunsTheProbe) {
  FakeShell shell;
  EnvVar flag(kStandaloneWizardFlag, "1");
  call(shell, "open_screenshare_wizard");
  auto* wizard = shell.windows.at("screenshare-wizard").get();
  ::testing::internal::CaptureStdout();
  // The filter returns true even for a foreign site: it logs the navigation and does not block it.
  EXPECT_TRUE(wizard->spec.navigation_filter("kevra://localhost/index.html?standalone=screenshare-wizard"));
  EXPECT_TRUE(wizard->spec.navigation_filter("https://example.com/"));
  wizard->spec.on_page_load("Started", "kevra://localhost/index.html?standalone=screenshare-wizard");
  wizard->spec.on_page_load("Finished", "kevra://localhost/index.html?standalone=screenshare-wizard");
  // The capture starts after the window has opened, so the text must match exactly what these four
  // callbacks print.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[screenshare-wizard] navigating to kevra://localhost/index.html?standalone=screenshare-wizard\n"
            "[screenshare-wizard] navigating to https://example.com/\n"
            "[screenshare-wizard] page loaded: Started kevra://localhost/index.html?standalone=screenshare-wizard\n"
            "[screenshare-wizard] page loaded: Finished kevra://localhost/index.html?standalone=screenshare-wizard\n");
  // The probe runs once for each load event, Started as well as Finished, hence two entries.
  EXPECT_EQ(wizard->evaluated, (std::vector<std::string>{wizard_probe_script(), wizard_probe_script()}));
}

TEST(PageScripts, EmbeddedTextIsTheScriptFile) {
  // Four levels up from tests/native/unit/app is the project root. The embedded text must equal
  // the file exactly, so a script edited without rebuilding fails here.
  auto scripts = kHere / "../../../../src/app/scripts";
  EXPECT_EQ(page_api_script(), testing::read_file(scripts / "page_api.js"));
  EXPECT_EQ(wizard_diagnostics_script(), testing::read_file(scripts / "wizard_diagnostics.js"));
  EXPECT_EQ(wizard_probe_script(), testing::read_file(scripts / "wizard_probe.js"));
}

}  // namespace
}  // namespace vantoria
