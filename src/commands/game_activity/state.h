#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vantoria {

struct GameActivity {
  std::string activity_type;
  std::string activity_text;
  std::int64_t activity_started_at = 0;  // seconds since the epoch
  std::string process_name;
  std::int64_t process_id = 0;
};

struct GameActivityState {
  bool supported = false;
  bool enabled = false;
  std::string status = "unsupported";
  std::optional<GameActivity> activity;
  std::optional<std::string> last_error;
  std::int64_t updated_at = 0;  // milliseconds since the epoch
};

}  // namespace vantoria
