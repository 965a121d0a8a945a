#pragma once
// The smoke puffs a flying missile or shell leaves: one at its new point and, after a long step,
// one more halfway, never more than 400 on the field.
#include <cstdint>

namespace vorn {

class Registry;
struct Projectile;

// A puff lives this many DOS ticks.
inline constexpr double kMissilePuffLifeTicks = 13.0;

// Lays the puffs for a projectile that reached (x, y) heading with angle byte `angle` (0..255);
// `age` is the puffs' starting age in DOS ticks (a puff of 13 or more is never made). The trail
// start moves to (x, y) either way.
void update_missile_trails(double age, Registry& registry, Projectile& projectile, std::int32_t x, std::int32_t y,
                           std::uint8_t angle);

}  // namespace vorn
