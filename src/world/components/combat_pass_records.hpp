#pragma once
// Records of the combat and projectile passes: the squad dodge cool-down, the missile trail puffs
// and the generator of secondary blasts on a map without DOS data.
#include <cstdint>

namespace vorn {

// On a squad leader: seconds until the squad may dodge again.
struct DodgeCooldown {
  float seconds = 0.0f;
};

// One smoke puff behind a missile or shell. age counts DOS ticks; slot 0..399 is unique among the
// live puffs (the drawing keeps at most 400 of them).
struct MissileTrail {
  double age = 0.0;
  std::int32_t slot = -1;
};

inline constexpr std::int32_t kMissileTrailSlots = 400;

// Context variable: the secondary blast generator of a world without DOS map data.
struct ProjectileImpactRng {
  std::uint32_t state = 0x50EE2u;
};

// Context variable: the generator of the ground sparks of a direct hit. It makes entities, so it
// lives with the match like every other generator that feeds the simulation.
struct SparkRng {
  std::uint32_t state = 0xA5A5A5A5u;
};

}  // namespace vorn
