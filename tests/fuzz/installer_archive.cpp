// fuzz-links: vorn_dos
// The input is a whole installer archive; every member of a bounded size is unpacked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/cd/installer_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::InstallerArchive archive;
  if (!vorn::read_installer_directory(archive, std::vector<std::uint8_t>(data, data + size))) return 0;
  int budget = 16;
  for (const vorn::InstallerEntry& e : archive.entries) {
    if (--budget < 0) break;
    // Packed chunks legitimately expand a thousandfold; keep one input's output small.
    if (e.size > (1u << 20)) continue;
    auto unpacked = vorn::unpack_installer_file(archive, e);
    if (unpacked && unpacked->size() != e.size) __builtin_trap();
  }
  return 0;
}
