// The DOS turret step of armed vehicles: the scan, engaging at the edge of reach, turning, waiting
// and firing, a rifle-crew carrier's choice of targets, breaking off a retaliation, and the
// stand-down look-around.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/combat/gun_fire.hpp"
#include "game/combat/vehicle_turret.hpp"
#include "game/combat/vehicle_weapons.hpp"
#include "game/combat_support.hpp"
#include "game/hulls/crewing.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/structure_components.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;
using test::UnitKind;

// Each vehicle made here gets team 1 and actor slot 1. A test that needs a second one as an enemy
// must change both, as the range test does.
Entity make_turret_vehicle(CombatWorld& w, std::uint8_t kind, std::int32_t x = 400, std::int32_t y = 400) {
  const Entity v = make_armed(w.world, x, y, 1, UnitKind::kVehicle, kind, 1);
  w.r.emplace<DosVehicleTier>(v, DosVehicleTier{60, 60});
  w.r.emplace<VehicleTurret>(v);  // byte 0: DOS direction 2 (east)
  w.r.emplace<Animation>(v);
  Combat& c = w.r.get<Combat>(v);
  c.range = 96.0f;
  c.shot_speed = 140.0f;
  return v;
}

// Converts the stored turret byte to a DOS direction: stored 0 reads as 2 (east) and stored 2 as 4
// (south). The reverse is (direction + 6) & 7.
std::uint8_t turret_of(CombatWorld& w, Entity v) { return (w.r.get<VehicleTurret>(v).direction + 2) & 7; }

int projectile_count(CombatWorld& w) {
  int n = 0;
  for (const Entity e : w.r.view<Projectile>()) n += e != kNullEntity ? 1 : 0;
  return n;
}

// The step takes the pass number from the world, not as an argument, so it must be set first. Its
// parity matters: turning happens on odd passes, looking round and firing on even ones.
void run_pass(CombatWorld& w, Entity v, std::uint32_t pass) {
  w.world.dos_pass = pass;
  dos_turret_fire_step(w.world, v);
}

// A countdown of 10 holds the turret at 2 for ten odd passes. With the full mask it reaches 3 on
// the eleventh; with only 2 and 4 allowed it needs one pass more to reach 4.
TEST(VehicleTurret, AScanLooksRoundOnEvenPassesAndTurnsWithinItsMaskOnOddOnes) {
  struct Case {
    std::uint8_t mask;
    int turn_at;  // odd pass number (1-based) at which the turret reaches the next allowed direction
    std::uint8_t to;
  } cases[] = {{255, 11, 3}, {(1 << 2) | (1 << 4), 12, 4}};
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity v = make_turret_vehicle(w, 1);
    w.r.emplace<DosTurretScan>(v).countdown = 10;
    w.r.get<DosTurretScan>(v).direction_mask = c.mask;
    int odd = 0;
    // Twenty-six passes make 13 even and 13 odd ones, enough to go past the later turn at odd pass
    // 12.
    for (std::uint32_t pass = 0; pass < 2 * 13; ++pass) {
      run_pass(w, v, pass);
      if ((pass & 1) == 0) {
        // Each even pass moves the look one direction on, from 1 at pass 0, and wraps at 8: pass
        // 14 gives (7 + 1) & 7 = 0.
        EXPECT_EQ(w.r.get<CombatTarget>(v).sweep_facing, (pass / 2 + 1) & 7);
        continue;
      }
      ++odd;
      if (odd < 11) {
        EXPECT_EQ(turret_of(w, v), 2) << "odd pass " << odd;
      }
      // The direction is checked only at the turn itself. For the narrow mask, nothing is asserted
      // about odd pass 11, when the turret may be on its way.
      if (odd == c.turn_at) {
        EXPECT_EQ(turret_of(w, v), c.to) << "odd pass " << odd;
      }
    }
  }
}

TEST(VehicleTurret, AScanEngagesAtExactlyTheRangeInEightPixelSteps) {
  // Range 96: 12 steps of 8 pixels.
  for (const std::int32_t gap : {96, 104}) {
    CombatWorld w;
    const Entity v = make_turret_vehicle(w, 1);
    // A turret vehicle: engage_target lets each take the other up (a robot would only be alarmed).
    const Entity e = make_turret_vehicle(w, 1, 400 + gap, 400);
    // Without a new team the second vehicle would be a friend, and without a new slot it would
    // share actor slot 1 with the first.
    w.r.get<OwnerTeam>(e).team = 2;
    w.r.get<DosActorSlot>(e).slot = 2;
    // The look moves on before it searches, so 1 is needed here for it to search direction 2,
    // where the enemy stands.
    w.r.get<CombatTarget>(v).sweep_facing = 1;  // the even pass looks east next
    run_pass(w, v, 0);
    const CombatTarget& t = w.r.get<CombatTarget>(v);
    // Both halves must hold: the target is active and it is this enemy. At a gap of 104 a
    // thirteenth step would be needed, so the vehicle must stay without it.
    EXPECT_EQ(t.active == 1 && t.target == e, gap == 96) << gap;
  }
}

// The target is 60 pixels away, within the range of 96, so only turning and waiting delay the
// shot. East to south is two steps, taken on passes 1 and 5.
TEST(VehicleTurret, AnEngagedJeepTurnsAStepAPassWaitsAndFiresOnlyAligned) {
  CombatWorld w;
  const Entity v = make_turret_vehicle(w, 0);
  const Entity q = make_armed(w.world, 400, 460, 2, UnitKind::kRobot, 0, 2);  // due south
  CombatTarget& t = w.r.get<CombatTarget>(v);
  // The target is set by hand, so the step starts out engaged and the scan's search plays no part
  // in the timing below.
  t.target = q;
  t.active = 1;
  t.held = 1;
  w.r.emplace<DosTurretScan>(v).countdown = 0;
  struct Step {
    std::uint8_t turret;
    int shots;
  };
  // Each plan is followed by a wait, so the plans fall on passes 1, 4, 5 and 8. Pass 4 is lost
  // because turning needs an odd pass, which moves the second step to pass 5 and the shot to pass
  // 8.
  const std::vector<Step> expected = {
      {3, 0},  // pass 1 (odd): one step toward south
      {3, 0},  // pass 2: waits
      {3, 0},  // pass 3: waits
      {3, 0},  // pass 4 (even): re-plans, not aligned, no turn on an even pass
      {4, 0},  // pass 5: the second step
      {4, 0},  // 6
      {4, 0},  // 7
      {4, 1},  // 8: aligned and cooled down: fires
      {4, 1},  // 9 .. 12: cooling down
      {4, 1}, {4, 1}, {4, 1},
  };
  // Passes count from 1, not 0. Starting on an even pass would shift the turns and break the
  // expected table.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    run_pass(w, v, static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(turret_of(w, v), expected[i].turret) << "pass " << i + 1;
    EXPECT_EQ(projectile_count(w), expected[i].shots) << "pass " << i + 1;
  }
  // Four passes after the shot the cooldown is still above 30, which is why the count stays at one
  // through pass 12.
  EXPECT_GT(w.r.get<DosTurretScan>(v).fire_countdown, 30);
}

TEST(VehicleTurret, ARifleCrewCarrierDeclinesAtUnitsAndFiresAtBuildings) {
  for (const bool building : {false, true}) {
    CombatWorld w;
    const Entity v = make_turret_vehicle(w, 4);
    w.r.emplace<Driver>(v).crew_kind = 0;
    // The target is built by hand so that the two runs differ only in the Building or Robot part;
    // position, team and health are the same. The robot also needs an actor slot other than the
    // carrier's 1.
    const Entity target = w.r.create();
    w.r.emplace<Transform>(target, Transform{460, 400});
    w.r.emplace<OwnerTeam>(target, OwnerTeam{2});
    w.r.emplace<Health>(target);
    if (building) {
      w.r.emplace<Building>(target);
    } else {
      w.r.emplace<Robot>(target);
      w.r.emplace<DosActorSlot>(target, DosActorSlot{2});
    }
    CombatTarget& t = w.r.get<CombatTarget>(v);
    t.target = target;
    t.active = 1;
    t.held = 1;
    w.r.emplace<DosTurretScan>(v).countdown = 0;
    // The capture has to exist before the pass runs, or the random draws of the crew's fire would
    // be missed.
    test::TraceCapture trace(w.world);
    run_pass(w, v, 2);
    const std::vector<unsigned> sites = trace.sites();
    const auto crew_draws = std::count(sites.begin(), sites.end(), kCrewFireFirstSite);
    // The carrier has no passengers, so a volley draws once at the first site. A declined target
    // must leave no trace: no draw, no cooldown and no firing flag.
    EXPECT_EQ(crew_draws, building ? 1 : 0);
    EXPECT_EQ(w.r.get<DosTurretScan>(v).fire_countdown, building ? 40 : 0);
    EXPECT_EQ(w.r.get<Combat>(v).firing, building ? 1 : 0);
  }
}

// The enemy is 150 pixels away and the range is 96, so the vehicle must either chase or give up. A
// group order decides: with one it drops the retaliation, without one it sets out.
TEST(VehicleTurret, ARetaliatingVehicleWhoseGroupHasAnOrderStandsDownInsteadOfChasing) {
  for (const bool order : {false, true}) {
    CombatWorld w;
    const Entity v = make_turret_vehicle(w, 2);
    const Entity q = make_armed(w.world, 550, 400, 2, UnitKind::kRobot, 0, 2);  // out of reach, in tile reach
    if (order) w.r.emplace<DosGroupOrder>(v).kind = 1;
    CombatTarget& t = w.r.get<CombatTarget>(v);
    t.target = q;
    t.active = 1;
    t.engaged = 1;
    w.r.emplace<DosTurretScan>(v).countdown = 0;
    run_pass(w, v, 2);
    EXPECT_EQ(w.r.all_of<DosPointWalk>(v), !order) << order;  // a human retaliation runs straight at it
    if (order) {
      EXPECT_EQ(w.r.get<CombatTarget>(v).engaged, 0);
      // A missing delay record shows that the chase was not begun at all, rather than begun and
      // then stopped.
      EXPECT_FALSE(w.r.all_of<DosApproachDelay>(v));
    } else {
      EXPECT_EQ(w.r.get<DosApproachDelay>(v).countdown, 63 - 30);
      EXPECT_EQ(w.r.get<Waypoint>(v).active, 1);
    }
  }
}

// A look comes every 7 calls and a re-plan every 8 looks, so re-plans are 56 calls apart: calls 1
// and 57.
TEST(VehicleTurret, AStandingDownVehicleLooksEverySevenPassesAndReplansEveryEightLooks) {
  CombatWorld w;
  const Entity v = make_turret_vehicle(w, 2);
  DosVehicleStand& stand = get_vehicle_stand(w.r, v);
  // The stand direction is set to the way the hull already faces, so no turning gets in the way of
  // the count of looks.
  stand.vertical_step = (w.r.get<Heading>(v).direction + 2) & 7;  // facing its stand direction
  stand.look_countdown = 0;
  stand.look_threshold = 0;  // a re-plan keeps the stand direction unless M1 & 0x7F is 0
  w.r.emplace<DosTurretScan>(v).countdown = 1;
  std::vector<int> looks;
  std::vector<int> replans;
  for (int call = 1; call <= 63; ++call) {
    // A new capture for each call ties a draw to its call number; one capture round the loop would
    // only give the order.
    test::TraceCapture trace(w.world);
    vehicle_stand_down(w.world, v);
    for (const unsigned s : trace.sites()) {
      if (s == kSweepSpareSite) looks.push_back(call);
      if (s == kSweepLookSite) replans.push_back(call);
      // Other random draws would shift the sequence for the rest of the game, so a draw from any
      // site but these two fails the test.
      EXPECT_TRUE(s == kSweepSpareSite || s == kSweepLookSite) << std::hex << s;
    }
  }
  EXPECT_EQ(looks, (std::vector<int>{1, 8, 15, 22, 29, 36, 43, 50, 57}));
  EXPECT_EQ(replans, (std::vector<int>{1, 57}));
  EXPECT_EQ(get_vehicle_stand(w.r, v).vertical_step, 2);
}

// For carriers (kind 4) the crew decides: crew 3 fires rockets and needs no clear line, while
// crews 0 and 4 do. The three tanks in the table need none.
TEST(VehicleTurret, LineOfSightIsNeededByJeepsAndNonRocketCarriersOnly) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t crew;
    bool needs;
  } cases[] = {{0, 0, true}, {1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, true}, {4, 3, false}, {4, 4, true}};
  for (const Case& c : cases) {
    CombatWorld w;
    const Entity v = make_turret_vehicle(w, c.kind);
    w.r.emplace<Driver>(v).crew_kind = c.crew;
    EXPECT_EQ(needs_line_of_sight(w.r, v), c.needs) << int(c.kind) << "/" << int(c.crew);
  }
}

TEST(VehicleTurret, ABridgePointOutOfReachIsDrivenToAndInReachFiredAt) {
  for (const bool near : {false, true}) {
    CombatWorld w;
    const Entity bridge = w.r.create();
    w.r.emplace<BridgeState>(bridge);
    w.r.emplace<TileFootprint>(bridge, TileFootprint{40, 25, 2, 2});
    w.r.emplace<Health>(bridge);
    // With tiles of 16 pixels, the point is the middle of the bridge's first tile: (648, 408).
    const std::int32_t x = 40 * 16 + 8;
    const std::int32_t y = 25 * 16 + 8;
    // The near vehicle stands 60 pixels to the left, within the range of 96, and the far one 300
    // pixels to the left.
    const Entity v = make_turret_vehicle(w, 2, near ? x - 60 : x - 300, y - 12);
    w.r.emplace<DosTurretScan>(v).countdown = 0;
    // The function is called directly and not through run_pass, so the pass number is set by hand.
    // It is even, and the scan's countdown is 0, so nothing else holds back the near shot.
    w.world.dos_pass = 2;
    attack_bridge_point(w.world, v, x, y);
    if (near) {
      EXPECT_EQ(projectile_count(w), 1);
      EXPECT_FALSE(w.r.all_of<DosTerrainFire>(v));
    } else {
      EXPECT_EQ(projectile_count(w), 0);
      const Waypoint& wp = w.r.get<Waypoint>(v);
      EXPECT_EQ(wp.active, 1);
      // The vehicle is sent to the corner of the tile, (640, 400), and not to its middle.
      EXPECT_EQ(wp.x, x - 8);
      EXPECT_EQ(wp.y, y - 8);
    }
  }
}

}  // namespace
}  // namespace vorn
