#include "shell/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A home folder of its own for each test.
class AutostartEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantoria-autostart-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (old_home_) setenv("HOME", old_home_->c_str(), 1);
    else unsetenv("HOME");
    fs::remove_all(home_);
  }

  // An executable file at `name` under the test's folder.
  fs::path program(const std::string& name) {
    fs::path path = home_ / "programs" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  fs::path home_;
  std::optional<std::string> old_home_;
};

// What a desktop runs from the entry's Exec line, read as the desktop's own library reads it: the key's string
// value, then the field codes ("%%" is a "%"), then the quoting. Empty when a step fails.
std::vector<std::string> started_command(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
      std::string expanded;
      for (const char* c = exec; *c; ++c) {
        if (*c == '%' && c[1] == '%') ++c;
        else if (*c == '%') break;  // a field code of its own: not what the entry means
        expanded += *c;
      }
      gchar** words = nullptr;
      if (g_shell_parse_argv(expanded.c_str(), nullptr, &words, nullptr)) {
        for (gchar** w = words; *w; ++w) argv.emplace_back(*w);
        g_strfreev(words);
      }
      g_free(exec);
    }
  }
  g_key_file_unref(file);
  return argv;
}

TEST_F(AutostartEntry, StartsTheProgramAtItsPathWhateverTheNameHolds) {
  // Each path must come back whole, as the only word, from the desktop's reading of the Exec line.
  const char* names[] = {
      "vantoria-kevra",
      "My Apps/vantoria-kevra",
      "a \"quoted\" name/vantoria-kevra",
      "$HOME and `cmd`/vantoria-kevra",
      "back\\slash and \\$dollar/vantoria-kevra",
      "100% sure/vantoria-kevra %U",
      "it's; a & b | c/vantoria-kevra",
      "tab\there, new\nline/vantoria-kevra",
  };
  for (const char* name : names) {
    fs::path exe = program(name);
    vantoria::Autostart autostart(exe.string());
    ASSERT_TRUE(autostart.enable()) << name;
    EXPECT_EQ(autostart.entry_path(), home_ / ".config/autostart/Vantoria.desktop");
    EXPECT_EQ(started_command(autostart.entry_path()), std::vector<std::string>{exe.string()}) << name;
  }
}

TEST_F(AutostartEntry, EnableDisableAndQueryFollowTheEntryFile) {
  vantoria::Autostart autostart(program("vantoria-kevra").string());
  EXPECT_EQ(autostart.is_enabled(), false);
  // removing an entry that is not there succeeds
  EXPECT_TRUE(autostart.disable());
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  EXPECT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_FALSE(fs::exists(autostart.entry_path()));
}

TEST(OwnExecutable, IsThisProgramsFile) {
  std::string exe = vantoria::own_executable("fallback");
  ASSERT_TRUE(fs::path(exe).is_absolute()) << exe;
  EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
}

}  // namespace
