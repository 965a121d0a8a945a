#pragma once
// The weapons of vehicles in the DOS pass: the jeep's machine gun, the tank cannon, shells and
// missiles fired at a map point, and the crew weapons a personnel carrier fires through its ports
// (rifles, lasers, flamers, rockets).
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"
#include "game/combat/crew_reactions.hpp"

namespace vorn {

class Registry;
struct World;

// Trace ids of the two draws each firing carrier member makes.
inline constexpr std::uint32_t kCrewFireFirstSite = 0x1F775;
inline constexpr std::uint32_t kCrewFireSecondSite = 0x1F786;

// Fires at (x, y) once the weapon has cooled down: a carrier's crew fire, a launcher's three
// missiles or a tank's shell; the point is kept in DosTerrainFire.
void fire_vehicle_at_point(World& world, Entity vehicle, std::int32_t x, std::int32_t y);

void fire_jeep_gun(World& world, Entity jeep, Entity target);
void fire_tank_cannon(World& world, Entity tank, Entity target);

// The crew of a carrier fires at (x, y) (rockets and flamers) or at the enemy last seen on the
// carrier's front side (rifles and lasers). False when it declined (the caller takes no cooldown).
bool apc_crew_fire(World& world, Entity carrier, std::int32_t x, std::int32_t y, bool declined);

// The vehicle first, then its living passengers by member number, then entity value.
std::vector<Entity> vehicle_and_passengers(const Registry& registry, Entity vehicle);

// One crew shot from (from_x, from_y) at (target_x, target_y) with weapon class `weapon_class`.
void fire_crew_weapon(World& world, Entity shooter, std::int32_t from_x, std::int32_t from_y, std::int32_t target_x,
                      std::int32_t target_y, std::int32_t weapon_class);

void fire_rocket(World& world, Entity shooter, std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                 std::int32_t to_y);

// Whether a shooter aims plainly (no accuracy bonus): a retaliation aims plainly, a hit-back does
// not, and otherwise a shooter with a turret scan does.
bool plain_aim_flag(const Registry& registry, Entity shooter, std::uint8_t hit_back, std::uint8_t retaliation);

}  // namespace vorn
