#pragma once
// Calls the walking steps make into behaviour that is built elsewhere: infantry squads and their
// formations, idle life, boarding, combat retargeting, territory, the command path, and what the
// path-request service and the pass suffix hand on to crewing, the computer player and combat. Each
// is a seam with the least behaviour the caller needs until its owner fills it.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ecs/entity.hpp"
#include "game/groups/group_records.hpp"

namespace vorn {

class Registry;
struct World;
struct PlayerCommand;

// Infantry squads and formations.
void formation_countdown_step(World& world, Entity unit);
void infantry_next_leg(World& world, Entity unit, std::int32_t mode);
void turn_group_formation(World& world, Entity unit, MapPoint from, MapPoint to);
void group_member_leaves(World& world, Entity unit);
// Infantry idle life.
void idle_fidget_tick(World& world, Entity unit);
// Boarding: true when the unit's group is split by boarding this turn.
bool group_split_by_boarding(World& world, Entity unit);
void pick_up_grenade_crate(World& world, Entity unit);
// Combat: the group order re-checked when a walk ends or a dodge stops (built with the infantry
// attack step).
void retarget_group(World& world, Entity unit, MapPoint position);
void revalidate_group_target(World& world, Entity unit);

// Halting infantry: the squad's own halt after the unit's walk orders are gone.
void infantry_halt(World& world, Entity unit);
// Crewing: a robot mounts a hull, and the boarded crews leave their squads afterwards.
void enter_hull(World& world, Entity robot, std::uint8_t team, Entity hull);
void dissolve_crew(World& world, const std::vector<std::pair<Entity, Entity>>& boarded);
// The computer teams' tick of each DOS pass.
void ai_team_tick(World& world);

// The command path: runs one player command on the world. Until the command path is built here it
// hands the command to the World's CommandHook when there is one, and otherwise does nothing.
void execute_command(World& world, const PlayerCommand& command);
struct CommandHook {
  std::function<void(World&, const PlayerCommand&)> fn;
};

}  // namespace vorn
