// fuzz-links: vorn_dos
// The level map decoder on any bytes: an error or a map whose lists fit its stated size.
#include <cstdint>
#include <cstdlib>

#include "dos/level/dos_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = vorn::parse_dos_map({data, size});
  if (map.ok() && map->tiles.size() != std::size_t{map->width} * map->height) std::abort();
  return 0;
}
