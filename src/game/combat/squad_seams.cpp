// Seams into the infantry squads, idle life and the computer player's dispatch; see squad_seams.hpp.
#include "game/combat/squad_seams.hpp"

namespace vorn {

void infantry_walk_to(World&, Entity, std::int32_t, std::int32_t, std::uint8_t, std::uint8_t) {}
void infantry_resume_walk(World&, Entity) {}
void infantry_dodge_to(World&, Entity, std::int32_t, std::int32_t, std::uint8_t) {}
void stop_group_in_pose(World&, Entity) {}
bool infantry_idle_step(World&, Entity) { return false; }
void infantry_seek_pickup_or_target(World&, Entity) {}
void release_group_hold(World&, Entity) {}
void ai_drop_dispatch_entries(World&, Entity) {}

}  // namespace vorn
