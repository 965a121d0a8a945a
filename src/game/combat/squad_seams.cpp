// Seams into the infantry squads, idle life and the computer player's dispatch; see squad_seams.hpp.
#include "game/combat/squad_seams.hpp"

namespace vorn {

bool infantry_idle_step(World&, Entity) { return false; }
void infantry_seek_pickup_or_target(World&, Entity) {}
void infantry_seek_pickup(World&, Entity) {}
void infantry_formation_idle_step(World&, Entity, std::uint32_t) {}
void ai_drop_dispatch_entries(World&, Entity) {}

}  // namespace vorn
