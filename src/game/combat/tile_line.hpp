#pragma once
// The DOS tile line between two tiles: walked from the end with the smaller column (the first
// given on a tie), one step along the longer axis at a time, the start tile left out. A diagonal
// step is taken whenever the running error drops below zero.
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace vorn {

// True when `pass`(column, row) holds for every tile of the line after its start.
template <typename Pass>
bool tile_line_clear(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Pass&& pass) {
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const std::int32_t dx = x1 - x0;
  const std::int32_t dy = std::abs(y1 - y0);
  const std::int32_t sy = y1 < y0 ? -1 : 1;
  const bool x_major = dx >= dy;
  const std::int32_t major = x_major ? dx : dy;
  const std::int32_t minor = x_major ? dy : dx;
  std::int32_t error = major / 2;
  std::int32_t x = x0;
  std::int32_t y = y0;
  for (std::int32_t i = 0; i < major; ++i) {
    error -= minor;
    if (error < 0) {
      ++x;
      y += sy;
      error += major;
    } else if (x_major) {
      ++x;
    } else {
      y += sy;
    }
    if (!pass(x, y)) return false;
  }
  return true;
}

}  // namespace vorn
