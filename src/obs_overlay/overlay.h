#pragma once
// The overlay state that the page replaces and the overlay server sends.
#include <memory>
#include <mutex>

#include "shell/json.h"

namespace vantoria {

struct OverlayStateValue {
  std::mutex mutex;
  Json value = nullptr;
};
using OverlayState = std::shared_ptr<OverlayStateValue>;

class OverlayServer;
struct OverlayServerSlot {
  std::mutex mutex;
  std::shared_ptr<OverlayServer> server;
};

}  // namespace vantoria
