/*
 * Rates how well a shooter aims and how fast it fires. Hulls and guns get a tier component,
 * computed on the first request and afterwards read back from the registry; robots and drivers
 * store nothing and are looked up on each call. The gun and crew paths share one bounds-checked
 * table read, so a record outside the robot table gives the fallback value instead of an
 * out-of-range access.
 */
#include "game/units/vehicle_tier.hpp"

#include <algorithm>
#include <cmath>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/unit_components.hpp"
#include "game/units/unit_stats.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kMissingIntelligence = 60;

std::uint8_t robot_record_intelligence(std::int64_t record) {
  if (record < 0 || static_cast<std::uint64_t>(record) >= current_robots_dat.robots.size()) {
    return kMissingIntelligence;
  }
  return current_robots_dat.robots[static_cast<std::size_t>(record)].stat_int;
}

// The fixed record of a robot kind for aiming; every kind outside 1..5 reads record 2.
std::int32_t aim_record_of_kind(int kind) {
  // Indexed by the kind itself: kind 1 reads record 6 and kind 5 record 18.
  static constexpr std::int32_t kRecords[6] = {2, 6, 4, 3, 17, 18};
  return kind >= 1 && kind <= 5 ? kRecords[kind] : 2;
}

}  // namespace

DosVehicleTier& get_vehicle_tier(Registry& registry, Entity entity) {
  if (DosVehicleTier* existing = registry.try_get<DosVehicleTier>(entity)) return *existing;
  // An entity that is neither hull nor gun keeps this value in its tier.
  std::int32_t intelligence = kMissingIntelligence;
  if (const Vehicle* vehicle = registry.try_get<Vehicle>(entity)) {
    intelligence = vehicle_intelligence(vehicle->kind);
  } else if (const Cannon* cannon = registry.try_get<Cannon>(entity)) {
    intelligence = robot_record_intelligence(cannon_dat_record(cannon->kind));
  }
  DosVehicleTier tier;
  // Clamped before narrowing, because a plain cast would wrap 300 to 44.
  tier.intelligence = static_cast<std::uint8_t>(std::clamp(intelligence, 0, 255));
  if (const Combat* combat = registry.try_get<Combat>(entity)) {
    // std::round rounds halves away from zero, as the original's conversion did.
    const double ticks = std::round(static_cast<double>(combat->cooldown) * 17.5);
    // NaN is replaced first, since clamp would pass it through and converting it to int is
    // undefined. A cooldown of 2 gives 35 ticks and a fire rate of 65; a cooldown of 6 gives 105,
    // clamped to 100, and a rate of 0.
    const double clamped = std::clamp(std::isnan(ticks) ? 0.0 : ticks, 0.0, 100.0);
    tier.fire_rate = static_cast<std::uint8_t>(100 - static_cast<int>(clamped));
  }
  return registry.emplace<DosVehicleTier>(entity, tier);
}

std::uint8_t intelligence_of(Registry& registry, Entity entity) {
  // Asking about a hull or gun can add the tier component to the entity, so this is not a pure
  // read.
  if (registry.any_of<Vehicle, Cannon>(entity)) return get_vehicle_tier(registry, entity).intelligence;
  int kind = 0;
  if (const Robot* robot = registry.try_get<Robot>(entity)) {
    kind = robot->kind;
  } else if (const Driver* driver = registry.try_get<Driver>(entity)) {
    kind = driver->crew_kind;
  }
  return robot_record_intelligence(aim_record_of_kind(kind));
}

}  // namespace vorn
