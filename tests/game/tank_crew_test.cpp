// The tank gunner: its weapon from the unit tables, the pop-up and duck cycle tick by tick, and
// the shot (scatter only at a distance, the sound, the alert, no bullet from a weapon of speed 0).
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/unit_tables_scope.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/tank_crew.hpp"
#include "game/combat_support.hpp"
#include "game/sound_recorder.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

using TablesScope = fixtures::UnitTablesScope;

// The medium tank's record (1) with a weapon of range 120 px and gun bytes damage, rate, speed.
RobotsDat medium_tank_tables(std::uint8_t damage, std::uint8_t rate, std::uint8_t speed) {
  RobotsDat dat;
  dat.robots.resize(2);
  dat.robots[1].weapon = 3;
  dat.robots[1].attr_36 = 9;
  dat.weapons.resize(4);
  dat.weapons[3].defined = 1;
  dat.weapons[3].range = 120;
  dat.weapons[3].extra = {0, damage, rate, speed};
  return dat;
}

struct TankDuel {
  test::CombatWorld w;
  Entity tank;
  Entity enemy;
  explicit TankDuel(std::int32_t enemy_dx, std::uint8_t intelligence = 60) {
    tank = test::make_armed(w.world, 400, 400, 1, test::UnitKind::kVehicle, 2);
    w.r.emplace<VehicleTurret>(tank);  // facing east
    w.r.emplace<DosVehicleTier>(tank, DosVehicleTier{intelligence, 0});
    w.r.get<Combat>(tank).range = 200.0f;
    enemy = test::make_armed(w.world, 400 + enemy_dx, 400, 2);
    w.r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 1024, 1024});
  }
  DosTankCrew& gunner_up() {
    DosTankCrew& crew = w.r.emplace<DosTankCrew>(tank);
    crew.crew_counter = 3;
    crew.timer = 0;  // runs out on the next tick
    return crew;
  }
  std::vector<Entity> shots() {
    std::vector<Entity> out;
    for (const Entity e : w.r.view<Projectile>()) out.push_back(e);
    return out;
  }
};

TEST(TankCrew, WeaponFireParamsComeFromTheKindsRecordOrTheDefaults) {
  {
    TablesScope none{RobotsDat{}};
    const WeaponFireParams p = weapon_fire_params(2);
    EXPECT_EQ(p.range, 15);
    EXPECT_EQ(p.damage, 4);
    EXPECT_EQ(p.rate, 80);
    EXPECT_EQ(p.shot_speed, 15);
  }
  TablesScope tables{medium_tank_tables(9, 70, 12)};
  const WeaponFireParams p = weapon_fire_params(2);
  EXPECT_EQ(p.range, 15);
  EXPECT_EQ(p.damage, 9);
  EXPECT_EQ(p.rate, 70);
  EXPECT_EQ(p.shot_speed, 12);
  current_robots_dat.weapons[3].defined = 0;  // a record whose weapon is not valid
  EXPECT_EQ(weapon_fire_params(2).damage, 4);
}

TEST(TankCrew, SpreadRadiusFollowsIntelligenceAndEngagement) {
  struct Case {
    std::uint8_t intelligence;
    bool engaged;
    std::int32_t radius;
  };
  for (const Case& c : {Case{255, true, 16}, Case{255, false, 12}, Case{0, false, 32}, Case{60, false, 27},
                        Case{60, true, 28}}) {
    EXPECT_EQ(crew_spread_radius(c.intelligence, c.engaged), c.radius) << int(c.intelligence) << c.engaged;
  }
}

TEST(TankCrew, PopUpDuckCycleTickByTick) {
  TablesScope none{RobotsDat{}};
  TankDuel d(400);  // far out of reach: the gunner never fires
  DosTankCrew& crew = d.w.r.emplace<DosTankCrew>(d.tank);
  crew.phase = 1;
  crew.timer = 5;
  crew.hatch_motion = 1;
  // Five ticks count the timer down, then a pop-up frame a tick until the gunner is up.
  const std::int32_t counters[9] = {-1, -1, -1, -1, -1, 0, 1, 2, 3};
  for (const std::int32_t expected : counters) {
    tank_crew_fire(d.w.world, d.tank);
    EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).crew_counter, expected);
  }
  const DosTankCrew& up = d.w.r.get<DosTankCrew>(d.tank);
  EXPECT_EQ(up.phase, 0);
  EXPECT_EQ(up.timer, 20);  // 100 - rate 80
  EXPECT_EQ(up.hatch, 2);
  // Ducking takes a frame a tick back to -1, then the hatch closes.
  d.w.r.get<DosTankCrew>(d.tank).phase = -1;
  for (const std::int32_t expected : {2, 1, 0, -1}) {
    tank_crew_fire(d.w.world, d.tank);
    EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).crew_counter, expected);
  }
  EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).phase, 0);
  EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).hatch_motion, -1);
  tank_crew_fire(d.w.world, d.tank);
  tank_crew_fire(d.w.world, d.tank);
  EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).hatch, 0);
  EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).crew_counter, -1);
}

TEST(TankCrew, ANearTargetIsHitDeadOnAndAFarOneScattered) {
  TablesScope none{RobotsDat{}};
  struct Case {
    std::int32_t dx;
    std::size_t draws;
  };
  // The distance counts in arithmetic shifts of (tank - target): a target 49 px east is 7 steps off.
  for (const Case& c : {Case{48, 0}, Case{49, 2}, Case{72, 2}}) {
    TankDuel d(c.dx);
    test::SoundRecorder sounds;
    d.gunner_up();
    test::TraceCapture trace(d.w.world);
    tank_crew_fire(d.w.world, d.tank);
    std::size_t scatter_draws = 0;
    for (const unsigned site : trace.sites()) {
      if (site == kTankFireSpreadSite || site == kTankFireAngleSite) ++scatter_draws;
    }
    EXPECT_EQ(scatter_draws, c.draws) << c.dx;
    const DosTankCrew& crew = d.w.r.get<DosTankCrew>(d.tank);
    EXPECT_EQ(crew.crew_counter, 4);
    EXPECT_EQ(crew.fire_mark, 102);
    const std::vector<Entity> shots = d.shots();
    ASSERT_EQ(shots.size(), 1u) << c.dx;
    const Projectile& p = d.w.r.get<Projectile>(shots[0]);
    EXPECT_EQ(p.shooter, d.tank);
    EXPECT_EQ(p.target, d.enemy);
    EXPECT_EQ(p.damage, 4);
    EXPECT_EQ(p.pixels_per_tick, 15.0f);
    EXPECT_EQ(p.speed, 15.0f * 17.5f);
    EXPECT_EQ(p.range, 15.0f * 8 + 8);
    EXPECT_EQ(p.walk_start_x, 408);
    EXPECT_EQ(p.walk_steps_left, std::max(p.walk_dx, p.walk_dy));
    EXPECT_FLOAT_EQ(p.snipe_chance, 60.0f / 256.0f);
    if (c.draws == 0) {
      EXPECT_EQ(p.aim_x, 400 + c.dx + 8);
      EXPECT_EQ(p.aim_y, 408);
    }
    ASSERT_EQ(sounds.lines.size(), 1u);
    EXPECT_EQ(sounds.lines[0], "sample MACHGUN2 110 11025");
    EXPECT_EQ(d.w.r.get<SquadCombat>(d.enemy).target, d.tank);
  }
}

TEST(TankCrew, AWeaponOfSpeedZeroSoundsAndAlertsButLaunchesNothing) {
  TablesScope tables{medium_tank_tables(9, 70, 0)};
  TankDuel d(48);
  test::SoundRecorder sounds;
  d.gunner_up();
  tank_crew_fire(d.w.world, d.tank);
  EXPECT_TRUE(d.shots().empty());
  EXPECT_EQ(sounds.lines.size(), 1u);
  EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).crew_counter, 4);
  const SquadCombat& squad = d.w.r.get<SquadCombat>(d.enemy);
  EXPECT_EQ(squad.target, d.tank);
  EXPECT_EQ(squad.engage, 9);  // the tank kind's squad engage byte
  // The next tick brings the gunner back to firing with 100 - 70 ticks to wait.
  tank_crew_fire(d.w.world, d.tank);
  EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).crew_counter, 3);
  EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).timer, 30);
}

TEST(TankCrew, NoShotOutOfReachOrWhileLeavingTheFactory) {
  TablesScope none{RobotsDat{}};
  struct Case {
    std::int32_t dx;
    float vehicle_range;
    bool factory_exit;
    bool fires;
  };
  // Weapon range 15 steps; the vehicle's own range 64 px is 8 steps.
  for (const Case& c : {Case{48, 64.0f, false, true}, Case{80, 64.0f, false, false}, Case{130, 200.0f, false, false},
                        Case{48, 200.0f, true, false}}) {
    TankDuel d(c.dx);
    d.w.r.get<Combat>(d.tank).range = c.vehicle_range;
    if (c.factory_exit) d.w.r.emplace<DosFactoryExit>(d.tank);
    d.gunner_up();
    tank_crew_fire(d.w.world, d.tank);
    EXPECT_EQ(d.shots().size(), c.fires ? 1u : 0u) << c.dx;
    EXPECT_EQ(d.w.r.get<DosTankCrew>(d.tank).crew_counter, c.fires ? 4 : 3) << c.dx;
  }
}

TEST(TankCrew, ATankOfTeamZeroKeepsNoCrewCycle) {
  TankDuel d(48);
  d.w.r.get<OwnerTeam>(d.tank).team = 0;
  tank_crew_fire(d.w.world, d.tank);
  EXPECT_FALSE(d.w.r.all_of<DosTankCrew>(d.tank));
}

TEST(TankCrew, OwnSuppressionCountsDownOnceATick) {
  TankDuel d(400);
  d.w.r.emplace<DosCrewSuppression>(d.tank, DosCrewSuppression{2});
  for (const int expected : {1, 0, 0}) {
    tank_crew_fire(d.w.world, d.tank);
    EXPECT_EQ(d.w.r.get<DosCrewSuppression>(d.tank).countdown, expected);
  }
}

}  // namespace
}  // namespace vorn
