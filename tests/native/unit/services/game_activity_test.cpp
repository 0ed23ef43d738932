// The game-activity record and its three commands.
#include <gtest/gtest.h>

#include <limits>

#include "capture/clock.h"
#include "commands/game_activity/game_activity.h"
#include "unit/harness.h"

namespace vantoria::testing {
namespace {

// Drives the game-activity commands through the harness and compares their JSON replies as exact
// text. The timestamp changes from run to run, so this helper removes updatedAt and the tests
// check that field separately. Some tests also write to the shared application state directly,
// either to give a command something to reset or to reach a value that no command argument could
// set.
Json without_time(Json state) {
  state.erase("updatedAt");
  return state;
}

const char* const kUnsupported = R"({"activity":null,"enabled":false,"lastError":null,"status":"unsupported","supported":false})";

TEST(GameActivity, StartsUnsupportedAndOffEvenWhenTheSettingIsOn) {
  Settings settings;
  settings.game_activity_enabled = true;
  const auto before = unix_now_ms();
  ServiceHarness h(settings);
  auto out = h.call(cmd_get_game_activity_state, "get_game_activity_state").value;
  EXPECT_EQ(without_time(out).dump(), kUnsupported);
  // Accepts a stamp up to 1000 ms older than the time read above: with before = 5000, 4000 passes
  // and 3999 fails.
  EXPECT_GE(out["updatedAt"].get<std::uint64_t>() + 1000, before);
}

TEST(GameActivity, EnableIsSavedButDetectionStaysOff) {
  ServiceHarness h;
  auto first = h.call(cmd_get_game_activity_state, "get_game_activity_state").value;
  auto second = h.call(cmd_get_game_activity_state, "get_game_activity_state").value;
  EXPECT_EQ(first, second) << "reading changes nothing";

  auto out = h.call(cmd_set_game_activity_enabled, "set_game_activity_enabled", {{"enabled", true}});
  ASSERT_FALSE(out.rejected);
  EXPECT_EQ(without_time(out.value).dump(), kUnsupported);
  EXPECT_GE(out.value["updatedAt"].get<std::uint64_t>(), first["updatedAt"].get<std::uint64_t>());
  EXPECT_TRUE(h.state->settings.value.game_activity_enabled);
  // Reads the settings file back from disk, since the check above covers only the copy in memory.
  auto file = Json::parse(read_file(h.state->settings_path));
  EXPECT_EQ(file["gameActivityEnabled"], true);

  // Compared with updatedAt included, so the reply of the set command must be the stored record
  // itself and a read must not stamp it again.
  EXPECT_EQ(h.call(cmd_get_game_activity_state, "get_game_activity_state").value, out.value);

  // The text "true" is not converted to a boolean; the argument has to be a JSON bool.
  auto rejected = h.call(cmd_set_game_activity_enabled, "set_game_activity_enabled", {{"enabled", "true"}});
  EXPECT_TRUE(rejected.rejected);
}

TEST(GameActivity, InvalidateAnswersOkAndTheFreshState) {
  ServiceHarness h;
  // Put something in the record so the refresh has work to do.
  GameActivityUpdate seed;
  seed.status = "running";
  seed.replace_activity = true;
  seed.activity = GameActivity{"playing", "Game", 1700000000, "game.exe", 42};
  seed.replace_last_error = true;
  seed.last_error = "boom";
  auto seeded = apply_game_activity_update(*h.state, seed);
  // Proves that the seed arrived. Without this, the unsupported state after the invalidate could
  // simply be the state the harness started with.
  EXPECT_EQ(seeded["activity"].dump(),
            R"({"activityStartedAt":1700000000,"activityText":"Game","activityType":"playing","processId":42,"processName":"game.exe"})");
  EXPECT_EQ(seeded["lastError"], "boom");

  auto out = h.call(cmd_invalidate_game_activity_catalog, "invalidate_game_activity_catalog").value;
  EXPECT_EQ(out["ok"], true);
  // Exactly two members, ok and state.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(without_time(out["state"]).dump(), kUnsupported);
  EXPECT_EQ(h.call(cmd_get_game_activity_state, "get_game_activity_state").value, out["state"]);
  EXPECT_FALSE(h.state->settings.value.game_activity_enabled) << "the settings are not touched";
}

TEST(GameActivity, TimeBeyondSixtyFourBitsFallsBack) {
  GameActivityState record;
  // The cast comes before the addition, so the sum is 2^64 in 128 bits. Adding 1 in 64 bits would
  // wrap to 0, which converts without trouble.
  record.updated_at = static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) + 1;
  EXPECT_FALSE(game_activity_to_json(record).has_value());

  ServiceHarness h;
  h.state->game_activity.value.updated_at = record.updated_at;
  auto out = h.call(cmd_get_game_activity_state, "get_game_activity_state").value;
  // The command still resolves: in place of the record it answers a fallback with its own
  // lastError text and a timestamp that fits an unsigned number again.
  EXPECT_EQ(out["lastError"], "kevra-spike-stub");
  EXPECT_EQ(out["status"], "unsupported");
  EXPECT_TRUE(out["updatedAt"].is_number_unsigned());
}

}  // namespace
}  // namespace vantoria::testing
