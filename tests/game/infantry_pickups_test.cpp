// Robots spotting items and flags in their look fan and walking over to take them.
#include <gtest/gtest.h>

#include "game/pickups/infantry_pickups.hpp"
#include "game/squad_support.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

using test::make_infantry;
using test::make_member;
using test::make_squad_leader;

// Checks how a robot picks an item or flag out of its look fan and commits to walking there.
// PickupField builds the world and the robot, and its helpers place items, flags and terrain
// directly as records. find_pickup turns the facing plus an octant offset into a PickupSighting,
// and go_for_pickup decides whether that sighting is worth a walk and writes the orders.
// seek_pickup_now does the search and the departure in one call, while infantry_seek_pickup also
// respects a run under way and drops a stale order. Searches change DosInfantry as they go, so the
// order of calls within a test matters.
constexpr std::uint8_t kFacingNorth = 6;  // Heading of octant 0

// A robot at (400, 400) facing north on flat open ground, within reach of 12 steps.
struct PickupField {
  World world;
  Registry& r = world.registry;
  Entity robot = kNullEntity;
  PickupField() {
    test::make_dos_world(world, 64, 64, 0);
    robot = make_infantry(world, 400, 400, 1);
    r.get<Heading>(robot).direction = kFacingNorth;
    // Range 96 at 8 pixels a step gives the 12 steps. Near targets count the same way: 40 pixels
    // is 5 steps and 100 pixels is 13. Far ones do not: 260 pixels would be 33, but 48 is
    // expected.
    r.emplace<Combat>(robot).range = 96.0f;
  }
  // The item gets no Transform. Its place is the pixel position inside DosItem, so that is what a
  // test changes to move it.
  Entity item(std::int32_t slot, std::uint8_t kind, std::int32_t x, std::int32_t y) {
    const Entity e = r.create();
    DosItem it;
    it.slot = slot;
    it.kind = kind;
    it.x = x;
    it.y = y;
    r.emplace<DosItem>(e, it);
    return e;
  }
  Entity flag(std::uint8_t zone, std::uint16_t tx, std::uint16_t ty, std::uint8_t owner) {
    const Entity e = r.create();
    r.emplace<Flag>(e);
    r.emplace<TileFootprint>(e, TileFootprint{tx, ty, 1, 1});
    DosZone z;
    z.id = zone;
    r.emplace<DosZone>(e, z);
    r.emplace<OwnerTeam>(e, OwnerTeam{owner});
    return e;
  }
  // The map is stored row by row: with rows of 64, tile (25, 22) is index 22 x 64 + 25 = 1433.
  // Nothing checks the range, so a tx past the width would change a tile in the next row.
  void set_class(std::int32_t tx, std::int32_t ty, std::uint8_t c) {
    world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)] = c;
  }
};

struct PickupWorld : ::testing::Test, PickupField {};

TEST_F(PickupWorld, OnlyTeamsOneAndTwoSearch) {
  const Entity crate = item(3, 5, 400, 360);
  for (std::uint8_t team = 0; team <= 8; ++team) {
    r.get<OwnerTeam>(robot).team = team;
    const std::uint8_t toggle = r.get<DosInfantry>(robot).pickup_toggle;
    const PickupSighting found = find_pickup(world, robot, 0);
    EXPECT_EQ(found.entity, team == 1 || team == 2 ? crate : kNullEntity) << int(team);
    EXPECT_NE(r.get<DosInfantry>(robot).pickup_toggle, toggle) << "every search flips the toggle";
  }
}

TEST_F(PickupWorld, DistancesTiesAndWhatCannotBeSeen) {
  struct Case {
    const char* name;
    void (*arrange)(PickupField&, Entity out[2]);
    int winner;  // index into out, -1 none
    std::int32_t distance;
  };
  const Case cases[] = {
      {"same distance, larger slot in one cell wins",
       [](PickupField& t, Entity out[2]) {
         // Both items are 40 pixels ahead and 8 to the side, in the cell x 384..511, y 256..383,
         // so slot 9 beats slot 4. The winner is created first, so being the newer entity does not
         // help.
         out[1] = t.item(9, 5, 392, 360);
         out[0] = t.item(4, 5, 408, 360);
       },
       1, 5},
      {"same distance, later cell wins over a larger slot",
       // The robot's own cell comes first in the north fan, the cell above it later.
       [](PickupField& t, Entity out[2]) {
         // At y 390 the cell border at 384 runs between the two items: 386 is in the robot's own
         // cell, 382 in the one above. Both are 1 step away, so slot 9 loses just because its cell
         // comes earlier.
         t.r.get<Transform>(t.robot) = Transform{400, 390};
         out[0] = t.item(9, 5, 400, 386 - 0);  // own cell (y 384..511), 4 px ahead
         out[1] = t.item(2, 5, 396, 382);      // the cell above, also 1 step
       },
       1, 1},
      {"260 px ahead is 48 steps and loses to a nearer one",
       [](PickupField& t, Entity out[2]) {
         out[0] = t.item(1, 5, 400, 140);
         out[1] = t.item(7, 5, 400, 300);
       },
       1, 13},
      {"260 px ahead alone",
       [](PickupField& t, Entity out[2]) { out[0] = t.item(1, 5, 400, 140); },
       0, 48},
      {"on a raised tile",
       [](PickupField& t, Entity out[2]) {
         out[0] = t.item(1, 5, 400, 360);
         t.set_class((400 + 8) >> 4, (360 + 8) >> 4, 11);
       },
       -1, 255},
      {"behind a hill",
       [](PickupField& t, Entity out[2]) {
         out[0] = t.item(1, 5, 400, 300);
         // The robot looks from row 25 to the item in row 19 (308 >> 4), so a tile in row 22 of
         // the same column stands between them.
         t.set_class(25, 22, 2);
       },
       -1, 255},
      {"standing on a hill sees over a low rise",
       [](PickupField& t, Entity out[2]) {
         out[0] = t.item(1, 5, 400, 300);
         t.set_class(25, 25, 1);  // the robot's own tile, height 3: eye height 4
         t.set_class(25, 22, 11);
       },
       0, 13},
      {"outside the cone",
       [](PickupField& t, Entity out[2]) { out[0] = t.item(1, 5, 460, 390); },
       -1, 255},
      {"kinds closed to team 1",
       [](PickupField& t, Entity out[2]) { out[0] = t.item(1, 11, 400, 360); },
       -1, 255},
      {"the robot is boarding",
       [](PickupField& t, Entity out[2]) {
         out[0] = t.item(1, 5, 400, 360);
         t.r.get<DosInfantry>(t.robot).boarding = 1;
       },
       -1, 255},
  };
  for (const Case& c : cases) {
    PickupField t;
    Entity out[2] = {kNullEntity, kNullEntity};
    c.arrange(t, out);
    const PickupSighting found = find_pickup(t.world, t.robot, 0);
    EXPECT_EQ(found.entity, c.winner < 0 ? kNullEntity : out[c.winner]) << c.name;
    EXPECT_EQ(found.distance, c.distance) << c.name;
  }
}

TEST_F(PickupWorld, FlagsAreSeenWithTheirValueAndSweepsTurnTheFan) {
  const Entity f = flag(3, 25, 22, 2);  // (400, 352), north
  PickupSighting found = find_pickup(world, robot, 0);
  EXPECT_EQ(found.entity, f);
  EXPECT_EQ(found.value, kFlagPickupValue);
  EXPECT_EQ(find_pickup(world, robot, 4).entity, kNullEntity) << "an offset of 4 looks south";
  // Mask 2 is binary 10, so the lowest bit is off and the team 1 robot misses a flag that has not
  // moved.
  r.get<Flag>(f).colour_mask = 2;
  EXPECT_EQ(find_pickup(world, robot, 0).entity, kNullEntity) << "team bit 1 clear";
  r.get<Flag>(f).colour_mask = 0xFF;
  // The sweep turns one octant per search, from the last swept one.
  DosInfantry& inf = r.get<DosInfantry>(robot);
  // With this set, the fan follows pickup_sweep. The first search steps from 6 to 7 and looks one
  // octant away from the flag; the second wraps from 7 to 0, which points straight at it.
  inf.scan_toggle = 1;
  inf.pickup_sweep = 6;
  EXPECT_EQ(find_pickup(world, robot, 0).entity, kNullEntity);
  EXPECT_EQ(r.get<DosInfantry>(robot).pickup_sweep, 7);
  EXPECT_EQ(find_pickup(world, robot, 0).entity, f);
  EXPECT_EQ(r.get<DosInfantry>(robot).pickup_sweep, 0);
}

// The steps build on one another in one world. A list of items kept from an earlier search would
// fail here, because a moved position, a Dying mark, a changed kind and a removed record must all
// count at the next search.
TEST_F(PickupWorld, SearchesFollowItemsChangedBetweenThem) {
  const Entity near = item(3, 5, 400, 360);
  const Entity far = item(4, 5, 400, 300);
  Entity added = kNullEntity;
  struct Step {
    const char* change;
    void (*apply)(PickupField&, Entity near, Entity far, Entity& added);
    int expected;  // 0 none, 1 near, 2 far, 3 added
  };
  const Step steps[] = {
      {"as made", [](PickupField&, Entity, Entity, Entity&) {}, 1},
      {"near moved out of the fan", [](PickupField& t, Entity n, Entity, Entity&) { t.r.get<DosItem>(n).x = 700; }, 2},
      {"far dying", [](PickupField& t, Entity, Entity f, Entity&) { t.r.emplace<Dying>(f); }, 0},
      {"an item added", [](PickupField& t, Entity, Entity, Entity& a) { a = t.item(5, 5, 400, 330); }, 3},
      {"far back, the added item closed to team 1",
       [](PickupField& t, Entity, Entity f, Entity& a) {
         t.r.remove<Dying>(f);
         t.r.get<DosItem>(a).kind = 11;
       },
       2},
      {"far's item record gone", [](PickupField& t, Entity, Entity f, Entity&) { t.r.remove<DosItem>(f); }, 0},
  };
  for (const Step& step : steps) {
    step.apply(*this, near, far, added);
    // Filled after apply, because added stays null until the fourth step creates its item.
    const Entity expected[] = {kNullEntity, near, far, added};
    EXPECT_EQ(find_pickup(world, robot, 0).entity, expected[step.expected]) << step.change;
  }
}

TEST_F(PickupWorld, ARobotOnAPickupRunDoesNotSearch) {
  item(1, 5, 400, 360);
  world.dos_pass = 1;
  // A nonzero kind means a run is under way. The toggle staying at 0 shows that no search took
  // place, since a search flips it even when it finds nothing.
  r.get<DosInfantry>(robot).pickup_kind = 3;
  infantry_seek_pickup(world, robot);
  EXPECT_EQ(r.get<DosInfantry>(robot).pickup_toggle, 0);
  EXPECT_FALSE(r.all_of<DosItemOrder>(robot));
  r.get<DosInfantry>(robot).pickup_kind = 0;
  infantry_seek_pickup(world, robot);
  EXPECT_EQ(r.get<DosInfantry>(robot).pickup_toggle, 1);
  EXPECT_TRUE(r.all_of<DosItemOrder>(robot));
  EXPECT_EQ(r.get<DosInfantry>(robot).pickup_kind, 1);
}

TEST_F(PickupWorld, SeekingWalksToTheApproachPointInFrontOfThePath) {
  const Entity crate = item(1, 5, 400, 360);
  // With next at 1, node (1, 1) is already used up. Setting off drops it and puts the approach
  // point (400, 348), 12 pixels above the crate, before the two nodes left: 3 - 1 + 1 = 3 nodes,
  // with next back at 0.
  r.emplace<PathFollow>(robot, PathFollow{{{1, 1}, {2, 2}, {3, 3}}, 1});
  r.emplace<DosDetour>(robot);
  EXPECT_FALSE(seek_pickup_now(world, robot, 0)) << "a detour blocks the walk";
  r.remove<DosDetour>(robot);
  EXPECT_TRUE(seek_pickup_now(world, robot, 0));
  EXPECT_EQ(r.get<DosItemOrder>(robot).target, crate);
  const DosInfantry& inf = r.get<DosInfantry>(robot);
  EXPECT_EQ(inf.pickup_kind, 1);
  EXPECT_EQ(inf.pickup_target, static_cast<std::int32_t>(to_integral(crate)));
  EXPECT_EQ(inf.moving, 0);
  const PathFollow& path = r.get<PathFollow>(robot);
  ASSERT_EQ(path.nodes.size(), 3u);
  EXPECT_EQ(path.nodes[0].x, 400);
  EXPECT_EQ(path.nodes[0].y, 348);
  EXPECT_EQ(path.nodes[1].x, 2);
  EXPECT_EQ(path.next, 0u);
}

TEST_F(PickupWorld, OutOfReachIsLeftAlone) {
  item(1, 5, 400, 300);  // 13 steps: reach 2 x 12 = 24 < 26
  EXPECT_FALSE(seek_pickup_now(world, robot, 0));
  EXPECT_FALSE(r.all_of<DosItemOrder>(robot));
}

// All three robots see the crate, and the refusal comes later, in go_for_pickup. Either the
// robot's kind or a remaining stock is enough for it.
TEST_F(PickupWorld, GrenadeCratesAreForRobotsWithoutGrenades) {
  struct Case {
    const char* name;
    std::uint8_t robot_kind;
    std::int32_t stock;
    bool goes;
  };
  const Case cases[] = {
      {"plain robot, no grenades", 0, 0, true},
      {"tough robot", 3, 0, false},
      {"group still holds grenades", 0, 2, false},
  };
  for (const Case& c : cases) {
    PickupField t;
    const Entity crate = t.item(1, 9, 400, 360);
    t.r.get<Robot>(t.robot).kind = c.robot_kind;
    if (c.stock > 0) t.r.emplace<Grenades>(t.robot, Grenades{c.stock});
    const PickupSighting found = find_pickup(t.world, t.robot, 0);
    ASSERT_EQ(found.entity, crate) << c.name;
    EXPECT_EQ(found.value, kGrenadeCrateValueA) << c.name;
    EXPECT_EQ(go_for_pickup(t.world, t.robot, found), c.goes) << c.name;
    if (c.goes) {
      EXPECT_EQ(t.r.get<DosInfantry>(t.robot).pickup_kind, 0) << "a grenade crate keeps the pickup kind";
      EXPECT_EQ(t.r.get<PathFollow>(t.robot).nodes.front().x, 392) << c.name;
    }
  }
}

// The claim is the other robot's DosItemOrder, not a mark on the crate. find_pickup still reports
// a claimed item, so the same sighting is refused while that order exists and accepted once it is
// removed.
TEST_F(PickupWorld, NoSecondRobotGoesForAClaimedItem) {
  const Entity crate = item(1, 5, 400, 360);
  const Entity other = make_infantry(world, 300, 300, 1);
  r.emplace<DosItemOrder>(other, DosItemOrder{crate});
  const PickupSighting found = find_pickup(world, robot, 0);
  ASSERT_EQ(found.entity, crate);
  EXPECT_FALSE(go_for_pickup(world, robot, found));
  r.remove<DosItemOrder>(other);
  EXPECT_TRUE(go_for_pickup(world, robot, found));
}

TEST_F(PickupWorld, FlagRunsStartOnlyForUntakenFlags) {
  const Entity f = flag(3, 25, 22, 2);
  const PickupSighting found = find_pickup(world, robot, 0);
  // The sighting is older than this countdown and is still refused, so go_for_pickup reads the
  // flag's present state rather than trusting the sighting.
  r.get<Flag>(f).countdown = 4;
  EXPECT_FALSE(go_for_pickup(world, robot, found));
  r.get<Flag>(f).countdown = 0;
  EXPECT_TRUE(go_for_pickup(world, robot, found));
  EXPECT_EQ(r.get<DosInfantry>(robot).pickup_kind, 5);
  EXPECT_EQ(r.get<DosItemOrder>(robot).target, f);
  EXPECT_EQ(r.get<Waypoint>(robot).x, 400);
}

TEST_F(PickupWorld, MayTakeByClaimAndMoveOrder) {
  const Entity crate = item(7, 5, 400, 360);
  const Entity leader = make_squad_leader(world, 100, 100);
  const Entity member = make_member(world, leader, 1, 110, 110);
  r.get<DosInfantry>(member).claimed_item = 7;
  EXPECT_TRUE(may_take_pickup(world, member, crate)) << "members always may";
  EXPECT_TRUE(may_take_pickup(world, robot, crate));
  r.get<DosInfantry>(robot).claimed_item = 7;
  EXPECT_FALSE(may_take_pickup(world, robot, crate)) << "its own claimed item";
  DosGroupOrder order;
  order.kind = 1;
  order.x = 396;
  order.y = 356;  // (404, 364) lies in the crate's 24-pixel box
  r.emplace<DosGroupOrder>(robot, order);
  EXPECT_TRUE(may_take_pickup(world, robot, crate)) << "the ordered item";
  r.get<DosGroupOrder>(robot).x = 100;
  EXPECT_FALSE(may_take_pickup(world, robot, crate)) << "claimed, ordered elsewhere";
  // 255 does not match the crate's slot 7, so the claim no longer counts and the flags at the
  // order point decide.
  r.get<DosInfantry>(robot).claimed_item = 255;
  EXPECT_TRUE(may_take_pickup(world, robot, crate)) << "no flag at the order point";
  // Two flags at the order point: the lower zone decides.
  r.get<DosGroupOrder>(robot).x = 160;
  r.get<DosGroupOrder>(robot).y = 160;
  flag(5, 10, 10, 1);
  // Zone 5 is made first and belongs to the robot's team, zone 2 to the other side. The answer
  // follows zone 2's owner, no for team 2 and yes for team 1, so creation order plays no part.
  const Entity low = flag(2, 10, 10, 2);
  EXPECT_FALSE(may_take_pickup(world, robot, crate));
  r.get<OwnerTeam>(low).team = 1;
  EXPECT_TRUE(may_take_pickup(world, robot, crate));
}

TEST_F(PickupWorld, AStaleItemOrderIsDroppedWhenNothingIsInSight) {
  // A bare entity without an item record serves as the vanished target. The waypoint mode is set
  // to 3 below so that its reset to 0 shows.
  const Entity gone = r.create();
  r.emplace<DosItemOrder>(robot, DosItemOrder{gone});
  r.get<Waypoint>(robot).mode = 3;
  world.dos_pass = 3;
  infantry_seek_pickup(world, robot);  // the toggle flips to 1
  EXPECT_FALSE(r.all_of<DosItemOrder>(robot));
  EXPECT_EQ(r.get<Waypoint>(robot).mode, 0);
}

}  // namespace
}  // namespace vorn
