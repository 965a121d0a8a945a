#pragma once
// The bookkeeping before the turns of a DOS pass: flag colours, territory shares, the computer
// player's zone pass, group rest and alert countdowns, squad timers and member renumbering, group
// experience, the threat list and the robot buckets.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

void run_pass_prefix(World& world);

// The flag entity of the capture zone whose rectangle holds the tile, or null; overlapping zones
// give the smaller zone id (ties by entity value).
Entity zone_at(const Registry& registry, std::uint16_t tile_x, std::uint16_t tile_y);

// The computer teams' per-pass zone handling (its own work fills it).
void ai_zone_pass(World& world);

}  // namespace vorn
