// The small operations the squad and weapon steps share: setting the fire record, the combat
// target's range, engaging it, the team-member test and forgetting a target that is gone.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

using test::UnitKind;

// get<Combat> relies on make_armed having attached that component already, while DosInfantry is
// added here and must not be there yet.
Entity infantry(World& world, std::int32_t x, std::int32_t y, std::uint8_t team) {
  const Entity e = test::make_armed(world, x, y, team, UnitKind::kRobot);
  world.registry.emplace<DosInfantry>(e).wander_chance = 60;
  world.registry.get<Combat>(e).range = 71.0f;
  return e;
}

void aim_at(Registry& r, Entity unit, Entity target) {
  CombatTarget& ct = r.get<CombatTarget>(unit);
  ct.target = target;
  ct.active = 1;
}

TEST(SetInfantryFire, AddsTheRecordOrReplacesTheRunningOne) {
  test::CombatWorld w;
  const Entity s = infantry(w.world, 100, 100, 1);
  DosInfantryFire first;
  first.weapon_state = 49;
  first.countdown = 5;
  first.aim_x = 7;
  set_infantry_fire(w.r, s, first);
  ASSERT_TRUE(w.r.all_of<DosInfantryFire>(s));
  EXPECT_EQ(w.r.get<DosInfantryFire>(s).weapon_state, 49);

  w.r.get<DosInfantryFire>(s).phase = 3;  // a sequence under way
  DosInfantryFire second;
  second.weapon_state = 65;
  second.countdown = 1;
  second.point_fire = 1;
  set_infantry_fire(w.r, s, second);
  const DosInfantryFire& now = w.r.get<DosInfantryFire>(s);
  EXPECT_EQ(now.weapon_state, 65);
  // second never set phase, so 0 shows that the 3 written above went away with the old record.
  // Were the fields merged, the new sequence would begin in the middle.
  EXPECT_EQ(now.phase, 0);
  EXPECT_EQ(now.countdown, 1);
  EXPECT_EQ(now.aim_x, 0);
  EXPECT_EQ(now.point_fire, 1);

  const Entity gone = w.r.create();
  w.r.destroy(gone);
  set_infantry_fire(w.r, gone, first);  // a robot that died this pass is left alone
  EXPECT_FALSE(w.r.valid(gone));
}

TEST(InfantryTargetInRange, TheCombatTargetWithinTheWeaponRange) {
  struct Case {
    const char* name;
    std::int32_t gap;
    bool has_target;
    bool destroyed;
    bool in;
  };
  // With a range of 71 the limit falls between gaps of 64 and 65, so the range is not simply
  // compared with the distance. The last two cases use a gap of 10, so only the missing or
  // destroyed target can make them false.
  for (const Case c : {Case{"at the range", 64, true, false, true}, Case{"beyond", 65, true, false, false},
                       Case{"no target", 10, false, false, false}, Case{"target gone", 10, true, true, false}}) {
    test::CombatWorld w;
    const Entity s = infantry(w.world, 500, 500, 1);
    const Entity t = infantry(w.world, 500 - c.gap, 500, 2);
    if (c.has_target) aim_at(w.r, s, t);
    // Destroyed only after aiming, so the unit is left with a stale handle and active still 1. The
    // range check has to test the handle before it reads the target's position.
    if (c.destroyed) w.r.destroy(t);
    EXPECT_EQ(infantry_target_in_range(w.r, s), c.in) << c.name;
  }
  test::CombatWorld w;
  const Entity bare = w.r.create();
  EXPECT_FALSE(infantry_target_in_range(w.r, bare));
}

// no_team and no_place start as full units and lose one component each, so each false has a single
// cause. The destroyed and null handles show that callers may pass a stored reference without
// checking it first.
TEST(IsTeamMemberAt, ValidWithTeamAndPosition) {
  test::CombatWorld w;
  const Entity unit = infantry(w.world, 10, 10, 1);
  const Entity no_team = infantry(w.world, 10, 10, 1);
  w.r.remove<OwnerTeam>(no_team);
  const Entity no_place = infantry(w.world, 10, 10, 1);
  w.r.remove<Transform>(no_place);
  const Entity gone = infantry(w.world, 10, 10, 1);
  w.r.destroy(gone);
  EXPECT_TRUE(is_team_member_at(w.r, unit));
  EXPECT_FALSE(is_team_member_at(w.r, no_team));
  EXPECT_FALSE(is_team_member_at(w.r, no_place));
  EXPECT_FALSE(is_team_member_at(w.r, gone));
  EXPECT_FALSE(is_team_member_at(w.r, kNullEntity));
}

TEST(InfantryCanEngage, OnlyAHostileLiveTargetWithARangedWeapon) {
  struct Case {
    const char* name;
    std::uint8_t target_team;
    bool dying;
    float range;
    bool engages;
  };
  // Each refusal differs from the first case in one value only. The target stands 40 away, inside
  // the limit of 64 that the range test finds for a range of 71.
  for (const Case c : {Case{"enemy", 2, false, 71.0f, true}, Case{"own team", 1, false, 71.0f, false},
                       Case{"dying enemy", 2, true, 71.0f, false}, Case{"no weapon range", 2, false, 0.0f, false}}) {
    test::CombatWorld w;
    const Entity s = infantry(w.world, 100, 100, 1);
    const Entity t = infantry(w.world, 140, 100, c.target_team);
    if (c.dying) w.r.emplace<Dying>(t);
    w.r.get<Combat>(s).range = c.range;
    aim_at(w.r, s, t);
    EXPECT_EQ(infantry_can_engage(w.world, s), c.engages) << c.name;
    // A refusal only answers the question: target and active stay set. Clearing them is the work
    // of drop_dead_target.
    if (!c.engages) {
      const CombatTarget& ct = w.r.get<CombatTarget>(s);
      EXPECT_EQ(ct.target, t) << c.name;
      EXPECT_EQ(ct.active, 1) << c.name;
    }
  }
}

TEST(DropDeadTarget, ForgetsEveryReferenceToAGoneTargetOnly) {
  test::CombatWorld w;
  // A vehicle, yet it is given the infantry records too, so that one unit holds all the kinds of
  // reference checked here.
  const Entity unit = test::make_armed(w.world, 100, 100, 1, UnitKind::kVehicle, 1);
  const Entity dead = infantry(w.world, 150, 100, 2);
  const Entity other = infantry(w.world, 160, 100, 2);
  const auto dead_value = static_cast<std::int32_t>(to_integral(dead));
  // Points each record at t in the form that record stores: an Entity, its integral value, or that
  // value as a signed 32-bit number. emplace_or_replace lets it run again after the first drop has
  // removed some records and left others in place.
  auto remember = [&](Entity t) {
    const auto v = static_cast<std::int32_t>(to_integral(t));
    aim_at(w.r, unit, t);
    w.r.get<CombatTarget>(unit).held = 1;
    DosInfantryFire fire;
    fire.target = t;
    w.r.emplace_or_replace<DosInfantryFire>(unit, fire);
    w.r.get<Combat>(unit).firing = 1;
    w.r.emplace_or_replace<DosAttackOrder>(unit, DosAttackOrder{v});
    w.r.emplace_or_replace<DosAttackPoint>(unit, DosAttackPoint{to_integral(t), 1, 2});
    w.r.emplace_or_replace<DosVehicleSighting>(unit, DosVehicleSighting{t, 9});
    w.r.emplace_or_replace<SquadCombat>(unit, SquadCombat{t, 0});
    w.r.emplace_or_replace<VehicleTurret>(unit).target = v;
    w.r.emplace_or_replace<DosTurretRobotTarget>(unit, DosTurretRobotTarget{t});
  };

  // A target that is still alive and hostile (a sighting that merely expired) is kept.
  remember(dead);
  // The named target is valid and hostile, so the call must change nothing; being asked to drop it
  // is not proof that it is gone.
  drop_dead_target(w.world, unit, dead);
  EXPECT_EQ(w.r.get<CombatTarget>(unit).target, dead);
  EXPECT_TRUE((w.r.all_of<DosInfantryFire, DosAttackOrder, DosAttackPoint, DosVehicleSighting>(unit)));

  w.r.emplace<Dying>(dead);
  drop_dead_target(w.world, unit, dead);
  const CombatTarget& ct = w.r.get<CombatTarget>(unit);
  // CombatTarget, SquadCombat and VehicleTurret stay on the unit with their target cleared, while
  // the order, sighting and fire records are removed outright. Code that runs after a drop can
  // therefore still get the first three.
  EXPECT_EQ(ct.target, kNullEntity);
  EXPECT_EQ(ct.active, 0);
  EXPECT_EQ(ct.held, 0);
  EXPECT_FALSE(w.r.any_of<DosInfantryFire>(unit));
  EXPECT_EQ(w.r.get<Combat>(unit).firing, 0);
  EXPECT_FALSE((w.r.any_of<DosAttackOrder, DosAttackPoint, DosVehicleSighting, DosTurretRobotTarget>(unit)));
  EXPECT_EQ(w.r.get<SquadCombat>(unit).target, kNullEntity);
  EXPECT_EQ(w.r.get<VehicleTurret>(unit).target, -1);

  // References to another entity stay, and so does a fire record aimed at a point.
  remember(other);
  // This record names the dead entity but has point_fire set. The flag outranks the matching
  // target, so the record stays.
  DosInfantryFire point;
  point.target = dead;
  point.point_fire = 1;
  w.r.replace<DosInfantryFire>(unit, point);
  // This time the entity is really destroyed, so the drop can compare handles but may not read the
  // target's components.
  w.r.destroy(dead);
  drop_dead_target(w.world, unit, dead);
  EXPECT_EQ(w.r.get<CombatTarget>(unit).target, other);
  EXPECT_TRUE((w.r.all_of<DosInfantryFire, DosAttackOrder, DosAttackPoint, DosVehicleSighting>(unit)));
  EXPECT_EQ(w.r.get<SquadCombat>(unit).target, other);
  EXPECT_NE(w.r.get<VehicleTurret>(unit).target, dead_value);
}

}  // namespace
}  // namespace vorn
