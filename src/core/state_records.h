#pragma once
// The records the application state holds for the services above lib: the
// game-activity record, the overlay's shared state and server slot, and the
// registries of native child processes. Plain data only; the services that
// work on them (commands/game_activity, obs_overlay, capture) include this,
// never the other way round.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/json.h"

namespace vantoria {

// ---- Game activity (commands/game_activity). Detection is not available on
// this platform: the record reports "unsupported" and no activity.

struct GameActivity {
  std::string activity_type;
  std::string activity_text;
  std::optional<std::int64_t> activity_started_at;  // seconds since the epoch
  std::string process_name;
  std::uint32_t process_id = 0;
};

struct GameActivityState {
  bool supported = false;
  bool enabled = false;
  std::string status = "unsupported";
  std::optional<GameActivity> activity;
  std::optional<std::string> last_error;
  unsigned __int128 updated_at = 0;  // milliseconds since the epoch
};

// ---- The overlay (obs_overlay): the state the page replaces whole, shared by
// reference between the application state and the server thread.

struct OverlayStateValue {
  std::mutex mutex;
  Json value = nullptr;
};
using OverlayState = std::shared_ptr<OverlayStateValue>;

class OverlayServer;  // obs_overlay/overlay.h

struct OverlayServerSlot {
  std::mutex mutex;
  std::shared_ptr<OverlayServer> server;
};

// ---- Native child processes (capture), keyed by a text id.

class NativeProcess;  // capture/native_process.h

struct NativeProcessRegistry {
  using Map = std::unordered_map<std::string, std::shared_ptr<NativeProcess>>;
  std::mutex mutex;
  Map entries;
};

// ---- The media service (commands/media): the one running child, the endpoint
// it printed, and the calls waiting while it starts.

struct MediaServiceRecord {
  std::mutex mutex;
  std::shared_ptr<NativeProcess> process;  // nullptr when none runs
  std::string url;
  std::string secret;
  bool starting = false;
  std::vector<std::function<void(const Json&)>> waiting;
};

}  // namespace vantoria
