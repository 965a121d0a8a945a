// The weapon cadence of infantry in its DOS fire sequence: one tick of each weapon state, the fast
// rifle switch, the flamer's pause and point shots, and the end of a burst.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "fixtures/dos_turn.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

using test::NoUnitTables;
using test::projectile_count;

Entity robot(test::CombatWorld& w, std::int32_t x, std::int32_t y, std::uint8_t kind) {
  return test::make_fire_infantry(w.world, x, y, kind);
}

TurnFlow cadence(test::CombatWorld& w, Entity e) {
  fixtures::DosTurn t(w.world, e);
  return infantry_fire_cadence(t.turn);
}

DosInfantryFire record(std::uint8_t state, std::uint8_t phase, std::int8_t countdown) {
  DosInfantryFire f;
  f.weapon_state = state;
  f.phase = phase;
  f.countdown = countdown;
  f.aim_x = 520;
  f.aim_y = 400;
  f.last_seen_x = 520;
  f.last_seen_y = 400;
  return f;
}

// One tick of each weapon state when its countdown runs out, with the weapon ready or not.
TEST(InfantryFireCadence, OneTickOfEachWeaponState) {
  NoUnitTables tables;
  struct Case {
    const char* what;
    std::uint8_t kind;
    std::uint8_t state;
    std::uint8_t phase;
    std::int8_t countdown;
    bool ready;
    std::uint8_t phase_after;
    std::int8_t countdown_after;
    int shots;
  };
  const Case cases[] = {
      {"missile fires", 3, kMissileState, 0, 0, true, 1, 0, 1},
      {"missile waits", 3, kMissileState, 0, 0, false, 0, -1, 0},
      {"missile rests", 3, kMissileState, 1, 0, true, 2, 2, 0},
      {"missile not yet out", 3, kMissileState, 1, 1, true, 1, 0, 0},
      {"grenade shows phase", 1, kGrenadeState, 0, 1, false, 1, 3, 0},
      {"grenade throws unready", 1, kGrenadeState, 2, 1, false, 3, 3, 1},
      {"fast rifle fires", 0, kFastRifleState, 0, 1, true, 1, 1, 1},
      {"fast rifle waits", 0, kFastRifleState, 0, 1, false, 0, 1, 0},
      {"flamer winds up", 4, kFlamerState, 0, 0, true, 1, 1, 0},
      {"flamer fires", 4, kFlamerState, 1, 0, true, 2, 1, 1},
      {"flamer waits", 4, kFlamerState, 1, 0, false, 1, 1, 0},
      {"laser fires", 5, kLaserState, 1, 1, true, 2, 3, 1},
      {"laser aims", 5, kLaserState, 0, 1, true, 1, 3, 0},
      {"laser waits", 5, kLaserState, 1, 1, false, 1, 1, 0},
      {"rifle shows phase", 0, kRifleState, 1, 1, true, 2, 3, 0},
      {"rifle fires", 0, kRifleState, 3, 1, true, 4, 3, 1},
      {"rifle waits", 0, kRifleState, 3, 1, false, 3, 1, 0},
  };
  for (const Case& c : cases) {
    test::CombatWorld w;
    const Entity e = robot(w, 400, 400, c.kind);
    Combat& combat = w.r.get<Combat>(e);
    combat.cooldown = 0.5f;  // rate 91: no switch to the fast rifle
    combat.elapsed = c.ready ? 1.0f : 0.0f;
    if (c.state == kGrenadeState) w.r.emplace<Grenades>(e, Grenades{2});
    w.r.emplace<DosInfantryFire>(e, record(c.state, c.phase, c.countdown));
    cadence(w, e);
    ASSERT_TRUE(w.r.all_of<DosInfantryFire>(e)) << c.what;
    const DosInfantryFire& f = w.r.get<DosInfantryFire>(e);
    EXPECT_EQ(f.phase, c.phase_after) << c.what;
    EXPECT_EQ(f.countdown, c.countdown_after) << c.what;
    EXPECT_EQ(projectile_count(w.r), c.shots) << c.what;
    if (c.shots > 0) {
      // A shot restarts the clocks; the grenade holds off for two cooldowns.
      EXPECT_FLOAT_EQ(w.r.get<Combat>(e).elapsed, 0.0f) << c.what;
      EXPECT_FLOAT_EQ(w.r.get<Combat>(e).second_timer, c.state == kGrenadeState ? 1.0f : 0.0f) << c.what;
    }
  }
}

// After its shot a rifleman of a fire rate of 95 or more fires single fast shots.
TEST(InfantryFireCadence, FastRiflesFromARateOf95) {
  NoUnitTables tables;
  struct Case {
    float cooldown;
    std::uint8_t state;
  };
  for (const Case c : {Case{0.2f, kFastRifleState}, Case{0.3f, kFastRifleState}, Case{0.4f, kRifleState}}) {
    test::CombatWorld w;
    const Entity e = robot(w, 400, 400, 0);
    w.r.get<Combat>(e).cooldown = c.cooldown;
    w.r.get<Combat>(e).elapsed = 1.0f;
    w.r.emplace<DosInfantryFire>(e, record(kRifleState, 3, 1));
    cadence(w, e);
    EXPECT_EQ(projectile_count(w.r), 1) << c.cooldown;
    EXPECT_EQ(w.r.get<DosInfantryFire>(e).weapon_state, c.state) << c.cooldown;
  }
}

// A flamer on a pending attack at a building point: every fourth burst it pauses, (32 - 8 t) mod
// 256 ticks with t = round(100 - 17.5 x cooldown), at most 127; the burst counter keeps count.
TEST(InfantryFireCadence, TheFlamerPausesAfterEveryFourthBurst) {
  NoUnitTables tables;
  struct Case {
    float cooldown;
    std::uint8_t burst_counter;
    std::uint8_t counter_after;
    std::uint8_t phase_after;
    std::int8_t countdown_after;
  };
  const Case cases[] = {
      {0.6f, 0, 1, 1, 1},    // no pause yet: on with the next burst
      {0.6f, 2, 3, 1, 1},
      {0.6f, 3, 0, 0, 80},   // t 90: 32 - 720 = -688, 80 mod 256
      {0.6f, 7, 4, 0, 80},   // only the low two bits count
      {0.2f, 3, 0, 0, 24},           // t 97: 32 - 776 = -744, 24 mod 256
      {8.0f / 7.0f, 3, 0, 0, 127},   // t 80: 32 - 640 = -608, 160 mod 256: capped
  };
  for (const Case& c : cases) {
    test::CombatWorld w;
    const Entity e = robot(w, 400, 400, 4);
    const Entity hall = w.r.create();
    w.r.emplace<Transform>(hall, Transform{500, 380});
    w.r.emplace<Building>(hall, Building{.kind = 2});
    w.r.emplace<Health>(hall);
    w.r.get<Combat>(e).cooldown = c.cooldown;
    w.r.get<DosInfantry>(e).burst_counter = c.burst_counter;
    w.r.get<Waypoint>(e).order_code = -5;
    DosInfantryFire f = record(kFlamerState, 2, 0);
    f.point_fire = 1;
    w.r.emplace<DosInfantryFire>(e, f);
    EXPECT_EQ(cadence(w, e), TurnFlow::kEnd);
    ASSERT_TRUE(w.r.all_of<DosInfantryFire>(e)) << c.cooldown << ' ' << int(c.burst_counter);
    EXPECT_EQ(w.r.get<DosInfantry>(e).burst_counter, c.counter_after);
    EXPECT_EQ(w.r.get<DosInfantryFire>(e).phase, c.phase_after) << int(c.burst_counter);
    EXPECT_EQ(w.r.get<DosInfantryFire>(e).countdown, c.countdown_after) << c.cooldown << ' ' << int(c.burst_counter);
  }

  // With no building or bridge at the point the attack ends.
  test::CombatWorld w;
  const Entity e = robot(w, 400, 400, 4);
  w.r.get<Waypoint>(e).order_code = -5;
  DosInfantryFire f = record(kFlamerState, 2, 0);
  f.point_fire = 1;
  w.r.emplace<DosInfantryFire>(e, f);
  EXPECT_EQ(cadence(w, e), TurnFlow::kEnd);
  EXPECT_FALSE(w.r.all_of<DosInfantryFire>(e));
  EXPECT_EQ(w.r.get<Waypoint>(e).order_code, 0);
}

// A flame at a point scatters with two main-stream draws, but not at a point within about 52 px
// (under 42 squared 8-pixel units) of the nozzle; without a structure there no flame flies.
TEST(InfantryFireCadence, PointFlamesDrawOnlyForFarPoints) {
  NoUnitTables tables;
  struct Case {
    std::int32_t aim_x;
    bool structure;
    int draws;
    int shots;
  };
  // Facing east the nozzle is at (400 + 21 - 8, 400 + 6 - 8) = (413, 398).
  const Case cases[] = {{460, true, 0, 1}, {470, true, 2, 1}, {470, false, 0, 0}};
  for (const Case& c : cases) {
    test::CombatWorld w;
    const Entity e = robot(w, 400, 400, 4);
    if (c.structure) {
      const Entity hall = w.r.create();
      w.r.emplace<Transform>(hall, Transform{440, 380});
      w.r.emplace<Building>(hall, Building{.kind = 2});
      w.r.emplace<Health>(hall);
    }
    w.r.get<Combat>(e).elapsed = 1.0f;
    DosInfantryFire f = record(kFlamerState, 1, 0);
    f.aim_x = c.aim_x;
    f.aim_y = 398;
    f.point_fire = 1;
    w.r.emplace<DosInfantryFire>(e, f);
    const std::uint16_t before = w.world.rng_main;
    std::uint16_t expected = before;
    for (int i = 0; i < c.draws; ++i) expected = dos_rng_step(expected);
    cadence(w, e);
    EXPECT_EQ(w.world.rng_main, expected) << c.aim_x;
    EXPECT_EQ(projectile_count(w.r), c.shots) << c.aim_x;
    EXPECT_FLOAT_EQ(w.r.get<Combat>(e).elapsed, 0.0f) << "the clocks restart without a flame too";
  }
}

// A missile unit whose burst is over and that sees no enemy halts, and drops a waypoint it has
// reached the end of the route to; a pending attack order is taken up again.
TEST(InfantryFireCadence, AMissileUnitWithNoEnemyHaltsAndDropsItsWaypoint) {
  NoUnitTables tables;
  for (const bool pending : {false, true}) {
    test::CombatWorld w;
    const Entity e = robot(w, 400, 400, 3);
    w.r.get<Waypoint>(e) = Waypoint{.x = 600, .y = 600, .active = 1};
    w.r.get<Waypoint>(e).order_code = pending ? -5 : 0;
    w.r.get<CombatTarget>(e).active = 1;
    w.r.get<DosInfantry>(e).action_code = kMissileState;
    w.r.emplace<DosWalkSegment>(e);
    w.r.emplace<DosInfantryFire>(e, record(kMissileState, 2, 0));
    cadence(w, e);
    EXPECT_FALSE(w.r.all_of<DosInfantryFire>(e));
    EXPECT_EQ(w.r.get<Combat>(e).firing, 0);
    EXPECT_EQ(w.r.get<CombatTarget>(e).active, 0);
    EXPECT_EQ(w.r.get<Waypoint>(e).active, 0);
    EXPECT_FALSE(w.r.all_of<DosWalkSegment>(e));
    EXPECT_EQ(w.r.all_of<DosAttackOrder>(e), pending);
    EXPECT_EQ(w.r.get<Waypoint>(e).order_code, pending ? 5 : 0);
  }
}

}  // namespace
}  // namespace vorn
