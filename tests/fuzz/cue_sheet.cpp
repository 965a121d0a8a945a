// fuzz-links: vorn_dos
// The input is a cue sheet; the data file it names is looked up beside it and opened.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/cd/iso9660.hpp"

namespace {

const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path path = [] {
    std::string name = (std::filesystem::temp_directory_path() / "vorn-fuzz-cue-XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    std::ofstream(std::filesystem::path(name) / "track.bin") << "not an image";
    return std::filesystem::path(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path sheet = scratch_folder() / "disc.cue";
  {
    std::ofstream out(sheet, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)vorn::parse_cue_sheet(sheet);
  vorn::CdImage image;
  (void)image.open(sheet);
  return 0;
}
