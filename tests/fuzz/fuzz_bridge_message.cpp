// Any text as a message posted by a page: the reader never crashes or throws,
// and what it accepts is a keyed command whose arguments the rest of the
// program can carry (dump strictly, answer in a reply).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = vantoria::parse_bridge_message(text);
  if (!message) return 0;
  if (message->bytes_payload && !message->payload.is_null()) std::abort();
  // Strings from the page are valid UTF-8: a strict dump must not throw.
  try {
    (void)message->payload.dump();
    (void)vantoria::Json(message->command).dump();
    (void)vantoria::Json(message->key).dump();
  } catch (...) {
    std::abort();
  }
  // The reader is deterministic: the same text reads the same way again.
  auto again = vantoria::parse_bridge_message(text);
  if (!again || again->key != message->key || again->command != message->command ||
      again->payload != message->payload || again->bytes_payload != message->bytes_payload)
    std::abort();
  (void)vantoria::bridge_reply(true, message->payload);
  return 0;
}
