/*
 * Checks how desktop settings travel between JSON text, the Settings record and disk. Reader,
 * writer and video-encoding normaliser are tested on text and values alone, by tables or by exact
 * expected output; the file tests then use the same functions through real files in a temporary
 * folder. Several tests change process-wide state, namely the umask or the environment variables
 * XDG_CONFIG_HOME and HOME, and put it back once they have what they need. The last test covers
 * the state record built from the settings.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "core/app_state.h"
#include "unit/temp_dir.h"

namespace vantoria {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Starts from a default Settings, so a row of the table names only the fields that differ from the
// defaults. It takes a plain function pointer, which limits callers to lambdas without captures.
Settings with(void (*change)(Settings&)) {
  Settings s;
  change(s);
  return s;
}

// Writes all openers, then all closers, with nothing between them: nested(2, "[", "]") gives
// "[[]]". With an opener such as {"a": the innermost value is missing, and the caller has to
// insert it.
std::string nested(int levels, const char* open, const char* close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// ---- Reader

struct ReadCase {
  const char* name;
  // A std::string and not a C string, because one row holds a NUL byte in the middle, where a C
  // string would end.
  std::string text;
  std::optional<Settings> expected;  // none: rejected, the loader uses the defaults
};

TEST(SettingsReader, AcceptsAndRejectsExactly) {
  const Settings defaults;
  // Depth counts the outer object: 127 arrays inside it make 128 levels, which are accepted, and
  // one more is refused, even under a key the reader skips. In that row each opener has five
  // characters, so the inserted 1 lands at offset 128 * 5 = 640, right after the last opener, and
  // depth is the only thing wrong with the text. The rows with 200000 brackets must come back as a
  // plain rejection, without exhausting the stack.
  const ReadCase cases[] = {
      {"empty text", "", std::nullopt},
      {"blanks only", " \t\r\n", std::nullopt},
      {"empty object", "{}", defaults},
      {"empty array", "[]", defaults},
      {"blanks around", " \r\n\t{}\n ", defaults},
      {"one key", R"({"minimizeToTray": false})", with([](Settings& s) { s.minimize_to_tray = false; })},
      {"array of two", "[false, true]", with([](Settings& s) {
         // An array fills the fields by position. Two elements set the first two fields, and the
         // other three keep their defaults; a sixth element rejects the whole text.
         s.minimize_to_tray = false;
         s.open_links_in_app = true;
       })},
      {"array of five", R"([false, true, "beta", {"a": [1]}, true])", with([](Settings& s) {
         s.minimize_to_tray = false;
         s.open_links_in_app = true;
         s.update_channel = "beta";
         // The encoding takes a JSON value of whatever kind, here an object and below the number
         // 5. Shaping it is left to normalize_video_encoding.
         s.screen_share_video_encoding = Json{{"a", Json::array({1})}};
         s.game_activity_enabled = true;
       })},
      {"array of six", R"([true, false, "stable", null, false, 1])", std::nullopt},
      {"unknown keys skipped", R"({"x": {"deep": [1, {"y": null}]}, "updateChannel": "beta", "MinimizeToTray": 5})",
       with([](Settings& s) { s.update_channel = "beta"; })},
      {"all five keys", R"({"gameActivityEnabled": true, "screenShareVideoEncoding": 5, "updateChannel": "  Beta ",
          "openLinksInApp": true, "minimizeToTray": false})",
       with([](Settings& s) {
         // The keys come in the reverse of the record's order, which must not matter. The channel
         // keeps its blanks and its capital letter, so the reader neither trims nor folds case.
         s.minimize_to_tray = false;
         s.open_links_in_app = true;
         s.update_channel = "  Beta ";
         s.screen_share_video_encoding = 5;
         s.game_activity_enabled = true;
       })},
      {"encoding null kept", R"({"screenShareVideoEncoding": null})", defaults},
      {"boolean null", R"({"minimizeToTray": null})", std::nullopt},
      {"boolean as number", R"({"openLinksInApp": 1})", std::nullopt},
      {"boolean as text", R"({"gameActivityEnabled": "true"})", std::nullopt},
      {"channel as number", R"({"updateChannel": 1})", std::nullopt},
      {"channel null", R"({"updateChannel": null})", std::nullopt},
      {"wrong type in array", R"([true, "false"])", std::nullopt},
      {"key twice", R"({"minimizeToTray": true, "minimizeToTray": false})", std::nullopt},
      {"unknown key twice", R"({"x": 1, "x": 1})", std::nullopt},
      {"trailing comma", R"({"minimizeToTray": false,})", std::nullopt},
      {"trailing content", R"({"minimizeToTray": false} x)", std::nullopt},
      {"two values", "{} {}", std::nullopt},
      {"comment", R"({"minimizeToTray": false /* no */})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"minimizeToTray\": false}", std::nullopt},
      {"not UTF-8", "{\"updateChannel\": \"\xFF\"}", std::nullopt},
      {"overlong UTF-8", "{\"updateChannel\": \"\xC0\xAF\"}", std::nullopt},
      {"NUL byte", std::string("{\"updateChannel\": \"a") + '\0' + "\"}", std::nullopt},
      {"top number", "5", std::nullopt},
      {"top text", "\"x\"", std::nullopt},
      {"top null", "null", std::nullopt},
      {"top true", "true", std::nullopt},
      {"number overflow", R"({"screenShareVideoEncoding": 1e400})", std::nullopt},
      {"128 levels", "{\"screenShareVideoEncoding\": " + nested(127, "[", "]") + "}",
       with([](Settings& s) { s.screen_share_video_encoding = Json::parse(nested(127, "[", "]")); })},
      {"129 levels", "{\"screenShareVideoEncoding\": " + nested(128, "[", "]") + "}", std::nullopt},
      {"129 levels in a skipped key", "{\"x\": " + nested(128, "{\"a\":", "}").replace(128 * 5, 0, "1") + "}",
       std::nullopt},
      {"very deep", nested(200000, "[", "]"), std::nullopt},
      {"very deep, unclosed", std::string(200000, '['), std::nullopt},
  };
  // The name is printed with a mismatch, and EXPECT lets the remaining rows run.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_settings(c.text), c.expected) << c.name;
  }
}

// ---- Writer

TEST(SettingsWriter, DefaultsLayout) {
  // The top-level keys follow the record's order, not the alphabet, with two blanks of indent and
  // no line feed after the closing brace.
  EXPECT_EQ(settings_file_text(Settings{}),
            "{\n"
            "  \"minimizeToTray\": true,\n"
            "  \"openLinksInApp\": false,\n"
            "  \"updateChannel\": \"stable\",\n"
            "  \"screenShareVideoEncoding\": null,\n"
            "  \"gameActivityEnabled\": false\n"
            "}");
}

TEST(SettingsWriter, FullRecordLayout) {
  Settings s;
  s.minimize_to_tray = false;
  s.open_links_in_app = true;
  s.update_channel = "beta \"x\"";
  // Given with hardwareEncoding first but written with encoderBackend first: inside the encoding
  // value keys are sorted, while the five outer keys keep their fixed order.
  s.screen_share_video_encoding = Json{{"hardwareEncoding", true}, {"encoderBackend", "vulkan"}};
  s.game_activity_enabled = true;
  EXPECT_EQ(settings_file_text(s),
            "{\n"
            "  \"minimizeToTray\": false,\n"
            "  \"openLinksInApp\": true,\n"
            "  \"updateChannel\": \"beta \\\"x\\\"\",\n"
            "  \"screenShareVideoEncoding\": {\n"
            "    \"encoderBackend\": \"vulkan\",\n"
            "    \"hardwareEncoding\": true\n"
            "  },\n"
            "  \"gameActivityEnabled\": true\n"
            "}");
  EXPECT_EQ(parse_settings(settings_file_text(s)), s);
}

TEST(SettingsWriter, NestedValuesKeysInByteOrderAndEmptyContainers) {
  Settings s;
  s.minimize_to_tray = false;
  s.screen_share_video_encoding =
      Json::parse(R"({"z": [1, -2, 1.5, {}, []], "\u00e9": {"b": true, "B": null}, "a": "x"})");
  EXPECT_EQ(settings_file_text(s),
            "{\n"
            "  \"minimizeToTray\": false,\n"
            "  \"openLinksInApp\": false,\n"
            "  \"updateChannel\": \"stable\",\n"
            "  \"screenShareVideoEncoding\": {\n"
            "    \"a\": \"x\",\n"
            "    \"z\": [\n"
            "      1,\n"
            "      -2,\n"
            "      1.5,\n"
            "      {},\n"
            "      []\n"
            "    ],\n"
            "    \"\u00e9\": {\n"
            "      \"B\": null,\n"
            "      \"b\": true\n"
            "    }\n"
            "  },\n"
            "  \"gameActivityEnabled\": false\n"
            "}");

  // A null encoding becomes a full object with both default members, so the section is no longer
  // written as null. Only this section is searched for; the rest of the layout is pinned above.
  s.screen_share_video_encoding = normalize_video_encoding(nullptr);
  EXPECT_NE(settings_file_text(s).find("  \"screenShareVideoEncoding\": {\n"
                                       "    \"encoderBackend\": \"auto\",\n"
                                       "    \"hardwareEncoding\": false\n"
                                       "  },\n"),
            std::string::npos);
}

TEST(SettingsWriter, EscapesOnlyQuoteBackslashAndControls) {
  Settings s;
  s.update_channel = "q\"b\\n\n\r\t\b\f\x01\x1f/\x7f\u00e9\U0001F600";
  std::string text = settings_file_text(s);
  EXPECT_NE(text.find("  \"updateChannel\": \"q\\\"b\\\\n\\n\\r\\t\\b\\f\\u0001\\u001f/\x7f\u00e9\U0001F600\",\n"),
            std::string::npos)
      << text;
  // What the writer writes, the reader reads back unchanged.
  s.screen_share_video_encoding = Json::parse(R"({"k\"\\": ["\u0000", 12345678901234, -0.25]})");
  // The channel with its control characters is still in s, so it is read back too, along with a
  // key holding a quote and a backslash, an escaped NUL and an integer beyond 32 bits.
  EXPECT_EQ(parse_settings(settings_file_text(s)), s);
}

// ---- Normaliser

TEST(NormalizeVideoEncoding, Table) {
  // Each member falls back by itself: "vulkan" survives next to the unusable "yes", which turns
  // into false. Backend names match exactly, so "Vulkan" and " vulkan" both give "auto", and extra
  // members are dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"null", R"({"encoderBackend":"auto","hardwareEncoding":false})"},
      {"[true, \"d3d11\"]", R"({"encoderBackend":"auto","hardwareEncoding":false})"},
      {"5", R"({"encoderBackend":"auto","hardwareEncoding":false})"},
      {R"({"encoderBackend":"Vulkan"})", R"({"encoderBackend":"auto","hardwareEncoding":false})"},
      {R"({"encoderBackend":" vulkan"})", R"({"encoderBackend":"auto","hardwareEncoding":false})"},
      {R"({"encoderBackend":"vulkan","hardwareEncoding":"yes"})", R"({"encoderBackend":"vulkan","hardwareEncoding":false})"},
      {R"({"hardwareEncoding":true,"encoderBackend":"d3d11","extra":1})",
       R"({"encoderBackend":"d3d11","hardwareEncoding":true})"},
      {R"({"hardwareEncoding":1,"encoderBackend":null})", R"({"encoderBackend":"auto","hardwareEncoding":false})"},
  };
  for (const auto& [input, expected] : cases) {
    Json in = Json::parse(input);
    // The copy shows that the normaliser leaves its argument as it was.
    const Json before = in;
    EXPECT_EQ(normalize_video_encoding(in).dump(), expected) << input;
    EXPECT_EQ(in, before);
  }
}

// ---- Files

TEST(SettingsFile, ReplaceWritesWholeContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto file = dir.path / "desktop-settings.json";
  // The old content is longer than the new, so a write over it without truncation would leave a
  // visible tail.
  write_file(file, "an older and much longer content than the new one");
  // Under the common umask 022 a newly made file would get 0644, so 0640 can tell kept bits from
  // fresh ones.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);

  ASSERT_TRUE(write_file_replacing(file, "new"));
  EXPECT_EQ(read_file(file), "new");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // an existing file keeps its bits

  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path)) ++entries;
  // The folder held one file before the call, so a second entry could only be a leftover.
  EXPECT_EQ(entries, 1);

  // A new file: 0666 before the umask.
  mode_t old_mask = umask(027);
  auto fresh = dir.path / "fresh.json";
  EXPECT_TRUE(write_file_replacing(fresh, ""));
  // The mask belongs to the whole process, so it is put back before the ASSERT below can end the
  // test early.
  umask(old_mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // 0666 without the bits of 027 leaves 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(fresh), "");

  // A folder that does not exist: failure, nothing created.
  EXPECT_FALSE(write_file_replacing(dir.path / "missing" / "x.json", "x"));
  // write_file_replacing does not make parent folders; save_settings does, as the next test shows.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

TEST(SettingsFile, SaveCreatesFoldersAndWritesTheRecord) {
  TempDir dir;
  auto path = dir.path / "a" / "b" / "app.vantoria.desktop" / "desktop-settings.json";
  Settings s;
  s.update_channel = "beta";
  auto state = make_app_state(s, path);
  save_settings(*state);
  EXPECT_EQ(read_file(path), settings_file_text(s));

  // A folder that cannot be created (a file stands in the way): ignored.
  write_file(dir.path / "blocker", "x");
  auto blocked = make_app_state(s, dir.path / "blocker" / "sub" / "desktop-settings.json");
  save_settings(*blocked);
  EXPECT_EQ(read_file(dir.path / "blocker"), "x");
}

TEST(SettingsFile, LoadUsesTheIdentifierFolderAndFallsBackToDefaults) {
  TempDir dir;
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. After that old_xdg only
  // tells whether the variable was set.
  std::string saved_xdg = old_xdg ? old_xdg : "";
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);

  auto loaded = load_settings("app.vantoria.desktop");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->path, dir.path / "app.vantoria.desktop" / "desktop-settings.json");
  EXPECT_EQ(loaded->settings, Settings{});  // no file
  // Loading must not create the file; it only reports the path where it belongs.
  EXPECT_FALSE(std::filesystem::exists(loaded->path));

  write_file(loaded->path, R"({"minimizeToTray": false, "sixth": 1})");
  EXPECT_FALSE(load_settings("app.vantoria.desktop")->settings.minimize_to_tray);

  // Both keys are fine by themselves, but the trailing comma makes the text invalid, so neither
  // value may be taken over.
  write_file(loaded->path, R"({"minimizeToTray": false, "updateChannel": "beta",})");
  EXPECT_EQ(load_settings("app.vantoria.desktop")->settings, Settings{});  // nothing of a broken file

  if (old_xdg) {
    setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(ConfigDirectory, Rule) {
  auto passwd = [] { return std::optional<std::string>("/pw"); };
  auto no_passwd = [] { return std::optional<std::string>(); };
  using P = std::filesystem::path;
  // XDG_CONFIG_HOME counts only when absolute. Otherwise .config under HOME is used, and an unset
  // or empty HOME leads on to the password entry. The lookup is passed in as a function, so the
  // rule runs without the real database; nullptr stands for an unset variable.
  EXPECT_EQ(resolve_config_directory("/x/cfg", "/home/u", passwd), P("/x/cfg"));
  EXPECT_EQ(resolve_config_directory("x/cfg", "/home/u", passwd), P("/home/u/.config"));
  EXPECT_EQ(resolve_config_directory("", "/home/u", passwd), P("/home/u/.config"));
  EXPECT_EQ(resolve_config_directory(nullptr, "/home/u", passwd), P("/home/u/.config"));
  EXPECT_EQ(resolve_config_directory(nullptr, nullptr, passwd), P("/pw/.config"));
  EXPECT_EQ(resolve_config_directory("rel", "", passwd), P("/pw/.config"));
  EXPECT_EQ(resolve_config_directory(nullptr, nullptr, no_passwd), std::nullopt);
}

TEST(ConfigDirectory, FromTheEnvironmentAndThePasswordDatabase) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  setenv("HOME", "/tmp/some-home", 1);
  EXPECT_EQ(config_directory(), std::filesystem::path("/tmp/some-home/.config"));

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // With both variables unset, only the password entry of the user running the tests is left to
  // answer.
  EXPECT_EQ(config_directory(), std::filesystem::path(pw->pw_dir) / ".config");
  auto loaded = load_settings("app.vantoria.desktop");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->path, std::filesystem::path(pw->pw_dir) / ".config/app.vantoria.desktop/desktop-settings.json");

  // No else branch is needed: both variables are unset by now, so one that was missing at the
  // start stays missing.
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

TEST(AppStateRecord, InitialGameActivityIgnoresTheSetting) {
  Settings s;
  s.game_activity_enabled = true;
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto state = make_app_state(s, "/x/desktop-settings.json");
  const auto& ga = state->game_activity.value;
  EXPECT_FALSE(ga.supported);
  EXPECT_FALSE(ga.enabled);
  EXPECT_EQ(ga.status, "unsupported");
  EXPECT_FALSE(ga.activity);
  EXPECT_FALSE(ga.last_error);
  EXPECT_GE(ga.updated_at, before);
  // The bound leaves a slow machine five seconds, yet a time in microseconds would overshoot it by
  // far.
  EXPECT_LT(ga.updated_at, before + 5000);
  // The setting itself is kept as given; only the running state starts as disabled.
  EXPECT_TRUE(state->settings.value.game_activity_enabled);
  EXPECT_EQ(state->settings_path, "/x/desktop-settings.json");
}

}  // namespace
}  // namespace vantoria
