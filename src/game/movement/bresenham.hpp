#pragma once
// The DOS line step shared by the straight-walk checks: the major axis moves every step, the minor
// one when the error term (starting at half the major length) runs out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vorn {

// Steps from (x0, y0) to (x1, y1); `visit`(x, y) sees every point after the start, the end
// included, and stops the walk by returning false. Returns false when a visit stopped it.
template <typename Visit>
bool bresenham_steps(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Visit&& visit) {
  const std::int32_t dx = std::abs(x1 - x0);
  const std::int32_t dy = std::abs(y1 - y0);
  const std::int32_t sx = x1 >= x0 ? 1 : -1;
  const std::int32_t sy = y1 >= y0 ? 1 : -1;
  const std::int32_t n = std::max(dx, dy);
  std::int32_t error = n / 2;
  std::int32_t x = x0;
  std::int32_t y = y0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (dx >= dy) {
      x += sx;
      error -= dy;
      if (error < 0) {
        y += sy;
        error += n;
      }
    } else {
      y += sy;
      error -= dx;
      if (error < 0) {
        x += sx;
        error += n;
      }
    }
    if (!visit(x, y)) return false;
  }
  return true;
}

}  // namespace vorn
