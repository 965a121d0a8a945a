// fuzz-links: vorn_dos
// The first byte picks the sector layout; the rest is an image from its volume descriptor (block
// 16) on, so the fuzzer spends no bytes on the 32 KiB the reader never looks at.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/cd/iso9660.hpp"

namespace {

const std::filesystem::path& scratch_file() {
  static const std::filesystem::path path = [] {
    std::string name = (std::filesystem::temp_directory_path() / "vorn-fuzz-iso-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return std::filesystem::path(name);
  }();
  return path;
}

// Lists and reads at most a few entries per directory, two levels deep, so one input stays cheap.
void walk(vorn::CdImage& image, const vorn::CdDirEntry& dir, int depth) {
  auto listing = image.read_directory(dir);
  if (!listing) return;
  int budget = 8;
  for (const vorn::CdDirEntry& e : listing.value()) {
    if (--budget < 0) break;
    if (e.is_directory) {
      if (depth < 2) walk(image, e, depth + 1);
    } else if (e.size <= (1u << 20)) {
      (void)image.read_file(e);
      char buf[64];
      (void)image.read(e, e.size / 2, buf, std::min<std::uint64_t>(sizeof buf, e.size - e.size / 2));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::uint32_t kLayouts[4][2] = {{2048, 0}, {2352, 16}, {2352, 24}, {2336, 8}};
  const auto& layout = kLayouts[data[0] % 4];
  std::vector<std::uint8_t> blocks(16 * 2048, 0);
  blocks.insert(blocks.end(), data + 1, data + size);
  blocks.resize((blocks.size() + 2047) / 2048 * 2048);
  std::vector<char> file;
  for (std::size_t b = 0; b < blocks.size() / 2048; ++b) {
    file.resize((b + 1) * layout[0], 0);
    std::copy_n(blocks.begin() + static_cast<std::ptrdiff_t>(b * 2048), 2048, file.begin() + static_cast<std::ptrdiff_t>(b * layout[0] + layout[1]));
  }
  {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  vorn::CdImage image;
  if (!image.open(scratch_file())) return 0;
  walk(image, image.root(), 0);
  (void)image.find("KOLT/LEVELS.DAT");
  (void)image.find("kolt.pac");
  return 0;
}
