/*
 * Checks how a page call's name and arguments lead to an answer, with a fake shell in place of the
 * real one and a responder that records the outcome. A call goes through dispatch, which finds the
 * handler by name, or through dispatch_with, which takes a table made by the test; the handler
 * reads its arguments with the read functions, and these reject the call themselves when a value
 * does not fit. Handlers marked as tasks settle only once the shell is drained. The fixture tests
 * run the real commands and compare their answers, the settings file and what the fake shell
 * recorded.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "fake_shell.h"
#include "core/app_state.h"
#include "core/args.h"
#include "shell/bridge.h"
#include "unit/temp_dir.h"
#include "unit/harness.h"

namespace vantoria {
namespace {

using testing::FakeShell;
using testing::RecordingResponder;
using testing::TempDir;

// A page call together with its recorder. The recorder is shared between the two members, so the
// test can still read the outcome after the call was handled, also when a task settles it later.
// It exists before the constructor's body runs, which is why the body can hand it to the call.
struct Call {
  PageCall call;
  std::shared_ptr<RecordingResponder> responder = std::make_shared<RecordingResponder>();

  Call(std::string name, Json args) {
    call.command = std::move(name);
    call.args = std::move(args);
    call.window_label = "main";
    call.responder = responder;
  }
};

// The dispatcher's tests share the command tests' fixture.
class Commands : public ::testing::Test, protected testing::ServiceHarness {
 protected:
  // Gives the outcome whether accepted or rejected, for tables of cases that mix both.
  testing::Outcome run(const std::string& name, Json args = Json::object()) { return send(name, std::move(args)); }
};

// ---- Names

// The table, the page API script and the shared table of page commands name
// the same commands, each once, and agree on where each runs. The commands the
// program's own page modules call (not page API members) are listed apart.
TEST_F(Commands, TableMatchesThePageApiAndTheSharedTable) {
  // Built by emplace, whose second result is false for a name already present, so a command listed
  // twice is reported here instead of silently replacing the first entry.
  std::map<std::string, RunsOn> table;
  for (const auto& e : command_table()) {
    EXPECT_TRUE(table.emplace(std::string(e.name), e.runs).second) << e.name;
    EXPECT_NE(e.handler, nullptr) << e.name;
  }

  const std::string script = testing::source_file("src/app/scripts/page_api.js");
  // Finds only calls spelled with a single-quoted name of lower-case letters and underscores right
  // after the bracket. A command invoked in another spelling is missed here and then shows up as a
  // difference in the set comparison below.
  const std::regex invoke(R"(invoke\('([a-z_]+)')");
  std::set<std::string> invoked;
  // Each match has to be new, so a command that the script invokes from two places fails the test
  // too.
  for (auto it = std::sregex_iterator(script.begin(), script.end(), invoke); it != std::sregex_iterator(); ++it)
    EXPECT_TRUE(invoked.insert((*it)[1]).second) << (*it)[1];
  std::set<std::string> program_commands;
  for (const auto& m : testing::page_commands_fixture()["programCommands"]) {
    std::string name = m["command"];
    EXPECT_TRUE(program_commands.insert(name).second) << name;
    // Has to stop the test for an unknown name: the indexing on the next line would otherwise
    // insert it into the table with a default value, and the set of names built from the table
    // afterwards would contain it.
    ASSERT_TRUE(table.contains(name)) << name;
    // Compares two yes-or-no answers: whether the table runs the command as a task, and whether
    // the fixture says so. Other values of the fixture's field all count as not a task.
    EXPECT_EQ(table[name] == RunsOn::task, m["runs"] == "task") << name;
    EXPECT_FALSE(invoked.contains(name)) << name;
  }
  std::set<std::string> names;
  for (const auto& [name, runs] : table) names.insert(name);
  // The script's commands and the program's own were checked to be disjoint above, so together
  // they have to give exactly the names of the table.
  std::set<std::string> page_api_names = invoked;
  page_api_names.insert(program_commands.begin(), program_commands.end());
  EXPECT_EQ(page_api_names, names) << "every command page_api.js invokes is in command_table(), and the other way round";

  std::set<std::string> in_fixture;
  for (const auto& m : testing::page_commands_fixture()["members"]) {
    // Some members of the page API have no command behind them, so there is nothing to compare.
    if (!m.contains("command")) continue;
    std::string name = m["command"];
    EXPECT_TRUE(in_fixture.insert(name).second) << name;
    ASSERT_TRUE(table.contains(name)) << name;
    EXPECT_EQ(table[name] == RunsOn::task, m["runs"] == "task") << name;
  }
  in_fixture.insert(program_commands.begin(), program_commands.end());
  EXPECT_EQ(in_fixture, names);
  // A command added to or removed from the table, the script and the fixture alike passes the
  // comparisons above; only this number notices, and has to be changed with it.
  EXPECT_EQ(names.size(), 52u);
}

// Names match exactly: case, surrounding spaces and a trailing newline all count. For an unknown
// name dispatch returns false and leaves the responder unsettled, so the answer is up to the
// caller.
TEST_F(Commands, NearMissNamesAreNotFound) {
  for (const char* name : {"Quit_app", "QUIT_APP", "quit_app ", " quit_app", "quit_ap", "get_app_versio",
                           "get_app_version\n", "plugin:opener|open_url", ""}) {
    Call c(name, Json::object());
    EXPECT_FALSE(dispatch(shell, c.call)) << name;
    EXPECT_EQ(c.responder->settled, 0) << name;
  }
  // The length of 16 keeps the NUL after the 15 characters of the name. A lookup that compared C
  // strings would stop at the NUL and take this for the real command.
  std::string with_nul("get_app_version\0", 16);
  Call c(with_nul, Json::object());
  EXPECT_FALSE(dispatch(shell, c.call));
  // The name goes into the text unchanged, so its trailing space gives two spaces before the word
  // not.
  EXPECT_EQ(command_not_found_text("quit_app "), "Command quit_app  not found");
  std::string shared = testing::page_commands_fixture()["notFound"];
  EXPECT_EQ(command_not_found_text("x_y"), shared.replace(shared.find("{name}"), 6, "x_y"));
}

// ---- Argument texts

TEST_F(Commands, ArgumentRejectionTexts) {
  const std::string enabled_prefix =
      "invalid args `enabled` for command `set_minimize_to_tray`: ";
  // An empty object, an array and a null payload are all answered as a missing key, and so is a
  // key in another case. A key that is present with null is a type error instead. An empty
  // expected text marks a call that has to be accepted.
  const std::tuple<const char*, Json, std::string> cases[] = {
      {"set_minimize_to_tray", Json::object(),
       enabled_prefix + "command set_minimize_to_tray missing required key enabled"},
      {"set_minimize_to_tray", Json::array({true}),
       enabled_prefix + "command set_minimize_to_tray missing required key enabled"},
      {"set_minimize_to_tray", nullptr, enabled_prefix + "command set_minimize_to_tray missing required key enabled"},
      {"set_minimize_to_tray", {{"Enabled", true}},
       enabled_prefix + "command set_minimize_to_tray missing required key enabled"},
      {"set_minimize_to_tray", {{"enabled", "true"}}, enabled_prefix + "invalid type: string \"true\", expected a boolean"},
      {"set_minimize_to_tray", {{"enabled", nullptr}}, enabled_prefix + "invalid type: null, expected a boolean"},
      {"set_minimize_to_tray", {{"enabled", 1.5}}, enabled_prefix + "invalid type: floating point `1.5`, expected a boolean"},
      {"set_minimize_to_tray", {{"enabled", -3}}, enabled_prefix + "invalid type: integer `-3`, expected a boolean"},
      {"set_minimize_to_tray", {{"enabled", Json::array()}}, enabled_prefix + "invalid type: sequence, expected a boolean"},
      {"set_minimize_to_tray", {{"enabled", Json::object()}}, enabled_prefix + "invalid type: map, expected a boolean"},
      {"set_window_fullscreen", {{"fullscreen", 1}},
       "invalid args `fullscreen` for command `set_window_fullscreen`: invalid type: integer `1`, expected a boolean"},
      {"set_update_channel", {{"channel", false}},
       "invalid args `channel` for command `set_update_channel`: invalid type: boolean `false`, expected a string"},
      {"set_update_channel", {{"channel", "a\"b\n"}},  // accepted: listed to keep the text kind's quoting honest below
       ""},
      {"open_external_url", Json::object(),
       "invalid args `url` for command `open_external_url`: command open_external_url missing required key url"},
      {"set_screen_share_video_encoding", Json::object(),
       "invalid args `config` for command `set_screen_share_video_encoding`: command "
       "set_screen_share_video_encoding missing required key config"},
  };
  for (const auto& [name, args, text] : cases) {
    auto r = run(name, args);
    if (text.empty()) {
      EXPECT_FALSE(r.rejected) << name;
      continue;
    }
    EXPECT_TRUE(r.rejected) << name << " " << args.dump();
    EXPECT_EQ(r.value, Json(text)) << name << " " << args.dump();
  }
  // Nothing of a rejected setter happened.
  EXPECT_TRUE(state->settings.value.minimize_to_tray);

  // Quoting of a text value in a type error.
  Call c("set_minimize_to_tray", {{"enabled", "a\"b\\\n"}});
  dispatch(shell, c.call);
  // The quote, the backslash and the newline of the value come back as escape sequences inside a
  // quoted string, so the text stays on one line.
  EXPECT_EQ(c.responder->value, Json(enabled_prefix + "invalid type: string \"a\\\"b\\\\\\n\", expected a boolean"));
}

// The flag alone decides: the arguments here are an empty object, yet the text speaks of a bytes
// payload and not of a missing key. The port is optional and reads as absent from an empty object,
// but a bytes payload is rejected for it as well.
TEST_F(Commands, BytesPayloadIsRejectedForEveryKind) {
  Call c("set_update_channel", Json::object());
  c.call.bytes_payload = true;
  ASSERT_TRUE(dispatch(shell, c.call));
  EXPECT_EQ(c.responder->value, Json("invalid args `channel` for command `set_update_channel`: command "
                                     "set_update_channel expected a value for key channel but the IPC call used "
                                     "a bytes payload"));
  Call p("obs_overlay_set_enabled", Json::object());
  p.call.bytes_payload = true;
  EXPECT_FALSE(read_port(p.call, "port"));
  EXPECT_TRUE(p.responder->rejected);
}

// Unknown keys beside the expected one are ignored. An empty channel is stored and read back as it
// is, not replaced by a default.
TEST_F(Commands, ExtraKeysAndEmptyTextAreAccepted) {
  EXPECT_EQ(ok("set_minimize_to_tray", {{"enabled", false}, {"other", 1}, {"enabled2", "x"}}),
            Json({{"ok", true}, {"supported", true}, {"enabled", false}}));
  EXPECT_EQ(ok("set_update_channel", {{"channel", ""}}), Json({{"ok", true}, {"channel", ""}}));
  EXPECT_EQ(ok("get_update_channel"), Json({{"channel", ""}}));
}

// Calls the readers directly, without a handler. A missing or null port is a valid reading without
// a value, and 0 and 65535 are the accepted ends of the range. An integer outside it, such as
// 65536 or -1, is an invalid value, while 80.0 is an invalid type although it is a whole number.
TEST(ArgumentReaders, PortAndAnyValue) {
  const std::string prefix = "invalid args `port` for command `obs_overlay_set_enabled`: ";
  const std::tuple<Json, std::optional<int>, std::string> cases[] = {
      {Json::object(), std::nullopt, ""},
      {nullptr, std::nullopt, ""},  // not an object: no port
      {{{"port", nullptr}}, std::nullopt, ""},
      {{{"port", 0}}, 0, ""},
      {{{"port", 65535}}, 65535, ""},
      {{{"port", 70000}}, std::nullopt, prefix + "invalid value: integer `70000`, expected u16"},
      {{{"port", 65536}}, std::nullopt, prefix + "invalid value: integer `65536`, expected u16"},
      {{{"port", -1}}, std::nullopt, prefix + "invalid value: integer `-1`, expected u16"},
      {{{"port", 80.0}}, std::nullopt, prefix + "invalid type: floating point `80.0`, expected u16"},
      {{{"port", "80"}}, std::nullopt, prefix + "invalid type: string \"80\", expected u16"},
      {{{"port", true}}, std::nullopt, prefix + "invalid type: boolean `true`, expected u16"},
  };
  for (const auto& [args, port, text] : cases) {
    Call c("obs_overlay_set_enabled", args);
    auto read = read_port(c.call, "port");
    if (text.empty()) {
      ASSERT_TRUE(read) << args.dump();
      EXPECT_EQ(read->port ? std::optional<int>(*read->port) : std::nullopt, port) << args.dump();
      // A successful read leaves the call open, since answering it is the handler's part; a failed
      // read has already rejected it.
      EXPECT_EQ(c.responder->settled, 0);
    } else {
      EXPECT_FALSE(read) << args.dump();
      EXPECT_TRUE(c.responder->rejected);
      EXPECT_EQ(c.responder->value, Json(text));
    }
  }

  // Unlike the port, a value of any kind keeps null apart from a missing key: null is read as a
  // value, and only the absent key rejects.
  Call null_value("obs_overlay_update_state", {{"overlayState", nullptr}});
  auto any = read_any(null_value.call, "overlayState");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->is_null());
  Call absent("obs_overlay_update_state", Json::object());
  EXPECT_FALSE(read_any(absent.call, "overlayState"));
  EXPECT_EQ(absent.responder->value, Json("invalid args `overlayState` for command `obs_overlay_update_state`: "
                                          "command obs_overlay_update_state missing required key overlayState"));
}

// The shell here is created without the fixture that supplies the state. The arguments lack the
// enabled key as well, so the test also fixes the order: the missing state is reported before the
// missing argument.
TEST(StateArgument, MissingStateRejectsNamingTheArgumentAndCommand) {
  FakeShell shell;
  Call c("set_minimize_to_tray", Json::object());
  ASSERT_TRUE(dispatch(shell, c.call));
  EXPECT_TRUE(c.responder->rejected);
  EXPECT_EQ(c.responder->value, Json(state_missing_text("set_minimize_to_tray")));
  std::string text = c.responder->value.get<std::string>();
  EXPECT_NE(text.find("`state`"), std::string::npos);
  EXPECT_NE(text.find("`set_minimize_to_tray`"), std::string::npos);
}

// ---- Dispatch paths

void answer_42(Shell&, PageCall& call) { answer(call, 42); }
// The reader settles the call itself when the flag is missing or has the wrong type. The handler
// may answer only when it got a value, or the call would be settled twice.
void needs_flag(Shell&, PageCall& call) {
  if (auto v = read_bool(call, "flag")) answer(call, *v);
}
// Leaves the call unsettled when it throws, so the rejection that the tests see has to come from
// the dispatcher.
void throws(Shell&, PageCall&) { throw std::runtime_error("boom"); }

TEST(DispatchPaths, TaskSettlesAfterDispatchReturnsOthersAtOnce) {
  // An entry with a null handler is a known name that cannot run. It differs from an unknown one:
  // dispatch_with returns true for it and rejects the call.
  const CommandEntry table[] = {
      {"slow_answer", RunsOn::task, &answer_42},
      {"slow_flag", RunsOn::task, &needs_flag},
      {"not_here", RunsOn::main, nullptr},
      {"not_here_task", RunsOn::task, nullptr},
      {"throws", RunsOn::main, &throws},
      {"throws_task", RunsOn::task, &throws},
  };
  FakeShell shell;
  Call a("slow_answer", Json::object()), b("slow_flag", Json::object()), t("throws_task", Json::object());
  ASSERT_TRUE(dispatch_with(table, shell, a.call));
  ASSERT_TRUE(dispatch_with(table, shell, b.call));
  ASSERT_TRUE(dispatch_with(table, shell, t.call));
  // None of the three may have settled yet, including the one that throws and the one whose
  // argument is missing: reading arguments belongs to the task, not to the dispatch.
  EXPECT_EQ(a.responder->settled + b.responder->settled + t.responder->settled, 0);
  shell.drain();
  EXPECT_EQ(a.responder->settled, 1);
  EXPECT_EQ(a.responder->value, Json(42));
  EXPECT_TRUE(b.responder->rejected);
  EXPECT_EQ(b.responder->value,
            Json("invalid args `flag` for command `slow_flag`: command slow_flag missing required key flag"));
  EXPECT_TRUE(t.responder->rejected);
  EXPECT_EQ(t.responder->value, Json("command `throws_task` failed: boom"));

  // Both are rejected without a drain, so the null handler is noticed before the choice between
  // running at once and queueing a task.
  for (const char* name : {"not_here", "not_here_task"}) {
    Call c(name, Json::object());
    ASSERT_TRUE(dispatch_with(table, shell, c.call));
    EXPECT_TRUE(c.responder->rejected);
    EXPECT_EQ(c.responder->value, Json(command_not_available_text(name)));
    // Spells the text out, because the comparison above takes its expected value from the same
    // function and would accept any wording.
    EXPECT_EQ(command_not_available_text(name), "command `" + std::string(name) + "` is not available in this build");
  }

  // A handler that runs at once settles without a drain, and its exception becomes a rejection
  // instead of leaving dispatch_with.
  Call m("throws", Json::object());
  ASSERT_TRUE(dispatch_with(table, shell, m.call));
  EXPECT_EQ(m.responder->value, Json("command `throws` failed: boom"));
}

// ---- Application and window commands

TEST_F(Commands, AppVersionQuitAndRelaunch) {
  EXPECT_EQ(ok("get_app_version"), Json({{"version", "1.8.1"}}));

  EXPECT_EQ(ok("quit_app"), Json({{"ok", true}}));
  // The fake shell only notes the request, with exit code 0, so the test program goes on and can
  // try the relaunch next.
  EXPECT_EQ(shell.exit_requests, std::vector<int>{0});

  EXPECT_EQ(ok("app_relaunch"), Json({{"ok", true}}));
  EXPECT_EQ(shell.restart_requests, 0);  // answered first, restart ~50 ms later
  // Polls in steps of 10 ms for roughly two seconds at most and stops at the first restart, so a
  // slow machine gets time while the usual run stays short.
  for (int i = 0; i < 200 && shell.restart_requests == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shell.restart_requests, 1);
}

TEST_F(Commands, OpenExternalUrl) {
  const std::pair<std::string, Json> cases[] = {
      {"https://example.test/a b", {{"ok", true}}},
      {"http://", {{"ok", true}}},
      {"HTTPS://example.test", {{"ok", false}, {"reason", "invalid_url"}}},
      {" https://example.test", {{"ok", false}, {"reason", "invalid_url"}}},
      {"mailto:a@example.test", {{"ok", false}, {"reason", "invalid_url"}}},
      {"ftp://example.test", {{"ok", false}, {"reason", "invalid_url"}}},
      {"https:/x", {{"ok", false}, {"reason", "invalid_url"}}},
      {"", {{"ok", false}, {"reason", "invalid_url"}}},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(ok("open_external_url", {{"url", url}}), expected) << url;
  // Only the accepted addresses reached the shell, in order and unchanged.
  EXPECT_EQ(shell.opened_urls, (std::vector<std::string>{"https://example.test/a b", "http://"}));

  // A failure to open is still a normal answer with ok false, a reason and a message, not a
  // rejected call.
  shell.open_url_fails = true;
  EXPECT_EQ(ok("open_external_url", {{"url", "https://x.test"}}),
            Json({{"ok", false}, {"reason", "open_failed"}, {"message", "no handler"}}));
}

TEST_F(Commands, Fullscreen) {
  // Without a main window the setter rejects, while the getter answers false, and no event goes
  // out.
  EXPECT_EQ(rejected("set_window_fullscreen", {{"fullscreen", true}}), Json("no main window"));
  EXPECT_EQ(ok("get_window_fullscreen"), Json(false));
  EXPECT_TRUE(shell.events.empty());

  auto& window = add_main_window();
  // The integer 1 is refused while the arguments are read, before the window is touched.
  rejected("set_window_fullscreen", {{"fullscreen", 1}});
  EXPECT_FALSE(window.fullscreen);
  EXPECT_TRUE(shell.events.empty());

  EXPECT_EQ(ok("set_window_fullscreen", {{"fullscreen", true}}), Json(nullptr));
  // Repeats the same value on purpose: the event follows each accepted call and not only a change,
  // which gives the two equal events checked below.
  EXPECT_EQ(ok("set_window_fullscreen", {{"fullscreen", true}}), Json(nullptr));
  EXPECT_TRUE(window.fullscreen);
  EXPECT_EQ(ok("get_window_fullscreen"), Json(true));
  ASSERT_EQ(shell.events.size(), 2u);
  for (const auto& e : shell.events) {
    EXPECT_EQ(e.target, "");
    EXPECT_EQ(e.event, "window-fullscreen-changed");
    EXPECT_EQ(e.payload, Json(true));
  }
  ok("set_window_fullscreen", {{"fullscreen", false}});
  EXPECT_EQ(shell.events.back().payload, Json(false));
  EXPECT_EQ(ok("get_window_fullscreen"), Json(false));
}

// ---- Settings commands

TEST_F(Commands, SettersWriteTheFileAndGettersAnswerTheRecord) {
  EXPECT_EQ(ok("get_minimize_to_tray"), Json({{"supported", true}, {"enabled", true}}));
  rejected("set_minimize_to_tray");
  EXPECT_FALSE(std::filesystem::exists(settings_path));  // a rejected call writes nothing

  EXPECT_EQ(ok("set_update_channel", {{"channel", "beta"}}), Json({{"ok", true}, {"channel", "beta"}}));
  std::string text = testing::read_file(settings_path);
  // The three nested searches find the third newline, so the comparison starts at the fourth line
  // of the file. From there it is exact to the end: key order, indentation by two spaces and no
  // newline after the closing brace.
  EXPECT_EQ(text.substr(text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1),
            "  \"updateChannel\": \"beta\",\n"
            "  \"screenShareVideoEncoding\": null,\n"
            "  \"gameActivityEnabled\": false\n"
            "}");

  EXPECT_EQ(ok("set_minimize_to_tray", {{"enabled", false}}), Json({{"ok", true}, {"supported", true}, {"enabled", false}}));
  EXPECT_EQ(ok("get_minimize_to_tray"), Json({{"supported", true}, {"enabled", false}}));
  EXPECT_EQ(ok("set_open_links_in_app", {{"enabled", true}}), Json({{"ok", true}, {"enabled", true}}));
  EXPECT_EQ(ok("get_open_links_in_app"), Json({{"enabled", true}}));
  // The spaces around the name have to survive, both in the answer and in the file.
  EXPECT_EQ(ok("set_update_channel", {{"channel", "  dev "}}), Json({{"ok", true}, {"channel", "  dev "}}));
  EXPECT_EQ(ok("get_update_channel"), Json({{"channel", "  dev "}}));

  // Starts from the default settings and applies the last value set for each of three fields. The
  // whole file has to match, so an earlier channel left behind or a field changed by accident
  // would show.
  Settings expected;
  expected.minimize_to_tray = false;
  expected.open_links_in_app = true;
  expected.update_channel = "  dev ";
  EXPECT_EQ(testing::read_file(settings_path), settings_file_text(expected));
}

TEST_F(Commands, VideoEncodingStoresTheNormalisedObject) {
  const Json defaults_answer = {{"hardwareEncoding", false},
                                {"encoderBackend", "auto"},
                                {"applied", {{"hardwareEncoding", false}, {"encoderBackend", "auto"}}},
                                {"diagnostics", nullptr},
                                {"requiresRestart", false}};
  // Puts a value that is not an object straight into the record, past the setter. The getter has
  // to answer the defaults for it instead of failing.
  state->settings.value.screen_share_video_encoding = 5;
  EXPECT_EQ(ok("get_screen_share_video_encoding"), defaults_answer);

  Json with_ok = defaults_answer;
  with_ok["ok"] = true;
  // A config of null is accepted and counts as the defaults, whereas a missing config key is
  // rejected. The stored 5 is replaced by a complete object.
  EXPECT_EQ(ok("set_screen_share_video_encoding", {{"config", nullptr}}), with_ok);
  EXPECT_EQ(state->settings.value.screen_share_video_encoding,
            Json({{"hardwareEncoding", false}, {"encoderBackend", "auto"}}));

  // Neither the string yes nor the upper-case backend name is a usable value, so both fields fall
  // back to their defaults, and the unknown key x is dropped without an error.
  EXPECT_EQ(ok("set_screen_share_video_encoding",
               {{"config", {{"hardwareEncoding", "yes"}, {"encoderBackend", "VULKAN"}, {"x", 1}}}}),
            with_ok);
  auto reply = ok("set_screen_share_video_encoding",
                  {{"config", {{"hardwareEncoding", true}, {"encoderBackend", "d3d11"}, {"x", 1}}}});
  EXPECT_EQ(reply["applied"], Json({{"hardwareEncoding", true}, {"encoderBackend", "d3d11"}}));
  EXPECT_EQ(reply["encoderBackend"], "d3d11");
  EXPECT_EQ(reply["hardwareEncoding"], true);
  // The object is written with its keys in alphabetical order, the backend before the hardware
  // flag, and without x, which was part of the request.
  EXPECT_NE(testing::read_file(settings_path).find("  \"screenShareVideoEncoding\": {\n"
                                                   "    \"encoderBackend\": \"d3d11\",\n"
                                                   "    \"hardwareEncoding\": true\n"
                                                   "  },\n"),
            std::string::npos);
  EXPECT_EQ(ok("get_screen_share_video_encoding")["applied"], reply["applied"]);
}

TEST_F(Commands, OpenOnStartup) {
  EXPECT_EQ(ok("get_open_on_startup"), Json({{"supported", true}, {"enabled", false}}));
  // Turning it off while it is already off is a success like any other.
  EXPECT_EQ(ok("set_open_on_startup", {{"enabled", false}}), Json({{"ok", true}, {"supported", true}, {"enabled", false}}));
  EXPECT_EQ(ok("set_open_on_startup", {{"enabled", true}}), Json({{"ok", true}, {"supported", true}, {"enabled", true}}));
  EXPECT_EQ(ok("get_open_on_startup"), Json({{"supported", true}, {"enabled", true}}));

  // From here the shell refuses the change. The call still resolves, and the enabled field has to
  // give the state the shell is in, not the false that was asked for, so that the page shows what
  // really holds.
  shell.autostart_fails = true;
  auto failed = ok("set_open_on_startup", {{"enabled", false}});
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["supported"], true);
  EXPECT_EQ(failed["reason"], "apply_failed");
  EXPECT_TRUE(failed["message"].is_string());
  EXPECT_EQ(failed["enabled"], shell.autostart);  // the read-back value
}

}  // namespace
}  // namespace vantoria
