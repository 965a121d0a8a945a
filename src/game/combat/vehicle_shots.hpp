#pragma once
// The two projectile forms that guns and vehicles fire: a straight-walking shot of the first pool
// (bullets, laser bolts, the gatling burst) and an arcing shell of the second pool (shells, rockets,
// missiles), each with its Transform at the start point. Also the small shared measures of a shot:
// pixels per pass, the larger delta and the spread of a distant aim point.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// round(speed / 17.5), halves away from zero, not capped.
std::int32_t shot_pixels_per_pass(float speed);

// A straight shot from (x0, y0) to (x1, y1) at `step` pixels a pass (1..255) with `range`.
struct StraightShot {
  std::uint8_t kind = 0;  // 0 bullet, 7 laser bolt
  std::int32_t step = 1;
  float range = 0.0f;
};
void spawn_straight_shot(World& world, Entity shooter, const StraightShot& shot, std::int32_t x0, std::int32_t y0,
                         std::int32_t x1, std::int32_t y1);

// An arcing shell. A flat one (rocket, missile) climbs at step 16 and keeps no arc spacing; the
// others space their arc by their distance class and climb at their own step.
struct ArcingShell {
  std::uint8_t kind = 1;  // 1 shell, 2 rocket, 3 missile, 5 gun missile
  std::int32_t damage = 0;
  float speed = 0.0f;     // pixels per second as stored
  std::int32_t step = 1;  // pixels per pass
  std::int32_t range_class = 0;  // range in 8-pixel units; the range is 8 times it
  std::int32_t launch_height = 1;
  bool flat = false;
  std::uint8_t pending_draw = 1;
};
// Nothing is made when the start and the target are the same point in 16 bits.
void spawn_arcing_shell(World& world, Entity shooter, const ArcingShell& shell, std::int32_t x0, std::int32_t y0,
                        std::int32_t x1, std::int32_t y1);

// The larger of the two 16-bit coordinate differences.
std::int32_t major_delta(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// The aim spread of a shooter of accuracy `a` at a distant point: unchanged with no draw when the
// point lies within six 8-pixel steps of (fx, fy); otherwise two main draws move it.
struct SpreadPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
// The same with the radius given: up to `spread` pixels (at least 1).
SpreadPoint scatter_point(World& world, std::int32_t spread, std::int32_t fx, std::int32_t fy, std::int32_t tx,
                          std::int32_t ty);
SpreadPoint spread_aim(World& world, std::uint8_t accuracy, std::int32_t fx, std::int32_t fy, std::int32_t tx,
                       std::int32_t ty);

// The accuracy of a shooter: its tier's intelligence, raised by a quarter (127 on overflow) unless
// the aim is plain.
std::uint8_t effective_accuracy(Registry& registry, Entity shooter, bool plain);

}  // namespace vorn
