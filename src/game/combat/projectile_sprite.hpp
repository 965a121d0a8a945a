#pragma once
// Which sprite frame a projectile shows, how large and at what angle. The drawing uses all of it;
// the projectile pass takes the angle for the side its smoke puffs come out of.
#include <cstdint>

namespace vorn {

struct Projectile;

struct ProjectileSprite {
  std::int32_t frame = -1;  // -1: no frame (drawn as a small bullet)
  float scale = 1.0f;
  double angle = 0.0;  // degrees, a multiple of 360 / 256
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
};

ProjectileSprite projectile_sprite(const Projectile& projectile);

// The angle of a sprite as a byte 0..255 (the 256-step heading of the original).
std::uint8_t projectile_angle_byte(const Projectile& projectile);

}  // namespace vorn
