// fuzz-links: vorn_dos
// Any bytes as a whole PAC file: opening and reading members must never crash or over-read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/files/pac_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::PacArchive archive = vorn::parse_pac(std::vector<std::uint8_t>(data, data + size));
  if (!archive.valid) return 0;
  // Bounded work per input: each member decodes at most 8 times its packed bytes.
  std::size_t members = 0;
  for (const vorn::PacEntry& entry : archive.entries) {
    if (++members > 64) break;
    const std::vector<std::uint8_t> out = vorn::read_pac_member(archive, entry.name);
    // Names may repeat; only the first entry of a name is ever read.
    const vorn::PacEntry* first = &entry;
    for (const vorn::PacEntry& e : archive.entries) {
      if (e.name == entry.name) {
        first = &e;
        break;
      }
    }
    if (out.size() > first->size) __builtin_trap();
  }
  return 0;
}
