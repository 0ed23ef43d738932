#pragma once
// When the web process asks its script engine for a full collection.
//
// The engine collects its young objects often, but a full collection comes
// only after the page has allocated a good deal more. A page that goes quiet
// after busy work (a channel that received thousands of messages, then left)
// therefore keeps everything that work left behind, for as long as it stays
// quiet. The web process's private resident memory is read every few seconds;
// when it has moved far from where it stood after the last collection (grown:
// the page is making garbage; shrunk: it let go of something big whose script
// objects only a full collection frees), a full collection is asked for. The
// reading after a collection waits one period, so the memory the collection
// gives back has gone before the next comparison; memory that holds still
// costs nothing.
#include <cstdlib>

namespace vantoria::web_memory {

inline constexpr unsigned kCheckSeconds = 5;
inline constexpr long kMovedKb = 8 * 1024;

class CollectRule {
 public:
  // One reading (KB); true when a collection is due now.
  bool due(long private_kb) {
    if (private_kb < 0) return false;
    if (base_kb_ < 0) {
      base_kb_ = private_kb;
      return false;
    }
    if (std::labs(private_kb - base_kb_) < kMovedKb) return false;
    base_kb_ = -1;  // the next reading, once the collection's memory is back, is the new base
    return true;
  }

 private:
  long base_kb_ = -1;
};

// Private resident memory (KB) from the text of /proc/<pid>/statm: resident
// pages less the shared ones (files and shared memory); -1 when unreadable.
inline long private_kb_from_statm(const char* statm, long page_kb) {
  if (statm == nullptr) return -1;
  char* end = nullptr;
  std::strtol(statm, &end, 10);  // total size
  if (end == statm) return -1;
  const char* p = end;
  long resident = std::strtol(p, &end, 10);
  if (end == p) return -1;
  p = end;
  long shared = std::strtol(p, &end, 10);
  if (end == p || resident < shared) return -1;
  return (resident - shared) * page_kb;
}

}  // namespace vantoria::web_memory
