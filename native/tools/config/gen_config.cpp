// Build-time generator: korvane.conf.json and the icons it names -> korvane/generated/config.h
// and config.cpp, and the application icon as the desktop's icon theme wants it: one PNG per
// size, <icon dir>/<N>x<N>/apps/<identifier>.png.
// Usage: korvane_config_gen <conf.json> <out header> <out source> <out icon dir>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/codegen/cpp_literal.h"
#include "korvane/shell/image.h"

namespace fs = std::filesystem;
using korvane::codegen::cpp_string_literal;
using nlohmann::json;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string bytes_array(const std::string& name, const std::vector<std::uint8_t>& data) {
  std::ostringstream o;
  o << "alignas(16) const std::uint8_t " << name << "[" << data.size() << "] = {";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 24 == 0) o << "\n ";
    o << static_cast<unsigned>(data[i]) << ',';
  }
  o << "\n};\n";
  return o.str();
}

struct Png {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
};

// The header fields, read straight from IHDR: the main window's icon must be stored as 8-bit RGBA,
// not interlaced, which the shell's decoder (it expands every format to RGBA8) cannot tell.
Png png_header(const std::vector<std::uint8_t>& d, const std::string& what) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (d.size() < 33 || std::memcmp(d.data(), sig, 8) != 0 || std::memcmp(d.data() + 12, "IHDR", 4) != 0)
    throw std::runtime_error(what + " is not a PNG file");
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 |
           d[at + 3];
  };
  return Png{be32(16), be32(20), d[24], d[25], d[28]};
}

std::string text(const json& j, const char* key) {
  if (!j.contains(key) || !j.at(key).is_string())
    throw std::runtime_error(std::string("missing text: ") + key);
  return j.at(key).get<std::string>();
}

void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << s;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

korvane::shell::Image decode(std::span<const std::uint8_t> d, const std::string& what) {
  auto image = korvane::shell::decode_png(d);
  if (!image) throw std::runtime_error(what + ": " + image.error().message);
  return std::move(*image);
}

// The square PNG pictures of one icon file by their size: the file itself when it is a PNG, the
// pictures of an ICO (each must be a PNG). An ICNS file holds the same pictures for another
// platform's packaging and gives none here.
void collect_pictures(const fs::path& path, std::map<std::uint32_t, std::vector<std::uint8_t>>& sizes) {
  const auto d = read_file(path);
  const std::string what = path.string();
  auto add = [&](std::vector<std::uint8_t> png, const std::string& which, std::uint32_t expected) {
    const auto image = decode(png, which);
    if (image.width != image.height) throw std::runtime_error(which + " is not square");
    if (expected && image.width != expected)
      throw std::runtime_error(which + " is " + std::to_string(image.width) + " px, its directory says " +
                               std::to_string(expected));
    sizes.try_emplace(image.width, std::move(png));  // the first file that has a size gives it
  };
  auto le16 = [&](std::size_t at) { return unsigned(d[at]) | unsigned(d[at + 1]) << 8; };
  auto le32 = [&](std::size_t at) { return std::uint32_t(le16(at)) | std::uint32_t(le16(at + 2)) << 16; };
  if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG", 4) == 0) {
    add(d, what, 0);
  } else if (d.size() >= 4 && std::memcmp(d.data(), "icns", 4) == 0) {
    return;
  } else if (d.size() >= 6 && le16(0) == 0 && le16(2) == 1) {
    const std::size_t count = le16(4);
    if (count == 0 || d.size() < 6 + 16 * count) throw std::runtime_error(what + ": truncated ICO directory");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = 6 + 16 * i;
      const std::uint32_t side = d[entry] ? d[entry] : 256;
      const std::size_t length = le32(entry + 8), offset = le32(entry + 12);
      const std::string which = what + " picture " + std::to_string(i + 1);
      if (offset > d.size() || length > d.size() - offset)
        throw std::runtime_error(which + " lies outside the file");
      if (length < 8 || std::memcmp(d.data() + offset, "\x89PNG", 4) != 0)
        throw std::runtime_error(which + " is not a PNG picture");
      add({d.begin() + offset, d.begin() + offset + length}, which, side);
    }
  } else {
    throw std::runtime_error(what + " is neither a PNG, an ICO nor an ICNS file");
  }
}

// Writes the icon theme folder afresh: one file per size, the pictures' own PNG bytes.
void write_icon_theme(const fs::path& dir, const std::string& name,
                      const std::map<std::uint32_t, std::vector<std::uint8_t>>& sizes) {
  fs::remove_all(dir);
  for (const auto& [side, png] : sizes) {
    const std::string n = std::to_string(side);
    write(dir / (n + "x" + n) / "apps" / (name + ".png"), std::string(png.begin(), png.end()));
  }
}

int generate(const fs::path& conf_path, const fs::path& header, const fs::path& source,
             const fs::path& icon_dir) {
  const json conf = json::parse(read_file(conf_path));
  const fs::path base = conf_path.parent_path();
  const json& app = conf.at("app");
  const json& bundle = conf.at("bundle");
  const json& package = conf.at("package");

  if (!app.at("windows").empty())
    throw std::runtime_error("app.windows must be empty: the setup hook builds the one window");

  const auto main_icon_path = base / text(bundle, "main_window_icon");
  const auto main_icon = read_file(main_icon_path);
  const Png mh = png_header(main_icon, main_icon_path.string());
  if (mh.width != 512 || mh.height != 512 || mh.depth != 8 || mh.colour != 6 || mh.interlace != 0)
    throw std::runtime_error(main_icon_path.string() + " must be a 512x512 8-bit RGBA PNG, not interlaced");

  const auto default_icon_path = base / text(bundle, "default_window_icon");
  const auto default_icon = decode(read_file(default_icon_path), default_icon_path.string());
  if (default_icon.width != 32 || default_icon.height != 32)
    throw std::runtime_error(default_icon_path.string() + " must be 32x32");

  std::vector<std::string> icons;
  std::map<std::uint32_t, std::vector<std::uint8_t>> theme_sizes;
  for (const auto& i : bundle.at("icons")) {
    icons.push_back(i.get<std::string>());
    if (!fs::exists(base / icons.back())) throw std::runtime_error("bundle icon missing: " + icons.back());
    collect_pictures(base / icons.back(), theme_sizes);
  }
  collect_pictures(main_icon_path, theme_sizes);

  std::ostringstream h;
  h << "// Generated from " << conf_path.filename().string() << " by korvane_config_gen. Do not edit.\n"
    << "#pragma once\n\n#include <array>\n#include <cstdint>\n#include <optional>\n#include <span>\n"
    << "#include <string_view>\n\n#include \"korvane/shell/image.h\"\n\nnamespace korvane::generated {\n\n"
    << "struct WindowEntry {\n  std::string_view label;\n  std::string_view page;\n};\n\n"
    << "inline constexpr std::string_view PRODUCT_NAME = " << cpp_string_literal(text(conf, "product_name"))
    << ";\n"
    << "inline constexpr std::string_view VERSION = " << cpp_string_literal(text(conf, "version")) << ";\n"
    << "inline constexpr std::string_view IDENTIFIER = " << cpp_string_literal(text(conf, "identifier"))
    << ";\n"
    << "inline constexpr std::string_view FRONTEND_DIST = "
    << cpp_string_literal(text(conf.at("build"), "frontend_dist")) << ";\n"
    << "inline constexpr std::array<std::string_view, " << icons.size() << "> BUNDLE_ICONS = {";
  for (std::size_t i = 0; i < icons.size(); ++i) h << (i ? ", " : "") << cpp_string_literal(icons[i]);
  h << "};\n"
    << "inline constexpr bool GLOBAL_BRIDGE = " << (app.at("global_bridge").get<bool>() ? "true" : "false")
    << ";\n"
    << "inline constexpr std::array<WindowEntry, 0> WINDOWS = {};\n";
  const json& csp = app.at("security").at("csp");
  h << "inline constexpr std::optional<std::string_view> CSP = "
    << (csp.is_null() ? std::string("std::nullopt") : cpp_string_literal(csp.get<std::string>())) << ";\n"
    << "inline constexpr std::string_view PACKAGE_NAME = " << cpp_string_literal(text(package, "name"))
    << ";\n"
    << "inline constexpr std::string_view AUTHORS = " << cpp_string_literal(text(package, "authors")) << ";\n"
    << "inline constexpr std::string_view DESCRIPTION = " << cpp_string_literal(text(package, "description"))
    << ";\n\n"
    << "// The main window's icon: a " << mh.width << "x" << mh.height << " RGBA PNG (" << main_icon.size()
    << " bytes).\n"
    << "std::span<const std::uint8_t> main_window_icon_png();\n"
    << "// The application's default window icon, decoded at build time: 32x32 RGBA.\n"
    << "shell::ImageView default_window_icon();\n\n}  // namespace korvane::generated\n";

  std::ostringstream c;
  c << "// Generated by korvane_config_gen. Do not edit.\n#include \"korvane/generated/config.h\"\n\n"
    << "namespace korvane::generated {\nnamespace {\n"
    << bytes_array("MAIN_WINDOW_ICON_PNG", main_icon) << bytes_array("DEFAULT_WINDOW_ICON", default_icon.rgba)
    << "}  // namespace\n\n"
    << "std::span<const std::uint8_t> main_window_icon_png() { return MAIN_WINDOW_ICON_PNG; }\n"
    << "shell::ImageView default_window_icon() { return {DEFAULT_WINDOW_ICON, 32, 32}; }\n\n"
    << "}  // namespace korvane::generated\n";

  write(header, h.str());
  write(source, c.str());
  write_icon_theme(icon_dir, text(conf, "identifier"), theme_sizes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: korvane_config_gen <conf.json> <out header> <out source> <out icon dir>\n";
    return 2;
  }
  try {
    return generate(argv[1], argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    std::cerr << "korvane_config_gen: " << e.what() << "\n";
    return 1;
  }
}
