#pragma once
// Calls the walking steps make into behaviour that is built elsewhere: infantry squads and their
// formations, idle life, combat retargeting, territory, the command path, and what the
// path-request service and the pass suffix hand on to crewing, the computer player and combat. Each
// is a seam with the least behaviour the caller needs until its owner fills it.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ecs/entity.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_idle.hpp"

namespace vorn {

class Registry;
struct World;
struct PlayerCommand;

// Combat: the group order re-checked when a walk ends or a dodge stops (built with the infantry
// attack step).
void retarget_group(World& world, Entity unit, MapPoint position);
void revalidate_group_target(World& world, Entity unit);

// The computer teams' tick of each DOS pass.
void ai_team_tick(World& world);

// Runs one player command on the world at once; true when it was applied or held. The World's
// CommandHook, when there is one, sees every command first. Moves, crane rebuilds and unloads run
// (game/commands/command_execution.cpp); every other type answers false until the command path is
// built.
bool execute_command(World& world, const PlayerCommand& command);
struct CommandHook {
  std::function<void(World&, const PlayerCommand&)> fn;
};

}  // namespace vorn
