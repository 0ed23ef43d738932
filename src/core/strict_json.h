#pragma once
// A strict JSON reader for outside input: one value with optional blanks around
// it, nothing else; no byte-order mark, no comments, valid UTF-8 only, no key
// twice in one object, and at most `max_depth` levels of arrays and objects.
#include <optional>
#include <string_view>

#include "shell/json.h"

namespace vantoria {

// The value, or none when the text breaks any of the rules above. Never throws
// on bad input. Nesting is capped while reading, before anything recurses.
std::optional<Json> parse_json_strict(std::string_view text, int max_depth);

}  // namespace vantoria
