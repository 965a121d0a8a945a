#pragma once
// Armed units on small synthetic maps for the targeting and attack-order tests.
#include <cstdint>
#include <functional>

#include "fixtures/unit_tables_scope.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/dos_world_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn::test {

enum class UnitKind { kRobot, kVehicle, kGun };

// A live armed unit of `team` at (x, y): a robot, a vehicle of `kind` or a gun (no DOS gun state).
inline Entity make_armed(World& world, std::int32_t x, std::int32_t y, std::uint8_t team,
                         UnitKind what = UnitKind::kRobot, std::uint8_t kind = 0, std::int32_t slot = -1) {
  Registry& r = world.registry;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<FineLocation>(e, FineLocation{static_cast<float>(x), static_cast<float>(y)});
  r.emplace<Velocity>(e);
  r.emplace<MoveSpeed>(e);
  r.emplace<Heading>(e);
  r.emplace<Waypoint>(e);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Health>(e);
  r.emplace<Combat>(e);
  r.emplace<CombatTarget>(e);
  switch (what) {
    case UnitKind::kRobot: r.emplace<Robot>(e, Robot{kind}); break;
    case UnitKind::kVehicle: r.emplace<Vehicle>(e, Vehicle{kind}); break;
    case UnitKind::kGun: r.emplace<Cannon>(e, Cannon{kind}); break;
  }
  if (slot >= 0) r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  return e;
}

// A World for the combat tests: with a 128 x 128 DOS map of flat open ground, or a legacy map.
struct CombatWorld {
  World world;
  Registry& r = world.registry;
  explicit CombatWorld(bool dos = true) {
    if (dos) make_dos_world(world, 128, 128, 0);
  }
};

// An infantry robot of `team` ready for the DOS fire steps: armed with a 96 px range, an aim of 60
// and an Animation.
inline Entity make_fire_infantry(World& world, std::int32_t x, std::int32_t y, std::uint8_t kind, std::int32_t slot = 0,
                                 std::uint8_t team = 1) {
  const Entity e = make_armed(world, x, y, team, UnitKind::kRobot, kind, slot);
  Registry& r = world.registry;
  r.emplace<Animation>(e);
  r.emplace<DosInfantry>(e).wander_chance = 60;
  r.get<Combat>(e).range = 96.0f;
  return e;
}

// The projectiles in flight, of one kind or (kind -1) of all.
inline int projectile_count(Registry& registry, int kind = -1) {
  int n = 0;
  for (const Entity p : registry.view<Projectile>()) n += kind < 0 || registry.get<Projectile>(p).kind == kind ? 1 : 0;
  return n;
}

// Without unit tables the weapon comes from the robot kind (3 rockets, 4 flamer, 5 laser); the
// tables in place before are back when it goes.
using NoUnitTables = fixtures::UnitTablesScope;

// Counts the calls that reach the computer player's attack reaction.
struct AttackReports {
  explicit AttackReports(World& world) {
    world.registry.ctx().emplace<AiAttackHook>().fn = [this](World&, Entity victim, Entity attacker) {
      ++count;
      last_victim = victim;
      last_attacker = attacker;
    };
  }
  int count = 0;
  Entity last_victim = kNullEntity;
  Entity last_attacker = kNullEntity;
};

}  // namespace vorn::test
