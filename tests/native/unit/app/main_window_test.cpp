// The main window's life (close, tray, second launch) and its media rule.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <regex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/native_process.h"
#include "fake_shell.h"
#include "core/app_state.h"
#include "app/page_api.h"
#include "unit/temp_dir.h"
#include "unit/harness.h"

namespace vantoria {
namespace {

using testing::FakeShell;
using testing::FakeWindow;

// The answer is an optional: a value settles the request, while no value leaves it to the web
// view. Near misses stand beside the accepted addresses because a plain prefix test would let
// several of them through.
TEST(MediaPermission, OwnOriginOnlyForMediaAndDeviceRequests) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The accepted addresses differ only in what follows the host: nothing, a slash, a path, a query
  // or a fragment. Scheme and host match case-sensitively, a port refuses, and the kevra.localhost
  // alias counts under http alone.
  const Case cases[] = {
      {"kevra://localhost", true},
      {"kevra://localhost/", true},
      {"kevra://localhost/index.html", true},
      {"kevra://localhost?x=1", true},
      {"kevra://localhost#voice", true},
      {"http://kevra.localhost", true},
      {"http://kevra.localhost/index.html", true},
      {"http://kevra.localhost.evil.example/", false},  // only begins with the application's host
      {"kevra://localhost.evil.example/", false},
      {"kevra://localhostx/", false},
      {"http://kevra.localhost:8080/", false},  // the alias with a port
      {"kevra://localhost:1/", false},
      {"https://kevra.localhost/", false},
      {"KEVRA://localhost/", false},
      {"kevra://LOCALHOST/", false},
      {"https://example.com/?u=kevra://localhost/", false},
      {"about:blank", false},
      {"", false},  // no address yet
  };
  for (auto kind : {PermissionKind::user_media, PermissionKind::device_info}) {
    for (const auto& c : cases) {
      auto decision = media_permission_decision(kind, c.url);
      // A refusal must be an explicit false. An empty answer stops the test here, before the
      // dereference below.
      ASSERT_TRUE(decision.has_value()) << c.url;
      EXPECT_EQ(*decision, c.allowed) << c.url;
    }
  }
  // Other kinds (notifications, geolocation, ...) are left to the web view.
  for (const auto& c : cases) EXPECT_FALSE(media_permission_decision(PermissionKind::other, c.url).has_value());
}

class MainWindow : public ::testing::Test {
 protected:
  // The shell gets the state before the spec is built from that shell. The close handler works on
  // this same state, so a test can change a setting or add a publisher through it and see the
  // handler react.
  MainWindow() {
    state = make_app_state(Settings{}, dir.path / "desktop-settings.json");
    shell.state().manage(state);
    shell.create_window(main_window_spec(shell));
    main = shell.windows.at("main").get();
  }
  // The forked children wait for a signal and would outlive a test that leaves them running. This
  // body runs before the members are destroyed, so the state is still there.
  ~MainWindow() override {
    stop_all_native_processes(*state);
  }

  // A real child, registered as a native publisher.
  std::shared_ptr<NativeProcess> add_publisher(const std::string& id) {
    pid_t pid = fork();
    if (pid == 0) {
      // The child sleeps until a signal ends it. _exit keeps it from running the test program's
      // exit handlers or flushing its copied output buffers.
      pause();
      _exit(0);
    }
    auto process = NativeProcess::adopt(pid);
    // The lock covers the map. The returned pointer shares ownership, so a test can still read the
    // exit status after the entry has been removed.
    std::lock_guard<std::mutex> lock(state->whip_publishers.mutex);
    state->whip_publishers.entries[id] = process;
    return process;
  }

  // Members are destroyed in reverse order, so the directory holding the settings path outlives
  // the shell and this reference to the state.
  testing::TempDir dir;
  FakeShell shell;
  std::shared_ptr<AppState> state;
  // Borrowed from shell.windows, which owns the window.
  FakeWindow* main = nullptr;
};

TEST_F(MainWindow, SpecCarriesThePageApiScript) {
  EXPECT_EQ(main->spec.title, "Vantoria");
  EXPECT_EQ(main->spec.url, "index.html");
  EXPECT_EQ(main->spec.init_scripts, std::vector<std::string>{page_api_script()});
  EXPECT_FALSE(page_api_script().empty());
}

// The window paints the default theme's page background before the page does:
// the same colour as the stylesheet's, so the first frames and the page agree.
TEST_F(MainWindow, BackgroundIsTheDefaultThemesPageBackground) {
  const std::string css = testing::source_file("web/src/themes/themes.css");
  std::smatch rule;
  // The capture stops at the first closing brace, so the colour is looked up in this theme's block
  // and not in another's.
  ASSERT_TRUE(std::regex_search(css, rule, std::regex(R"(html\[data-theme="dark-zib"\]\s*\{([^}]*)\})")));
  const std::string body = rule[1].str();
  std::smatch colour;
  ASSERT_TRUE(std::regex_search(body, colour, std::regex(R"(--color-bg-chat:\s*#([0-9a-fA-F]{6});)")));
  const unsigned long rgb = std::stoul(colour[1].str(), nullptr, 16);
  ASSERT_TRUE(main->spec.background.has_value());
  // The casts keep the low byte of each shift: #1e1f22 gives 0x1e, then 0x1e1f cut to 0x1f, then
  // 0x22, that is {30, 31, 34}.
  EXPECT_EQ(*main->spec.background, (std::array<unsigned char, 3>{static_cast<unsigned char>(rgb >> 16),
                                                                  static_cast<unsigned char>(rgb >> 8),
                                                                  static_cast<unsigned char>(rgb)}));
}

TEST_F(MainWindow, CloseHidesWhileMinimizeToTrayIsOn) {
  auto publisher = add_publisher("p1");
  ASSERT_TRUE(state->settings.value.minimize_to_tray);  // the default
  // False holds the close back; the window is hidden instead and the publisher keeps running.
  EXPECT_FALSE(main->spec.on_close_requested());
  EXPECT_EQ(main->actions, std::vector<std::string>{"hide"});
  EXPECT_FALSE(main->closed);
  EXPECT_EQ(state->whip_publishers.entries.size(), 1u);
  EXPECT_FALSE(publisher->child.exit_status.has_value());
}

TEST_F(MainWindow, CloseStopsPublishersAndProceedsWhenMinimizeToTrayIsOff) {
  auto publisher = add_publisher("p1");
  state->settings.value.minimize_to_tray = false;
  EXPECT_TRUE(main->spec.on_close_requested());
  EXPECT_TRUE(main->actions.empty());  // the shell closes the window through its web view
  EXPECT_TRUE(state->whip_publishers.entries.empty());
  // The status is already recorded when the handler returns, so it waits for the child to end. A
  // signal ended it, not the _exit(0) in the child.
  ASSERT_TRUE(publisher->child.exit_status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*publisher->child.exit_status));
}

TEST_F(MainWindow, TrayMenu) {
  ASSERT_TRUE(shell.create_tray(tray_spec(shell)));
  const auto& tray = *shell.tray;
  EXPECT_EQ(tray.id, "main");
  EXPECT_EQ(tray.tooltip, "Vantoria");
  ASSERT_EQ(tray.items.size(), 2u);
  EXPECT_EQ(tray.items[0].id, "open");
  EXPECT_EQ(tray.items[0].text, "Open Vantoria");
  EXPECT_EQ(tray.items[1].id, "quit");
  EXPECT_EQ(tray.items[1].text, "Quit");

  // Ids match exactly, including case and trailing space; unknown ones do nothing.
  for (const char* other : {"Open", "open ", "QUIT", "", "unknown"}) tray.on_menu(other);
  EXPECT_TRUE(main->actions.empty());
  EXPECT_TRUE(shell.exit_requests.empty());

  main->hide();
  // Forgets the recorded "hide", so the next check sees only what the menu entry does.
  main->actions.clear();
  tray.on_menu("open");
  EXPECT_EQ(main->actions, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_TRUE(main->visible);

  auto publisher = add_publisher("p1");
  // Quit stops the publishers even though minimize_to_tray is still on here; that setting governs
  // closing, not quitting.
  tray.on_menu("quit");
  EXPECT_EQ(shell.exit_requests, std::vector<int>{0});
  EXPECT_TRUE(state->whip_publishers.entries.empty());
  EXPECT_TRUE(publisher->child.exit_status.has_value());
}

TEST_F(MainWindow, SecondLaunchBringsTheWindowBackAndIgnoresItsArguments) {
  main->hide();
  main->actions.clear();
  on_second_instance(shell, {"vantoria-kevra", "--quit", "kevra://x"}, "/nonexistent");
  EXPECT_EQ(main->actions, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_TRUE(shell.exit_requests.empty());
}

TEST_F(MainWindow, AfterTheMainWindowClosedOpenAndSecondLaunchDoNothing) {
  main->close();
  main->actions.clear();
  shell.create_tray(tray_spec(shell));
  shell.tray->on_menu("open");
  on_second_instance(shell, {}, "");
  EXPECT_TRUE(main->actions.empty());
  // The closed window keeps its entry in the fake shell, so a count of one means that no
  // replacement was created.
  EXPECT_EQ(shell.windows.size(), 1u);
}

}  // namespace
}  // namespace vantoria
