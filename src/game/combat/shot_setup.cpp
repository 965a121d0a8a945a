/*
 * Writes the starting state of a projectile's walk from its start to its target, and works out a
 * launch height from the ground under an entity. setup_arc_walk has arc_class_of grade the
 * distance, and that class picks how many arc steps the longer axis is split into. entity_map_cell
 * stands apart from both: it only reads the world and returns a height, not a cell.
 */
#include "game/combat/shot_setup.hpp"

#include <algorithm>
#include <cstdlib>

#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

const std::array<std::uint8_t, 67> kTerrainHeight = {
    0, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 1, 2, 3, 4, 5, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1,
    1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};

std::int32_t arc_class_of(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, bool lobbed) {
  if (!lobbed) return 0;
  const std::int32_t dx = (a - c) >> 7;
  const std::int32_t dy = (b - d) >> 7;
  const std::int32_t q = std::min<std::int32_t>(static_cast<std::int16_t>(dx * dx + dy * dy), 1023);
  // The class rises at squared distances 2, 6, 12 and 20. A lobbed shot 384 pixels along x has q =
  // 9, so k stops at 3 and the class is 2.
  std::int32_t k = 1;
  while (k < 5 && k * (k + 1) <= q) ++k;
  return k - 1;
}

void setup_arc_walk(Projectile& p, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::uint8_t speed,
                    std::int32_t range_class, std::uint8_t launch_height, std::uint8_t flags, std::uint8_t lobbed) {
  const std::int32_t m = arc_class_of(a, b, c, d, lobbed != 0);
  p.arc_speed = speed;
  p.speed_ramp = flags != 0 ? 16 : speed;
  p.launch_height = launch_height;

  const std::int32_t dx = static_cast<std::int16_t>(c - a);
  const std::int32_t dy = static_cast<std::int16_t>(d - b);
  const std::int32_t ax = std::abs(dx);
  const std::int32_t ay = std::abs(dy);
  const std::int32_t major = std::max(ax, ay);
  p.arc_step_y = dy < 0 ? -1 : 1;
  // The longer axis leads and a tie goes to x: 0 and 4 are x-led, 2 and 6 y-led, each pair split
  // by the sign of dx.
  p.arc_direction = ax >= ay ? (dx <= 0 ? 4 : 0) : (dx > 0 ? 2 : 6);
  p.arc_error = static_cast<std::int16_t>(major) >> 1;
  p.arc_minor = std::min(ax, ay);
  p.arc_steps_left = major;
  p.arc_major = major;

  p.arc_countdown = 0;
  p.arc_period = 0;
  p.arc_step = 0;
  p.trail_phase = 0;
  p.tick_count = 0;
  p.pending_draw = 0;
  p.arc_x = p.arc_start_x = a;
  p.arc_y = p.arc_start_y = b;
  p.arc_target_x = c;
  p.arc_target_y = d;
  p.flat = flags;

  p.range_class = range_class & 0xFF;
  p.arc_class = m;
  // Must follow the clearing above, since a shot with bit 0 set keeps both at 0. A class 2 shot
  // with a major of 384 gets 384 / 5 = 76.
  if ((flags & 1) == 0) p.arc_countdown = p.arc_period = major / kArcStepCount[static_cast<std::size_t>(m)];
  p.arc_walker = major != 0 ? 1 : 0;

  p.position_x = static_cast<float>(a);
  p.position_y = static_cast<float>(b);
  p.walk_start_x = a;
  p.walk_start_y = b;
  p.aim_x = c;
  p.aim_y = d;
  p.trail_start_x = a;
  p.trail_start_y = b;
  p.trail_started = 1;
  p.range = 8.0f * static_cast<float>(range_class);
  p.lifetime = 60.0f;
}

std::int32_t entity_map_cell(const World& world, Entity e) {
  const Registry& r = world.registry;
  const std::int32_t base = r.any_of<Vehicle, Cannon>(e) ? 1 : 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  if (const DosMapCell* cell = r.try_get<DosMapCell>(e)) {
    x = cell->x;
    y = cell->y;
  } else if (const Transform* t = r.try_get<Transform>(e)) {
    // Rounds to the nearest 16-pixel cell: 23 gives 1, 24 gives 2.
    x = (t->x + 8) >> 4;
    y = (t->y + 8) >> 4;
  } else {
    return base + 1;
  }
  if (x < 0 || y < 0 || is_native_mode(world) || static_cast<std::uint32_t>(x) >= world.dos_map_width ||
      static_cast<std::uint32_t>(y) >= world.dos_map_height) {
    return base + 1;
  }
  const std::uint8_t k = world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)] & 0x7F;
  // A vehicle on class 6 gets 1 + 1 + 8 = 10; classes past 66 add nothing.
  return k <= 66 ? base + 1 + kTerrainHeight[k] : base + 1;
}

}  // namespace vorn
