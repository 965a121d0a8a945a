#pragma once
// Halting infantry: ends what a robot is doing and puts it back into the DOS idle state, halts a
// whole group on a halt command, and freezes a robot in a standing pose while its group captures a
// flag or attacks.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// States a group halt may end; walking (2), slot-taking (7), boarding and riding states are not.
bool is_haltable_state(std::uint8_t state);
// Halts the entity's group; bit 0 of flag also lets a minion halt its group.
void group_halt(World& world, Entity entity, std::uint8_t flag);
// Ends one robot's walk, pose or fire step. Before it stands idle the robot may re-join its group's
// attack or resume a held move. Always draws twice before any scan.
void infantry_halt(World& world, Entity unit);
// State 1 with a fresh look-around and fidget timer; two main-stream draws under the trace ids.
void infantry_start_idle(World& world, Entity unit, std::uint32_t first_site, std::uint32_t second_site);
// Puts the unit, or the first idle member of a leader's group, into its standing pose.
void stop_group_in_pose(World& world, Entity unit);

}  // namespace vorn
