#pragma once
// The little sand spurts where shots came down on open ground: 20 slots the projectile pass fills
// and the DOS pass shows, each with the sprite entity that draws it.
#include <array>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

inline constexpr std::size_t kSandSpurtSlots = 20;

// x = -1 marks a free slot; (x, y) is the spurt's top-left pixel, variant picks the sprite strip.
struct SandSpurt {
  std::int16_t x = -1;
  std::int16_t y = 0;
  std::uint8_t frame = 0;
  std::uint8_t variant = 0;
};

struct DosSandSpurts {
  std::array<SandSpurt, kSandSpurtSlots> slots{};
  std::array<Entity, kSandSpurtSlots> entities = [] {
    std::array<Entity, kSandSpurtSlots> a{};
    a.fill(kNullEntity);
    return a;
  }();
};

}  // namespace vorn
