/*
 * Defines bridge_scripts to return three empty script texts in order.
 */
#include "korvane/generated/bridge_scripts.h"
namespace korvane::generated {
std::array<std::string_view, 3> bridge_scripts() { return {"", "", ""}; }
}
