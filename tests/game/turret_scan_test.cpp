// The turret scan pass: its clock, keeping and dropping targets, the end of a retaliation, the
// turret sweep and the tick sweep.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

using test::UnitKind;
// One DOS tick in seconds, about 0.057. A pass given this step runs one tick, so the tests below
// can count passes as ticks.
constexpr float kStep = 1.0f / 17.5f;

using ScanWorld = test::CombatWorld;

// At 17.5 ticks a second a step of 0.1 s is 1.75 ticks. The clock runs the whole ticks and carries
// the rest, and its phase flips with every tick, so an odd count changes it and an even count
// leaves it.
TEST(TurretScanClock, WholeTicksOfTheStep) {
  ScanWorld s;
  run_turret_scan_pass(s.world, kStep);
  // Held by reference and read again after each later pass, so the pass has to keep updating this
  // same clock object.
  DosTurretScanClock& clock = turret_scan_clock(s.r);
  EXPECT_EQ(clock.ticks, 1);
  EXPECT_EQ(clock.start_phase, 1);
  EXPECT_EQ(clock.phase, 0);
  EXPECT_EQ(clock.steps, 1u);
  EXPECT_EQ(clock.advanced, 1);
  // The step is a rounded float, so the remainder is compared with a tolerance and not with exact
  // zero.
  EXPECT_NEAR(clock.tick_fraction, 0.0, 1e-5);
  run_turret_scan_pass(s.world, 0.1f);
  EXPECT_EQ(clock.ticks, 1);
  EXPECT_EQ(clock.start_phase, 0);
  EXPECT_EQ(clock.phase, 1);
  EXPECT_NEAR(clock.tick_fraction, 0.75, 1e-6);
  run_turret_scan_pass(s.world, 0.1f);  // 0.75 + 1.75: two ticks, 0.5 left
  EXPECT_EQ(clock.ticks, 2);
  EXPECT_EQ(clock.phase, 1);
  EXPECT_NEAR(clock.tick_fraction, 0.5, 1e-6);
  // A negative step runs no ticks, yet it still counts as a step: this is the fourth call.
  run_turret_scan_pass(s.world, -1.0f);
  EXPECT_EQ(clock.ticks, 0);
  EXPECT_EQ(clock.steps, 4u);
}

TEST(TurretScan, GunDropsATargetBeyondItsSightAndSweepsAgain) {
  ScanWorld s;
  const Entity gun = test::make_armed(s.world, 500, 500, 1, UnitKind::kGun);
  const Entity far = test::make_armed(s.world, 700, 500, 2);
  const Entity near = test::make_armed(s.world, 530, 470, 2);  // north-east, the first sweep facing
  // The old target stands 200 units east. Dropping it and finding the new one must both happen in
  // the single pass that follows, since the sweep resumes in the same tick.
  s.r.get<CombatTarget>(gun) = CombatTarget{.target = far, .active = 1};
  run_turret_scan_pass(s.world, kStep);
  const CombatTarget& ct = s.r.get<CombatTarget>(gun);
  EXPECT_EQ(ct.target, near);
  EXPECT_EQ(ct.active, 1);
  // The sweep moves on from facing 0 before it looks, so the first facing searched is 1,
  // north-east: x grows, y shrinks.
  EXPECT_EQ(ct.sweep_facing, 1);
  // A tank keeps its target at any distance.
  const Entity tank = test::make_armed(s.world, 100, 100, 1, UnitKind::kVehicle, 2);
  s.r.get<CombatTarget>(tank) = CombatTarget{.target = far, .active = 1};
  // 1800 units away on both axes, far beyond the 200 at which the gun let go.
  s.r.get<Transform>(far) = Transform{1900, 1900};
  run_turret_scan_pass(s.world, kStep);
  EXPECT_EQ(s.r.get<CombatTarget>(tank).target, far);
}

TEST(TurretScan, LostTargetIsDroppedWithTheWalk) {
  ScanWorld s(false);
  const Entity tank = test::make_armed(s.world, 100, 100, 1, UnitKind::kVehicle, 2);
  const Entity gone = test::make_armed(s.world, 140, 100, 2);
  s.r.get<CombatTarget>(tank) = CombatTarget{.target = gone, .active = 1};
  s.r.get<Combat>(tank).firing = 1;
  s.r.get<Waypoint>(tank).active = 1;
  s.r.emplace<DosWalkSegment>(tank);
  // The entity stays valid with zero health, so the loss has to be noticed from the health and not
  // from a dead handle.
  s.r.get<Health>(gone).current = 0;
  run_turret_scan_pass(s.world, kStep);
  const CombatTarget& ct = s.r.get<CombatTarget>(tank);
  EXPECT_EQ(ct.active, 0);
  EXPECT_EQ(s.r.get<Combat>(tank).firing, 0);
  EXPECT_EQ(s.r.get<Waypoint>(tank).active, 0);
  EXPECT_FALSE(s.r.all_of<DosWalkSegment>(tank));
  // A friendly target is lost too; a rock is not.
  const Entity rock = s.r.create();
  s.r.emplace<Transform>(rock, Transform{150, 100});
  s.r.emplace<Health>(rock);
  s.r.emplace<OwnerTeam>(rock, OwnerTeam{0});
  // The rock belongs to team 0 and is no enemy; this tag is what sets it apart as a target worth
  // keeping.
  s.r.emplace<Rock>(rock);
  s.r.get<CombatTarget>(tank) = CombatTarget{.target = rock, .active = 1};
  run_turret_scan_pass(s.world, kStep);
  EXPECT_EQ(s.r.get<CombatTarget>(tank).target, rock);
  EXPECT_EQ(s.r.get<CombatTarget>(tank).active, 1);
}

TEST(TurretScan, FinishedRetaliationDrivesOnUnlessAlreadyThere) {
  // From x 100, a resume point at 300 is a real drive, while 101 is one unit off and counts as
  // arrived.
  for (const std::int32_t resume_x : {300, 101}) {
    ScanWorld s;
    const Entity tank = test::make_armed(s.world, 100, 100, 1, UnitKind::kVehicle, 2);
    s.r.emplace<VehicleRetaliationOrder>(tank, VehicleRetaliationOrder{.team = 1, .resume_x = resume_x, .resume_y = 100});
    // Engaged with no target set means the retaliation has nobody left to fight, which is what
    // ends the order.
    s.r.get<CombatTarget>(tank) = CombatTarget{.engaged = 1};
    // A value other than -1, so the check below shows that ending the order clears the turret's
    // target.
    s.r.emplace<VehicleTurret>(tank).target = 55;
    s.r.emplace<DosWalkSegment>(tank);
    // A turret vehicle leaves the upkeep to the DOS pass: make it a missile launcher.
    s.r.get<Vehicle>(tank).kind = 5;
    EXPECT_TRUE(pick_retaliation_target(s.world, tank));
    EXPECT_FALSE(s.r.all_of<VehicleRetaliationOrder>(tank));
    const Waypoint& wp = s.r.get<Waypoint>(tank);
    EXPECT_EQ(wp.x, resume_x);
    EXPECT_EQ(wp.y, 100);
    // The resume point is written in both cases; only the active flag tells whether the tank
    // drives there.
    EXPECT_EQ(wp.active, resume_x == 300 ? 1 : 0);
    EXPECT_EQ(s.r.get<VehicleTurret>(tank).target, -1);
    EXPECT_EQ(s.r.get<CombatTarget>(tank).engaged, 0);
    EXPECT_FALSE(s.r.all_of<DosWalkSegment>(tank));
    // The first call consumed the order, so a second one finds nothing to end and reports false.
    EXPECT_FALSE(pick_retaliation_target(s.world, tank));
  }
}

TEST(TurretScan, RetaliationEndsInThePassAndRestoresTheTarget) {
  ScanWorld s;
  const Entity tank = test::make_armed(s.world, 100, 100, 1, UnitKind::kVehicle, 2);
  const Entity old_target = test::make_armed(s.world, 1500, 1500, 2);
  const Entity attacker = test::make_armed(s.world, 140, 100, 2);
  s.r.emplace<VehicleRetaliationOrder>(tank, VehicleRetaliationOrder{.team = 1, .was_attacking = 1,
                                                                      .previous_target = old_target});
  s.r.get<CombatTarget>(tank) = CombatTarget{.target = attacker, .active = 1, .engaged = 1};
  run_turret_scan_pass(s.world, kStep);
  EXPECT_EQ(s.r.get<CombatTarget>(tank).target, attacker);  // the attacker lives: the fight goes on
  // The attacker's health is untouched: the Dying record alone ends the fight.
  s.r.emplace<Dying>(attacker);
  run_turret_scan_pass(s.world, kStep);
  const CombatTarget& ct = s.r.get<CombatTarget>(tank);
  EXPECT_EQ(ct.target, old_target);
  EXPECT_EQ(ct.active, 1);
  // The order said the tank was attacking before, so the earlier target comes back as a held one,
  // although it stands 1400 units off on both axes.
  EXPECT_EQ(ct.held, 1);
  EXPECT_EQ(ct.engaged, 0);
  // A vehicle that changed sides since gets nothing back.
  s.r.emplace<VehicleRetaliationOrder>(tank, VehicleRetaliationOrder{.team = 2, .was_attacking = 1,
                                                                      .previous_target = old_target});
  s.r.get<CombatTarget>(tank) = CombatTarget{.engaged = 1};
  // The order names team 2 but the tank is on team 1. The call still returns true because the
  // order is used up, but it hands back no target.
  EXPECT_TRUE(pick_retaliation_target(s.world, tank));
  EXPECT_EQ(s.r.get<CombatTarget>(tank).active, 0);
}

TEST(TurretScan, TurretSweepAtTheDosPace) {
  ScanWorld s;
  const Entity launcher = test::make_armed(s.world, 500, 500, 1, UnitKind::kVehicle, 5, 4);
  // Turret directions count from east and compass facings from north, so direction = (compass + 6)
  // % 8: north 0 gives 6, east 2 gives 0.
  s.r.emplace<VehicleTurret>(launcher).direction = 6;  // compass north
  const Entity enemy = test::make_armed(s.world, 560, 500, 2);  // east
  s.world.dos_pass = 40;
  // Start phase 1: tick 1 is a turret tick (the countdown runs, the turret looks north); tick 2
  // sweeps the next facing of the tick sweep; tick 3 looks north again; tick 4 sweeps facing 2.
  for (int i = 0; i < 4; ++i) {
    run_turret_scan_pass(s.world, kStep);
    // Stop at the sighting, because further ticks would move the countdown and the facing checked
    // below.
    if (s.r.get<CombatTarget>(launcher).active == 1) break;
  }
  const CombatTarget& ct = s.r.get<CombatTarget>(launcher);
  ASSERT_EQ(ct.target, enemy);
  EXPECT_EQ(ct.sweep_facing, 2);
  // The sighting swings the turret from 6 straight to 0 without passing through 7.
  EXPECT_EQ(s.r.get<VehicleTurret>(launcher).direction, 0);  // turned east
  ASSERT_TRUE(s.r.all_of<DosVehicleSighting>(launcher));
  EXPECT_EQ(s.r.get<DosVehicleSighting>(launcher).sighted, enemy);
  // One past the dos_pass of 40 set above; the scan pass does not advance that counter itself.
  EXPECT_EQ(s.r.get<DosVehicleSighting>(launcher).expiry_pass, 41u);
  const DosTurretScan& scan = s.r.get<DosTurretScan>(launcher);
  EXPECT_EQ(scan.dos_track, 1);
  // The first countdown is 15 and only turret ticks lower it: ticks 1 and 3 give 14, then 13.
  EXPECT_EQ(scan.countdown, 13);
  EXPECT_EQ(s.r.get<DosTurretScanProgress>(launcher).sweeps, 1);
}

// Bit n of the mask opens compass facing n. A closed facing still turns the turret but leaves the
// countdown expired, so the next turret tick moves on at once; an open facing restarts it.
TEST(TurretScan, TurretSkipsMaskedDirections) {
  ScanWorld s;
  const Entity launcher = test::make_armed(s.world, 500, 500, 1, UnitKind::kVehicle, 5);
  s.r.emplace<VehicleTurret>(launcher).direction = 6;
  // Only north and south-east may be swept; the countdown has run out.
  s.r.emplace<DosTurretScan>(launcher, DosTurretScan{.countdown = 0, .direction_mask = 0b00001001});
  run_turret_scan_pass(s.world, kStep);  // tick 1 (turret tick): 0 -> 1, not in the mask: turn only
  EXPECT_EQ(s.r.get<VehicleTurret>(launcher).direction, 7);
  // The cast reads the count as signed, since it has gone one below zero.
  EXPECT_EQ(static_cast<std::int8_t>(s.r.get<DosTurretScan>(launcher).countdown), -1);
  run_turret_scan_pass(s.world, kStep);  // tick 2: the tick-sweep facing; the turret stays
  run_turret_scan_pass(s.world, kStep);  // tick 3: 1 -> 2, not in the mask
  run_turret_scan_pass(s.world, kStep);
  run_turret_scan_pass(s.world, kStep);  // tick 5: 2 -> 3, in the mask: the countdown restarts
  // Compass 3 is direction (3 + 6) % 8 = 1, reached in three turns on ticks 1, 3 and 5.
  EXPECT_EQ(s.r.get<VehicleTurret>(launcher).direction, 1);
  EXPECT_EQ(s.r.get<DosTurretScan>(launcher).countdown, 10);
}

TEST(TurretScan, IdleSpinSettingSwitchesToTheTickSweep) {
  ScanWorld s;
  const Entity launcher = test::make_armed(s.world, 500, 500, 1, UnitKind::kVehicle, 5);
  s.r.emplace<VehicleTurret>(launcher);
  MatchSettings& settings = match_settings_for_edit(s.r);
  // With this value the launcher uses the tick sweep on both ticks, turret ticks included, so two
  // passes reach facing 2 instead of 1.
  settings.turret.cannon_idle_spin = 2.0f;
  run_turret_scan_pass(s.world, kStep);
  run_turret_scan_pass(s.world, kStep);
  // Changing the setting does nothing until the next pass, so the two checks below still see the
  // state left by the tick sweep.
  settings.turret.cannon_idle_spin = 1.0f;
  EXPECT_FALSE(s.r.all_of<DosTurretScan>(launcher));
  EXPECT_EQ(s.r.get<CombatTarget>(launcher).sweep_facing, 2);
  run_turret_scan_pass(s.world, kStep);
  EXPECT_TRUE(s.r.all_of<DosTurretScan>(launcher));
}

TEST(TurretScan, WhoNeverAcquires) {
  ScanWorld s;
  const Entity neutral = test::make_armed(s.world, 500, 500, 0, UnitKind::kVehicle, 2);
  const Entity gun = test::make_armed(s.world, 500, 540, 1, UnitKind::kGun);
  // This record is what keeps the gun out of the scan; the gun in the earlier test has none and
  // does acquire.
  s.r.emplace<DosGunState>(gun);
  const Entity robot = test::make_armed(s.world, 520, 520, 1);
  s.r.emplace<DosInfantry>(robot);
  const Entity turret_tank = test::make_armed(s.world, 520, 500, 1, UnitKind::kVehicle, 2);
  s.r.emplace<VehicleTurret>(turret_tank);
  // Enemies all round that do not look themselves (no target record).
  for (int x = 0; x < 8; ++x) {
    // A sighting engages both sides, so an enemy that looked for itself could hand one of these
    // four a target and spoil the check.
    s.r.remove<CombatTarget>(test::make_armed(s.world, 440 + x * 16, 480 + (x % 3) * 30, 2));
  }
  // Twenty ticks would take a sweep through all eight facings twice over, so an enemy cannot be
  // missed for want of time.
  for (int i = 0; i < 20; ++i) run_turret_scan_pass(s.world, kStep);
  for (const Entity e : {neutral, gun, robot, turret_tank}) {
    EXPECT_EQ(s.r.get<CombatTarget>(e).target, kNullEntity);
    // Facing 0 shows that these units never swept at all, not merely that they found nobody.
    EXPECT_EQ(s.r.get<CombatTarget>(e).sweep_facing, 0);
  }
}

TEST(TurretScan, LegacySweepTakesTheNearestInTheFacing) {
  ScanWorld s(false);
  const Entity tank = test::make_armed(s.world, 500, 500, 1, UnitKind::kVehicle, 2);
  const Entity far = test::make_armed(s.world, 560, 440, 2);
  // Both enemies lie exactly north-east, about 42 and 85 units away, so distance alone decides
  // between them.
  const Entity near = test::make_armed(s.world, 530, 470, 2);
  test::make_armed(s.world, 400, 500, 2);  // west: another facing
  run_turret_scan_pass(s.world, kStep);
  EXPECT_EQ(s.r.get<CombatTarget>(tank).target, near);
  (void)far;
  // The sighting engages both sides.
  EXPECT_EQ(s.r.get<CombatTarget>(near).target, tank);
}

TEST(TurretScan, LegacySquadPickChoosesFromTheEnemyGroup) {
  ScanWorld s(false);
  const Entity robot = test::make_armed(s.world, 100, 100, 1);
  s.r.get<Robot>(robot).kind = 2;  // intelligence 120: most draws pass
  const Entity enemy_leader = test::make_armed(s.world, 900, 900, 2);
  std::vector<Entity> group{enemy_leader};
  for (std::uint8_t m = 1; m <= 3; ++m) {
    const Entity e = test::make_armed(s.world, 900 + m * 16, 900, 2);
    s.r.emplace<Minion>(e, Minion{.leader = enemy_leader, .member = m});
    group.push_back(e);
  }
  // The squad's enemy is member 2, not the leader, yet the pick may land on anyone in the group.
  s.r.emplace<SquadCombat>(robot, SquadCombat{group[2], 0});
  int picked = 0;
  // A pick depends on a random draw and may fail, so up to 20 passes are allowed; the loop ends at
  // the first success.
  for (int i = 0; i < 20 && picked == 0; ++i) {
    run_turret_scan_pass(s.world, kStep);
    if (s.r.get<CombatTarget>(robot).active == 1) ++picked;
  }
  ASSERT_EQ(picked, 1);
  const Entity target = s.r.get<CombatTarget>(robot).target;
  EXPECT_NE(std::find(group.begin(), group.end(), target), group.end());
  // The squad's enemy strikes back.
  EXPECT_EQ(s.r.get<CombatTarget>(enemy_leader).target, robot);
}

}  // namespace
}  // namespace vorn
