// Rocks in the way of a walk, and the computer player's fort assault order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ecs/registry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/groups/fort_assault.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/line_walk.hpp"
#include "game/walk_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Time step of one movement pass in the vehicle test, about 0.057.
constexpr float kDosPass = 4.0f / 70.0f;

// A vehicle driving east on open ground toward a wall of terrain class 11 at column 10.
TEST(RocksInTheWay, GunVehiclesFireAtTheBlockingTileWithoutLosingTheirLine) {
  // Firing needs both a suitable vehicle kind and rock terrain in the context. The last row
  // repeats the heavy tank without the terrain to show the second condition alone.
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool rock_terrain;
    bool fires;
  };
  const Case cases[] = {
      {"heavy tank", 3, true, true},
      {"missile launcher", 5, true, true},
      {"jeep", 0, true, false},
      {"heavy tank, no rock terrain", 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    test::make_dos_world(world, 32, 32, 0);
    Registry& r = world.registry;
    if (c.rock_terrain) r.ctx().emplace<DosRockTerrain>();
    // The wall fills the whole column, so no row offers a way round. The vehicle starts in column
    // 6 (100 / 16) and heads for column 15, so its line must cross it.
    for (std::int32_t row = 0; row < 32; ++row) test::set_tile(world, 10, row, 11);
    const Entity v = test::make_walker(world, 100, 104, 40, true, 1, 3);
    r.get<Vehicle>(v).kind = c.kind;
    start_line_walk(world, v, 250, 104);
    bool fired = false;
    // Stops at the first pass that gives a fire order, so the checks below see the line just as
    // that pass left it. The 80 passes are the limit for vehicles that never fire.
    for (int pass = 0; pass < 80 && !fired; ++pass) {
      run_movement_pass(world, kDosPass);
      fired = r.all_of<DosVehiclePointFire>(v);
    }
    EXPECT_EQ(fired, c.fires);
    // Without a shot there is no fire point to read. For the rest, the check below accepts x from
    // 152 to 167, since adding 8 and shifting right by 4 then gives 10.
    if (!fired) continue;
    // The fire point is drawn around the blocking column's tile; the line resumes where the vehicle stands.
    EXPECT_EQ((r.get<DosVehiclePointFire>(v).x + 8) >> 4, 10);
    const DosWalkSegment& s = r.get<DosWalkSegment>(v);
    const Transform& at = r.get<Transform>(v);
    EXPECT_EQ(s.current_x, at.x);
    EXPECT_EQ(s.current_y, at.y);
    // The walk is due east, so each step left is one unit of x: a vehicle standing at 140 would
    // have 110 left.
    EXPECT_EQ(s.steps_left, 250 - at.x);
    // Being stopped by the wall must not count as a bump when the vehicle opens fire.
    EXPECT_EQ(r.get<Waypoint>(v).bumps, 0);
  }
}

// On a map without DOS data a rifleman blocked by a rock attacks it only when it has grenades.
TEST(RocksInTheWay, OnALegacyMapOnlyGrenadeCarriersAttackTheRock) {
  for (const bool grenades : {false, true}) {
    SCOPED_TRACE(grenades);
    World world;
    test::make_legacy_grid(world, 32);
    Registry& r = world.registry;
    // Row 6, column 8 lies on the straight way from (100, 100) to (200, 100), both in row 6.
    world.nav_grid.cost[6 * 32 + 8] = 0;  // the rock's tile
    const Entity rock = r.create();
    r.emplace<Rock>(rock, Rock{8, 6});
    r.emplace<Health>(rock, Health{120, 120});
    const Entity rifle = test::make_walker(world, 100, 100, 0);
    r.emplace<DosInfantry>(rifle);
    if (grenades) r.emplace<Grenades>(rifle, Grenades{2});
    test::send_to(world, rifle, 200, 100);
    for (int pass = 0; pass < 40; ++pass) run_movement_pass(world, 0.1f);
    const CombatTarget* target = r.try_get<CombatTarget>(rifle);
    // Having a target is not enough: it must be this rock and it must be active.
    const bool attacks = target != nullptr && target->target == rock && target->active == 1;
    EXPECT_EQ(attacks, grenades);
    EXPECT_EQ(r.all_of<ResumeOrder>(rifle), grenades);
    if (!grenades) {
      // An ordinary blocked move: the rifleman is routed round the rock.
      EXPECT_GT(r.get<Transform>(rifle).x, 8 * 16);
    } else {
      // The rock's tile starts at x = 128, so the attacker has stopped short of it.
      EXPECT_LT(r.get<Transform>(rifle).x, 8 * 16);
      // The walk's goal is kept in the resume order while the waypoint is switched off, so the
      // attack does not lose the destination.
      EXPECT_EQ(r.get<ResumeOrder>(rifle).x, 200);
      EXPECT_EQ(r.get<ResumeOrder>(rifle).y, 100);
      EXPECT_EQ(r.get<Waypoint>(rifle).active, 0);
    }
  }
}

// The reference r binds to the registry of the world declared above it, so keep the two members in
// this order.
struct AssaultWorld {
  World world;
  Registry& r = world.registry;
  AssaultWorld() { test::make_dos_world(world, 64, 64, 0); }
  Entity rifle(std::int32_t x, std::int32_t y) {
    const Entity e = test::make_walker(world, x, y, 45);
    r.emplace<DosInfantry>(e);
    return e;
  }
};

TEST(FortAssault, TheOrderStoresItsPointAndOffset) {
  EXPECT_EQ(DosFortAssault{}.y_offset, -120);
  struct Case {
    const char* name;
    bool vehicle;
    std::int32_t offset;
  };
  for (const Case& c : {Case{"rifle", false, -120}, Case{"rifle, far side", false, -240}, Case{"tank", true, 0}}) {
    SCOPED_TRACE(c.name);
    AssaultWorld w;
    const Entity e = c.vehicle ? test::make_walker(w.world, 300, 300, 40, true) : w.rifle(300, 300);
    // Starts at 4 so that the 0 checked below shows that the order resets the mode.
    w.r.get<Waypoint>(e).mode = 4;
    order_fort_assault(w.world, e, 400, 500, c.offset);
    const DosFortAssault& a = w.r.get<DosFortAssault>(e);
    // The order adds 72 to x and 64 to y: (400, 500) becomes (472, 564). The record keeps that
    // point and the offset apart, while the waypoint has them added: 564 - 120 = 444 for the
    // rifle, 324 for the far side and 564 for the tank.
    EXPECT_EQ(a.x, 472);
    EXPECT_EQ(a.y, 564);
    EXPECT_EQ(a.y_offset, c.offset);
    const Waypoint& wp = w.r.get<Waypoint>(e);
    EXPECT_EQ(wp.x, 472);
    EXPECT_EQ(wp.y, 564 + c.offset);
    EXPECT_EQ(wp.active, 1);
    EXPECT_EQ(wp.mode, 0);
    // Only vehicles get a straight line; infantry walk through their walking state, facing the point.
    EXPECT_EQ(w.r.all_of<DosWalkSegment>(e), c.vehicle);
    if (!c.vehicle) {
      EXPECT_EQ(w.r.get<DosInfantry>(e).action_code, 2);
      // The heading is taken towards the waypoint with its offset, not towards the stored point.
      EXPECT_EQ(w.r.get<Heading>(e).direction,
                heading_of_octant(octant_of(MapPoint{300, 300}, MapPoint{472, 564 + c.offset})));
    }
  }
}

TEST(FortAssault, AUnitOnItsPointKeepsItsWalkAndGainsOnlyTheRecord) {
  AssaultWorld w;
  // Exactly the waypoint this order would set: 400 + 72 and 500 + 64 - 120.
  const Entity e = w.rifle(472, 444);
  DosWalkSegment segment;
  // Marker values that planning a new line would overwrite; finding 900 and 17 afterwards shows
  // that the old segment was kept.
  segment.target_x = 900;
  segment.steps_left = 17;
  w.r.emplace<DosWalkSegment>(e, segment);
  w.r.get<DosInfantry>(e).moving = 3;
  w.r.get<DosInfantry>(e).action_code = 7;
  // Without this component the order sets mode 4 back to 0, as the test above shows.
  w.r.emplace<DosForcedHurry>(e);
  w.r.get<Waypoint>(e).mode = 4;
  order_fort_assault(w.world, e, 400, 500, -120);
  EXPECT_TRUE(w.r.all_of<DosFortAssault>(e));
  ASSERT_TRUE(w.r.all_of<DosWalkSegment>(e));
  EXPECT_EQ(w.r.get<DosWalkSegment>(e).target_x, 900);
  EXPECT_EQ(w.r.get<DosWalkSegment>(e).steps_left, 17);
  // The walking state is not wholly untouched: moving goes from 3 to 1, while the action code
  // stays.
  EXPECT_EQ(w.r.get<DosInfantry>(e).moving, 1);
  EXPECT_EQ(w.r.get<DosInfantry>(e).action_code, 7);
  EXPECT_EQ(w.r.get<Waypoint>(e).active, 0);
  EXPECT_EQ(w.r.get<Waypoint>(e).mode, 4);  // a hurried unit keeps running
}

TEST(FortAssault, AFiringRobotStopsUnlessItsTargetIsHeld) {
  for (const std::uint8_t held : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(held));
    AssaultWorld w;
    const Entity e = w.rifle(300, 300);
    w.r.emplace<DosInfantryFire>(e);
    w.r.emplace<Combat>(e).firing = 1;
    CombatTarget& t = w.r.emplace<CombatTarget>(e);
    t.active = 1;
    t.held = held;
    order_fort_assault(w.world, e, 400, 500, -120);
    // The shot ends in both cases. Holding the target only decides whether it stays active, so
    // active must equal held: 0 gives 0 and 1 gives 1.
    EXPECT_FALSE(w.r.all_of<DosInfantryFire>(e));
    EXPECT_EQ(w.r.get<Combat>(e).firing, 0);
    EXPECT_EQ(w.r.get<CombatTarget>(e).active, held);
  }
}

TEST(FortAssault, AUnitWithoutAWaypointIsUntouched) {
  AssaultWorld w;
  const Entity e = w.rifle(300, 300);
  w.r.remove<Waypoint>(e);
  // A pending path request that must survive, which shows that the order gives up before it clears
  // anything.
  w.r.emplace<PathPending>(e);
  order_fort_assault(w.world, e, 400, 500, -120);
  EXPECT_FALSE(w.r.all_of<DosFortAssault>(e));
  EXPECT_TRUE(w.r.all_of<PathPending>(e));
  // A null entity must be accepted too; the test only needs the call to return.
  order_fort_assault(w.world, kNullEntity, 400, 500, -120);
}

}  // namespace
}  // namespace vorn
