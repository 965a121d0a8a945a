#pragma once
// The vehicle turret step and the vehicle and crew weapons the end-of-turn step calls. Their own
// work fills them; until then they keep the call points with the least they must do.
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// The turret of an armed vehicle: scan, track, fire, pursue; returns at once for other actors.
void dos_turret_fire_step(World& world, Entity vehicle);
// A vehicle's fire at a map point (a carrier's is its crew fire).
void fire_vehicle_at_point(World& world, Entity vehicle, std::int32_t x, std::int32_t y);
// One crew weapon shot from (from_x, from_y) at (target_x, target_y).
void fire_crew_weapon(World& world, Entity shooter, std::int32_t from_x, std::int32_t from_y, std::int32_t target_x,
                      std::int32_t target_y, std::int32_t weapon_class);
// The vehicle first, then every living Minion it leads, by member number, then by entity value.
std::vector<Entity> vehicle_and_passengers(Registry& registry, Entity vehicle);

}  // namespace vorn
