#pragma once
// When a window whose web process died loads its page again.
//
// The engine's web process can die under a page (a fault in the engine or in
// one of the media libraries it loads, or the system ending it for memory);
// the window would then stay blank for good. The page is loaded again, unless
// it died three times within the last minute: a page that takes its process
// down as it loads would otherwise be loaded over and over.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace vantoria {

class ReloadRule {
 public:
  static constexpr std::size_t kMaxDeaths = 3;
  static constexpr std::int64_t kWindowMs = 60'000;

  // The page's process died at `now_ms` (a monotonic clock); true when the page is to be loaded again.
  bool after_death(std::int64_t now_ms) {
    while (!deaths_.empty() && now_ms - deaths_.front() >= kWindowMs) deaths_.pop_front();
    if (deaths_.size() >= kMaxDeaths) return false;
    deaths_.push_back(now_ms);
    return true;
  }

 private:
  std::deque<std::int64_t> deaths_;
};

}  // namespace vantoria
