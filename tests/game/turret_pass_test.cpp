// The turret pass: which turrets it leaves to the DOS pass, tick-by-tick and time-based turning,
// the idle sweep, the uncrewed vehicle, and the tank gunner's pop-up rolls and suppression.
#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/unit_tables_scope.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/turret_pass.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr float kStep = 1.0f / 17.5f;

struct TurretWorld {
  test::CombatWorld w;
  Entity v;
  Entity enemy;
  TurretWorld(bool dos, std::uint8_t kind, std::int32_t enemy_x, std::int32_t enemy_y) : w(dos) {
    v = test::make_armed(w.world, 400, 400, 1, test::UnitKind::kVehicle, kind);
    w.r.emplace<VehicleTurret>(v);  // east
    w.r.emplace<DosVehicleTier>(v, DosVehicleTier{60, 0});
    enemy = test::make_armed(w.world, enemy_x, enemy_y, 2);
  }
  void aim() {
    CombatTarget& ct = w.r.get<CombatTarget>(v);
    ct.target = enemy;
    ct.active = 1;
  }
  std::uint8_t direction() { return w.r.get<VehicleTurret>(v).direction; }
  void passes(int n) {
    for (int i = 0; i < n; ++i) run_turret_pass(w.world, nullptr, kStep);
  }
};

TEST(TurretPass, AtTheDefaultsOnADosMapKindsZeroToFourAreLeftToTheDosPass) {
  for (std::uint8_t kind = 0; kind <= 5; ++kind) {
    for (const bool aiming : {true, false}) {
      TurretWorld t(true, kind, 300, 400);  // straight behind
      if (aiming) t.aim();
      t.passes(20);  // past the scan's first countdown of 15 ticks
      const bool turned = t.direction() != 0;
      // The missile launcher tracks here; idle, its sweep (a tick in two) has not run its 15 out.
      EXPECT_EQ(turned, kind == 5 && aiming) << int(kind) << aiming;
    }
  }
}

TEST(TurretPass, ATrackStepOfPointTwoTurnsByTimeClockwiseTowardATargetBehind) {
  for (std::uint8_t kind = 0; kind <= 4; ++kind) {
    TurretWorld t(true, kind, 300, 400);
    match_settings_for_edit(t.w.r).turret.track_step = 0.2f;
    t.aim();
    t.passes(3);  // 0.171 s
    EXPECT_EQ(t.direction(), 0) << int(kind);
    t.passes(1);  // 0.229 s: one step
    EXPECT_EQ(t.direction(), 1) << int(kind);
    t.passes(7);  // three more steps by 0.629 s
    EXPECT_EQ(t.direction(), 3) << int(kind);
    t.passes(4);
    EXPECT_EQ(t.direction(), 4) << int(kind);
    const float timer = t.w.r.get<VehicleTurret>(t.v).rotation_timer;
    t.passes(1);
    EXPECT_EQ(t.direction(), 4);
    EXPECT_EQ(t.w.r.get<VehicleTurret>(t.v).rotation_timer, 0.0f) << timer;
  }
}

TEST(TurretPass, DosTrackingTurnsCounterClockwiseTowardATargetBehindEveryOtherTick) {
  TurretWorld t(true, 5, 300, 400);
  t.aim();
  t.w.r.emplace<DosTurretScan>(t.v).countdown = 0;
  // The pass's own clock starts on the phase that waits; the step comes on the next tick.
  t.passes(1);
  EXPECT_EQ(t.direction(), 0);
  t.passes(1);
  EXPECT_EQ(t.direction(), 7);
  const DosTurretScan& scan = t.w.r.get<DosTurretScan>(t.v);
  EXPECT_EQ(scan.dos_track, 1);
  EXPECT_EQ(scan.aligned, 0);
  // A step, two ticks of pause, a tick of the wrong parity: four ticks a step.
  t.passes(12);
  EXPECT_EQ(t.direction(), 4);
  EXPECT_EQ(t.w.r.get<DosTurretScan>(t.v).aligned, 0);
  t.passes(3);
  EXPECT_EQ(t.w.r.get<DosTurretScan>(t.v).aligned, 1);
}

TEST(TurretPass, TheIdleSweepAtTheDosPaceFollowsTheMask) {
  TurretWorld t(true, 5, 2000, 2000);
  t.w.r.emplace<DosTurretScan>(t.v, DosTurretScan{0, 0b00000110, 0, 0, 0});  // compass north-east and east
  // Turret east is compass 2; its countdown runs out at once and south-east (3) is not open: on to
  // 3 without a restart.
  t.passes(2);
  EXPECT_EQ(t.direction(), 1);
  EXPECT_NE(t.w.r.get<DosTurretScan>(t.v).countdown, 10);
}

TEST(TurretPass, AnUncrewedVehicleLosesScanGunnerAndPictures) {
  TurretWorld t(true, 2, 300, 400);
  Registry& r = t.w.r;
  r.emplace<DosTurretScan>(t.v);
  r.emplace<DosTurretScanProgress>(t.v);
  r.emplace<DosTankCrew>(t.v);
  r.emplace<DosCrewSuppression>(t.v);
  VehicleTurret& turret = r.get<VehicleTurret>(t.v);
  auto* stale = reinterpret_cast<SDL_Texture*>(std::uintptr_t{0x40});  // never drawn
  turret.turret_texture = turret.barrel_texture = turret.lid_texture = turret.crew_texture = stale;
  r.get<OwnerTeam>(t.v).team = 0;
  t.passes(1);
  EXPECT_FALSE((r.any_of<DosTurretScan, DosTurretScanProgress, DosTankCrew, DosCrewSuppression>(t.v)));
  const VehicleTurret& after = r.get<VehicleTurret>(t.v);
  EXPECT_EQ(after.turret_texture, nullptr);
  EXPECT_EQ(after.barrel_texture, nullptr);
  EXPECT_EQ(after.lid_texture, nullptr);
  EXPECT_EQ(after.crew_texture, nullptr);
}

TEST(TurretPass, ASuppressedTargetKeepsTheGunnersPhaseWithoutADraw) {
  const fixtures::UnitTablesScope tables;
  struct Case {
    std::uint8_t suppression;
    bool draws;
  };
  for (const Case& c : {Case{50, false}, Case{0, true}}) {
    // Off the DOS map the tank's gunner runs here; the robot stands far off to the east.
    TurretWorld t(false, 1, 1000, 400);
    t.aim();
    t.w.r.emplace<DosCrewSuppression>(t.enemy, DosCrewSuppression{c.suppression});
    DosTankCrew& crew = t.w.r.emplace<DosTankCrew>(t.v);
    crew.crew_counter = 1;
    crew.phase = 0;
    const std::uint32_t legacy = t.w.world.legacy_rng;
    t.passes(1);
    EXPECT_EQ(t.w.world.legacy_rng != legacy, c.draws) << int(c.suppression);
    const DosTankCrew& after = t.w.r.get<DosTankCrew>(t.v);
    if (!c.draws) {
      EXPECT_EQ(after.phase, 0);
      EXPECT_EQ(t.w.r.get<DosCrewSuppression>(t.enemy).countdown, 50);
    } else {
      EXPECT_EQ(t.w.r.get<DosCrewSuppression>(t.enemy).countdown, 136);
      EXPECT_NE(after.phase, 0);  // popped up (phase 1) or ducked (phase -1)
    }
  }
}

TEST(TurretPass, TheGunnerDucksFromATankTargetAndWhenNotAiming) {
  struct Case {
    std::uint8_t target_kind;  // a medium tank: no machine-gun target
    bool aiming;
    std::int32_t phase;
  };
  for (const Case& c : {Case{2, true, -1}, Case{2, false, -1}}) {
    TurretWorld t(false, 1, 1000, 400);
    const Entity hull = test::make_armed(t.w.world, 1000, 420, 2, test::UnitKind::kVehicle, c.target_kind);
    if (c.aiming) {
      CombatTarget& ct = t.w.r.get<CombatTarget>(t.v);
      ct.target = hull;
      ct.active = 1;
    }
    DosTankCrew& crew = t.w.r.emplace<DosTankCrew>(t.v);
    crew.crew_counter = 3;
    crew.timer = 50;
    const std::uint32_t legacy = t.w.world.legacy_rng;
    t.passes(1);
    EXPECT_EQ(t.w.r.get<DosTankCrew>(t.v).phase, c.phase);
    EXPECT_EQ(t.w.r.get<DosTankCrew>(t.v).timer, 25);
    EXPECT_EQ(t.w.world.legacy_rng, legacy);
    EXPECT_EQ(t.w.r.get<VehicleTurret>(t.v).hatch_open, 0);
    EXPECT_EQ(t.w.r.get<VehicleTurret>(t.v).crew_counter_copy, 3);
  }
}

TEST(TurretPass, TimeBasedGunnerOpensTheLidFrameByFrame) {
  TurretWorld t(false, 2, 1000, 400);
  match_settings_for_edit(t.w.r).unit.vehicle_lid_frame = 0.1f;
  t.aim();
  t.w.r.get<Combat>(t.enemy).snipe = 0.5f;  // a target that can snipe opens the hatch
  t.w.r.emplace<DosTankCrew>(t.v);
  t.passes(1);
  EXPECT_FALSE(t.w.r.all_of<DosTankCrew>(t.v));
  const VehicleTurret& turret = t.w.r.get<VehicleTurret>(t.v);
  EXPECT_EQ(turret.crew_counter_copy, 3);
  EXPECT_EQ(turret.hatch_open, 1);
  EXPECT_EQ(turret.lid_frame, 0);
  t.passes(1);  // 0.114 s
  EXPECT_EQ(t.w.r.get<VehicleTurret>(t.v).lid_frame, 1);
  t.passes(6);  // 0.457 s: the lid stops at its last frame, 2
  EXPECT_EQ(t.w.r.get<VehicleTurret>(t.v).lid_frame, 2);
  t.w.r.get<CombatTarget>(t.v).active = 0;
  t.passes(4);
  EXPECT_EQ(t.w.r.get<VehicleTurret>(t.v).lid_frame, 0);
}

}  // namespace
}  // namespace vorn
