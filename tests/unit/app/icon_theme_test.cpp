// The configuration generator's icon theme folder: one PNG per size, taken unchanged from the
// configured icon files (a PNG, the pictures of an ICO; an ICNS gives none), and the build stops
// with a reason on an icon file that would install a wrong or missing size.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/shell/json.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using korvane::shell::Json;

// Reads the whole file. A file that cannot be opened gives no bytes.
Bytes read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// An RGBA PNG of w x h pixels, its colour from the size so that pictures differ.
Bytes make_png(std::uint32_t w, std::uint32_t h) {
  png_image img;
  // libpng's simplified API needs the struct zeroed before version and size are set.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  // Red is the width and green the height, both truncated to a byte, so 256 gives red 0. Blue
  // stays 0 and every pixel is opaque.
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    pixels[i] = std::uint8_t(w), pixels[i + 1] = std::uint8_t(h), pixels[i + 3] = 255;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only reports the needed size. The second writes into a buffer
  // of that size.
  png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // The second call may report a smaller final size than the first.
  out.resize(size);
  return out;
}

// An ICO whose directory gives each picture's side (0 for 256) and its bytes.
struct IcoEntry {
  // A side of 0 stands for 256 pixels, as in the ICO directory.
  std::uint8_t side;
  Bytes data;
};
// A non-zero count overrides the entry count written in the header, so the directory can claim
// more pictures than it lists.
Bytes make_ico(const std::vector<IcoEntry>& entries, std::uint16_t count = 0) {
  // The header is a reserved 0, then type 1 (icon), then the picture count.
  Bytes out = {0, 0, 1, 0};
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  le(count ? count : entries.size(), 2);
  // Picture data begins after the 6-byte header and one 16-byte entry per picture: with three
  // entries, at byte 54.
  std::uint32_t offset = 6 + 16 * std::uint32_t(entries.size());
  for (const auto& e : entries) {
    // Width, height, colour count and reserved byte, followed by 1 plane, 32 bits per pixel, the
    // picture's byte size and its offset.
    out.insert(out.end(), {e.side, e.side, 0, 0});
    le(1, 2), le(32, 2), le(std::uint32_t(e.data.size()), 4), le(offset, 4);
    offset += std::uint32_t(e.data.size());
  }
  for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

class Fixture {
 public:
  // The directory is named after the process ID. Anything left under that name is removed first,
  // so each fixture starts empty, and the destructor removes it again.
  Fixture() : dir_(fs::temp_directory_path() / ("korvane-icon-theme." + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "icons");
    // main.png and default.png are what the configuration names as main_window_icon and
    // default_window_icon.
    fs::copy_file(fs::path(KORVANE_ICONS_DIR) / "icon.png", dir_ / "icons/main.png");
    fs::copy_file(fs::path(KORVANE_ICONS_DIR) / "32x32.png", dir_ / "icons/default.png");
  }
  ~Fixture() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  fs::path theme() const { return dir_ / "out/hicolor"; }

  // Runs the generator on a configuration whose bundle icons are these files.
  std::pair<int, std::string> run(const std::vector<std::pair<std::string, Bytes>>& icons) const {
    Json list = Json::array();
    for (const auto& [name, data] : icons) {
      write(dir_ / "icons" / name, data);
      list.push_back("icons/" + name);
    }
    const Json conf = {
        {"product_name", "T"},
        {"version", "1.0.0"},
        {"identifier", "org.example.t"},
        {"build", {{"frontend_dist", "../src"}}},
        {"app", {{"global_bridge", true}, {"windows", Json::array()}, {"security", {{"csp", nullptr}}}}},
        {"bundle",
         {{"icons", list},
          {"main_window_icon", "icons/main.png"},
          {"default_window_icon", "icons/default.png"}}},
        {"package", {{"name", "t"}, {"authors", "a"}, {"description", "d"}}}};
    // The configuration is written after the icons, which must exist before the generator runs.
    std::ofstream(dir_ / "conf.json") << conf.dump();
    const fs::path out = dir_ / "out";
    const std::string cmd = std::string(KORVANE_CONFIG_GENERATOR) + " " + (dir_ / "conf.json").string() +
                            " " + (out / "config.h").string() + " " + (out / "config.cpp").string() + " " +
                            theme().string() + " 2>" + (dir_ / "err.txt").string();
    // The exit status is decoded as in the generator test: -1 means the process did not exit
    // normally.
    const int raw = std::system(cmd.c_str());
    std::stringstream err;
    err << std::ifstream(dir_ / "err.txt").rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str()};
  }

  // The folder names are sorted as strings, so "256x256" comes before "48x48".
  std::vector<std::string> sizes() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(theme())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path dir_;
};

TEST(IconTheme, EverySizeOfTheConfiguredFilesUnchanged) {
  Fixture f;
  const Bytes p16 = make_png(16, 16), p24 = make_png(24, 24), p256 = make_png(256, 256),
              p48 = make_png(48, 48);
  // A stale size folder must not survive a new run.
  fs::create_directories(f.theme() / "99x99/apps");  // from an earlier build: goes
  // a.ico yields 16, 24 and 256. b.png yields 48. c.png repeats 16, and a.ico's copy is kept. The
  // ICNS yields nothing. The 512 size comes from main.png.
  const auto [status, err] = f.run({{"a.ico", make_ico({{16, p16}, {24, p24}, {0, p256}})},
                                    {"b.png", p48},
                                    {"c.png", make_png(16, 16)},  // 16 again: the first file's stays
                                    {"d.icns", {'i', 'c', 'n', 's', 0, 0, 0, 8}}});
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(f.sizes(), (std::vector<std::string>{"16x16", "24x24", "256x256", "48x48", "512x512"}));
  EXPECT_EQ(read(f.theme() / "16x16/apps/org.example.t.png"), p16);
  EXPECT_EQ(read(f.theme() / "256x256/apps/org.example.t.png"), p256);
  EXPECT_EQ(read(f.theme() / "48x48/apps/org.example.t.png"), p48);
  // main.png is a copy of icon.png, so the 512 file must be that file byte for byte.
  EXPECT_EQ(read(f.theme() / "512x512/apps/org.example.t.png"),
            read(fs::path(KORVANE_ICONS_DIR) / "icon.png"));
}

TEST(IconTheme, StopsOnAnIconFileThatWouldInstallAWrongSize) {
  const Bytes p16 = make_png(16, 16);
  // The first four bytes of a BITMAPINFOHEADER hold its own size, 40. That marks this picture as a
  // bitmap, not a PNG.
  Bytes bmp(40, 0);
  bmp[0] = 40;  // a BITMAPINFOHEADER, as older ICO pictures are stored
  Bytes outside = make_ico({{16, p16}});
  // Cutting 10 bytes leaves the directory entry's size and offset pointing past the end of the
  // file.
  outside.resize(outside.size() - 10);
  struct Case {
    const char* what;
    std::pair<std::string, Bytes> icon;
    const char* message;
  };
  const Case cases[] = {
      {"a bitmap picture", {"a.ico", make_ico({{16, bmp}})}, "a.ico picture 1 is not a PNG picture"},
      {"a picture of another size than its directory says",
       {"a.ico", make_ico({{24, p16}})},
       "a.ico picture 1 is 16 px, its directory says 24"},
      {"a picture past the end of the file", {"a.ico", outside}, "a.ico picture 1 lies outside the file"},
      {"more pictures counted than listed",
       {"a.ico", make_ico({{16, p16}}, 9)},
       "a.ico: truncated ICO directory"},
      {"a picture that is not square", {"a.png", make_png(32, 16)}, "a.png is not square"},
      {"a broken PNG", {"a.png", Bytes(p16.begin(), p16.begin() + 40)}, "a.png: invalid PNG"},
      {"a file of no known kind",
       {"a.svg", {'<', 's', 'v', 'g', '>'}},
       "a.svg is neither a PNG, an ICO nor an ICNS"},
  };
  // Every case gets a new fixture, so each run sees only its own icon file.
  for (const auto& c : cases) {
    Fixture f;
    const auto [status, err] = f.run({c.icon});
    EXPECT_EQ(status, 1) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << "\n" << err;
  }
}

}  // namespace
