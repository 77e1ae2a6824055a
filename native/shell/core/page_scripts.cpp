#include "korvane/shell/page_scripts.h"

#include "korvane/generated/bridge_scripts.h"

namespace korvane::shell {

std::string for_app_documents(std::string_view script) {
  const std::string_view test = generated::app_document_test();
  std::string out;
  out.reserve(test.size() + script.size() + 16);
  // The test ends in a line comment or not: the condition is closed on a line of its own.
  out.append("if (").append(test).append("\n) {\n").append(script).append("\n}\n");
  return out;
}

}  // namespace korvane::shell
