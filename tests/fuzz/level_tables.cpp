// fuzz-links: vorn_dos
// The companion table decoders (buildings, objects, bridges, territories, start groups) on any bytes.
#include <cstdint>

#include "dos/level/level_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)vorn::parse_dos_buildings(bytes);
  (void)vorn::parse_dos_objects(bytes);
  (void)vorn::parse_dos_bridges(bytes);
  (void)vorn::parse_dos_territories(bytes);
  (void)vorn::parse_dos_start_groups(bytes);
  return 0;
}
