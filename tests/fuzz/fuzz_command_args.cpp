// Any bytes as a page call's argument object: every reader either answers a
// value without settling the call, or rejects it exactly once with a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/args.h"
#include "core/strict_json.h"

namespace {

struct Recorder : vantoria::Responder {
  void resolve(const vantoria::Json&) override { ++settled; }
  void reject(const vantoria::Json& value) override {
    ++settled;
    if (!value.is_string()) std::abort();
  }
  int settled = 0;
};

template <typename Read>
void check(const vantoria::Json& args, bool bytes, Read read) {
  auto recorder = std::make_shared<Recorder>();
  vantoria::PageCall call;
  call.command = "fuzz_command";
  call.args = args;
  call.bytes_payload = bytes;
  call.responder = recorder;
  bool answered = read(call);
  if (answered ? recorder->settled != 0 : recorder->settled != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool bytes = (data[0] & 1) != 0;  // first byte: whether the call carries a bytes payload
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto args = vantoria::parse_json_strict(text, 128);
  if (!args) return 0;
  for (const char* key : {"enabled", "channel", "config", "port", ""}) {
    check(*args, bytes, [&](vantoria::PageCall& c) { return vantoria::read_bool(c, key).has_value(); });
    check(*args, bytes, [&](vantoria::PageCall& c) { return vantoria::read_text(c, key).has_value(); });
    check(*args, bytes, [&](vantoria::PageCall& c) { return vantoria::read_any(c, key).has_value(); });
    check(*args, bytes, [&](vantoria::PageCall& c) { return vantoria::read_port(c, key).has_value(); });
  }
  if (args->is_object() && args->contains("config")) {
    // The value sits one level deeper in the settings file, still within its cap.
    vantoria::Settings s;
    s.screen_share_video_encoding = (*args)["config"];
    vantoria::normalize_video_encoding(s.screen_share_video_encoding);
    auto again = vantoria::parse_settings(vantoria::settings_file_text(s));
    if (!again || !(*again == s)) std::abort();
  }
  return 0;
}
