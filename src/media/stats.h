#pragma once
// webrtcbin's statistics structure as the W3C statistics dictionaries.
#include <gst/gst.h>

#include "shell/json.h"

namespace vantoria::media {

// One dictionary per entry of webrtcbin's reply, named and typed as W3C statistics name them
// ("inbound-rtp", "candidate-pair", ...; fields in camelCase). Candidate pairs carry state, nominated,
// selected and currentRoundTripTime as far as webrtcbin tells them.
Json stats_to_w3c(const GstStructure* reply);

}  // namespace vantoria::media
