// Any bytes as a frame from the page to the media service: the text reader answers a command or an error
// (with the command's id when it had one, and a text), never anything else; the binary reader keeps within
// the frame.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "media/command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto command = vantoria::media::read_command(text);
  if (!command && command.error().message.empty()) std::abort();
  if (command && command->body.valueless_by_exception()) std::abort();

  auto frame = vantoria::media::read_binary_frame({data, size});
  if (frame) {
    if (size < 4 || frame->payload.size() != size - 4 || frame->payload.data() != data + 4) std::abort();
    auto again = vantoria::media::write_binary_frame(frame->kind, frame->target, frame->payload);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  return 0;
}
