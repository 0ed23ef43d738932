// The services answer through the dispatcher, task commands included.
#include <gtest/gtest.h>

#include "harness.h"

namespace vantoria::testing {
namespace {

// Runs six commands by name through dispatch() on one shared harness shell, with a new recording
// responder per command. The reply is read only after drain(), because a command may settle from
// work it queued on the shell. A command passes when its responder settled exactly once, was not
// rejected and holds JSON with the expected start.
TEST(ServiceDispatch, TaskCommandsSettleAfterTheDispatcherReturns) {
  ServiceHarness h;
  const struct {
    const char* command;
    Json args;
    const char* reply_start;
  } cases[] = {
      {"desktop_sources", {{"opts", nullptr}}, "[]"},
      {"list_screenshare_gpus", Json::object(), R"({"encoders":[],"gpus":[],"hasDiscrete":false})"},
      {"list_video_capture_devices", Json::object(), "[]"},
      {"native_whip_publisher_support", {{"opts", {{"a", 1}}}}, R"({"checkedAt":)"},
      {"get_update_status", Json::object(), R"({"status":"unsupported"})"},
      {"obs_overlay_update_state", {{"overlayState", 1}}, "null"},
  };
  for (const auto& c : cases) {
    auto responder = std::make_shared<RecordingResponder>();
    PageCall call{c.command, c.args, false, "main", responder};
    ASSERT_TRUE(dispatch(h.shell, call)) << c.command;
    h.shell.drain();
    EXPECT_EQ(responder->settled, 1) << c.command;
    EXPECT_FALSE(responder->rejected) << c.command << " " << responder->value.dump();
    // rfind from position 0 can match only at the very start, so {"checkedAt": is enough whatever
    // value follows it.
    EXPECT_EQ(responder->value.dump().rfind(c.reply_start, 0), 0u) << c.command << " " << responder->value.dump();
  }
}

}  // namespace
}  // namespace vantoria::testing
