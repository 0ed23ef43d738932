#pragma once
// The media service's endpoint for the page's peer connections: the program
// runs the service (vantoria-media, beside its executable) as a child and tells
// the main window's page where it listens and with which secret.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/api.h"

namespace vantoria {

void cmd_media_endpoint(Shell& shell, PageCall& call);

// With the engine's mock capture devices the page records through the engine; otherwise the service records the
// microphone for it. Set once at start.
void set_media_uses_engine_capture(bool engine);

struct MediaEndpoint {
  std::uint16_t port = 0;
  std::string secret;  // 64 lower-case hex digits
};

// The service's first line, "listening <port> <secret>", or none when it is anything else.
std::optional<MediaEndpoint> parse_media_listening_line(std::string_view line);

}  // namespace vantoria
