#pragma once
// A fake shell with a registered application state, and a way to call one
// command handler the way the dispatcher does.
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "fake_shell.h"
#include "lib/app_state.h"
#include "lib/dispatcher.h"
#include "unit/lib/temp_dir.h"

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

struct Outcome {
  bool settled = false;
  bool rejected = false;
  Json value;
};

struct ServiceHarness {
  explicit ServiceHarness(Settings settings = {}) {
    state = make_app_state(std::move(settings), dir.path / "desktop-settings.json");
    shell.registry.manage(state);
  }

  Outcome call(CommandHandler handler, const std::string& command, Json args = Json::object()) {
    auto responder = std::make_shared<RecordingResponder>();
    PageCall page_call;
    page_call.command = command;
    page_call.args = std::move(args);
    page_call.window_label = "main";
    page_call.responder = responder;
    handler(shell, page_call);
    shell.drain();
    return {responder->settled == 1, responder->rejected, responder->value};
  }

  TempDir dir;
  FakeShell shell;
  std::shared_ptr<AppState> state;
};

}  // namespace vantoria::testing
