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

// The computer teams' per-pass zone handling (its own work fills it).
void ai_zone_pass(World& world);

}  // namespace vorn
