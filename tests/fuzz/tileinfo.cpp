// fuzz-links: vorn_dos
// The tile information decoder on any bytes: only exactly 5,760 bytes give a table.
#include <cstdint>
#include <cstdlib>

#include "dos/level/dos_level.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = vorn::parse_tileinfo({data, size}, 2);
  if (table.has_value() != (size == vorn::kTileInfoFileSize)) std::abort();
  return 0;
}
