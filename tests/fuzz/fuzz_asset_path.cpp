// Any bytes as a request path of the application's own scheme: the lookup
// keys never crash, are absolute UTF-8 keys, and always end with the page.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  auto keys = vantoria::candidate_keys(path);
  if (keys.empty() || keys.back() != "/index.html") std::abort();
  if (keys.size() != 1 && keys.size() != 4 && keys.size() != 5) std::abort();
  for (const auto& key : keys) {
    if (key.empty() || key.front() != '/') std::abort();
    if (!g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) std::abort();
  }
  // A build file asked for below a client route is tried by its own key.
  if (keys.size() == 5 && keys[3].rfind("/assets/", 0) != 0) std::abort();
  return 0;
}
