// korvane_asset_packer: packs the front-end folder into C++ sources for the executable.
//   korvane_asset_packer --source DIR --output DIR [--origin URL] [--namespace NS] [--header PATH]
//                        [--symbol NAME] [--quality Q]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "korvane/asset_packer/packing.h"

namespace {

namespace ap = korvane::asset_packer;

// Prints the reason and the usage line to stderr and returns 2, which keeps argument errors apart
// from the exit code 1 used for failures after parsing.
int usage(const std::string& why) {
  std::cerr << "asset packer: " << why << "\n"
            << "usage: korvane_asset_packer --source DIR --output DIR [--origin URL] [--namespace NS]"
               " [--header PATH] [--symbol NAME] [--quality 0..11]\n";
  return 2;
}

// Inserts a comma before each digit whose distance from the end is a multiple of three: 1234567
// has seven digits, so commas go before positions 1 and 4, giving "1,234,567".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, output;
  ap::PackOptions pack;
  ap::EmitOptions emit;
  // Every option takes a value, so arguments are read in pairs; a final option with nothing after
  // it is refused before its name is checked.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--source")
      source = value;
    else if (arg == "--output")
      output = value;
    else if (arg == "--origin")
      pack.origin = value;
    else if (arg == "--namespace")
      emit.cpp_namespace = value;
    else if (arg == "--header")
      emit.header = value;
    else if (arg == "--symbol")
      emit.blob_symbol = value;
    else if (arg == "--quality")
      pack.quality = std::atoi(value.c_str());
    else
      return usage("unknown option " + arg);
  }
  if (source.empty() || output.empty()) return usage("--source and --output are required");
  if (pack.origin.empty()) return usage("--origin must not be empty");
  emit.output_dir = output;
  // The Brotli cache lives inside the output folder.
  pack.cache_dir = std::filesystem::path(output) / "brotli-cache";

  auto fail = [](const std::string& message) {
    std::cerr << "asset packer: error: " << message << "\n";
    return 1;
  };
  auto files = ap::read_folder(source);
  if (!files) return fail(files.error());
  // The file count is taken here because the files are moved into pack on the next line.
  const std::size_t count = files->size();
  auto catalogue = ap::pack(std::move(*files), pack);
  if (!catalogue) return fail(catalogue.error());
  if (auto written = ap::write_sources(*catalogue, emit); !written) return fail(written.error());

  std::size_t stored = 0, plain = 0;
  // Totals the stored bytes and the plain sizes over every slot of the catalogue for the summary
  // line.
  for (const auto& asset : catalogue->slots) stored += asset.stored.size(), plain += asset.plain_size;
  std::printf("asset packer: %zu files, %s bytes stored for %s plain, %zu displacement pairs, origin %s\n",
              count, grouped(stored).c_str(), grouped(plain).c_str(), catalogue->map.displacements.size(),
              catalogue->origin.c_str());
  return 0;
}
