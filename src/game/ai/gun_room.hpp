#pragma once
// How many guns a zone holds or waits for, and whether a building's zone has room for one more:
// production stops a human team's guns and the computer stops choosing guns at four per zone.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

inline constexpr std::int32_t kZoneGunLimit = 4;

// The guns of `zone` (a zone flag entity; null stands for "no zone"): standing guns of the zone's
// owner, guns queued in the zone's factories (and items being built there as guns, except by
// `building` itself) and gun items lying on the ground. A gun placement waiting to be made would
// count too; placement is not built yet, so nothing waits.
std::int32_t count_zone_guns(Registry& registry, Entity zone, Entity building);

// False when the building stands in no zone, else whether its zone counts fewer than four guns.
bool zone_has_gun_room(World& world, Entity building);

}  // namespace vorn
