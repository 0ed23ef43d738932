#pragma once
// JSON type used across the program. nlohmann::json keeps object keys in a
// std::map, so every object is written with its keys in ascending byte order.
#include <nlohmann/json.hpp>

namespace vantoria {
using Json = nlohmann::json;
}  // namespace vantoria
