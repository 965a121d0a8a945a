#pragma once
// A zone remembers who last hit one of its buildings: the computer player reads the pair to strike
// back. Shots find the building under their point of impact; blasts on forts write the pair direct.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct DosZone;

// Finds the radar, repair bay or factory at the point of impact (x, y) and records the attacker in
// the DosZone of the zone it stands in. A dead attacker entity, or a point on no such building,
// changes nothing.
void building_hit_at(World& world, std::int32_t x, std::int32_t y, Entity attacker);

// Stores the attacker and its DOS actor slot; an attacker without a slot (it has died) is named by
// its place in the dead-actor table, else by -1.
void fill_actor_slot_record(Registry& registry, DosZone& zone, Entity attacker);

}  // namespace vorn
