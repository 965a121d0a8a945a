#pragma once
// Idle squad leaders of teams 1 and 2 fetch what lies within their reach: a crewless neutral vehicle
// or gun, the flag of a zone their team does not own, or a grenade box when the squad holds none.
// This only sends them walking; taking is the pickup pass's business.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The tile key of the claimed-tile set: (tile x << 16) | tile y in 32 bits.
constexpr std::uint32_t grab_tile_key(std::int32_t tile_x, std::int32_t tile_y) {
  return (static_cast<std::uint32_t>(tile_x) << 16) | static_cast<std::uint32_t>(tile_y);
}

// The rounded distance in 8-pixel units that a robot's vision reach is measured in: 48 from 32
// units away on.
std::int32_t grab_vision_distance(float dx, float dy);

// Once per simulation step with the step time in seconds; scans every `gameplay.auto_grab_tick`
// seconds of step time.
void run_auto_grab_pass(World& world, float dt);

}  // namespace vorn
