// The variables the shell sets for the engine's processes: which ones, and that
// a value the user's environment already has is kept, even an empty one.
#include "shell/child_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantoria {
namespace {

std::vector<std::string> names(const std::vector<EnvDefault>& defaults) {
  std::vector<std::string> out;
  for (const auto& d : defaults) out.emplace_back(d.name);
  return out;
}

TEST(ChildEnv, EngineDefaultsByGpuAndTheUsersTunables) {
  using Names = std::vector<std::string>;
  const struct {
    bool render_node;
    const char* tunables;
    Names want;
  } cases[] = {
      {false, nullptr, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "LP_NUM_THREADS", "WEBKIT_DISABLE_COMPOSITING_MODE", "MALLOC_MMAP_THRESHOLD_"}},
      {false, "glibc.malloc.arena_max=2", {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "LP_NUM_THREADS", "WEBKIT_DISABLE_COMPOSITING_MODE", "MALLOC_MMAP_THRESHOLD_"}},
      // the user's own threshold, given as a tunable, is kept
      {false, "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=4096", {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "LP_NUM_THREADS", "WEBKIT_DISABLE_COMPOSITING_MODE"}},
      // with a GPU the engine paints through it and nothing is set
      {true, nullptr, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(engine_env_defaults(c.render_node, c.tunables)), c.want) << c.render_node << " " << (c.tunables ? c.tunables : "-");
}

TEST(ChildEnv, SetsOnlyWhatTheUserLeftUnset) {
  setenv("VANTORIA_TEST_USER_SET", "8", 1);
  setenv("VANTORIA_TEST_USER_EMPTY", "", 1);
  unsetenv("VANTORIA_TEST_UNSET");

  auto set = set_env_defaults({{"VANTORIA_TEST_USER_SET", "2"},
                               {"VANTORIA_TEST_USER_EMPTY", "2"},
                               {"VANTORIA_TEST_UNSET", "2"}});

  EXPECT_EQ(set, std::vector<std::string>{"VANTORIA_TEST_UNSET"});
  EXPECT_STREQ(std::getenv("VANTORIA_TEST_USER_SET"), "8");
  EXPECT_STREQ(std::getenv("VANTORIA_TEST_USER_EMPTY"), "");
  EXPECT_STREQ(std::getenv("VANTORIA_TEST_UNSET"), "2");
  for (const char* name : {"VANTORIA_TEST_USER_SET", "VANTORIA_TEST_USER_EMPTY", "VANTORIA_TEST_UNSET"}) unsetenv(name);
}

}  // namespace
}  // namespace vantoria
