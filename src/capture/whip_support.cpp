/*
 * Builds a fixed refusal in which ok and each feature and TLS backend flag are false, so that only
 * checkedAt differs from call to call.
 */
#include "capture/whip_support.h"

#include "capture/clock.h"

namespace vantoria {

Json native_whip_support_report(Json opts) {
  (void)opts;
  Json features = Json::object();
  for (const char* name : {"whipMuxer", "ddagrab", "gfxcapture", "dshowInput", "h264Nvenc", "libopus", "whipDtlsBackend"}) {
    features[name] = false;
  }
  return Json{{"ok", false},
              {"platform", "linux"},
              {"reason", "native WHIP publishing is Windows-only"},
              {"features", std::move(features)},
              {"tlsBackends", Json{{"gnutls", false}, {"openssl", false}, {"schannel", false}}},
              {"checkedAt", unix_now_ms()}};
}

}  // namespace vantoria
