// fuzz-links: vorn_dos
// LEVELS.DAT on any bytes: the catalogue and the row lookup by map name.
#include <cstdint>

#include "dos/level/mission_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)vorn::parse_levels_dat(bytes, {});
  (void)vorn::find_levels_row_index(bytes, "LEVEL06/LEVEL06.MAP");
  if (size >= vorn::kLevelsRowSize) (void)vorn::is_safe_level_file_name(vorn::levels_row_map_name(bytes, 0));
  return 0;
}
