#pragma once
// Variables the shell puts in its environment for the engine's helper processes
// (the web process above all), which inherit it when they start. Each is set only
// when the user's environment has none of its own, and is taken out again for
// other programs the shell starts (a link opened in the browser, a restart), so
// they see the user's environment as it was.
#include <string>
#include <vector>

namespace vantoria {

struct EnvDefault {
  const char* name;
  const char* value;
};

// What the engine's processes are started with. Without a GPU render node the
// page is painted on the CPU, and the painting buffers the C library's
// allocator hands out stay with it once freed unless they are mapped on their
// own: `glibc_tunables` is GLIBC_TUNABLES (nullptr: not set), where the user
// may have set that threshold already.
std::vector<EnvDefault> engine_env_defaults(bool has_render_node, const char* glibc_tunables);

// Sets each variable that is not set yet (a value the user set, even an empty
// one, is kept) and answers the names it set.
std::vector<std::string> set_env_defaults(const std::vector<EnvDefault>& defaults);

}  // namespace vantoria
