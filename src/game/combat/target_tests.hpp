#pragma once
// The small decisions about targets that orders, cursors, target searches and the attack steps
// share: DOS directions and tile distances, whether a unit may fire at a map point, what a click
// at a point means for a unit or a gun, where a unit stands to attack a building, and how an
// infantry attack on a point starts and stops. None of them draws from a random stream.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct ChaseBlock;
struct DosAttackPoint;

// DOS direction from (x0, y0) to (x1, y1) in 16-bit arithmetic: 0 north, clockwise, 2 east.
std::uint8_t dos_direction8(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// Rounded distance in tiles: the smallest n >= 1 with n (n + 1) above the squared tile deltas
// (8-bit), 255 from 1024 on.
std::uint8_t dos_tile_distance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

bool can_fire_at_tile(World& world, Entity unit, std::int32_t x, std::int32_t y);
// 0 fire, 1 move there, 2 attack the point (in range).
std::uint8_t classify_fire_target(World& world, Entity shooter, std::int32_t x, std::int32_t y);
// 0 nothing, 1 a hostile unit, 2 ground fire, 3 a point attack.
std::uint8_t classify_gun_target(World& world, Entity gun, std::int32_t x, std::int32_t y);
Entity hostile_unit_at(World& world, Entity self, std::int32_t x, std::int32_t y);
// An intact bridge covers the point.
bool bridge_at(const Registry& registry, std::int32_t x, std::int32_t y);
// A broken bridge covers the point.
bool bridge_target_at(const Registry& registry, std::int32_t x, std::int32_t y);
bool in_weapon_range(const Registry& registry, Entity shooter, std::int32_t x, std::int32_t y, std::uint8_t margin);
// The tile under the pixel point is on the map and of a class vehicles and most weapons fire at.
bool ground_tile_at(const World& world, std::int32_t x, std::int32_t y);
bool point_in_building_box(World& world, std::int32_t x, std::int32_t y);
// Sets the attacker's DosAttackPoint at the building's near or far attack point.
void attack_building_point(World& world, Entity attacker, Entity building, bool near);
// A grenade attack on the point of P.
void start_point_grenade_fire(const DosAttackPoint& point, Registry& registry, Entity unit);
// Turns the unit toward the point of P.
void face_target(Registry& registry, const DosAttackPoint& point, Entity unit);
void stop_infantry_attack(World& world, Entity unit);
// The grenades of the unit's group: its leader's stock plus every living minion's.
std::int32_t group_grenade_total(const Registry& registry, Entity unit);
bool is_unblocked_hostile(const Registry& registry, Entity shooter, const ChaseBlock* block, Entity candidate);

}  // namespace vorn
