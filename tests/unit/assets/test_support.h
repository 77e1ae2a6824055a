// Helpers of the asset tests: the folder's files as the test itself reads them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace korvane::asset_tests {

inline std::vector<std::uint8_t> slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// key ("/dir/name.ext") -> bytes, for every file under root
inline std::map<std::string, std::vector<std::uint8_t>> folder_files(const std::filesystem::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      out["/" + std::filesystem::relative(entry.path(), root).generic_string()] = slurp(entry.path());
    }
  }
  return out;
}

inline bool has_suffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// What the served text should be: the front-end's origin literal replaced by the build's.
inline std::vector<std::uint8_t> with_origin(std::vector<std::uint8_t> bytes, std::string_view to) {
  const std::string from = "https://quillmere.example";
  std::string text(bytes.begin(), bytes.end()), out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out += text.substr(at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out += text.substr(at);
  return {out.begin(), out.end()};
}

}  // namespace korvane::asset_tests
