#include "shell/child_env.h"

#include <cstdlib>
#include <cstring>

namespace vantoria {

std::vector<EnvDefault> engine_env_defaults(bool has_render_node, const char* glibc_tunables) {
  if (has_render_node) return {};
  // Without a GPU the engine's GL is a software rasterizer: painting the page through it costs the web process
  // tens of MB of its textures and caches, and time, for nothing. The page is painted on the CPU instead.
  std::vector<EnvDefault> defaults{{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
  // The engine still composites its layers through that rasterizer, which by default runs a thread per CPU. A
  // shared 1080p screen redrawn 30 times a second cost the web process 3 cores over 8 such threads and 0.9 of one
  // on a single thread, with the same frames delivered; a thread of its own is enough for what is composited.
  defaults.push_back({"LP_NUM_THREADS", "1"});
  // Nor are the layers composited at all: the engine paints the whole page on the CPU into one surface. A 1080p
  // screen share drawn on the stage took the web process 1.6 cores through the rasterizer, 0.9 painted this way,
  // with the same frames sent (the composited path's only gain, smooth scrolling and animation on a GPU, is not
  // there without one).
  defaults.push_back({"WEBKIT_DISABLE_COMPOSITING_MODE", "1"});
  // Painting on the CPU allocates and frees blocks of a few hundred KB all the time. Once such a block has been
  // freed, the C library raises its threshold for mapping a block on its own to that size and serves later ones
  // from its heaps, and free space inside those heaps is not given back to the system: in a busy channel, where
  // the list moves every frame, the web process kept about 100 MB it no longer used. With the threshold fixed at
  // 256 KB, blocks from that size up are mapped on their own and unmapped when freed (128 KB and 64 KB gave back
  // no more; at 1 MB the memory stayed).
  if (glibc_tunables == nullptr || std::strstr(glibc_tunables, "glibc.malloc.mmap_threshold") == nullptr)
    defaults.push_back({"MALLOC_MMAP_THRESHOLD_", "262144"});
  return defaults;
}

std::vector<std::string> set_env_defaults(const std::vector<EnvDefault>& defaults) {
  std::vector<std::string> set;
  for (const auto& d : defaults) {
    if (std::getenv(d.name) != nullptr) continue;
    if (setenv(d.name, d.value, 0) == 0) set.emplace_back(d.name);
  }
  return set;
}

}  // namespace vantoria
