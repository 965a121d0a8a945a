#pragma once
// Passes of the bridge and rock subsystem that blasts run after every hit. They are not built yet:
// these seams keep the call points and do nothing, so a damaged bridge or rock keeps its health
// until the real passes decide what follows.
namespace vorn {

struct World;

void run_bridge_collapse_pass(World& world);
void run_rock_destruction_pass(World& world, bool no_boulder);

}  // namespace vorn

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct DosZone;

// Stores the unit as the zone's attacker (entity and DOS actor slot). The territory subsystem owns
// the record; until it lands this seam keeps the call point and stores nothing.
void fill_actor_slot_record(Registry& registry, DosZone& zone, Entity unit);

}  // namespace vorn
