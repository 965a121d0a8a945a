#pragma once
// The start of a bullet's straight walk: a Bresenham line from (x0, y0) to its aim point (x1, y1).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "world/components/simulation_components.hpp"

namespace vorn {

inline void start_straight_walk(Projectile& p, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  p.aim_x = x1;
  p.aim_y = y1;
  p.walk_x = p.walk_start_x = x0;
  p.walk_y = p.walk_start_y = y0;
  p.walk_dx = std::abs(x1 - x0);
  p.walk_dy = std::abs(y1 - y0);
  p.walk_step_x = x1 < x0 ? -1 : 1;
  p.walk_step_y = y1 < y0 ? -1 : 1;
  p.walk_steps_left = std::max(p.walk_dx, p.walk_dy);
  p.walk_error = p.walk_steps_left >> 1;
}

}  // namespace vorn
