#pragma once
// The service's objects and config.json are handled as JSON that keeps key order.
#include <nlohmann/json.hpp>

namespace kanvio {
using Json = nlohmann::ordered_json;
} // namespace kanvio
