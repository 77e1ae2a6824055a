// Reading the front-end folder and packing its files into a catalogue.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "korvane/asset_packer/packing.h"

namespace korvane::asset_packer {

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_script(std::string_view key) { return ends_with(key, ".js") || ends_with(key, ".mjs"); }

bool is_font(std::string_view key) {
  return ends_with(key, ".otf") || ends_with(key, ".ttf") || ends_with(key, ".woff") ||
         ends_with(key, ".woff2");
}

// Declared ahead because StreamCache::name_for puts the mode in each stream's name.
BrotliEncoderMode mode_for(std::string_view key);

std::string describe(const fs::path& file, const std::string& why) {
  return "cannot read " + file.string() + ": " + why;
}

// Content-addressed store of earlier compressions: name = digest of the input and the settings.
class StreamCache {
 public:
  // An empty folder turns every cache call into a no-op. An error creating the folder lands in
  // ec_, which nothing reads, so it leads to misses and skipped writes rather than a failed build.
  explicit StreamCache(fs::path dir) : dir_(std::move(dir)) {
    if (!dir_.empty()) fs::create_directories(dir_, ec_);
  }

  // Names are the 64 hex digits of the input's SHA-256, then the quality and mode number, as in
  // "<digest>-q11-m<mode>.br". The key counts only through its mode, so identical bytes with the
  // same mode share one stream.
  std::string name_for(std::span<const std::uint8_t> bytes, int quality, std::string_view key) const {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string name;
    for (const std::uint8_t b : sha256(bytes)) name += HEX[b >> 4], name += HEX[b & 15];
    return name + "-q" + std::to_string(quality) + "-m" + std::to_string(mode_for(key)) + ".br";
  }

  std::optional<std::vector<std::uint8_t>> find(const std::string& name,
                                                std::span<const std::uint8_t> plain) const {
    if (dir_.empty()) return std::nullopt;
    auto stored = read_file(dir_ / name);
    if (!stored) return std::nullopt;
    // Reuse only a stream that still decodes to exactly these bytes.
    std::vector<std::uint8_t> check(plain.size() + 1);
    // The buffer holds one byte more than the expected output. A stream that decodes to more bytes
    // either fails for lack of room or reports a different size, and both count as misses.
    std::size_t size = check.size();
    if (BrotliDecoderDecompress(stored->size(), stored->data(), &size, check.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != plain.size() || !std::equal(plain.begin(), plain.end(), check.begin())) {
      return std::nullopt;
    }
    return std::move(*stored);
  }

  void keep(const std::string& name, std::span<const std::uint8_t> stream) const {
    if (dir_.empty()) return;
    // The stream is written under a ".tmp" name and renamed only after a good write, so find never
    // reads a half-written file under the final name.
    const fs::path temp = dir_ / (name + ".tmp");
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
      if (!out) return;  // a cache that cannot be written only costs time
    }
    std::error_code ec;
    fs::rename(temp, dir_ / name, ec);
  }

  // Removes every entry whose name is not in used, leftover ".tmp" files included; errors are
  // ignored.
  void prune(const std::vector<std::string>& used) const {
    if (dir_.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      if (std::find(used.begin(), used.end(), entry.path().filename().string()) == used.end()) {
        fs::remove(entry.path(), ec);
      }
    }
  }

 private:
  fs::path dir_;
  std::error_code ec_;
};

}  // namespace

namespace {
BrotliEncoderMode mode_for(std::string_view key) {
  if (is_font(key)) return BROTLI_MODE_FONT;
  return is_text_asset(key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
}
}  // namespace

bool is_text_asset(std::string_view key) {
  // Matching is by case-sensitive suffix; ".html.bak" is listed because it does not end in
  // ".html".
  static constexpr std::string_view TEXT[] = {".html", ".htm",  ".html.bak", ".js", ".mjs",
                                              ".css",  ".json", ".svg",      ".txt"};
  return std::any_of(std::begin(TEXT), std::end(TEXT), [&](std::string_view s) { return ends_with(key, s); });
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // An empty pattern returns the text unchanged, since find would match it at every position.
  // Matches do not overlap: replacing "aa" in "aaa" with "b" gives "ba".
  if (from.empty()) return std::string(text);
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text.substr(at, hit - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

Outcome<std::vector<std::uint8_t>> read_file(const fs::path& file) {
  std::error_code ec;
  // fs::status follows symlinks, so a link to a regular file is read and a link to a folder is
  // reported as a folder.
  const fs::file_status status = fs::status(file, ec);
  if (ec) return std::unexpected(describe(file, ec.message()));
  if (fs::is_directory(status)) return std::unexpected(describe(file, "it is a folder"));
  if (!fs::is_regular_file(status)) return std::unexpected(describe(file, "not a regular file"));
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(describe(file, std::strerror(errno)));
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(describe(file, "read error"));
  return bytes;
}

Outcome<std::vector<InputFile>> read_folder(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return std::unexpected("the asset folder " + root.string() + " does not exist");
  std::vector<InputFile> files;
  // Symlinked folders are entered. Iterator errors stop the loop through ec and are reported after
  // it.
  fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code status_ec;
    // An entry whose type cannot be read is treated as a file, so read_file reports why.
    if (it->is_directory(status_ec)) continue;
    auto bytes = read_file(path);  // anything else must be a readable file, or the build fails
    if (!bytes) return std::unexpected(bytes.error());
    // generic_string uses '/' as separator on every platform, so root/font/Login/Header.otf
    // becomes "/font/Login/Header.otf".
    files.push_back({"/" + fs::relative(path, root).generic_string(), std::move(*bytes)});
  }
  if (ec) return std::unexpected("cannot list the asset folder " + root.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.key < b.key; });
  return files;
}

Outcome<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes, int quality,
                                                   std::string_view key) {
  const BrotliEncoderMode mode = mode_for(key);
  // The buffer is the encoder's worst-case size, at least 64 bytes, and is shrunk to the stream's
  // real size.
  std::vector<std::uint8_t> out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, bytes.size(), bytes.data(), &size,
                             out.data())) {
    return std::unexpected("cannot compress " + std::string(key) + " with Brotli");
  }
  out.resize(size);
  return out;
}

Outcome<Catalogue> pack(std::vector<InputFile> files, const PackOptions& options) {
  if (options.quality < BROTLI_MIN_QUALITY || options.quality > BROTLI_MAX_QUALITY) {
    return std::unexpected("Brotli quality " + std::to_string(options.quality) + " is outside 0..11");
  }
  Catalogue catalogue;
  catalogue.origin = options.origin;
  // Sorting here makes the catalogue, its script hashes and the hash table depend only on the set
  // of files, not on the order given.
  std::sort(files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.key < b.key; });

  for (InputFile& file : files) {
    // Origin replacement runs before hashing and compression, so the CSP hashes and streams match
    // the replaced text. It is skipped when the origin is unchanged.
    if (options.origin != SOURCE_ORIGIN && is_text_asset(file.key)) {
      const std::string text =
          replace_all({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()}, SOURCE_ORIGIN,
                      options.origin);
      file.bytes.assign(text.begin(), text.end());
    }
    if (is_script(file.key)) {
      catalogue.script_hashes.push_back(
          csp_script_hash({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()}));
    }
  }

  std::vector<std::string> keys;
  keys.reserve(files.size());
  for (const InputFile& file : files) keys.push_back(file.key);
  // keys[i] is files[i].key, so the indices in slot_to_index point straight into files and stored.
  auto map = build_perfect_hash(keys, options.search);
  if (!map) return std::unexpected(map.error());
  catalogue.map = std::move(*map);

  // Compress in parallel, largest first, so the biggest picture does not start last.
  std::vector<Outcome<std::vector<std::uint8_t>>> stored(files.size());
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return files[a].bytes.size() > files[b].bytes.size(); });
  const StreamCache cache(options.cache_dir);
  std::vector<std::string> cache_names(files.size());
  std::atomic<std::size_t> next{0};
  // Workers take the next position from an atomic counter. Each index is handled by one worker
  // only, which alone writes stored[i] and cache_names[i], so no lock is needed.
  auto worker = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
      const std::size_t i = order[k];
      const InputFile& file = files[i];
      cache_names[i] = cache.name_for(file.bytes, options.quality, file.key);
      if (auto hit = cache.find(cache_names[i], file.bytes)) {
        stored[i] = std::move(*hit);
        continue;
      }
      stored[i] = brotli_compress(file.bytes, options.quality, file.key);
      if (stored[i]) cache.keep(cache_names[i], *stored[i]);
    }
  };
  {
    std::vector<std::jthread> pool;
    // The calling thread works too, so only threads - 1 helpers start, clamped to 1..16 and never
    // more than the files allow. For example, 4 threads with 2 files gives one helper.
    const unsigned threads = std::clamp<unsigned>(options.threads, 1, 16);
    for (unsigned t = 1; t < threads && t < files.size(); ++t) pool.emplace_back(worker);
    worker();
  }
  // Pruning runs after the jthreads join at the end of the block above, when cache_names is
  // complete.
  cache.prune(cache_names);

  catalogue.slots.resize(files.size());
  // Slots are filled in slot order, and the first failed compression met this way is returned as
  // the error.
  for (std::size_t slot = 0; slot < files.size(); ++slot) {
    const std::size_t index = catalogue.map.slot_to_index[slot];
    if (!stored[index]) return std::unexpected(stored[index].error());
    catalogue.slots[slot] = {files[index].key, std::move(*stored[index]), files[index].bytes.size()};
  }
  return catalogue;
}

InMemoryCatalogue::InMemoryCatalogue(Catalogue catalogue) : catalogue_(std::move(catalogue)) {
  // Entries follow slot order, so entry i of the view is the asset at slot i, matching the
  // displacements.
  for (const PackedAsset& asset : catalogue_.slots) entries_.push_back({asset.key, asset.stored});
  for (const std::string& hash : catalogue_.script_hashes)
    hashes_.push_back({shell::CspHashKind::Script, hash});
}

shell::EmbeddedAssets InMemoryCatalogue::assets() const {
  shell::EmbeddedAssets out;
  out.assets.key = catalogue_.map.key;
  out.assets.displacements = catalogue_.map.displacements;
  out.assets.entries = entries_;
  out.global_hashes = hashes_;
  return out;
}

}  // namespace korvane::asset_packer
