// The infantry fire stage of the actor turn, the attack state's upkeep at the end of the turn and
// the turret scan's count-down of crew suppression.
#include <gtest/gtest.h>

#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/groups/group_records.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

constexpr float kPass = 4.0f / 70.0f;

Entity soldier(World& world, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot) {
  const Entity e = test::make_armed(world, x, y, team, test::UnitKind::kRobot, 0, slot);
  Registry& r = world.registry;
  r.emplace<Animation>(e);
  r.emplace<DosInfantry>(e).wander_chance = 60;
  r.get<MoveSpeed>(e).dos_speed = 45;
  r.get<Combat>(e).range = 96.0f;
  return e;
}

struct Reports {
  explicit Reports(World& world) {
    world.registry.ctx().emplace<DosTurnEndObserver>().fn = [this](const TurnEndReport& report) {
      seen.push_back(report);
    };
  }
  std::vector<TurnEndReport> seen;
};

TEST(InfantryFireStage, AnAttackOrderIsTakenUpThenTheApproachIsKeptUpAtTheTurnEnd) {
  test::CombatWorld w;
  const Entity s = soldier(w.world, 400, 400, 1, 0);
  const Entity t = soldier(w.world, 600, 400, 2, 1);
  set_attack_order(w.r, s, static_cast<std::int32_t>(to_integral(t)));
  Reports reports(w.world);

  run_movement_pass(w.world, kPass);
  // The attack step took the order, sent the unit toward a firing spot and set the attack state;
  // in that turn the fire step ran inside it, so the turn end has nothing to keep up.
  EXPECT_FALSE(w.r.all_of<DosAttackOrder>(s));
  EXPECT_EQ(w.r.get<DosInfantry>(s).action_code, 8);
  EXPECT_EQ(w.r.get<Waypoint>(s).active, 1);
  ASSERT_EQ(reports.seen.size(), 2u);
  EXPECT_EQ(reports.seen[0].attack_continue, 0);
  const std::uint8_t delay = w.r.get<DosInfantry>(s).approach_delay;
  ASSERT_GT(delay, 1);

  reports.seen.clear();
  const Transform before = w.r.get<Transform>(s);
  run_movement_pass(w.world, kPass);
  // Still out of reach: the fire step hands the approach to the turn end with the position before
  // the walk, and the upkeep counts the approach delay down.
  ASSERT_EQ(reports.seen.size(), 2u);
  const TurnEndReport& mine = reports.seen[0];
  EXPECT_EQ(mine.entity, s);
  EXPECT_EQ(mine.attack_continue, 1);
  EXPECT_EQ(mine.attack_x, before.x);
  EXPECT_EQ(mine.attack_y, before.y);
  EXPECT_EQ(w.r.get<DosInfantry>(s).approach_delay, delay - 1);
  EXPECT_EQ(w.r.get<DosInfantry>(s).action_code, 8);
}

TEST(InfantryFireStage, NothingOnALegacyMapOrForAVehicle) {
  test::CombatWorld legacy(false);
  const Entity s = soldier(legacy.world, 400, 400, 1, 0);
  const Entity t = soldier(legacy.world, 600, 400, 2, 1);
  set_attack_order(legacy.r, s, static_cast<std::int32_t>(to_integral(t)));
  run_movement_pass(legacy.world, kPass);
  EXPECT_TRUE(legacy.r.all_of<DosAttackOrder>(s));
  EXPECT_EQ(legacy.r.get<DosInfantry>(s).action_code, 0);

  test::CombatWorld w;
  const Entity v = test::make_armed(w.world, 400, 400, 1, test::UnitKind::kVehicle, 1, 0);
  w.r.emplace<Animation>(v);
  set_attack_order(w.r, v, static_cast<std::int32_t>(to_integral(t)));
  run_movement_pass(w.world, kPass);
  EXPECT_TRUE(w.r.all_of<DosAttackOrder>(v));
}

TEST(FinishActorTurn, AttackContinueFacesTheLeadersFormationAndReformsIt) {
  struct Case {
    bool minion;
    std::uint8_t countdown;
    std::uint8_t facing;
    std::uint8_t reform;
  };
  for (const Case c : {Case{false, 0, 5, 1}, Case{false, 2, 5, 0}, Case{true, 0, 0, 0}}) {
    test::CombatWorld w;
    const Entity s = soldier(w.world, 400, 400, 1, 0);
    w.r.get<Heading>(s).direction = 3;  // DOS direction 5
    DosGroupFormation& f = w.r.emplace<DosGroupFormation>(s);
    f.reform_countdown = c.countdown;
    if (c.minion) w.r.emplace<Minion>(s, Minion{soldier(w.world, 380, 380, 1, 1), 0, 0, 1});
    w.r.get<DosInfantry>(s).action_code = 8;
    w.r.get<DosInfantry>(s).approach_delay = 4;
    TurnEndReport report{.world = w.world, .entity = s};
    report.attack_continue = 1;
    report.attack_x = 390;  // it moved this turn
    report.attack_y = 400;
    report.attack_step = 2;
    finish_actor_turn(w.world, report);
    EXPECT_EQ(w.r.get<DosGroupFormation>(s).facing, c.facing) << c.minion;
    EXPECT_EQ(w.r.get<DosGroupFormation>(s).reform, c.reform) << c.minion;
    EXPECT_EQ(w.r.get<DosInfantry>(s).approach_delay, 3) << c.minion;  // the upkeep ran
  }
}

TEST(TurretScanPass, CrewSuppressionLosesOnePerPassDownToZero) {
  test::CombatWorld w;
  const Entity jeep = test::make_armed(w.world, 400, 400, 2, test::UnitKind::kVehicle, 0, 0);
  const Entity robot = soldier(w.world, 500, 400, 2, 1);
  w.r.emplace<DosCrewSuppression>(jeep, DosCrewSuppression{2});
  w.r.emplace<DosCrewSuppression>(robot, DosCrewSuppression{1});
  run_turret_scan_pass(w.world, 1.0f / 17.5f);
  EXPECT_EQ(w.r.get<DosCrewSuppression>(jeep).countdown, 1);
  EXPECT_EQ(w.r.get<DosCrewSuppression>(robot).countdown, 0);
  run_turret_scan_pass(w.world, 0.0f);  // once per pass, whatever the step's ticks
  run_turret_scan_pass(w.world, 1.0f);
  EXPECT_EQ(w.r.get<DosCrewSuppression>(jeep).countdown, 0);
  EXPECT_EQ(w.r.get<DosCrewSuppression>(robot).countdown, 0);
}

}  // namespace
}  // namespace vorn
