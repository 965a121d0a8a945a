// The combat pass: pacing, scatter, grenade throws, who fires from here on a DOS map, giving up a
// hidden target and aiming at a building's footprint.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/combat_pass.hpp"
#include "game/combat_support.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;
using test::UnitKind;

constexpr float kStep = 1.0f / 17.5f;

// An armed unit facing east that is set on `target`, ready to fire at once.
Entity shooter(World& w, std::int32_t x, std::int32_t y, UnitKind what, std::uint8_t kind, Entity target) {
  // The unit goes on team 1, so targets are put on team 2. make_armed adds no Animation, which is
  // why it is added here before the pass runs.
  const Entity u = make_armed(w, x, y, 1, what, kind);
  w.registry.emplace<Animation>(u);
  Combat& c = w.registry.get<Combat>(u);
  // Shorter than one step of 0.057 s, so the cooldown runs out within the first pass and a single
  // run_combat_system call is enough to see a shot.
  c.cooldown = 0.01f;
  c.range = 200.0f;
  CombatTarget& ct = w.registry.get<CombatTarget>(u);
  ct.target = target;
  ct.active = 1;
  return u;
}

// Copies the records out, so a test can still read them after the registry changes. The order is
// that of the view, so indexing is meaningful only when the size is known to be 1.
std::vector<Projectile> projectiles(Registry& r) {
  std::vector<Projectile> out;
  for (const Entity e : r.view<Projectile>()) out.push_back(r.get<Projectile>(e));
  return out;
}

TEST(CombatPass, DamagedVehiclesFireMoreSlowly) {
  struct Case {
    std::int32_t health;
    float seconds;
  };
  // The expected values work in steps: 0.6 s is 10.5 steps, and 100 - 10.5 = 89.5. Damage scales
  // that 89.5 down by 0.9, then 0.9 * 0.85 = 0.765, then 0.765 * 0.8 = 0.612. At health 50 this
  // gives 100 - 80.55 = 19.45 steps, or 1.11 s. At 75 of 100 the interval is still the full-health
  // one.
  for (const Case c : {Case{100, 0.6f}, Case{75, 0.6f}, Case{50, (100.0f - 89.5f * 0.9f) / 17.5f},
                       Case{40, (100.0f - 89.5f * 0.765f) / 17.5f}, Case{20, (100.0f - 89.5f * 0.612f) / 17.5f}}) {
    EXPECT_NEAR(damaged_fire_interval(0.6f, c.health, 100), c.seconds, 1e-4f) << c.health;
  }
  // The same case as a plain number, independent of the formula above: 100 - 68.47 = 31.53 steps,
  // about 1.80 s.
  EXPECT_NEAR(damaged_fire_interval(0.6f, 40, 100), 1.80f, 0.005f);
}

TEST(CombatPass, ShellsScatterOnlyBeyondPointBlank) {
  // 32 px is the last distance without scatter, so 30 and 32 must hit exactly and 120 must not.
  for (const std::int32_t distance : {30, 32, 120}) {
    CombatWorld cw(false);
    const Entity t = make_armed(cw.world, 100 + distance, 100, 2);
    const Entity u = shooter(cw.world, 100, 100, UnitKind::kVehicle, 1, t);
    cw.r.get<Combat>(u).flags = 1;
    bool moved = false;
    // Counts passes, not shots. The inner loop checks whatever projectiles a pass has left, and
    // several passes give the scatter more than one chance to show.
    for (int shot = 0; shot < 8; ++shot) {
      run_combat_system(cw.world, kStep);
      for (const Entity e : cw.r.view<Projectile>()) {
        const Projectile& p = cw.r.get<Projectile>(e);
        EXPECT_EQ(p.kind, 1);
        EXPECT_EQ(p.explodes, 1);
        // The undisturbed aim point is the target's position plus 8 px on both axes, for example
        // (228, 108) at distance 120.
        const float dx = static_cast<float>(p.arc_target_x - (100 + distance + 8));
        const float dy = static_cast<float>(p.arc_target_y - 108);
        if (distance <= 32) {
          EXPECT_EQ(dx, 0.0f) << distance;
          EXPECT_EQ(dy, 0.0f) << distance;
        } else {
          // The scatter radius is 26.5 px, with 1.5 px of slack on the measured distance.
          EXPECT_LE(std::hypot(dx, dy), 26.5f + 1.5f);
          moved = moved || dx != 0.0f || dy != 0.0f;
        }
        // Removed once measured, so the next pass does not check the same shell again.
        cw.r.destroy(e);
      }
    }
    // One shell off the aim point is enough, since a single scattered shot may still land on it.
    if (distance > 32) { EXPECT_TRUE(moved); }
  }
}

TEST(CombatPass, TerrainFireUnitsFireHereOnlyWhileRetaliating) {
  for (const std::uint8_t engaged : {std::uint8_t{0}, std::uint8_t{1}}) {
    CombatWorld cw(false);
    const Entity t = make_armed(cw.world, 150, 100, 2);
    const Entity u = shooter(cw.world, 100, 100, UnitKind::kRobot, 0, t);
    cw.r.emplace<DosTerrainFire>(u);
    // shooter() has already made the target active, so engaged is the only thing that differs
    // between the two runs.
    cw.r.get<CombatTarget>(u).engaged = engaged;
    run_combat_system(cw.world, kStep);
    EXPECT_EQ(projectiles(cw.r).size(), engaged == 1 ? 1u : 0u) << int(engaged);
  }
}

TEST(CombatPass, OnADosMapOnlyMissileLaunchersFireFromHere) {
  struct Case {
    const char* what;
    UnitKind kind;
    std::uint8_t sub;
    bool infantry;
    bool turret;
    std::size_t shots;
  };
  // The tank and the missile launcher are both vehicles with a turret, so the sub kind and the
  // flag set for 5 are what separate no shot from one shot.
  for (const Case& c : {Case{"infantry", UnitKind::kRobot, 0, true, false, 0},
                        Case{"tank", UnitKind::kVehicle, 1, false, true, 0},
                        Case{"missile launcher", UnitKind::kVehicle, 5, false, true, 1}}) {
    CombatWorld cw;
    const Entity t = make_armed(cw.world, 180, 100, 2);
    const Entity u = shooter(cw.world, 100, 100, c.kind, c.sub, t);
    if (c.infantry) cw.r.emplace<DosInfantry>(u);
    if (c.turret) cw.r.emplace<VehicleTurret>(u);
    if (c.sub == 5) cw.r.get<Combat>(u).flags = 1;
    run_combat_system(cw.world, kStep);
    const auto shots = projectiles(cw.r);
    EXPECT_EQ(shots.size(), c.shots) << c.what;
    if (!shots.empty()) { EXPECT_EQ(shots[0].kind, 3); }
  }
}

TEST(CombatPass, AGunGivesUpARobotHiddenBehindTerrain) {
  for (const bool wall : {false, true}) {
    CombatWorld cw;
    if (wall) {
      // A wall in column 9 (x 144..159) over rows 0 to 15. It stands between the gun in column 6
      // and the robot in column 12, both in row 6. The 128 is the map width, so the index is row *
      // width + column.
      for (int y = 0; y < 16; ++y) cw.world.dos_map[static_cast<std::size_t>(y) * 128 + 9] = 6;
    }
    const Entity t = make_armed(cw.world, 200, 100, 2);
    const Entity u = shooter(cw.world, 100, 100, UnitKind::kGun, 2, t);
    run_combat_system(cw.world, kStep);
    // One pass is enough to drop the target. The run without the wall shows that distance alone
    // does not cause it.
    EXPECT_EQ(cw.r.get<CombatTarget>(u).active, wall ? 0 : 1) << wall;
  }
}

TEST(CombatPass, RangeAndAimAgainstABuildingUseItsFootprint) {
  CombatWorld cw(false);
  const Entity b = cw.r.create();
  cw.r.emplace<Building>(b);
  cw.r.emplace<Transform>(b, Transform{300, 90});
  cw.r.emplace<TileFootprint>(b, TileFootprint{10, 5, 4, 4});  // x 160..224, y 80..144
  cw.r.emplace<OwnerTeam>(b, OwnerTeam{2});
  cw.r.emplace<Health>(b);
  const Entity u = shooter(cw.world, 100, 100, UnitKind::kRobot, 0, b);
  cw.r.get<Combat>(u).range = 64.0f;  // the footprint is 52 px away, its centre 200
  run_combat_system(cw.world, kStep);
  const auto shots = projectiles(cw.r);
  ASSERT_EQ(shots.size(), 1u);
  // The footprint point nearest to the unit's centre (108, 108) is (160, 108). The aim may fall in
  // a 16 px square around it: x 152..167 and y 100..115.
  EXPECT_GE(shots[0].aim_x, 152);
  EXPECT_LT(shots[0].aim_x, 168);
  EXPECT_GE(shots[0].aim_y, 100);
  EXPECT_LT(shots[0].aim_y, 116);
  // The unit is already in range by the footprint, so it must not be sent closer. Measured to the
  // centre, 200 px against a range of 64 would call for a move.
  EXPECT_EQ(cw.r.get<Waypoint>(u).active, 0);
}

TEST(CombatPass, AGrenadeThrowWindsUpThrowsAndDropsTheTarget) {
  for (const bool stock_left : {true, false}) {
    CombatWorld cw(false);
    const Entity b = cw.r.create();
    cw.r.emplace<Building>(b);
    cw.r.emplace<Transform>(b, Transform{150, 100});
    cw.r.emplace<OwnerTeam>(b, OwnerTeam{2});
    cw.r.emplace<Health>(b);
    const Entity u = shooter(cw.world, 100, 100, UnitKind::kRobot, 0, b);
    cw.r.emplace<Grenades>(u, Grenades{1});
    run_combat_system(cw.world, kStep);
    ASSERT_TRUE(cw.r.all_of<GrenadeThrowState>(u));
    // The first pass only starts the wind-up, at its full nine steps.
    EXPECT_NEAR(cw.r.get<GrenadeThrowState>(u).timer, 9.0f / 17.5f, 1e-5f);
    // Takes the stock away during the wind-up. The throw must still run its full course, but
    // without a projectile.
    if (!stock_left) cw.r.remove<Grenades>(u);
    // Starts at 1 because the pass above already counts. The limit of 40 ends the loop if the
    // throw state never goes away.
    int steps = 1;
    while (cw.r.all_of<GrenadeThrowState>(u) && steps < 40) {
      run_combat_system(cw.world, kStep);
      // The firing flag must fall in the same pass that removes the throw state.
      EXPECT_EQ(cw.r.get<Combat>(u).firing, cw.r.all_of<GrenadeThrowState>(u) ? 1 : 0);
      ++steps;
    }
    // One pass to start, nine of wind-up and three more before the state goes, 13 in all, with or
    // without a grenade left.
    EXPECT_EQ(steps, 1 + 9 + 3) << stock_left;
    const auto shots = projectiles(cw.r);
    EXPECT_EQ(shots.size(), stock_left ? 1u : 0u);
    if (!shots.empty()) {
      EXPECT_EQ(shots[0].kind, 4);
      EXPECT_EQ(shots[0].damage, 50);
      EXPECT_EQ(shots[0].arc_walker, 1);
    }
    // Throwing the last grenade removes the component rather than leaving a count of zero. In the
    // other run the test removed it.
    EXPECT_FALSE(cw.r.all_of<Grenades>(u));
    EXPECT_EQ(cw.r.get<CombatTarget>(u).active, 0);
  }
}

TEST(CombatPass, FireSamplesByUnit) {
  EXPECT_STREQ(builtin_fire_sample(true, false, false, 0), "HTANKGUN.wav");
  EXPECT_STREQ(builtin_fire_sample(true, false, false, 1), "GATTGUN.wav");
  EXPECT_STREQ(builtin_fire_sample(false, true, false, 5), "MOBIMISS.wav");
  EXPECT_STREQ(builtin_fire_sample(false, true, false, 6), "GATTGUN.wav");
  EXPECT_STREQ(builtin_fire_sample(false, false, true, 4), "FLAMER.wav");
  EXPECT_STREQ(builtin_fire_sample(false, false, true, 7), "RIFLE3.wav");
  // With none of the three flags set, the lookup falls back to a default sample instead of
  // returning null.
  EXPECT_STREQ(builtin_fire_sample(false, false, false, 0), "GATTGUN.wav");
}

}  // namespace
}  // namespace vorn
