/*
 * Works out the combat numbers of robots, vehicles and cannons from their kind, and updates
 * existing units when the settings change. Each number passes through three layers in a fixed
 * order: a built-in row, then the DOS record chosen for the kind, then the settings row, so a
 * later layer wins. The record and settings layers read the globals current_robots_dat and
 * unit_stat_overrides on every call, and nothing is cached here. The entity queries at the end
 * prefer a settings value and otherwise fall back on the unit's own Combat component.
 * reapply_unit_stats compares config_generation with a number kept in the registry's context and
 * rewrites the components only when the two differ.
 */
#include "game/units/unit_stats.hpp"

#include <algorithm>
#include <array>

#include "core/config/config.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Turns per-pass quantities into per-second ones: speeds and shot speeds are multiplied by it,
// cooldowns counted in passes are divided by it.
constexpr float kPassesPerSecond = 17.5f;

// The DOS movement cadence reduced to what the statistics need: the sum of a speed class's
// per-tick steps and the number of steps. Its average step times 17.5 is the class speed.
struct CadenceClass {
  int step_sum;
  int step_count;
};
// Indexed by speed byte / 10. Class 3 is {2, 5}: 2 / 5 x 17.5 = 7 per second; the last class, {5,
// 2}, gives 43.75.
constexpr std::array<CadenceClass, 13> kCadence{{
    {1, 5}, {1, 4}, {1, 3}, {2, 5}, {1, 2}, {2, 3}, {4, 5}, {1, 1}, {4, 3}, {3, 2}, {2, 1}, {7, 3}, {5, 2},
}};

// hp, speed, range, aggro, damage, cooldown, hit_chance, aoe_shell, scatter, snipe, shot_speed.
constexpr UnitCombatStats row(std::int32_t hp, float speed, float range, float aggro, std::int32_t damage,
                              float cooldown, float hit, std::uint8_t aoe, float scatter, float snipe,
                              float shot_speed) {
  // The values are positional, so their order must match the fields of UnitCombatStats. Fields not
  // passed here, such as speed_byte and crew_hp, keep the struct's own defaults.
  return UnitCombatStats{hp, speed, range, aggro, damage, cooldown, hit, aoe, scatter, snipe, shot_speed};
}

constexpr std::array<UnitCombatStats, kRobotKindCount> kRobotRows{{
    row(30, 14.0f, 120.0f, 160.0f, 5, 0.286f, 0.6f, 0, 26.5f, 0.23f, 262.5f),     // grunt
    row(50, 14.0f, 120.0f, 160.0f, 2, 0.029f, 0.49f, 0, 32.7f, 0.2f, 262.5f),     // psycho
    row(50, 17.5f, 144.0f, 184.0f, 10, 0.286f, 1.0f, 0, 0.0f, 0.47f, 262.5f),     // sniper
    row(100, 10.5f, 120.0f, 160.0f, 40, 0.286f, 1.0f, 1, 39.0f, 0.0f, 175.0f),    // tough
    row(80, 14.0f, 120.0f, 160.0f, 20, 0.029f, 1.0f, 0, 14.0f, 0.31f, 227.5f),    // pyro
    row(60, 17.5f, 136.0f, 176.0f, 15, 0.286f, 0.41f, 0, 39.0f, 0.16f, 262.5f),   // laser
}};
// A range of 0 marks a kind as unarmed. combat_stats_from_dat tests it before it copies any weapon
// values, so giving the apc or crane a range here would also let their DOS weapon record through.
constexpr std::array<UnitCombatStats, kVehicleKindCount> kVehicleRows{{
    row(50, 21.0f, 120.0f, 160.0f, 4, 0.029f, 0.41f, 0, 39.0f, 0.16f, 262.5f),    // jeep
    row(100, 17.5f, 120.0f, 160.0f, 50, 0.286f, 1.0f, 1, 14.0f, 0.0f, 210.0f),    // light
    row(200, 14.0f, 120.0f, 160.0f, 80, 0.429f, 1.0f, 1, 14.0f, 0.0f, 175.0f),    // medium
    row(300, 10.5f, 144.0f, 184.0f, 120, 0.571f, 1.0f, 1, 14.0f, 0.0f, 140.0f),   // heavy
    row(200, 17.5f, 0.0f, 0.0f, 0, 1.0f, 1.0f, 0, 14.0f, 0.0f, 175.0f),           // apc
    row(300, 7.0f, 160.0f, 200.0f, 120, 1.143f, 1.0f, 1, 14.0f, 0.0f, 70.0f),     // missile launcher
    row(300, 17.5f, 0.0f, 0.0f, 0, 1.0f, 1.0f, 0, 26.5f, 0.0f, 175.0f),           // crane
}};
constexpr std::array<UnitCombatStats, kCannonKindCount> kCannonRows{{
    row(75, 0.0f, 200.0f, 240.0f, 100, 1.286f, 1.0f, 1, 26.5f, 0.0f, 87.5f),      // howitzer
    row(50, 0.0f, 120.0f, 160.0f, 6, 0.043f, 0.49f, 0, 32.7f, 0.2f, 262.5f),      // gatling
    row(50, 0.0f, 160.0f, 200.0f, 15, 0.3f, 1.0f, 1, 30.0f, 0.0f, 175.0f),        // gun
    row(75, 0.0f, 200.0f, 240.0f, 60, 1.286f, 1.0f, 1, 26.5f, 0.0f, 87.5f),       // missile
}};

// Robot records the DOS game read for each kind, and for a kind it did not know.
constexpr std::array<std::int32_t, kRobotKindCount> kRobotRecords{2, 6, 4, 3, 17, 18};
// The same record as kind 0.
constexpr std::int32_t kRobotRecordOther = 2;
constexpr std::array<std::int32_t, kVehicleKindCount> kVehicleRecords{11, 8, 1, 5, 13, 7, 16};
constexpr std::int32_t kVehicleRecordOther = 11;
constexpr std::array<std::int32_t, kCannonKindCount> kCannonRecords{14, 10, 0, 9};
// The record of kind 1, while builtin_cannon_stats starts an unknown kind from row 2.
constexpr std::int32_t kCannonRecordOther = 10;

// Used only when neither the settings row nor a DOS record supplies an intelligence.
constexpr std::array<std::uint8_t, kRobotKindCount> kRobotIntelligence{60, 50, 120, 40, 80, 40};
constexpr std::uint8_t kRobotIntelligenceOther = 60;
constexpr std::array<std::uint8_t, kVehicleKindCount> kVehicleIntelligence{40, 80, 80, 80, 60, 80, 60};
// Unlike the robots' fallback, this is not the value of kind 0, which is 40.
constexpr std::uint8_t kVehicleIntelligenceOther = 80;

bool in_range(int kind, int count) { return kind >= 0 && kind < count; }

// Out-of-range kinds take the first row of their class.
const UnitStatRow& robot_row(int kind) { return unit_stat_overrides[in_range(kind, kRobotKindCount) ? kind : 0]; }
// The three classes share one array, robots from index 0 and the others from their own first row.
// The kind is checked before the offset is added, since a bad kind would otherwise read outside
// its class's rows.
const UnitStatRow& vehicle_row(int kind) {
  return unit_stat_overrides[kFirstVehicleRow + (in_range(kind, kVehicleKindCount) ? kind : 0)];
}
const UnitStatRow& cannon_row(int kind) {
  return unit_stat_overrides[kFirstCannonRow + (in_range(kind, kCannonKindCount) ? kind : 0)];
}

// Null for a record outside the loaded table, which callers take as a cue to keep their built-in
// values. The result points into the global table and is not a copy.
const DosRobotRecord* robot_record(std::int32_t record) {
  const auto& robots = current_robots_dat.robots;
  if (record < 0 || static_cast<std::size_t>(record) >= robots.size()) return nullptr;
  return &robots[static_cast<std::size_t>(record)];
}

// Scatter, hit chance and snipe from an aim intelligence, as the DOS aim code derives them.
void apply_aim(UnitCombatStats& s, float intelligence) {
  // Intelligence 60 gives (-75 + 128) / 2 = 26.5, hence a hit chance of 16 / 26.5 = 0.6 and a
  // snipe of 60 / 256 = 0.23, as in the grunt's row. From 103 up the formula turns negative and
  // the scatter stays 0.
  s.scatter = std::max((intelligence * -1.25f + 128.0f) * 0.5f, 0.0f);
  // Reads aoe_shell, so callers must settle that flag before they call this.
  if (s.aoe_shell != 0) {
    s.hit_chance = 1.0f;
    s.snipe = 0.0f;
  } else {
    // The comparison caps the chance at 1 and also keeps a scatter of 0 out of the division.
    s.hit_chance = s.scatter > 16.0f ? 16.0f / s.scatter : 1.0f;
    s.snipe = intelligence / 256.0f;
  }
}

// A setting of 0 counts as a real intelligence; only a negative one means unset.
std::uint8_t intelligence_of(const UnitStatRow& row, std::int32_t record, std::uint8_t fallback) {
  if (row.intelligence >= 0) return static_cast<std::uint8_t>(std::min(row.intelligence, 255));
  if (const DosRobotRecord* r = robot_record(record)) return r->stat_int;
  return fallback;
}

// Scales a wounded value to a new maximum, rounding half away from zero, never to 0 or above it.
std::int32_t rescale(std::int32_t current, std::int32_t old_max, std::int32_t new_max) {
  // Adding old_max before dividing by twice old_max does the rounding: 25 of 100 scaled to a
  // maximum of 50 is (2500 + 100) / 200 = 13, for an exact 12.5. The products are taken in 64 bits
  // because they can exceed 32. Both maxima must be at least 1, or the division or the clamp
  // breaks; the callers check this.
  const std::int64_t scaled =
      (2 * static_cast<std::int64_t>(new_max) * current + old_max) / (2 * static_cast<std::int64_t>(old_max));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, 1, new_max));
}

}  // namespace

float dos_speed_ladder(std::uint32_t speed_byte) {
  // Byte 80 falls in class 8, {4, 3}, which gives 23.3 per second. Bytes of 120 and above all
  // share the last class.
  const CadenceClass& c = kCadence[std::min<std::uint32_t>(speed_byte / 10, 12)];
  return static_cast<float>(c.step_sum) / static_cast<float>(c.step_count) * kPassesPerSecond;
}

// 100 - rate is the wait in passes: rate 95 waits 5 passes, 5 / 17.5 = 0.286 s.
float dos_fire_cooldown(std::int32_t rate) {
  // The DOS data allow rates up to 255; a rate past 100 fires every pass rather than never.
  return std::max(static_cast<float>(100 - rate) / kPassesPerSecond, 0.0f);
}

UnitCombatStats builtin_robot_stats(int kind) { return kRobotRows[in_range(kind, kRobotKindCount) ? kind : 0]; }
UnitCombatStats builtin_vehicle_stats(int kind) {
  return kVehicleRows[in_range(kind, kVehicleKindCount) ? kind : 0];
}
// An unknown cannon kind starts from row 2, while unknown robots and vehicles start from row 0.
UnitCombatStats builtin_cannon_stats(int kind) { return kCannonRows[in_range(kind, kCannonKindCount) ? kind : 2]; }

// Lays a DOS record over the stats passed in. They come back unchanged when the record is missing,
// its weapon index is out of range or that weapon is not defined, so a robot without a usable
// weapon record keeps its built-in hp and speed too.
UnitCombatStats combat_stats_from_dat(std::int32_t record, UnitCombatStats s, StatForm form) {
  const DosRobotRecord* robot = robot_record(record);
  if (robot == nullptr) return s;
  const auto& weapons = current_robots_dat.weapons;
  if (robot->weapon >= weapons.size()) return s;
  const DosWeaponRecord& weapon = weapons[robot->weapon];
  if (weapon.defined != 1) return s;

  std::uint8_t speed_source = 0;
  if (form == StatForm::kVehicleOrGun) {
    // For vehicles and guns the weapon record describes the machine and the robot record its crew.
    // Armor 4 becomes 100 hp; armor 0 becomes 1, so the unit never starts with none.
    s.hp = weapon.armor == 0 ? 1 : weapon.armor * 25;
    s.crew_hp = std::max<std::int32_t>(robot->stat_sta, 1);
    speed_source = weapon.speed;
  } else {
    s.hp = std::max<std::int32_t>(robot->stat_sta, 1);
    speed_source = robot->stat_spd;
  }
  // Stored even when 0: the built-in speed then stays, and apply_unit_override may still replace
  // it with move_pps.
  s.speed_byte = speed_source;
  if (speed_source != 0) s.speed = dos_speed_ladder(speed_source);

  // Only kinds armed in the built-in table take a weapon: the APC and crane stay unarmed.
  if (s.range > 0.0f) {
    // Both ranges become equal here, so the wider aggro of the built-in row is lost unless a
    // setting restores it.
    s.range = s.aggro = static_cast<float>(weapon.range);
    s.damage = weapon.damage;
    s.cooldown = dos_fire_cooldown(weapon.rate);
    s.shot_speed = static_cast<float>(weapon.shot) * kPassesPerSecond;
    // The mask has bits 1 to 4 and 6 to 9 set, so classes 0 and 5 get no area shell. The test
    // against 10 also keeps the shift below the width of the integer.
    s.aoe_shell = (weapon.weapon_class < 10 && ((0x3DEu >> weapon.weapon_class) & 1u) != 0) ? 1 : 0;
    apply_aim(s, static_cast<float>(robot->stat_int));
  }
  return s;
}

// Fields for which 0 is a meaningful setting count as unset when negative; the others count as
// unset at 0 or below.
UnitCombatStats apply_unit_override(const UnitStatRow& row, UnitCombatStats s) {
  if (row.hp > 0) s.hp = row.hp;
  // A speed byte in the settings wins over move_pps, and move_pps applies only while the stats
  // carry no byte from the DOS record either.
  if (row.speed_byte >= 1) {
    const std::int32_t byte = std::min(row.speed_byte, 255);
    s.speed_byte = static_cast<std::uint8_t>(byte);
    s.speed = dos_speed_ladder(static_cast<std::uint32_t>(byte));
  } else if (row.move_pps > 0.0f && s.speed_byte == 0) {
    s.speed = row.move_pps;
  }
  if (row.range > 0.0f) s.range = row.range;
  if (row.aggro > 0.0f) s.aggro = row.aggro;
  if (row.damage > 0) s.damage = row.damage;
  if (row.fire_rate >= 0) s.cooldown = dos_fire_cooldown(row.fire_rate);
  if (row.shot_speed > 0) s.shot_speed = static_cast<float>(row.shot_speed) * kPassesPerSecond;
  // Must come before the intelligence line, because apply_aim chooses its branch by aoe_shell.
  if (row.missile >= 0) s.aoe_shell = row.missile != 0 ? 1 : 0;
  if (row.intelligence >= 0) apply_aim(s, static_cast<float>(std::min(row.intelligence, 255)));
  // The explicit aim values follow apply_aim, which would otherwise overwrite them.
  if (row.hit_chance >= 0.0f) s.hit_chance = row.hit_chance;
  if (row.snipe >= 0.0f) s.snipe = row.snipe;
  if (row.scatter >= 0.0f) s.scatter = row.scatter;
  // Comes after the range and aggro settings, so an unarmed kind ends at 0 whatever they say.
  if (row.armed == 0) s.range = s.aggro = 0.0f;
  if (row.aoe_w > 0) s.aoe_w = row.aoe_w;
  if (row.aoe_h > 0) s.aoe_h = row.aoe_h;
  if (row.crew_hp > 0) s.crew_hp = row.crew_hp;
  return s;
}

// The settings index is not checked against the table here. robot_record rejects one that is too
// large, and the built-in stats then stand.
std::int32_t robot_dat_record(int kind) {
  const std::int32_t index = robot_row(kind).dat_index;
  if (index >= 0) return index;
  return in_range(kind, kRobotKindCount) ? kRobotRecords[kind] : kRobotRecordOther;
}
std::int32_t vehicle_dat_record(int kind) {
  const std::int32_t index = vehicle_row(kind).dat_index;
  if (index >= 0) return index;
  return in_range(kind, kVehicleKindCount) ? kVehicleRecords[kind] : kVehicleRecordOther;
}
std::int32_t cannon_dat_record(int kind) {
  const std::int32_t index = cannon_row(kind).dat_index;
  if (index >= 0) return index;
  return in_range(kind, kCannonKindCount) ? kCannonRecords[kind] : kCannonRecordOther;
}

UnitCombatStats robot_combat_stats(int kind) {
  const UnitCombatStats derived = combat_stats_from_dat(robot_dat_record(kind), builtin_robot_stats(kind), StatForm::kRobot);
  return apply_unit_override(robot_row(kind), derived);
}
UnitCombatStats vehicle_combat_stats(int kind) {
  const UnitCombatStats derived =
      combat_stats_from_dat(vehicle_dat_record(kind), builtin_vehicle_stats(kind), StatForm::kVehicleOrGun);
  return apply_unit_override(vehicle_row(kind), derived);
}
UnitCombatStats cannon_combat_stats(int kind) {
  const UnitCombatStats derived =
      combat_stats_from_dat(cannon_dat_record(kind), builtin_cannon_stats(kind), StatForm::kVehicleOrGun);
  return apply_unit_override(cannon_row(kind), derived);
}

// Reads the same record as the combat stats, but needs no defined weapon in it.
std::uint8_t robot_intelligence(int kind) {
  return intelligence_of(robot_row(kind), robot_dat_record(kind),
                         in_range(kind, kRobotKindCount) ? kRobotIntelligence[kind] : kRobotIntelligenceOther);
}
std::uint8_t vehicle_intelligence(int kind) {
  return intelligence_of(vehicle_row(kind), vehicle_dat_record(kind),
                         in_range(kind, kVehicleKindCount) ? kVehicleIntelligence[kind] : kVehicleIntelligenceOther);
}

// Null for an invalid entity or one that is no robot, vehicle or cannon. The row belongs to the
// global settings array, so the caller must not free it.
const UnitStatRow* unit_stat_row_of(const Registry& registry, Entity entity) {
  if (!registry.valid(entity)) return nullptr;
  if (const Robot* robot = registry.try_get<Robot>(entity)) return &robot_row(robot->kind);
  if (const Vehicle* vehicle = registry.try_get<Vehicle>(entity)) return &vehicle_row(vehicle->kind);
  if (const Cannon* cannon = registry.try_get<Cannon>(entity)) return &cannon_row(cannon->kind);
  return nullptr;
}

// Without a setting, bit 0 of the combat flags decides, which reapply_unit_stats fills from
// aoe_shell. A unit without Combat cannot break rock.
bool unit_can_break_rock(const Registry& registry, Entity entity) {
  const UnitStatRow* row = unit_stat_row_of(registry, entity);
  if (row != nullptr && row->break_rock >= 0) return row->break_rock != 0;
  const Combat* combat = registry.valid(entity) ? registry.try_get<Combat>(entity) : nullptr;
  return combat != nullptr && (combat->flags & 1) != 0;
}

// The reverse of the rock rule: the same flag bit forbids grenades, and an entity without Combat,
// even an invalid one, answers true unless a setting says otherwise.
bool unit_can_take_grenades(const Registry& registry, Entity entity) {
  const UnitStatRow* row = unit_stat_row_of(registry, entity);
  if (row != nullptr && row->take_grenades >= 0) return row->take_grenades != 0;
  const Combat* combat = registry.valid(entity) ? registry.try_get<Combat>(entity) : nullptr;
  return combat == nullptr || (combat->flags & 1) == 0;
}

// A result of 0 means no override. Either pointer may be null; one that is given is always
// written, even for an entity without a row.
void unit_aoe_override(const Registry& registry, Entity entity, std::int32_t* width, std::int32_t* height) {
  const UnitStatRow* row = unit_stat_row_of(registry, entity);
  if (width != nullptr) *width = row != nullptr ? std::max(row->aoe_w, 0) : 0;
  if (height != nullptr) *height = row != nullptr ? std::max(row->aoe_h, 0) : 0;
}

void reapply_unit_stats(World& world) {
  Registry& registry = world.registry;
  const auto current = static_cast<std::int32_t>(config_generation);
  // Kept in the registry's context, so each registry tracks for itself which settings it has
  // applied.
  UnitStatGeneration* applied = registry.ctx().find<UnitStatGeneration>();
  // The first pass of a match only notes the generation: spawning already used these settings.
  if (applied == nullptr) {
    registry.ctx().emplace<UnitStatGeneration>(UnitStatGeneration{current});
    return;
  }
  if (applied->generation == current) return;
  applied->generation = current;

  // The loop adds and removes neither Combat nor Health, the two components the view runs over.
  // Dying units keep their old numbers.
  for (Entity e : registry.view<Combat, Health>(exclude<Dying>)) {
    UnitCombatStats s;
    if (const Robot* robot = registry.try_get<Robot>(e)) {
      s = robot_combat_stats(robot->kind);
    } else if (const Vehicle* vehicle = registry.try_get<Vehicle>(e)) {
      s = vehicle_combat_stats(vehicle->kind);
    } else if (const Cannon* cannon = registry.try_get<Cannon>(e)) {
      s = cannon_combat_stats(cannon->kind);
    } else {
      continue;
    }

    Combat& combat = registry.get<Combat>(e);
    combat.range = s.range;
    combat.sight_range = s.aggro;
    combat.damage = s.damage;
    combat.cooldown = s.cooldown;
    combat.hit_chance = s.hit_chance;
    // Replaces the whole field, so bits other than the area shell bit are cleared.
    combat.flags = s.aoe_shell;
    combat.scatter = s.scatter;
    combat.snipe = s.snipe;
    combat.shot_speed = s.shot_speed;
    combat.second_timer = 0.0f;

    if (MoveSpeed* move = registry.try_get<MoveSpeed>(e)) {
      move->speed = s.speed;
      move->dos_speed = s.speed_byte;
      registry.remove<DosOriginalMoveSpeed>(e);
    }

    Health& health = registry.get<Health>(e);
    // An unchanged maximum leaves a wounded unit alone. Units at 0 health are skipped because
    // rescale returns at least 1 and would bring them back.
    if (s.hp > 0 && s.hp != health.max && health.max > 0 && health.current > 0) {
      // Needs the old maximum, so it must run before health.max is overwritten.
      health.current = rescale(health.current, health.max, s.hp);
      health.max = s.hp;
    }

    if (Driver* driver = registry.try_get<Driver>(e); driver != nullptr && driver->crew_hp >= 1) {
      // A crew maximum of 30 applies when neither the DOS record nor the settings gave one.
      const std::int32_t crew_max = s.crew_hp >= 1 ? s.crew_hp : 30;
      // A driver whose recorded maximum is below 1 has no scale to convert from and keeps its crew
      // health.
      if (driver->crew_hp_max >= 1 && driver->crew_hp_max != crew_max) {
        driver->crew_hp = rescale(driver->crew_hp, driver->crew_hp_max, crew_max);
        driver->crew_hp_max = crew_max;
      }
    }
  }
}

}  // namespace vorn
