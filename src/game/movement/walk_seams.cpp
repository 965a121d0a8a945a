// Seams into behaviour built elsewhere; see walk_seams.hpp.
#include "game/movement/walk_seams.hpp"

#include "ecs/registry.hpp"
#include "world/commands/player_command.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

void formation_countdown_step(World&, Entity) {}
void infantry_next_leg(World&, Entity, std::int32_t) {}
void turn_group_formation(World&, Entity, MapPoint, MapPoint) {}
void group_member_leaves(World&, Entity) {}
void idle_fidget_tick(World&, Entity) {}
bool group_split_by_boarding(World&, Entity) { return false; }
void pick_up_grenade_crate(World&, Entity) {}
void infantry_halt(World&, Entity) {}
void enter_hull(World&, Entity, std::uint8_t, Entity) {}
void dissolve_crew(World&, const std::vector<std::pair<Entity, Entity>>&) {}
void ai_team_tick(World&) {}

void execute_command(World& world, const PlayerCommand& command) {
  if (const CommandHook* hook = world.registry.ctx().find<CommandHook>(); hook != nullptr && hook->fn) {
    hook->fn(world, command);
  }
}

}  // namespace vorn
