// Debug log lines and folder, the voice debug console window and its page address.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>

#include "commands/diagnostics/diagnostics.h"
#include "shell/url.h"
#include "unit/harness.h"

namespace vantoria::testing {
namespace {

// A line break inside a string is written as an escape, so an entry takes exactly one line of the
// log. Keys are sorted at each depth. The byte 0xFF, which can't occur in UTF-8, is replaced by
// U+FFFD (EF BF BD) instead of making the write fail.
TEST(DebugLog, LineIsCompactJsonWithSortedKeysAndOneLineFeed) {
  const struct {
    const char* page_json;
    const char* line;
  } cases[] = {
      {"null", "null\n"},
      {R"({"message": "a", "at": 5})", "{\"at\":5,\"message\":\"a\"}\n"},
      {R"({"z": {"b": [1, 2.5, {"y": 1, "x": "line\nbreak"}], "a": true}, "a": -3})",
       "{\"a\":-3,\"z\":{\"a\":true,\"b\":[1,2.5,{\"x\":\"line\\nbreak\",\"y\":1}]}}\n"},
      {R"("just text")", "\"just text\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_log_line(Json::parse(c.page_json)), c.line) << c.page_json;
  }
  // A string that is not valid UTF-8 does not lose the line.
  EXPECT_EQ(debug_log_line(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"\n");
}

TEST(DebugLog, FolderRule) {
  auto passwd = [] { return std::optional<std::string>("/home/pw"); };
  auto no_passwd = [] { return std::optional<std::string>(); };
  const struct {
    // nullptr means the variable is unset and "" that it is set but empty; both fall through to
    // the next source.
    const char* xdg;
    const char* home;
    // When false, the password lookup finds nothing. That matters only if neither variable is
    // usable: "/data" still gives a folder without a home.
    bool passwd_known;
    std::optional<std::string> dir;
  } cases[] = {
      {"/data", "/home/u", true, "/data/app.vantoria.desktop/logs"},
      {"relative/data", "/home/u", true, "/home/u/.local/share/app.vantoria.desktop/logs"},
      {"", "/home/u", true, "/home/u/.local/share/app.vantoria.desktop/logs"},
      {nullptr, "/home/u", true, "/home/u/.local/share/app.vantoria.desktop/logs"},
      {nullptr, nullptr, true, "/home/pw/.local/share/app.vantoria.desktop/logs"},
      {nullptr, "", true, "/home/pw/.local/share/app.vantoria.desktop/logs"},
      {nullptr, nullptr, false, std::nullopt},
      {"/data", nullptr, false, "/data/app.vantoria.desktop/logs"},
  };
  for (const auto& c : cases) {
    auto dir = c.passwd_known ? resolve_debug_log_dir(c.xdg, c.home, passwd, "app.vantoria.desktop")
                              : resolve_debug_log_dir(c.xdg, c.home, no_passwd, "app.vantoria.desktop");
    // Once both sides agree on having a value, *c.dir below can be read whenever dir is set.
    ASSERT_EQ(dir.has_value(), c.dir.has_value()) << (c.xdg ? c.xdg : "(unset)");
    if (dir) {
      EXPECT_EQ(dir->string(), *c.dir);
    }
  }
}

TEST(DebugLog, CommandsAppendLinesAndCreateTheFolderChain) {
  ServiceHarness h;
  // Neither "deep" nor "data" exists yet, so the first log line has to create the whole chain.
  // Declared after h, it puts the variable back before h is destroyed.
  DataHome data(h.dir.path / "deep" / "data");
  auto logs = h.dir.path / "deep" / "data" / "app.vantoria.desktop" / "logs";

  auto paths = h.call(cmd_get_debug_log_paths, "get_debug_log_paths").value;
  EXPECT_EQ(paths, (Json{{"voiceDebug", (logs / "voice-debug.log").string()},
                         {"clientDebug", (logs / "client-debug.log").string()},
                         {"logsDir", logs.string()},
                         {"crashDumps", nullptr}}));
  EXPECT_FALSE(std::filesystem::exists(logs)) << "asking for the paths creates nothing";

  // A braced list of pairs that start with a string becomes a JSON object, while {1, "two"}
  // further down becomes an array.
  EXPECT_EQ(h.call(cmd_voice_debug_log, "voice_debug_log", {{"entry", {{"message", "a"}, {"at", 5}}}}).value, nullptr);
  EXPECT_EQ(h.call(cmd_voice_debug_log, "voice_debug_log", {{"entry", nullptr}}).value, nullptr);
  EXPECT_EQ(h.call(cmd_client_debug_log, "client_debug_log", {{"entry", {1, "two"}}}).value, nullptr);
  // Two calls leave two lines, so the second appended to the file, and a null entry is logged like
  // the others.
  EXPECT_EQ(read_file(logs / "voice-debug.log"), "{\"at\":5,\"message\":\"a\"}\nnull\n");
  EXPECT_EQ(read_file(logs / "client-debug.log"), "[1,\"two\"]\n");

  struct stat info {};
  ASSERT_EQ(stat((logs / "voice-debug.log").c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // With a mask of 022, for example, the file must have 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(DebugLog, UnwritableFolderIsSilentAndTheConsoleStillGetsTheEntry) {
  ServiceHarness h;
  // A plain file at the place of the data folder makes creating the log folder fail.
  write_file(h.dir.path / "blocked", "a plain file where a folder should be");
  DataHome data(h.dir.path / "blocked");
  // The console has to be open first, as entries are sent to no page otherwise.
  h.call(cmd_set_voice_debug_console_enabled, "set_voice_debug_console_enabled", {{"enabled", true}});

  auto out = h.call(cmd_voice_debug_log, "voice_debug_log", {{"entry", {{"level", "warn"}}}});
  EXPECT_FALSE(out.rejected);
  EXPECT_EQ(out.value, nullptr);
  EXPECT_EQ(read_file(h.dir.path / "blocked"), "a plain file where a folder should be");
  // Exactly one event: opening the console sends none by itself, and the failed write doesn't hold
  // back the entry.
  ASSERT_EQ(h.shell.events.size(), 1u);
  EXPECT_EQ(h.shell.events[0].target, "voice-debug");
  EXPECT_EQ(h.shell.events[0].event, "voice-debug-entry");
  // The payload is the entry itself, without the "entry" wrapper of the call.
  EXPECT_EQ(h.shell.events[0].payload, (Json{{"level", "warn"}}));
}

TEST(DebugLog, EntriesReachOnlyAnOpenConsole) {
  ServiceHarness h;
  DataHome data(h.dir.path);
  h.call(cmd_voice_debug_log, "voice_debug_log", {{"entry", 1}});
  EXPECT_TRUE(h.shell.events.empty());
  h.call(cmd_client_debug_log, "client_debug_log", {{"entry", 1}});
  // Opened between the two client entries, so that a closed console can't be the reason why the
  // second one is not sent.
  h.call(cmd_set_voice_debug_console_enabled, "set_voice_debug_console_enabled", {{"enabled", true}});
  h.call(cmd_client_debug_log, "client_debug_log", {{"entry", 2}});
  EXPECT_TRUE(h.shell.events.empty()) << "client entries are never sent to pages";
}

TEST(VoiceDebugConsole, OpensOnceAndClosesOnDisable) {
  ServiceHarness h;
  auto out = h.call(cmd_set_voice_debug_console_enabled, "set_voice_debug_console_enabled", {{"enabled", true}});
  EXPECT_EQ(out.value.dump(), R"({"enabled":true,"ok":true})");
  ASSERT_EQ(h.shell.windows.count("voice-debug"), 1u);
  auto& window = *h.shell.windows["voice-debug"];
  EXPECT_EQ(window.spec.title, "Vantoria Voice Debug Console");
  EXPECT_EQ(window.spec.width, 900);
  EXPECT_EQ(window.spec.height, 540);
  EXPECT_EQ(window.spec.min_size, std::make_pair(520, 320));
  EXPECT_EQ(window.spec.url, voice_debug_console_url());
  EXPECT_TRUE(window.spec.init_scripts.empty());
  // The filter is called next, so the test stops here if there is none.
  ASSERT_TRUE(window.spec.navigation_filter);
  EXPECT_TRUE(window.spec.navigation_filter(window.spec.url));
  for (const char* away : {"https://example.com/", "about:blank", "kevra://localhost/index.html",
                           "data:text/html;charset=utf-8,%3Cp%3Eother%3C%2Fp%3E"}) {
    // Only the console's own address passes. Another data: page with the same prefix is turned
    // away too, so comparing the scheme would not be enough.
    EXPECT_FALSE(window.spec.navigation_filter(away)) << away;
  }

  out = h.call(cmd_set_voice_debug_console_enabled, "set_voice_debug_console_enabled", {{"enabled", true}});
  EXPECT_EQ(out.value.dump(), R"({"enabled":true,"ok":true})");
  EXPECT_EQ(h.shell.windows.size(), 1u);
  // Enabling again brings the existing window forward in this order and builds no second one.
  EXPECT_EQ(window.actions, (std::vector<std::string>{"show", "unminimize", "focus"}));

  out = h.call(cmd_set_voice_debug_console_enabled, "set_voice_debug_console_enabled", {{"enabled", false}});
  EXPECT_EQ(out.value.dump(), R"({"enabled":false,"ok":true})");
  EXPECT_TRUE(window.closed);
  // Disabling without an open console is a success, not an error.
  out = h.call(cmd_set_voice_debug_console_enabled, "set_voice_debug_console_enabled", {{"enabled", false}});
  EXPECT_EQ(out.value.dump(), R"({"enabled":false,"ok":true})");
}

TEST(VoiceDebugConsole, BuildFailureAnswersOpenFailed) {
  ServiceHarness h;
  h.shell.create_window_fails = true;
  auto out = h.call(cmd_set_voice_debug_console_enabled, "set_voice_debug_console_enabled", {{"enabled", true}});
  // The failure arrives as a normal answer with a reason, and enabled is false although true was
  // asked for.
  EXPECT_EQ(out.value.dump(), R"({"enabled":false,"message":"window creation failed","ok":false,"reason":"open_failed"})");
}

TEST(VoiceDebugConsole, PageAddressEncodesEveryByteButTheUnreservedOnes) {
  // Encoding works on bytes, not characters: é is C3 A9 in UTF-8 and becomes %C3%A9, with capital
  // hex digits.
  EXPECT_EQ(percent_encode_all("Az09-._~ \n#<>\"'%/\xC3\xA9"), "Az09-._~%20%0A%23%3C%3E%22%27%25%2F%C3%A9");

  const std::string url = voice_debug_console_url();
  const std::string prefix = "data:text/html;charset=utf-8,";
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  const std::string body = url.substr(prefix.size());
  EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
            std::string::npos);
  // Decoding gives the page back byte for byte.
  char* decoded = g_uri_unescape_string(body.c_str(), nullptr);
  // The GLib call returns null for a malformed escape. Otherwise the string belongs to the caller
  // and is released with g_free.
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::string(decoded), voice_debug_console_html());
  g_free(decoded);
  // A bare '#' would start the fragment of the address and cut the page off there.
  EXPECT_NE(body.find("%23111214"), std::string::npos) << "colours keep their '#' as %23";
}

TEST(VoiceDebugConsole, PageHoldsItsFixedTextsAndStyles) {
  const std::string& page = voice_debug_console_html();
  // Each piece is looked up by itself, so their order is not checked. 'voice-debug-entry' must
  // equal the event name the log command sends, or the page would listen in vain.
  for (const char* piece :
       {"<meta charset=\"utf-8\">", "<title>Vantoria Voice Debug Console</title>",
        "<h1>Vantoria Voice Debug Console</h1>", "<button id=\"clear\" type=\"button\">Clear</button>",
        "<main id=\"log\"></main>", "color-scheme: dark", "Consolas, \"Cascadia Mono\", monospace",
        "background: #111214; color: #d7dadf;", "border-bottom: 1px solid #2a2f37", "font: 600 14px system-ui, sans-serif",
        "border: 1px solid #3a414d; background: #242933; color: #f4f6f8; border-radius: 4px; padding: 5px 9px; cursor: pointer;",
        "white-space: pre-wrap", "line-height: 1.45", ".entry { border-bottom: 1px solid #20242b; padding: 6px 0; }",
        ".meta { color: #8ea4bd; }", ".warn .meta { color: #e5b95f; }", ".error .meta { color: #ff8585; }",
        "'voice-debug-entry'", "'Voice debug console ready'", "'Unable to attach Kevra voice debug listener'"}) {
    EXPECT_NE(page.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace vantoria::testing
