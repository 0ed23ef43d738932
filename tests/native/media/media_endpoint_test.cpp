// The page command that answers where the media service listens: it starts the child, keeps it, starts a new
// one after it died, and stops it with the other native children.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <regex>

#include "capture/native_process.h"
#include "commands/media/media_commands.h"
#include "fake_shell.h"
#include "core/app_state.h"
#include "media_test_support.h"
#include "unit/harness.h"

namespace vantoria {
namespace {

using media::Client;
using media::spin_until;

class MediaEndpoint : public ::testing::Test, protected testing::ServiceHarness {
 protected:
  void SetUp() override {
    setenv("VANTORIA_MEDIA_SERVICE", VANTORIA_MEDIA_SERVICE_BIN, 1);
    WindowSpec spec;
    spec.label = "main";
    spec.url = "kevra://localhost/index.html";
    ASSERT_TRUE(shell.create_window(spec));
  }
  void TearDown() override {
    stop_all_native_processes(*state);
    unsetenv("VANTORIA_MEDIA_SERVICE");
  }

  // Calls the command as `window` and waits for its answer.
  Json endpoint(const std::string& window = "main", Json args = Json::object()) {
    auto responder = std::make_shared<testing::RecordingResponder>();
    PageCall call = page_call("media_endpoint", std::move(args), responder);
    call.window_label = window;
    cmd_media_endpoint(shell, call);
    EXPECT_TRUE(spin_until([&] { return responder->settled == 1; }, 8));
    EXPECT_FALSE(responder->rejected);
    return responder->value;
  }

  pid_t service_pid() {
    std::lock_guard<std::mutex> lock(state->media_service.mutex);
    return state->media_service.process ? state->media_service.process->child.pid : 0;
  }

  // The endpoint takes a peer connection of the app page's origin.
  static bool serves(const Json& reply) {
    std::smatch m;
    std::string url = reply["url"];
    if (!std::regex_match(url, m, std::regex(R"(ws://127\.0\.0\.1:(\d+)/pc)"))) return false;
    auto client = Client::open(static_cast<std::uint16_t>(std::stoi(m[1])), "kevra://localhost",
                               "vantoria-media." + reply["secret"].get<std::string>());
    return client && (*client)->call("createOffer")["ok"] == true;
  }
};

TEST_F(MediaEndpoint, StartsKeepsRestartsAndStopsTheService) {
  Json first = endpoint();
  ASSERT_EQ(first["ok"], true) << first;
  EXPECT_TRUE(std::regex_match(first["secret"].get<std::string>(), std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(serves(first));
  // the service records the microphone, except while the engine's mock devices are in use
  EXPECT_EQ(first["microphone"], true);
  set_media_uses_engine_capture(true);
  EXPECT_EQ(endpoint()["microphone"], false);
  set_media_uses_engine_capture(false);
  pid_t pid = service_pid();
  EXPECT_EQ(endpoint(), first);  // the running child is kept
  EXPECT_EQ(service_pid(), pid);

  kill(pid, SIGKILL);
  ASSERT_TRUE(spin_until([&] { return kill(pid, 0) != 0; }, 5));  // reaped as soon as it ended
  Json second = endpoint();
  ASSERT_EQ(second["ok"], true) << second;
  EXPECT_NE(service_pid(), pid);
  EXPECT_NE(second["secret"], first["secret"]);
  EXPECT_TRUE(serves(second));

  // a page whose address was refused (that service is ending) gets another service, not the same address again
  pid_t second_pid = service_pid();
  EXPECT_EQ(endpoint("main", Json{{"refused", "ws://127.0.0.1:1/pc"}}), second);
  Json third = endpoint("main", Json{{"refused", second["url"]}});
  ASSERT_EQ(third["ok"], true) << third;
  EXPECT_NE(third["secret"], second["secret"]);
  EXPECT_NE(kill(second_pid, 0), 0);
  EXPECT_TRUE(serves(third));

  pid_t third_pid = service_pid();
  stop_all_native_processes(*state);  // as quitting, relaunching and closing the main window do
  EXPECT_EQ(service_pid(), 0);
  EXPECT_NE(kill(third_pid, 0), 0);  // killed and reaped
}

TEST_F(MediaEndpoint, OnlyTheMainWindowsAppPageGetsIt) {
  EXPECT_EQ(endpoint("other")["reason"], "forbidden");
  shell.windows["main"]->spec.url = "https://example.com/";
  EXPECT_EQ(endpoint()["reason"], "forbidden");
  EXPECT_EQ(service_pid(), 0);
}

TEST_F(MediaEndpoint, AFailedStartAnswersUnavailable) {
  const std::pair<const char*, const char*> cases[] = {
      {"/nonexistent/vantoria-media", "not installed"},
      {"/bin/false", "ended before it listened"},
      {"/bin/echo", "did not say where it listens"},
  };
  for (const auto& [program, message] : cases) {
    setenv("VANTORIA_MEDIA_SERVICE", program, 1);
    Json reply = endpoint();
    EXPECT_EQ(reply["ok"], false) << program;
    EXPECT_EQ(reply["reason"], "unavailable") << program;
    EXPECT_NE(reply["message"].get<std::string>().find(message), std::string::npos) << reply;
    EXPECT_EQ(service_pid(), 0) << program;
  }
}

TEST(MediaListeningLine, ReadsOnlyTheServicesFirstLine) {
  std::string hex(64, 'a');
  auto good = parse_media_listening_line("listening 4242 " + hex);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->port, 4242);
  for (std::string bad : {"listening 0 " + hex, "listening 70000 " + hex, "listening 42 " + hex.substr(1),
                          "listening 42 " + std::string(64, 'A'), "listening  42 " + hex, "ready 42 " + hex,
                          "listening 42 " + hex + " "}) {
    EXPECT_FALSE(parse_media_listening_line(bad)) << bad;
  }
}

}  // namespace
}  // namespace vantoria
