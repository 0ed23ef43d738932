#pragma once
// The native publisher capability report. This build has no native publisher.
#include "shell/json.h"

namespace vantoria {

// `opts` is taken and discarded; `checkedAt` is the time of the call.
Json native_whip_support_report(Json opts);

}  // namespace vantoria
