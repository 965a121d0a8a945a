#pragma once
// Starting, keeping and ending an attack in the DOS pass: an attacker taking up a target (and the
// replies it provokes), a vehicle taking its group's target, the group order re-checked after an
// engagement, point-fire orders at a map tile, and a shot that lands on an enemy.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct DosGroupOrder;

// Robot kind 3 fires at a tile with its own launcher; every other kind throws a grenade.
inline constexpr std::uint8_t kLauncherRobotKind = 3;

// Whether a tile's terrain byte suits point fire (a grenade also refuses class 17).
bool is_point_fire_terrain(std::uint8_t terrain_byte, bool grenade);

void engage_target(World& world, Entity attacker, Entity target);
void approach_target(World& world, Entity vehicle, const DosGroupOrder& order);
// After the unit's own engagement ends: the order its group gave it, given again when it no longer
// holds.
void revalidate_group_target(World& world, Entity unit);
// Forgets `target` everywhere the unit remembers it (combat target, fire record, attack order and
// point, sighting, squad target, turret target, retaliation) once it is no longer a hostile
// target of the unit; a target that still is stays. The group's order is left to
// return_to_group_order.
void drop_dead_target(World& world, Entity unit, Entity target);
// A personnel carrier whose crew fires rockets.
bool apc_has_rocket_crew(const Registry& registry, Entity entity);
// Fire at a random point of DOS map cell y * 128 + x.
void order_vehicle_point_fire(World& world, Entity vehicle, std::uint32_t cell);
// A grenade throw (or a launcher's shot) at a random point of the cell; false, with nothing drawn,
// when the robot is not a free squad leader, its squad has no grenades or the tile does not suit.
bool order_robot_point_fire(World& world, Entity robot, std::uint32_t cell, std::int32_t terrain_byte);
// A shot aimed at (x, y): an enemy standing there makes the shooter attack it.
void engage_actor_at_aim(World& world, Entity shooter, std::int32_t x, std::int32_t y);
// The actor a shot at (x, y) hits, as actor_at_point gives it with the shot hit boxes, from the
// actors' positions the registry keeps between shots.
Entity shot_actor_at(Registry& registry, std::int32_t x, std::int32_t y);

}  // namespace vorn
