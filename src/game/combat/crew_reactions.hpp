#pragma once
// What a unit does when it engages or is engaged: a vehicle crew's skill rolls against its target,
// the squad that takes its attacker as target, the weapon class of a hull's crew and the random
// point of a map tile that point fire aims at.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// Trace ids of the crew rolls and the tile point draws.
inline constexpr std::uint32_t kCrewRollSite = 0x5af2b;
inline constexpr std::uint32_t kCrewRollRetaliationSite = 0x5af36;
inline constexpr std::uint32_t kTilePointFirstSite = 0x5ac0f;
inline constexpr std::uint32_t kTilePointNextSite = 0x5ac1d;

// Weapon classes (a weapon record's class byte).
inline constexpr std::int32_t kRocketClass = 3;
inline constexpr std::int32_t kFlamerClass = 15;
inline constexpr std::int32_t kLaserClass = 16;

// The rolls of one reaction: the first is traced under the running actor with the vehicle's
// retaliation mark, later ones under the target's slot with the target's mark.
struct SkillRollContext {
  World& world;
  std::uint32_t rolls = 0;
  Entity target = kNullEntity;
  std::uint8_t vehicle_retaliation = 0;
  std::uint8_t target_retaliation = 0;
};

// The ROBOTS.DAT robot record of a kind in its fixed form (kinds 1..5 to records 6, 4, 3, 17, 18,
// every other kind to 2), without the per-kind override.
std::int32_t fixed_robot_record(int kind);

// One skill test: a boosted skill of 128 or more passes without a draw; otherwise one main draw,
// passed when the skill is at least its low 7 bits.
bool skill_roll(std::uint8_t skill, std::uint8_t no_boost, SkillRollContext& ctx);

// The tank crew of `vehicle` reacts to engaging `target` and the target is marked against rolls.
void tank_crew_target_reaction(World& world, Entity vehicle, Entity target);

// The unit's squad takes `attacker` as its target unless it already has one.
void alert_target_squad(World& world, Entity unit, Entity attacker);

// The weapon class of the crew of a vehicle or gun: the crew kind's weapon record class when that
// record is a type-1 weapon, else 3, 15 or 16 for kinds 3, 4, 5 and 0 for the rest.
std::uint8_t driver_weapon_class(const Registry& registry, Entity hull);
// The same for a robot kind: its weapon record's class when that record is valid (bit 0 of its
// first byte), else 3 (rockets), 15 (flamer) or 16 (laser) for kinds 3, 4, 5 and 0 for the rest.
std::uint8_t robot_weapon_class(int kind);
// The class of ROBOTS.DAT record `record`'s weapon; -1 when the record or a valid weapon is missing.
std::int32_t dat_weapon_class(std::int32_t record);

// A random pixel point of DOS map cell y * 128 + x; `draws` counts the caller's draws (the first is
// traced apart). Without DOS map data the World's shared generator is stepped instead.
struct TilePoint {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};
TilePoint random_point_in_tile(World& world, std::uint32_t cell, std::uint32_t& draws);

// The turret scan's upkeep of the crew suppression: one pass less on every marked target.
void count_down_crew_suppression(Registry& registry);

}  // namespace vorn
