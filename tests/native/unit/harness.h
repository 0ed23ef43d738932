#pragma once
// The one fixture of the command tests: a fake shell with a registered
// application state (its settings file in a temporary folder), and two ways to
// call a command: its handler directly, or by name through the dispatcher.
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_shell.h"
#include "core/app_state.h"
#include "app/dispatcher.h"
#include "unit/temp_dir.h"

namespace vantoria::testing {

// Points XDG_DATA_HOME at a folder for one test and restores it afterwards.
struct DataHome {
  explicit DataHome(const std::filesystem::path& path) {
    if (const char* old = getenv("XDG_DATA_HOME")) saved = old;
    setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~DataHome() {
    if (saved) {
      setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;
  std::optional<std::string> saved;
};

// A file of the source tree, by its path from the top folder.
inline std::string source_file(const std::string& relative) {
  return read_file(std::filesystem::path(VANTORIA_SOURCE_DIR) / relative);
}

// The table of page commands shared with the page API test and the browser
// tests' stub: {"notFound": text, "members": [{member, page, command?, key?,
// runs?, args?: {key: kind}, reply?}, ...]}.
inline const Json& page_commands_fixture() {
  static const Json fixture = Json::parse(source_file("tests/fixtures/page_commands.json"));
  return fixture;
}

struct Outcome {
  bool settled = false;
  bool rejected = false;
  Json value;
};

struct ServiceHarness {
  explicit ServiceHarness(Settings settings = {}) {
    settings_path = dir.path / "app.vantoria.desktop" / "desktop-settings.json";
    state = make_app_state(std::move(settings), settings_path);
    shell.registry.manage(state);
  }

  static PageCall page_call(const std::string& command, Json args, std::shared_ptr<Responder> responder) {
    PageCall call;
    call.command = command;
    call.args = std::move(args);
    call.window_label = "main";
    call.responder = std::move(responder);
    return call;
  }

  // Calls one handler directly, then lets the shell run what it queued.
  Outcome call(CommandHandler handler, const std::string& command, Json args = Json::object()) {
    auto responder = std::make_shared<RecordingResponder>();
    PageCall page_call = ServiceHarness::page_call(command, std::move(args), responder);
    handler(shell, page_call);
    shell.drain();
    return {responder->settled == 1, responder->rejected, responder->value};
  }

  // Calls a command by name through the dispatcher; the name must be one of
  // the program's commands. A task command must not settle before the shell
  // runs its queued work; a main-thread one settles at once.
  Outcome send(const std::string& command, Json args = Json::object()) {
    auto responder = std::make_shared<RecordingResponder>();
    PageCall page_call = ServiceHarness::page_call(command, std::move(args), responder);
    EXPECT_TRUE(dispatch(shell, page_call)) << command;
    bool task = false;
    for (const auto& entry : command_table())
      if (entry.name == command) task = entry.runs == RunsOn::task;
    EXPECT_EQ(responder->settled, task ? 0 : 1) << command;
    shell.drain();
    EXPECT_EQ(responder->settled, 1) << command;
    return {responder->settled == 1, responder->rejected, responder->value};
  }
  Json ok(const std::string& command, Json args = Json::object()) {
    auto out = send(command, std::move(args));
    EXPECT_FALSE(out.rejected) << command << ": " << out.value.dump();
    return out.value;
  }
  Json rejected(const std::string& command, Json args = Json::object()) {
    auto out = send(command, std::move(args));
    EXPECT_TRUE(out.rejected) << command << ": " << out.value.dump();
    return out.value;
  }

  FakeWindow& add_main_window() {
    WindowSpec spec;
    spec.label = "main";
    EXPECT_TRUE(shell.create_window(spec));
    return *shell.windows.at("main");
  }

  TempDir dir;
  std::filesystem::path settings_path;
  FakeShell shell;
  std::shared_ptr<AppState> state;
};

}  // namespace vantoria::testing
