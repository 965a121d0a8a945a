/*
 * Derives a projectile's picture from its kind, age and position, storing nothing between calls.
 * Lobbed kinds 1 and 4 take their scale from the distance to the nearer end of the flight, the
 * other known kinds a fixed one. The angle byte is read back from the same sprite, so both agree
 * on the heading.
 */
#include "game/combat/projectile_sprite.hpp"

#include <algorithm>
#include <cmath>

#include "world/components/simulation_components.hpp"

namespace vorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The bearing from the launch point to the target, quantised to the 256 headings of the original.
double quantised_bearing(const Projectile& p) {
  const double dx = static_cast<double>(p.aim_x) - static_cast<double>(p.walk_start_x);
  const double dy = static_cast<double>(p.aim_y) - static_cast<double>(p.walk_start_y);
  // Adding 90 puts zero at negative y and 360 keeps the value positive: dx 1, dy 0 gives 450, step
  // 320 & 255 = 64, hence 90 degrees.
  const double a = std::atan2(dy, dx) * 180.0 / kPi + 90.0 + 360.0;
  const auto step = static_cast<std::int64_t>(std::floor(a * 256.0 / 360.0)) & 255;
  return static_cast<double>(step) * 360.0 / 256.0;
}

// A lobbed shot grows toward the top of its arc: u from the shorter of the two legs.
std::int32_t lob_height(const Projectile& p) {
  const double lx = static_cast<double>(p.position_x) - p.walk_start_x;
  const double ly = static_cast<double>(p.position_y) - p.walk_start_y;
  const double tx = static_cast<double>(p.aim_x) - p.position_x;
  const double ty = static_cast<double>(p.aim_y) - p.position_y;
  const double d1 = lx * lx + ly * ly;
  double d2 = tx * tx + ty * ty;
  const double m = std::floor(static_cast<double>(p.range) / 8.0) * 8.0;
  // Past the rounded range the remaining leg is shortened, at most to zero, which yields height 1;
  // a range under 8 skips this.
  if (m > 0.0 && d1 + d2 > m * m) d2 = std::max(m * m - d1, 0.0);
  const auto v = static_cast<std::int64_t>(std::min(d1, d2) / 256.0);
  if (v >= 1024) return 46;
  if (v < 0) return 1;
  // Finds the smallest u with u * (u + 1) above v: a 160 px leg gives v = 100 and u = 10.
  std::int32_t u = 1;
  while (static_cast<std::int64_t>(u) * (u + 1) <= v) ++u;
  return u;
}

}  // namespace

ProjectileSprite projectile_sprite(const Projectile& p) {
  ProjectileSprite s;
  const double t = static_cast<double>(p.age) * 17.5;
  bool lobbed = false;
  switch (p.kind) {
    case 1: s.frame = 1449; lobbed = true; break;
    case 2: s.frame = 1437 + (static_cast<std::int32_t>(t) & 3); break;
    case 3: s.frame = 3410; break;
    case 4: s.frame = 1213 + ((static_cast<std::int32_t>(t) / 2) & 3); lobbed = true; break;
    case 5: s.frame = 3330; break;
    case 6: s.frame = 6046; break;
    case 7:
      s.frame = 1364 + (static_cast<std::int32_t>(std::lround(t)) & 1);
      s.offset_x = -8;
      s.offset_y = -8;
      break;
    default: return s;
  }
  if (lobbed) {
    const std::int32_t u = lob_height(p);
    s.scale = p.kind == 4 ? 1.0f + 2.0f * static_cast<float>(u) / 16.0f : 1.0f + static_cast<float>(u) / 16.0f;
  }
  // Kind 4 keeps the default angle.
  if (p.kind != 4) s.angle = quantised_bearing(p);
  if (p.kind == 2 || p.kind == 3 || p.kind >= 5) s.scale = 1.0625f;
  return s;
}

// Rounding absorbs floating-point error, so 90 degrees returns step 64.
std::uint8_t projectile_angle_byte(const Projectile& p) {
  return static_cast<std::uint8_t>(std::lround(projectile_sprite(p).angle * 256.0 / 360.0) & 255);
}

}  // namespace vorn
