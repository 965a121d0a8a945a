#pragma once
// The little sand spurts where projectiles came down on open ground: 20 slots that the projectile
// pass fills and the DOS pass animates, each with the entity that shows it.
#include <array>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct DosSandSpurt {
  std::int16_t x = -1;  // -1: free slot
  std::int16_t y = 0;
  std::uint8_t frame = 0;
  std::uint8_t kind = 0;
};

// Context variable.
struct DosSandSpurts {
  static constexpr std::size_t kSlots = 20;
  std::array<DosSandSpurt, kSlots> slots{};
  std::array<Entity, kSlots> entities{kNullEntity, kNullEntity, kNullEntity, kNullEntity, kNullEntity,
                                      kNullEntity, kNullEntity, kNullEntity, kNullEntity, kNullEntity,
                                      kNullEntity, kNullEntity, kNullEntity, kNullEntity, kNullEntity,
                                      kNullEntity, kNullEntity, kNullEntity, kNullEntity, kNullEntity};
};

}  // namespace vorn
