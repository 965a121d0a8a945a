// Seams into behaviour built elsewhere; see walk_seams.hpp.
#include "game/movement/walk_seams.hpp"

#include "ecs/registry.hpp"
#include "world/commands/player_command.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

void ai_team_tick(World&) {}

}  // namespace vorn
