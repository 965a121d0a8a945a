/*
 * Each 6-bit level is converted once into a table, so callers index it instead of converting per
 * colour.
 */
#include "dos/graphics/colour_table.hpp"

#include "dos/graphics/palette_source.hpp"

namespace vorn {

std::array<std::uint8_t, 64> dos_colour_table(bool dac) {
  std::array<std::uint8_t, 64> table{};
  for (unsigned v = 0; v < 64; ++v) table[v] = dac ? dac_convert(static_cast<int>(v)) : widen_6bit(v);
  return table;
}

}  // namespace vorn
