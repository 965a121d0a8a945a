#pragma once
// Fighting and movement numbers of every robot, vehicle and gun kind: the built-in table, the
// derivation from the ROBOTS.DAT records as the DOS game did it, the per-kind configuration
// overrides, and the refresh that carries a configuration reload over to units on the map.
#include <cstdint>

#include "core/config/settings_units.hpp"
#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

struct UnitCombatStats {
  std::int32_t hp = 0;
  float speed = 0.0f;       // pixels per second
  float range = 0.0f;       // pixels; 0 = unarmed
  float aggro = 0.0f;       // target pick-up radius, pixels
  std::int32_t damage = 0;
  float cooldown = 0.0f;    // seconds between shots
  float hit_chance = 0.0f;  // 0..1
  std::uint8_t aoe_shell = 0;
  float scatter = 0.0f;     // pixels
  float snipe = 0.0f;       // chance a hit kills the crew instead
  float shot_speed = 0.0f;  // pixels per second
  std::uint8_t speed_byte = 0;  // 0 = not from DOS data
  std::int32_t crew_hp = 0;
  std::int32_t aoe_w = 0;  // 0 = the global blast box
  std::int32_t aoe_h = 0;
  friend bool operator==(const UnitCombatStats&, const UnitCombatStats&) = default;
};

// Which derivation a DOS record gets: a robot's own body, or a hull/gun crewed by the robot.
enum class StatForm { kRobot, kVehicleOrGun };

// The class speed of a DOS speed byte in pixels per second (class = min(byte / 10, 12)).
float dos_speed_ladder(std::uint32_t speed_byte);
// Seconds between shots of a DOS fire rate; rates above 100 give 0, never a negative time.
float dos_fire_cooldown(std::int32_t rate);

// The built-in rows; an out-of-range kind gets the grunt, jeep or gun row.
UnitCombatStats builtin_robot_stats(int kind);
UnitCombatStats builtin_vehicle_stats(int kind);
UnitCombatStats builtin_cannon_stats(int kind);

UnitCombatStats combat_stats_from_dat(std::int32_t record, UnitCombatStats stats, StatForm form);
UnitCombatStats apply_unit_override(const UnitStatRow& row, UnitCombatStats stats);

UnitCombatStats robot_combat_stats(int kind);
UnitCombatStats vehicle_combat_stats(int kind);
UnitCombatStats cannon_combat_stats(int kind);

std::int32_t robot_dat_record(int kind);
std::int32_t vehicle_dat_record(int kind);
std::int32_t cannon_dat_record(int kind);

std::uint8_t robot_intelligence(int kind);
std::uint8_t vehicle_intelligence(int kind);

// The override row of a unit entity (robot, else vehicle, else gun); null for anything else.
const UnitStatRow* unit_stat_row_of(const Registry& registry, Entity entity);
bool unit_can_break_rock(const Registry& registry, Entity entity);
bool unit_can_take_grenades(const Registry& registry, Entity entity);
// The row's blast box of a live unit (negative values as 0); 0 and 0 otherwise. Null outs are skipped.
void unit_aoe_override(const Registry& registry, Entity entity, std::int32_t* width, std::int32_t* height);

// The configuration generation last applied to the units on the map.
struct UnitStatGeneration {
  std::int32_t generation = 0;
};

// Once per simulation pass: after a configuration reload, re-applies every unit's statistics.
void reapply_unit_stats(World& world);

}  // namespace vorn
