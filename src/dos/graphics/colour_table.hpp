#pragma once
// 6-bit VGA DAC values to 8-bit channels: the plain widening, or through the current DAC state.
#include <array>
#include <cstdint>

namespace vorn {

// The plain widening (63 -> 255, 32 -> 130, 1 -> 4); values above 63 count as 63.
constexpr std::uint8_t widen_6bit(unsigned v) {
  if (v > 63) v = 63;
  return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// The conversion of every 6-bit value, through the DAC state of this moment when `dac` is set.
std::array<std::uint8_t, 64> dos_colour_table(bool dac);

}  // namespace vorn
