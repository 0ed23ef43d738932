// Any bytes as the settings file: the reader must never crash, and whatever it
// accepts must come back unchanged through the writer and the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = vantoria::parse_settings(text);
  if (!settings) return 0;
  auto again = vantoria::parse_settings(vantoria::settings_file_text(*settings));
  if (!again || !(*again == *settings)) std::abort();
  vantoria::normalize_video_encoding(settings->screen_share_video_encoding);
  return 0;
}
