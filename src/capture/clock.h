#pragma once
#include <chrono>
#include <cstdint>

namespace vantoria {

// Wall-clock milliseconds since the Unix epoch: whole seconds times 1000 plus
// the whole milliseconds of the rest; 0 when the clock reads before the epoch.
inline std::uint64_t unix_now_ms() {
  using namespace std::chrono;
  auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) {
    return 0;
  }
  auto secs = duration_cast<seconds>(since);
  return static_cast<std::uint64_t>(secs.count()) * 1000 +
         static_cast<std::uint64_t>(duration_cast<milliseconds>(since - secs).count());
}

}  // namespace vantoria
