// The one JSON type of the bridge (command arguments and results).
#pragma once

#include <nlohmann/json.hpp>

namespace korvane::shell {
using Json = nlohmann::json;
}
