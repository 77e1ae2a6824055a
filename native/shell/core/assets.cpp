// The asset store: lookup in the catalogue's perfect-hash map and Brotli decompression.
#include "korvane/shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "siphash_chd.h"

namespace korvane::shell {

// With n zero or no displacements this returns slot 0 without calling into the table. Otherwise
// the slot comes from chd::slot_of with the map's key.
std::size_t perfect_hash_slot(std::uint64_t key,
                              std::span<const std::pair<std::uint32_t, std::uint32_t>> disps, std::size_t n,
                              std::string_view bytes) {
  if (n == 0 || disps.empty()) return 0;
  return chd::slot_of(key, disps, n, bytes);
}

namespace {

// key_of reads the stored key of an entry, so one routine serves both assets by path and page
// hashes by page. An empty map returns nullptr before any hashing.
template <class Entry, class KeyOf>
const Entry* lookup(const PerfectHashMap<Entry>& map, std::string_view key, KeyOf key_of) {
  if (map.entries.empty() || map.displacements.empty()) return nullptr;
  const Entry& candidate = map.entries[chd::slot_of(map.key, map.displacements, map.entries.size(), key)];
  // The slot of an absent key holds some other entry: only the full comparison decides.
  return key_of(candidate) == key ? &candidate : nullptr;
}

// Decodes one complete Brotli stream; nothing when it is corrupt, truncated or followed by junk.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  // The decoder uses its default allocators. The unique_ptr destroys the state on every return
  // path, failures included.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // Turning the large-window extension off keeps the decoder to standard Brotli streams.
  BrotliDecoderSetParameter(state.get(), BROTLI_DECODER_PARAM_LARGE_WINDOW, 0);

  std::vector<std::uint8_t> out;
  // The first guess is four times the input and at least 4096 bytes. A 500-byte stream starts at
  // 4096 bytes, a 3000-byte stream at 12000.
  out.resize(std::max<std::size_t>(stream.size() * 4, 4096));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t produced = 0;
  for (;;) {
    // Each round resumes where the last one stopped. The decoder advances next_in and available_in
    // itself. Output positions are rebuilt from produced, because a resize may move the buffer.
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                &available_out, &next_out, nullptr);
    // produced is taken from next_out before the buffer can be resized.
    produced = static_cast<std::size_t>(next_out - out.data());
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes left over after a complete stream count as failure, not as something to ignore.
      if (available_in != 0) return std::nullopt;
      out.resize(produced);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // The buffer doubles until the output fits: 4096, then 8192, then 16384. Only allocation
      // limits this.
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or the stream ended before its last meta-block
  }
}

}  // namespace

// The path itself is the key. An unknown path gives nullptr.
const EmbeddedAsset* AssetStore::find(std::string_view path) const {
  return lookup(catalogue_.assets, path, [](const EmbeddedAsset& e) { return e.path; });
}

// Both an unknown path and a corrupt stream give nullopt. Only find tells the two apart.
std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view path) const {
  const EmbeddedAsset* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->data);
}

// Entries are visited in table order, with their data still compressed.
void AssetStore::iterate(const std::function<void(const EmbeddedAsset&)>& visit) const {
  for (const EmbeddedAsset& entry : catalogue_.assets.entries) visit(entry);
}

// Global hashes come first, then the page's own. A page that is not in the table gets only the
// globals. Duplicates are not removed.
std::vector<CspHash> AssetStore::script_hashes(std::string_view page) const {
  std::vector<CspHash> out(catalogue_.global_hashes.begin(), catalogue_.global_hashes.end());
  if (const PageHashes* own =
          lookup(catalogue_.page_hashes, page, [](const PageHashes& p) { return p.page; })) {
    out.insert(out.end(), own->hashes.begin(), own->hashes.end());
  }
  return out;
}

namespace {

struct TypeByExtension {
  std::string_view extension;  // lower case, with the dot
  std::string_view type;
};

// Text types carry their encoding: every text file of the front-end is UTF-8.
constexpr std::array<TypeByExtension, 22> TYPES{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".html.bak", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".avif", "image/avif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".otf", "font/otf"},
    {".ttf", "font/ttf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
}};

// Only the text is lowered, so every suffix in TYPES must already be lower case. "Logo.PNG"
// matches ".png".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char s, char t) { return s == std::tolower(static_cast<unsigned char>(t)); });
}

}  // namespace

// "assets/app.JS" gives the JavaScript type. A name that is exactly ".css" gets octet-stream,
// because the name must be longer than the extension.
std::string_view content_type_for(std::string_view path) {
  // Only the last path segment names the type; a folder called "x.css" does not.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const TypeByExtension* best = nullptr;
  for (const TypeByExtension& t : TYPES) {
    // The longest matching suffix wins (".html.bak" over a bare ".bak", which has no type).
    if (name.size() > t.extension.size() && ends_with_ignoring_case(name, t.extension) &&
        (best == nullptr || t.extension.size() > best->extension.size())) {
      best = &t;
    }
  }
  // Names with no known extension, or none at all, are served as generic binary.
  return best != nullptr ? best->type : std::string_view{"application/octet-stream"};
}

// A plain-text body ending in a newline: "404 Not Found: /x.js is not part of this application\n".
std::string not_in_catalogue_text(std::string_view path) {
  std::string text = "404 Not Found: ";
  text.append(path).append(" is not part of this application\n");
  return text;
}

}  // namespace korvane::shell
