/*
 * Pins down the rules of the movement pass by running it on tiny maps and checking exact pixels,
 * counters and components. A typical test builds a DOS or legacy world, places walkers, gives them
 * targets, runs a known number of passes and reads the registry. The cases go from move cadence
 * and the steps before a move, through wall tests and arrival, to what a blocked unit does: slide,
 * ask for a path, give up or fall back on its leader. Many sit on both sides of a limit, such as
 * 31 and 32 pixels, so a shifted comparison fails one of the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/speech/speech_records.hpp"
#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/movement/walk_turn.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/walk_support.hpp"
#include "world/commands/player_command.hpp"
#include "world/dos_random.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

constexpr float kDosDt = 4.0f / 70.0f;

// Runs the movement pass alone, without the separation pass, so nothing but the units' own turns
// is under test.
void passes(World& world, int n) {
  for (int i = 0; i < n; ++i) run_movement_pass(world, kDosDt);
}

TEST(Cadence, ClassesPhasesAndOffMap) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  // Speed 45: class 4, one pixel every second pass.
  const Entity walker = test::make_walker(world, 100, 100, 45);
  test::send_to(world, walker, 120, 100);
  std::vector<int> xs;
  for (int i = 0; i < 4; ++i) {
    passes(world, 1);
    xs.push_back(r.get<Transform>(walker).x);
  }
  // The first pass already moves: one pixel on passes 1 and 3, none on passes 2 and 4.
  EXPECT_EQ(xs, (std::vector<int>{101, 101, 102, 102}));
  EXPECT_EQ(r.get<DosMoveCycle>(walker).move_class, 4);

  const Entity fast = test::make_walker(world, 300, 300, 140);
  passes(world, 1);
  // Speed 45 gives class 4 and 60 gives 6, but 140 gives 12 rather than 14.
  EXPECT_EQ(r.get<DosMoveCycle>(fast).move_class, 12);
  // Terrain 42 takes 3 classes off: speed 20 goes below 0 and stays at class 0.
  test::set_tile(world, 25, 25, 42);
  // Pixel 400 is the first of tile 25, so the unit stands on the changed tile.
  const Entity slow = test::make_walker(world, 400, 400, 20);
  passes(world, 1);
  EXPECT_EQ(r.get<DosMoveCycle>(slow).move_class, 0);
  // A class change restarts the cycle.
  r.get<DosMoveCycle>(fast) = DosMoveCycle{4, 1, 0.0};
  r.get<MoveSpeed>(fast).dos_speed = 60;
  passes(world, 1);
  EXPECT_EQ(r.get<DosMoveCycle>(fast).move_class, 6);
  EXPECT_EQ(r.get<DosMoveCycle>(fast).phase, 1);
  // Off the map (stowed): the cycle is left alone.
  r.get<Transform>(fast).x = 10000;
  r.get<FineLocation>(fast).x = 10000.0f;
  passes(world, 3);
  EXPECT_EQ(r.get<DosMoveCycle>(fast).phase, 1);
}

TEST(MoverPreamble, ExitShieldAndHiddenGroup) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity unit = test::make_walker(world, 100, 100, 45);
  r.emplace<DosExitShield>(unit);
  r.emplace<DosForcedHurry>(unit);
  passes(world, 1);
  // The countdown reads 34 after pass 1 and 33 after pass 2; 32 more passes bring it to 1, and
  // pass 35 removes the component. The hidden mark and the forced hurry end much earlier, both in
  // pass 2.
  EXPECT_EQ(r.get<DosExitShield>(unit).countdown, 34);
  EXPECT_TRUE(r.all_of<DosGroupHidden>(unit));
  EXPECT_TRUE(r.all_of<DosForcedHurry>(unit));
  passes(world, 1);
  EXPECT_FALSE(r.all_of<DosGroupHidden>(unit));
  EXPECT_FALSE(r.all_of<DosForcedHurry>(unit));
  EXPECT_EQ(r.get<DosExitShield>(unit).shielded, 0);
  passes(world, 32);
  ASSERT_TRUE(r.all_of<DosExitShield>(unit));
  EXPECT_EQ(r.get<DosExitShield>(unit).countdown, 1);
  passes(world, 1);
  EXPECT_FALSE(r.all_of<DosExitShield>(unit));
}

TEST(MoverPreamble, HeldCommandsRunInStoredOrder) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  std::vector<std::int32_t> seen;
  r.ctx().emplace<CommandHook>().fn = [&seen](World&, const PlayerCommand& c) { seen.push_back(c.x); };
  const Entity unit = test::make_walker(world, 100, 100, 45);
  DosHeldCommands& held = r.emplace<DosHeldCommands>(unit);
  // The values are neither rising nor falling, so a sorted or reversed replay would show. The -3
  // also checks that a negative coordinate survives packing.
  for (const std::int32_t x : {7, -3, 12}) held.commands.push_back(pack_command(PlayerCommand{.type = 1, .x = x}));
  passes(world, 1);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{7, -3, 12}));
  EXPECT_FALSE(r.all_of<DosHeldCommands>(unit));
}

// The facts a turn holds (vehicle, group link, infantry, team, robot) follow components given or
// taken during the turn, before and after the turn looks its components up again.
TEST(TurnFacts, FollowComponentsGivenOrTakenMidTurn) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity leader = test::make_walker(world, 50, 50, 45);
  const Entity unit = test::make_walker(world, 100, 100, 45);
  TurnEndReport report{.world = world, .entity = unit};
  // The turn is built by hand rather than by a movement pass, which lets the test change
  // components while the turn is still open.
  ActorTurn turn(world, r, unit, report);
  ASSERT_TRUE(refresh_turn_components(turn));
  EXPECT_TRUE(turn_robot(turn));
  EXPECT_EQ(turn_vehicle(turn), nullptr);
  EXPECT_EQ(turn_leader(turn), unit);
  ASSERT_NE(turn_team(turn), nullptr);
  EXPECT_EQ(turn_team(turn)->team, 1);

  r.emplace<Vehicle>(unit, Vehicle{0});
  r.emplace<Minion>(unit, Minion{.leader = leader});
  r.remove<Robot>(unit);
  r.emplace<DosInfantry>(unit);
  // These checks come before the second refresh on purpose: the turn_ functions must already see
  // the new Vehicle, Minion and DosInfantry, and the loss of Robot. After the refresh the turn's
  // own fields are compared directly.
  ASSERT_NE(turn_vehicle(turn), nullptr);
  EXPECT_EQ(turn_vehicle(turn), r.try_get<Vehicle>(unit));
  EXPECT_EQ(turn_minion(turn), r.try_get<Minion>(unit));
  EXPECT_EQ(turn_leader(turn), leader);
  EXPECT_EQ(turn_infantry(turn), r.try_get<DosInfantry>(unit));
  EXPECT_FALSE(turn_robot(turn));
  ASSERT_TRUE(refresh_turn_components(turn));
  EXPECT_EQ(turn.vehicle, r.try_get<Vehicle>(unit));
  EXPECT_FALSE(turn.robot);

  // The unit's Minion still names the destroyed leader, so the lookup has to notice that the
  // entity is gone.
  r.destroy(leader);
  EXPECT_EQ(turn_leader(turn), unit);  // a gone leader: the unit leads itself
}

// A component an earlier turn of the same pass gives to a later actor, of a type no entity had when
// the pass began, is seen by that actor's own turn.
TEST(TurnFacts, StorageMadeEarlierInThePassIsSeen) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity first = test::make_walker(world, 100, 100, 45, false, 1, 0);
  const Entity later = test::make_walker(world, 200, 200, 45, false, 1, 1);
  // The test depends on there being no Vehicle storage yet; a storage that already existed would
  // not exercise the case of one created in the middle of a pass.
  ASSERT_EQ(r.find_storage<Vehicle>(), nullptr);
  r.get<Animation>(later).frame = 5;
  // The hook stands in for the command handler: it runs during the turn of the unit in slot 0 and
  // makes the unit in slot 1 a vehicle before that one's turn comes.
  r.ctx().emplace<CommandHook>().fn = [later](World& w, const PlayerCommand&) {
    w.registry.emplace<Vehicle>(later, Vehicle{0});
  };
  r.emplace<DosHeldCommands>(first).commands.push_back(pack_command(PlayerCommand{.type = 1}));
  passes(world, 1);
  ASSERT_TRUE(r.all_of<Vehicle>(later));
  EXPECT_EQ(r.get<Animation>(later).frame, 0);  // a jeep's turn resets a walking frame from 3 up
}

TEST(MoverPreamble, MinionSkipsCountdownAndRadioSteps) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity target = r.create();
  const Entity leader = test::make_walker(world, 100, 100, 45);
  const Entity minion = test::make_walker(world, 140, 100, 45);
  r.emplace<Minion>(minion, Minion{.leader = leader, .member = 1});
  // Both units get identical records, so a different outcome can come from nothing but the Minion
  // link and their positions.
  for (const Entity e : {leader, minion}) {
    r.emplace<SquadRadioReport>(e, SquadRadioReport{.armed = 1, .passes_left = 3});
    r.emplace<SquadCombat>(e, SquadCombat{.target = target});
  }
  passes(world, 1);
  // The leader counts its radio report down and lets its idle squad target go; the member does
  // neither.
  EXPECT_EQ(r.get<SquadRadioReport>(leader).passes_left, 2);
  EXPECT_EQ(r.get<SquadCombat>(leader).target, kNullEntity);
  EXPECT_EQ(r.get<SquadRadioReport>(minion).passes_left, 3);
  EXPECT_EQ(r.get<SquadCombat>(minion).target, target);
}

TEST(MoverPreamble, TerrainTwentyThreeTurnsTheGroupIntoSingleFile) {
  struct Case {
    const char* name;
    bool member;              // the unit standing there is a group member, not the leader
    std::uint8_t member_number;
    std::uint8_t tile;
    std::uint8_t expected_kind;
  };
  // The formation turns to 255 for the leader or a member with a nonzero number on tile 23. Member
  // 0 does not trigger it, nor does tile 22, and the kind then reads 1.
  const Case cases[] = {
      {"leader on 23", false, 0, 23, 255},
      {"member on 23", true, 2, 23, 255},
      {"member 0 on 23", true, 0, 23, 1},
      {"member on 22", true, 2, 22, 1},
  };
  for (const Case& c : cases) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    Registry& r = world.registry;
    // Tile (7, 7) holds the pixels 104..119: a unit at 112 stands on it.
    test::set_tile(world, 7, 7, c.tile);
    // When a member is the one being tested, its leader stands at x = 400, in column 25 and so off
    // the tile. The result is still read from the leader, which carries the formation for the
    // group.
    const Entity leader = test::make_walker(world, c.member ? 400 : 112, 112, 45);
    r.emplace<DosGroupFormation>(leader);
    if (c.member) {
      const Entity member = test::make_walker(world, 112, 112, 45);
      r.emplace<Minion>(member, Minion{.leader = leader, .member = c.member_number});
    }
    passes(world, 1);
    EXPECT_EQ(r.get<DosGroupFormation>(leader).kind, c.expected_kind) << c.name;
  }
}

// A wall of class 11 at one column, everything else open ground.
struct WalledWorld {
  explicit WalledWorld(int wall_column) {
    test::make_dos_world(world, 128, 128, 0);
    for (int row = 0; row < 128; ++row) test::set_tile(world, wall_column, row, 11);
  }
  World world;
};

TEST(WalkStep, VehicleXTestColumnsAndSnapping) {
  // Column 3 covers pixels 48..63. The step to x = 24 is in column 1, and two columns to the right
  // of that is the wall, so the tank stops while still well short of it.
  WalledWorld w(3);
  Registry& r = w.world.registry;
  // Speed 70: one pixel every pass.
  const Entity tank = test::make_walker(w.world, 22, 8, 70, true, 1, 0);
  test::send_to(w.world, tank, 60, 8);
  passes(w.world, 1);
  EXPECT_EQ(r.get<Transform>(tank).x, 23) << "x = 7 (mod 16) runs no x test";
  passes(w.world, 1);
  EXPECT_EQ(r.get<Transform>(tank).x, 23) << "x = 8 (mod 16) tests two columns right and is blocked";
  EXPECT_TRUE(r.all_of<DosPathBump>(tank));
}

TEST(WalkStep, InfantryYTestAndDiagonalBlock) {
  {
    // Moving down onto y = 8 (mod 16) skips the y test, so a wall row below does not stop it.
    World world;
    test::make_dos_world(world, 128, 128, 0);
    for (int column = 0; column < 128; ++column) test::set_tile(world, column, 1, 11);
    Registry& r = world.registry;
    const Entity robot = test::make_walker(world, 40, 7, 70);
    test::send_to(world, robot, 40, 30);
    passes(world, 1);
    EXPECT_EQ(r.get<Transform>(robot).y, 8);
    // From y = 1 the step down tests the wall row and snaps back to the tile edge.
    const Entity other = test::make_walker(world, 80, 1, 70);
    test::send_to(world, other, 80, 30);
    passes(world, 1);
    // Wall row 1 begins at pixel 16. The blocked step does not just leave the unit at 1: it is put
    // back to 0, the top edge of its tile.
    EXPECT_EQ(r.get<Transform>(other).y, 0);
  }
  {
    WalledWorld w(3);
    Registry& r = w.world.registry;
    const Entity robot = test::make_walker(w.world, 47, 20, 70);
    // The target is 43 pixels away on both axes, so the first step goes to (48, 21), and pixel 48
    // is the first of the wall. Neither axis may advance alone.
    test::send_to(w.world, robot, 90, 63);
    passes(w.world, 1);
    EXPECT_EQ(r.get<Transform>(robot).x, 47) << "a blocked diagonal keeps the old pixel";
    EXPECT_EQ(r.get<Transform>(robot).y, 20);
  }
}

TEST(WalkStep, DamagedVehicleWithoutDosSpeedIsSlower) {
  World world;  // legacy map: continuous moves
  test::make_legacy_grid(world, 64);
  Registry& r = world.registry;
  const Entity tank = test::make_walker(world, 100, 100, 0, true);
  r.emplace<Health>(tank, Health{20, 100});
  test::send_to(world, tank, 400, 100);
  run_movement_pass(world, 0.1f);
  // With 20 of 100 health the tank covers 48 * 0.1 * 0.612, about 2.94 pixels, where full speed
  // would give 4.8.
  EXPECT_NEAR(r.get<FineLocation>(tank).x - 100.0f, 48.0f * 0.1f * 0.612f, 1e-3f);
}

TEST(Arrival, DosExactPixelLegacyRadius) {
  for (const bool dos : {true, false}) {
    World world;
    if (dos) {
      test::make_dos_world(world, 128, 128, 0);
    } else {
      test::make_legacy_grid(world, 64);
    }
    Registry& r = world.registry;
    const Entity robot = test::make_walker(world, 100, 100, 0);
    // The whole pixel is on the target but the fine position is half a pixel short, and zero speed
    // keeps it there. That is near enough to arrive on a legacy map, while the DOS map leaves the
    // order active.
    r.get<FineLocation>(robot).x = 99.5f;
    r.get<MoveSpeed>(robot).speed = 0.0f;
    test::send_to(world, robot, 100, 100);
    run_movement_pass(world, kDosDt);
    EXPECT_EQ(r.get<Waypoint>(robot).active, dos ? 1 : 0) << dos;
  }
}

TEST(Arrival, DetourEndingOnOwnPixelResumesRoute) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity robot = test::make_walker(world, 100, 100, 70);
  r.emplace<DosInfantry>(robot);
  r.emplace<DosDetour>(robot, DosDetour{{PathNode{100, 100}}, 0});
  // The waypoint holds the end of the detour, which is the pixel the unit stands on. The pass must
  // drop the detour and take its next target, 140, from this stored route instead of ending the
  // order.
  r.emplace<PathFollow>(robot, PathFollow{{PathNode{140, 100}}, 0});
  test::send_to(world, robot, 100, 100);
  passes(world, 1);
  EXPECT_FALSE(r.all_of<DosDetour>(robot));
  EXPECT_EQ(r.get<Waypoint>(robot).x, 140);
  EXPECT_EQ(r.get<Waypoint>(robot).active, 1);
}

TEST(Arrival, GroupMovePointByUnitKind) {
  for (const bool infantry : {false, true}) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    Registry& r = world.registry;
    const Entity leader = test::make_walker(world, 100, 100, 70, !infantry);
    if (infantry) r.emplace<DosInfantry>(leader);
    r.emplace<DosGroupOrder>(leader, DosGroupOrder{.kind = 1, .x = 101, .y = 100});
    test::send_to(world, leader, 101, 100);
    // Speed 70 moves one pixel per pass, so this single pass takes the leader from 100 onto its
    // point at 101.
    passes(world, 1);
    ASSERT_EQ(r.get<Transform>(leader).x, 101);
    // On the point a vehicle is done with the order; infantry keeps it and asks for a dispatch.
    EXPECT_EQ(r.all_of<DosGroupOrder>(leader), infantry) << infantry;
    EXPECT_EQ(r.all_of<DosPendingDispatch>(leader), infantry) << infantry;
    passes(world, 1);  // the dispatch finds it on the point: a one-node route, the order done
    EXPECT_FALSE(r.all_of<DosGroupOrder>(leader)) << infantry;
  }
}

TEST(Arrival, SideStepOnlyOnLegacyMapsWithSevenDraws) {
  World world;
  test::make_legacy_grid(world, 64);
  Registry& r = world.registry;
  const Entity parked = test::make_walker(world, 160, 160, 0);
  const Entity arriving = test::make_walker(world, 160, 160, 0);
  test::send_to(world, arriving, 160, 160);
  const std::uint32_t before = world.legacy_rng;
  run_movement_pass(world, 0.05f);
  // The draws are replayed on a copy of the seed, so the test fails if the side step uses more or
  // fewer than seven random numbers.
  std::uint32_t expected = before;
  for (int i = 0; i < 7; ++i) lcg_step(expected);
  EXPECT_EQ(world.legacy_rng, expected);
  const Waypoint& wp = r.get<Waypoint>(arriving);
  EXPECT_EQ(wp.active, 1);
  // The new target is exactly one tile away on its longer axis, and the order is active again so
  // that the unit walks there.
  EXPECT_EQ(std::max(std::abs(wp.x - 160), std::abs(wp.y - 160)), 16);
  (void)parked;
}

// A vehicle driving straight down onto a wall row, one pixel a pass.
struct WallBelow {
  // Row 6 begins at pixel 96, yet a vehicle at y = 72 is already blocked, 24 pixels above it.
  explicit WallBelow(std::uint8_t kind) {
    test::make_dos_world(world, 128, 128, 0);
    for (int column = 0; column < 128; ++column) test::set_tile(world, column, 6, 11);
    vehicle = test::make_walker(world, 40, 72, 70, true, 1, 0);
    world.registry.get<Vehicle>(vehicle).kind = kind;
    test::send_to(world, vehicle, 40, 160);
  }
  World world;
  Entity vehicle = kNullEntity;
};

TEST(BlockedMove, SlideBesideHostileVehicle) {
  for (const int gap : {31, 32}) {
    WallBelow w(2);
    // The hostile vehicle is offset by the gap on both axes. At 31 pixels the blocked vehicle asks
    // for a path in its first pass; at 32 it does not ask yet.
    test::make_walker(w.world, 40 + gap, 72 + gap, 0, true, 2, 1);
    passes(w.world, 1);
    EXPECT_EQ(w.world.registry.all_of<PathPending>(w.vehicle), gap == 31) << gap;
    EXPECT_EQ(w.world.registry.get<Transform>(w.vehicle).y, 72);
  }
}

TEST(BlockedMove, SlideLengthByVehicleKind) {
  for (const int kind : {0, 2}) {
    WallBelow w(static_cast<std::uint8_t>(kind));
    int blocked_passes = 0;
    // The cap of 40 ends the loop if no path is ever requested; the count below then fails instead
    // of the test hanging.
    while (blocked_passes < 40 && !w.world.registry.all_of<PathPending>(w.vehicle)) {
      passes(w.world, 1);
      ++blocked_passes;
    }
    // The jeep slides 16 pixels of steps before it asks for a path, the others 8.
    EXPECT_EQ(blocked_passes, kind == 0 ? 17 : 9) << kind;
    EXPECT_TRUE(w.world.registry.all_of<DosVehicleRouteWait>(w.vehicle));
    // The facing stored at the slide's start comes back six turns after the last slide.
    const DosVehicleSlideFacing& slide = w.world.registry.get<DosVehicleSlideFacing>(w.vehicle);
    EXPECT_EQ(slide.facing, 4);  // heading 2 (south) as an octant code
    EXPECT_EQ(slide.countdown, 5);
  }
}

TEST(BlockedMove, BumpLimitAndRequestDelays) {
  // Each pair is a configured limit and the one in force: 0 is raised to 1 and 1000 is cut to 250,
  // which still fits the 8-bit bump counter. A unit already at its limit loses the order when
  // blocked and asks for no path.
  for (const auto& [setting, limit] : {std::pair{0, 1}, {1, 1}, {1000, 250}}) {
    World world;
    match_settings_for_edit(world.registry).path.max_bumps = setting;
    test::make_legacy_grid(world, 64);
    for (int row = 0; row < 64; ++row) world.nav_grid.cost[static_cast<std::size_t>(row) * 64 + 10] = 0;
    Registry& r = world.registry;
    const Entity robot = test::make_walker(world, 150, 100, 0);
    test::send_to(world, robot, 300, 100);
    r.get<Waypoint>(robot).bumps = static_cast<std::uint8_t>(limit);
    run_movement_pass(world, 0.1f);
    EXPECT_EQ(r.get<Waypoint>(robot).active, 0) << setting;
    EXPECT_FALSE(r.all_of<PathPending>(robot)) << setting;
  }

  World world;
  test::make_legacy_grid(world, 64);
  for (int row = 0; row < 64; ++row) world.nav_grid.cost[static_cast<std::size_t>(row) * 64 + 10] = 0;
  Registry& r = world.registry;
  const Entity waiting = test::make_walker(world, 600, 600, 0);
  // The delay of 100 seconds keeps this request pending throughout the 0.1 second pass, so it
  // counts towards the waits of the two units that follow.
  r.emplace<PathPending>(waiting, PathPending{0, 0, 100.0f, 0});
  test::send_to(world, waiting, 700, 600);
  const Entity a = test::make_walker(world, 150, 100, 0);
  const Entity b = test::make_walker(world, 150, 200, 0);
  test::send_to(world, a, 300, 100);
  test::send_to(world, b, 300, 200);
  run_movement_pass(world, 0.1f);
  // Legacy turns run in view order, last created first.
  const float base = builtin_match_settings().gameplay.path_delay;
  const float stagger = builtin_match_settings().gameplay.path_stagger;
  // The wait grows by one stagger for each request already pending. The unit b finds one, the
  // waiting unit's; a then finds two, because b has just added its own.
  EXPECT_FLOAT_EQ(r.get<PathPending>(b).reroute_seconds, base + stagger * 1.0f);
  EXPECT_FLOAT_EQ(r.get<PathPending>(a).reroute_seconds, base + stagger * 2.0f);
}

TEST(BlockedMove, StandingOnTheTargetGivesNoNaN) {
  WalledWorld w(3);
  Registry& r = w.world.registry;
  const Entity leader = test::make_walker(w.world, 200, 200, 0);
  const Entity member = test::make_walker(w.world, 47, 20, 70);
  r.emplace<Minion>(member, Minion{.leader = leader});
  test::send_to(w.world, member, 47, 20);
  // The segment is partway along: 40 steps from x = 40 to 80, with 33 left from 47. Its next
  // pixel, 48, is the first of wall column 3, so the move is blocked.
  r.emplace<DosWalkSegment>(member, DosWalkSegment{.start_x = 40, .start_y = 20, .current_x = 47, .current_y = 20,
                                                   .target_x = 80, .target_y = 20, .major = 40, .steps_left = 33,
                                                   .step_x = 1, .step_y = 1, .x_major = 1, .active = 1});
  r.get<Waypoint>(member).x = 80;
  // The offset from here to the target is now zero on both axes. Scaling it to a direction by
  // dividing by its length would be 0 / 0, which is NaN.
  r.get<FineLocation>(member).x = 80.0f;  // the fine location already on the target pixel
  r.get<Transform>(member).x = 47;
  passes(w.world, 1);
  const Velocity v = r.get<Velocity>(member);
  EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y));
}

TEST(BlockedMove, MountReadyAtSquaredDistance400) {
  for (const int d : {20, 21}) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    Registry& r = world.registry;
    const Entity robot = test::make_walker(world, 100, 100, 70);
    DosInfantry& inf = r.emplace<DosInfantry>(robot);
    inf.pickup_kind = 1;
    const Entity hull = r.create();
    // The distance counts from x = 101, where the robot is after its step: 20 squared is 400 and
    // makes the mark, 21 squared is 441 and does not.
    r.emplace<DosItem>(hull, DosItem{.kind = 5, .x = 101 + d, .y = 100});
    r.emplace<DosItemOrder>(robot, DosItemOrder{hull});
    test::send_to(world, robot, 101, 100);
    // The pass's own suffix consumes the mark in the same pass: watch it being made.
    bool marked = false;
    // The callback captures nothing, so the address of the flag travels through the void pointer
    // and is cast back inside.
    r.on_construct<DosMountReady>().connect(
        [](void* seen, Registry&, Entity) { *static_cast<bool*>(seen) = true; }, &marked);
    passes(world, 1);
    EXPECT_EQ(marked, d == 20) << d;
    EXPECT_FALSE(r.all_of<DosMountReady>(robot));
  }
}

TEST(BlockedMove, GroupMemberFallsBackOnItsLeader) {
  for (const int gap : {95, 96}) {
    WalledWorld w(3);
    Registry& r = w.world.registry;
    // The leader is offset by the gap on both axes. At 95 pixels the blocked member drops its
    // order without asking for a path; at 96, six whole tiles, it does not.
    const Entity leader = test::make_walker(w.world, 64 + gap, 20 + gap, 0);
    const Entity member = test::make_walker(w.world, 64, 20, 70);
    r.emplace<Minion>(member, Minion{.leader = leader});
    r.emplace<DosInfantry>(member);
    r.emplace<DosWalkSegment>(member);
    test::send_to(w.world, member, 30, 20);  // walking away from the leader, into the wall
    // The bump count is set after send_to, so the member enters the pass with 8 bumps already
    // behind it.
    r.get<Waypoint>(member).bumps = 8;
    passes(w.world, 1);
    EXPECT_EQ(r.get<Waypoint>(member).active == 0 && !r.all_of<PathPending>(member), gap == 95) << gap;
    EXPECT_EQ(r.get<Transform>(member).x, 64);
  }
}

TEST(BumpReroute, GoalRingAndGridSharing) {
  World world;
  test::make_legacy_grid(world, 32);
  world.nav_grid.cost[static_cast<std::size_t>(10) * 32 + 10] = 0;  // the goal tile
  // The goal tile is closed, so the route must end beside it. A ring setting of 0 has to give the
  // same end cell as 6.
  for (const std::int32_t ring : {6, 0}) {
    match_settings_for_edit(world.registry).path.goal_ring = ring;
    Registry& r = world.registry;
    const Entity robot = test::make_walker(world, 32, 160, 0);
    // A delay of zero makes the request due at once, so one pass is enough to produce the route.
    r.emplace<PathPending>(robot, PathPending{160, 160, 0.0f, 1});
    test::send_to(world, robot, 160, 160);
    run_movement_pass(world, 0.05f);
    const PathFollow& path = r.get<PathFollow>(robot);
    ASSERT_FALSE(path.nodes.empty()) << ring;
    // The robot starts in column 2 of row 10, left of the goal, so the nearest free cell is column
    // 9 of the same row, at pixel (144, 160).
    EXPECT_EQ(path.nodes.back().x, 9 * 16) << "the free ring cell nearest the unit's tile";
    EXPECT_EQ(path.nodes.back().y, 10 * 16);
    // The path reference points into this unit's component, so the unit is destroyed after the
    // last check. The next round then starts without it.
    r.destroy(robot);
  }
}

}  // namespace
}  // namespace vorn
