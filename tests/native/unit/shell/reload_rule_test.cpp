// When a window whose web process died loads its page again.
#include "shell/reload_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantoria {
namespace {

TEST(ReloadRule, ReloadsUnlessThePageDiedThreeTimesWithinAMinute) {
  const struct {
    const char* what;
    std::vector<std::int64_t> deaths_s;
    std::vector<bool> reload;
  } cases[] = {
      {"one death reloads", {10}, {true}},
      {"deaths far apart always reload", {0, 61, 130, 200, 260}, {true, true, true, true, true}},
      {"a fourth death within the minute is left", {0, 5, 10, 15, 20}, {true, true, true, false, false}},
      {"once the first of three is a minute old, the page loads again", {0, 5, 10, 30, 60, 61}, {true, true, true, false, true, false}},
  };
  for (const auto& c : cases) {
    // The rule remembers earlier deaths, so rows must not share one.
    ReloadRule rule;
    std::vector<bool> got;
    // Rows hold seconds, the rule takes milliseconds. In the last row 60 reloads, since the death
    // at 0 is exactly a minute old and the unreloaded one at 30 does not count; 61 is refused
    // after reloads at 5, 10 and 60.
    for (std::int64_t s : c.deaths_s) got.push_back(rule.after_death(s * 1000));
    EXPECT_EQ(got, c.reload) << c.what;
  }
}

}  // namespace
}  // namespace vantoria
