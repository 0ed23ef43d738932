// When the web process asks for a full collection, and how it reads its memory.
#include "web_process/memory_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantoria::web_memory {
namespace {

// From a base of 100 MB, 107 is not due and 108 is. After a collection the next reading becomes
// the base whatever its size: 109 collects, 130 is the new base, so 131 and 135 are quiet and 139
// collects.
TEST(WebMemory, CollectsWhenMemoryMovesFarFromItsBase) {
  const long mb = 1024;
  const struct {
    const char* what;
    std::vector<long> readings_mb;
    std::vector<bool> due;
  } cases[] = {
      {"memory that holds still never collects", {100, 101, 99, 104, 100, 107}, {false, false, false, false, false, false}},
      {"growth past the step collects once, and the next reading is the new base",
       {100, 104, 109, 130, 131, 135, 139},
       {false, false, true, false, false, false, true}},
      {"a large drop (something big let go) collects too", {200, 198, 150, 140, 139}, {false, false, true, false, false}},
      {"slow growth is measured from the base, not from the last reading", {100, 102, 104, 106, 108, 110}, {false, false, false, false, true, false}},
      {"an unreadable reading changes nothing", {100, -1, -1, 120}, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    CollectRule rule;
    std::vector<bool> got;
    // Readings are scaled from MB to kB, but -1 marks an unreadable one and must arrive unscaled.
    // It leaves the base alone, so 120 is still measured against 100.
    for (long r : c.readings_mb) got.push_back(rule.due(r < 0 ? -1 : r * mb));
    EXPECT_EQ(got, c.due) << c.what;
  }
}

TEST(WebMemory, PrivateMemoryFromStatm) {
  // Private memory is the second field less the third, in pages, times the page size in kB: (600 -
  // 100) * 4 = 2000.
  EXPECT_EQ(private_kb_from_statm("1000 600 100 10 0 500 0\n", 4), 2000);
  // The fields after the third are not needed.
  EXPECT_EQ(private_kb_from_statm("1000 600 100", 16), 8000);
  EXPECT_EQ(private_kb_from_statm("", 4), -1);
  // Without the shared count there is nothing to subtract, so the result is -1, not the resident
  // size.
  EXPECT_EQ(private_kb_from_statm("1000 600", 4), -1);
  EXPECT_EQ(private_kb_from_statm("1000 100 600", 4), -1);  // more shared than resident: not a reading
  EXPECT_EQ(private_kb_from_statm(nullptr, 4), -1);
}

}  // namespace
}  // namespace vantoria::web_memory
