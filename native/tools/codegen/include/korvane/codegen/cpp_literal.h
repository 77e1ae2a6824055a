// C++ source text written by the build-time generators (the asset packer, the configuration
// generator). native/tools/codegen/cpp_literal.py writes the same literals for the Python ones.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace korvane::codegen {

// A C++ string literal of arbitrary bytes: printable ASCII as is, '"' and '\' escaped, every other
// byte and '?' (against trigraphs) as a three-digit octal escape, which, unlike \x, cannot swallow
// a following digit.
inline std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 0x20 && u < 0x7f && c != '?') {
      out += c;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", u);
      out += esc;
    }
  }
  return out + "\"";
}

}  // namespace korvane::codegen
