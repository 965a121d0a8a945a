// Robot groups boarding empty hulls: choosing a side, seats taken by another group, members with
// other errands, climbing in, stepping out, and what happens when the hull goes.
#include <gtest/gtest.h>

#include <vector>

#include "ecs/registry.hpp"
#include "game/boarding_support.hpp"
#include "game/groups/group_records.hpp"
#include "game/hulls/boarding.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::BoardingWorld;

// The hull lies at (160, 160), tile (10, 10) of its centre (168, 168); the leader stands 24 px away.
struct Approach {
  // The world must stay the first member: hull and lead are created in it by their initialisers,
  // which run in order of declaration.
  BoardingWorld w;
  // Slot 7 doubles as the seat number that boarding robots record, which is why the tests below
  // compare seats with 7.
  Entity hull = w.hull_item(160, 160, 7);
  Entity lead = w.leader(150, 150, 4);
  Approach() { w.order_onto(lead, hull); }
  // Fetches the component on each call, so a check after a step reads the current record and holds
  // no reference across changes to the registry.
  const DosInfantry& inf() { return w.r.get<DosInfantry>(lead); }
};

TEST(BoardHull, SideSearchTakesTheFirstOpenSideOrGivesUp) {
  struct Case {
    const char* name;
    // Heading 6 gives (6 + 2) & 7 = 0, south, and heading 4 gives 6, east.
    std::uint8_t heading;        // first side tried = (heading + 2) & 7
    bool close_first_side;       // class 1 on a tile of that side
    bool close_everything;       // class 1 all around the hull
    std::int32_t side;           // -1: not boarded
  };
  const Case cases[] = {
      {"south first", 6, false, false, 0},
      {"east first", 4, false, false, 6},
      {"south closed: south-west", 6, true, false, 1},
      {"all sides closed", 6, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Approach a;
    a.w.r.get<Heading>(a.lead).direction = c.heading;
    if (c.close_first_side) a.w.set_class(11, 13, 1);  // side 0 covers tiles (10..11, 12..13)
    // One closed tile out of the four is enough to rule out side 0, and the search moves on to
    // side 1.
    if (c.close_everything) {
      for (std::int32_t y = 6; y <= 14; ++y) {
        for (std::int32_t x = 6; x <= 15; ++x) {
          // The hull's own tiles, 10 to 11 in both directions, stay open, so the result depends on
          // the ground around it and not on the tiles beneath it.
          if (x < 10 || x > 11 || y < 10 || y > 11) a.w.set_class(x, y, 1);
        }
      }
    }
    board_hull_step(a.w.world, a.lead);
    const DosItem& item = a.w.r.get<DosItem>(a.hull);
    // Without an open side the rest of the checks do not apply, as no lead point or walk was set
    // up.
    if (c.side < 0) {
      // The boarding and the seat are reset in the step that found no side.
      EXPECT_EQ(a.inf().boarding, 0);
      // 255 means no seat. A slot number left here would make the hull look taken to other groups.
      EXPECT_EQ(a.inf().seat, 255);
      // The group order survives a failed search, whereas a successful boarding uses it up.
      EXPECT_TRUE(a.w.r.all_of<DosGroupOrder>(a.lead));
      continue;
    }
    EXPECT_EQ(a.inf().boarding, 1);
    EXPECT_EQ(a.inf().seat, 7);
    // The item stores the chosen side as side * 5, so south-west, side 1, gives 5 and east, side
    // 6, gives 30.
    EXPECT_EQ(item.facing_frame, c.side * 5);
    EXPECT_FALSE(a.w.r.all_of<DosGroupOrder>(a.lead));
    const DosGroupFormation& f = a.w.r.get<DosGroupFormation>(a.lead);
    const Waypoint& wp = a.w.r.get<Waypoint>(a.lead);
    // The leader is sent to the lead point kept in its formation record, the same point its
    // members get as their route.
    EXPECT_EQ(wp.x, f.lead_point_x);
    EXPECT_EQ(wp.y, f.lead_point_y);
    EXPECT_EQ(a.inf().action_code, 2);
    // The lid opens for a boarding from the front sides.
    EXPECT_EQ(item.lid_step, c.side == 0 || c.side == 1 || c.side == 7 ? 1 : 0);
  }
}

TEST(BoardHull, NothingHappensOutOfReachOrOnAReleasedHull) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::int8_t lid_step;
  };
  // 48 px from the centre (168, 168) is still in reach; 49 px is not.
  for (const Case& c : {Case{"49 px away", 168 - 49, 168, 0}, Case{"released hull", 150, 150, -1}}) {
    SCOPED_TRACE(c.name);
    Approach a;
    a.w.r.get<Transform>(a.lead) = Transform{c.x, c.y};
    // A lid step of -1 marks the hull as released. That case keeps the leader at (150, 150), where
    // boarding otherwise succeeds, so the lid alone decides it.
    a.w.r.get<DosItem>(a.hull).lid_step = c.lid_step;
    board_hull_step(a.w.world, a.lead);
    EXPECT_EQ(a.inf().boarding, 0);
    EXPECT_EQ(a.inf().seat, 255);
  }
  // The counterpart to the 49 px case: the leader stands one pixel nearer, at x 120 instead of
  // 119, and the boarding starts.
  Approach a;
  a.w.r.get<Transform>(a.lead) = Transform{168 - 48, 168};
  board_hull_step(a.w.world, a.lead);
  EXPECT_EQ(a.inf().boarding, 1);
}

TEST(BoardHull, ASecondGroupFindsTheSeatTakenAndItsLeaderGoesIdle) {
  Approach a;
  const Entity first = a.w.leader(300, 300, 2);
  // A hull counts as taken as soon as a robot of another group holds its slot number as a seat;
  // the holder need not be near it, and here stands at (300, 300).
  a.w.r.get<DosInfantry>(first).seat = 7;
  board_hull_step(a.w.world, a.lead);
  EXPECT_EQ(a.inf().action_code, 1);
  EXPECT_EQ(a.inf().pickup_kind, 0);
  EXPECT_EQ(a.inf().boarding, 0);
  // Both orders go, unlike when no side is open, where the group order stays. Left in place, they
  // would still point the idle leader at the occupied hull.
  EXPECT_FALSE(a.w.r.all_of<DosItemOrder>(a.lead));
  EXPECT_FALSE(a.w.r.all_of<DosGroupOrder>(a.lead));
  // A seat held by the own group is no obstacle.
  Approach b;
  const Entity mate = b.w.member(b.lead, 1, 140, 150);
  b.w.r.get<DosInfantry>(mate).seat = 7;
  EXPECT_FALSE(seat_taken_by_other_group(b.w.r, b.lead, 7));
  // A slot of -1 stands for no item slot and is not reported as taken.
  EXPECT_FALSE(seat_taken_by_other_group(b.w.r, b.lead, -1));
}

TEST(BoardHull, AMemberWithAnotherItemOrderLeavesTheGroup) {
  Approach a;
  const Entity loyal = a.w.member(a.lead, 1, 140, 150);
  const Entity busy = a.w.member(a.lead, 2, 130, 150);
  const Entity crate = a.w.r.create();
  a.w.r.emplace<DosItemOrder>(busy, DosItemOrder{crate});
  // The pickup target holds the entity handle as an integer and is set to match the order, so the
  // member's errand is consistent in both records.
  a.w.r.get<DosInfantry>(busy).pickup_target = static_cast<std::int32_t>(to_integral(crate));
  board_hull_step(a.w.world, a.lead);
  // Losing the Minion link and gaining a formation record of its own turns the member into the
  // leader of a separate group, which the boarding then leaves alone.
  EXPECT_FALSE(a.w.r.all_of<Minion>(busy));
  EXPECT_TRUE(a.w.r.all_of<DosGroupFormation>(busy));
  EXPECT_EQ(a.w.r.get<DosInfantry>(busy).boarding, 0);
  const DosInfantry& inf = a.w.r.get<DosInfantry>(loyal);
  EXPECT_EQ(inf.boarding, 1);
  // The loyal member is marked to run once its wait is over. The same flag keeps a path wait from
  // holding up the formation in the next test.
  EXPECT_EQ(inf.run_after_wait, 1);
  EXPECT_EQ(inf.pickup_target, static_cast<std::int32_t>(to_integral(a.hull)));
  const DosGroupFormation& f = a.w.r.get<DosGroupFormation>(a.lead);
  const PathFollow& path = a.w.r.get<PathFollow>(loyal);
  // Guards the index below: an empty route would make nodes[0] invalid.
  ASSERT_EQ(path.nodes.size(), 1u);
  EXPECT_EQ(path.nodes[0].x, f.lead_point_x);
  EXPECT_EQ(path.nodes[0].y, f.lead_point_y);
}

// The leader has no order here, so the step does just the upkeep. It holds when a living member of
// the own group with pickup kind 0 is a flag runner, or waits for a path with run_after_wait 0.
// The flag runner ignores run_after_wait, but any errand in the table, kind 3 or 5, cancels both
// reasons.
TEST(BoardHull, FormationUpkeepWaitsForAMemberWaitingForItsPath) {
  enum class Whose { kOwn, kOtherGroup, kDying };
  struct Case {
    const char* name;
    bool path_pending;
    bool flag_runner;
    std::uint8_t run_after_wait;
    std::uint8_t pickup_kind;
    Whose whose;
    // The expected return value; true also means that the leader's reform mark is cleared.
    bool holds;
  };
  const Case cases[] = {
      {"plain member", false, false, 0, 0, Whose::kOwn, false},
      {"waiting for a path", true, false, 0, 0, Whose::kOwn, true},
      {"waiting, runs after", true, false, 1, 0, Whose::kOwn, false},
      {"waiting, fetching", true, false, 0, 3, Whose::kOwn, false},
      {"flag runner", false, true, 0, 0, Whose::kOwn, true},
      {"flag runner fetching", false, true, 0, 5, Whose::kOwn, false},
      {"flag runner fetching, waiting for a path", true, true, 0, 5, Whose::kOwn, false},
      {"flag runner, runs after a path wait", true, true, 1, 0, Whose::kOwn, true},
      {"waiting, in another group", true, false, 0, 0, Whose::kOtherGroup, false},
      {"flag runner of another group", false, true, 0, 0, Whose::kOtherGroup, false},
      {"waiting, dying", true, false, 0, 0, Whose::kDying, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardingWorld w;
    const Entity lead = w.leader(100, 100, 3);
    DosGroupFormation& f = w.r.get<DosGroupFormation>(lead);
    f.reform = 1;
    // 255 stands in for a formation row that was set aside, with the real one in saved_kind. The
    // step puts row 2 back whether or not it holds.
    f.kind = 255;
    f.saved_kind = 2;
    // This member gives no reason to hold, so the result rests on the second one alone.
    w.member(lead, 1, 90, 110);
    const Entity other_lead = w.leader(300, 300, 4);
    const Entity m = w.member(c.whose == Whose::kOtherGroup ? other_lead : lead, 2, 90, 100);
    // The dying member keeps its Minion link, so it still names this leader and has to be left out
    // because of Dying.
    if (c.whose == Whose::kDying) w.r.emplace<Dying>(m);
    if (c.path_pending) w.r.emplace<PathPending>(m);
    if (c.flag_runner) w.r.emplace<DosFlagRunner>(m);
    w.r.get<DosInfantry>(m).run_after_wait = c.run_after_wait;
    w.r.get<DosInfantry>(m).pickup_kind = c.pickup_kind;
    EXPECT_EQ(board_hull_step(w.world, lead), c.holds);
    EXPECT_EQ(w.r.get<DosGroupFormation>(lead).reform, c.holds ? 0 : 1);
    EXPECT_EQ(w.r.get<DosGroupFormation>(lead).kind, 2);  // back to the saved row
  }
}

// Climbing in, step by step: the frames by facing, then stowed off the map in state 62.
TEST(VehicleRide, ClimbingInTakesTheFramesOfTheFacing) {
  struct Case {
    std::int32_t side;  // the hull's boarded side: the robot faces it
    // The number of climbing frames sets the duration: 5 frames take 3 + 2 * 4 = 11 passes, 3 take
    // 7 and 1 takes 3.
    std::uint8_t frames;
  };
  for (const Case c : {Case{0, 5}, Case{1, 3}, Case{2, 1}, Case{7, 3}}) {
    SCOPED_TRACE(c.side);
    Approach a;
    // The side is written straight into the item, as the side search would leave it, so side 7 is
    // stored as 35.
    a.w.r.get<DosItem>(a.hull).facing_frame = static_cast<std::uint8_t>(c.side * 5);
    start_boarding(a.w.world, a.lead);
    ASSERT_EQ(a.inf().action_code, kBoardingState);
    EXPECT_EQ(a.inf().seat, 7);
    // The robot is turned to the boarded side at the start, and that facing then picks the frames.
    EXPECT_EQ(octant_of_heading(a.w.r.get<Heading>(a.lead).direction), c.side);
    int passes = 0;
    // The limit of 50 ends the loop if the robot never gets inside; the longest case needs 11
    // passes.
    while (a.inf().action_code == kBoardingState && passes < 50) {
      EXPECT_TRUE(vehicle_ride_step(a.w.world, a.lead));
      ++passes;
    }
    // Three passes for the first frame (substate 2), two for each further one.
    EXPECT_EQ(passes, 3 + 2 * (c.frames - 1));
    EXPECT_EQ(a.inf().action_code, kInsideState);
    // Stowed and parked go together: the robot still exists as an entity, but its x is moved to
    // the parking position off the map.
    EXPECT_EQ(a.inf().stowed, 1);
    EXPECT_EQ(a.w.r.get<Transform>(a.lead).x, kParkedX);
  }
}

TEST(VehicleRide, StartBoardingOnAGoneHullOrATakenSeatStandsDown) {
  Approach a;
  const Entity other = a.w.leader(300, 300, 9);
  a.w.r.get<DosInfantry>(other).seat = 7;
  // Set beforehand so that the check below proves a reset and not just a default value.
  a.w.r.get<DosInfantry>(a.lead).boarding = 1;
  start_boarding(a.w.world, a.lead);
  EXPECT_EQ(a.inf().action_code, 1);
  EXPECT_EQ(a.inf().boarding, 0);
}

// Stepping out: a robot facing north-east steps toward (15, 15), as one facing south-east does.
TEST(VehicleRide, LeavingStepsOutByTheFacingsOffset) {
  struct Case {
    std::uint8_t octant;
    std::int32_t dx, dy;
    // The number of the last frame for this facing. The robot starts on it, so a single step
    // finishes the exit.
    std::uint8_t frames;
  };
  const Case cases[] = {{0, 0, -16, 2}, {1, 15, 15, 2}, {3, 15, 15, 4}, {4, 0, 16, 6}, {7, -15, -15, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.octant));
    BoardingWorld w;
    seed_dos_streams(w.world, 0x1234);
    // The twin starts from the same seed and is used only to draw the numbers the step itself
    // should have drawn.
    World twin;
    seed_dos_streams(twin, 0x1234);
    const Entity e = w.robot(200, 200);
    // This undoes the (heading + 2) & 7 turn: octant 1 is stored as heading 7, and (7 + 2) & 7 is
    // 1 again.
    w.r.get<Heading>(e).direction = static_cast<std::uint8_t>((c.octant + 6) & 7);
    DosInfantry& inf = w.r.get<DosInfantry>(e);
    inf.action_code = kLeavingState;
    inf.stowed = 1;
    inf.frame = c.frames;  // the next frame is the last
    inf.substate = 0;
    EXPECT_TRUE(vehicle_ride_step(w.world, e));
    // The first draw scatters y and the second x. Swapping the two would give both coordinates the
    // wrong number. Each draw is masked to 0..15 and shifted by 8, so the scatter runs from -8 to
    // 7.
    const std::int32_t j = (dos_rng_next(twin, 408220) & 15) - 8;
    const std::int32_t i = dos_rng_next(twin, 408233) & 15;
    const Waypoint& wp = w.r.get<Waypoint>(e);
    // For octant 1 a second draw of 3 gives 200 + 15 + 3 - 8 = 210.
    EXPECT_EQ(wp.x, 200 + c.dx + i - 8);
    EXPECT_EQ(wp.y, 200 + c.dy + j);
    EXPECT_EQ(w.r.get<DosInfantry>(e).stowed, 0);
    // The robot leaves as an ordinary walker in state 2, on its way to the point just computed.
    EXPECT_EQ(w.r.get<DosInfantry>(e).action_code, 2);
  }
}

TEST(VehicleRide, TheHullGoingKillsTheStowedMembers) {
  Approach a;
  const Entity inside = a.w.member(a.lead, 1, kParkedX, 150);
  const Entity outside = a.w.member(a.lead, 2, 140, 150);
  a.w.r.get<DosInfantry>(inside).stowed = 1;
  a.w.r.get<DosInfantry>(inside).action_code = kInsideState;
  DosInfantry& lead = a.w.r.get<DosInfantry>(a.lead);
  lead.action_code = kBoardingState;
  lead.boarding = 1;
  // Confirms the starting point: one member is stowed while the other two robots are still
  // outside.
  EXPECT_TRUE(group_split_by_boarding(a.w.world, a.lead));
  // The leader's pickup target still names the hull, so the next step meets a handle that is no
  // longer valid.
  a.w.r.destroy(a.hull);
  EXPECT_FALSE(vehicle_ride_step(a.w.world, a.lead));
  // The leader drops to state 0 here, not to state 1 as when it finds the seat taken.
  EXPECT_EQ(a.inf().action_code, 0);
  EXPECT_EQ(a.inf().boarding, 0);
  // Either outcome counts as killed: the entity may be gone at once or still be marked as dying.
  EXPECT_TRUE(!a.w.r.valid(inside) || a.w.r.all_of<Dying>(inside));
  ASSERT_TRUE(a.w.r.valid(outside));
  EXPECT_FALSE(a.w.r.all_of<Dying>(outside));
}

TEST(VehicleRide, TheLastRobotInMakesTheGroupTheHullsCrew) {
  Approach a;
  const Entity m = a.w.member(a.lead, 1, kParkedX, 150);
  // Both robots are put inside by hand with the full boarding record, so the one step below finds
  // nobody left to wait for.
  for (const Entity e : {a.lead, m}) {
    DosInfantry& inf = a.w.r.get<DosInfantry>(e);
    inf.action_code = kInsideState;
    inf.stowed = 1;
    inf.seat = 7;
    inf.boarding = 1;
    inf.pickup_target = static_cast<std::int32_t>(to_integral(a.hull));
  }
  EXPECT_TRUE(vehicle_ride_step(a.w.world, m));
  // The empty hull had team 0 and now takes the team of the group that boarded it.
  EXPECT_EQ(a.w.r.get<OwnerTeam>(a.hull).team, 1);
  EXPECT_EQ(a.w.r.get<DosParkedCrew>(a.lead).hull, a.hull);
  // The member now follows the hull instead of the robot leader, who is linked to it as the parked
  // crew.
  EXPECT_EQ(a.w.r.get<Minion>(m).leader, a.hull);
  const DosInfantry& rider = a.w.r.get<DosInfantry>(m);
  // The boarding record is cleared once the hull is crewed: no seat, no boarding, no target. This
  // also reaches the leader, although the step ran for the member.
  EXPECT_EQ(rider.seat, 255);
  EXPECT_EQ(rider.boarding, 0);
  EXPECT_EQ(rider.pickup_target, -1);
  EXPECT_EQ(a.w.r.get<DosInfantry>(a.lead).seat, 255);
}

TEST(Boarding, GroupSplitAndHoldRelease) {
  BoardingWorld w;
  const Entity lead = w.leader(100, 100, 5);
  const Entity m = w.member(lead, 1, 90, 100);
  // A group is split only while some of its robots are stowed and others are not: nobody stowed
  // gives false, one of two gives true, both give false again.
  EXPECT_FALSE(group_split_by_boarding(w.world, lead));
  w.r.get<DosInfantry>(m).stowed = 1;
  // Asked through the member, the question still covers the whole group.
  EXPECT_TRUE(group_split_by_boarding(w.world, m));
  w.r.get<DosInfantry>(lead).stowed = 1;
  EXPECT_FALSE(group_split_by_boarding(w.world, lead));

  // The leader's boarding byte holds the member; the release clears every boarding member's route.
  w.r.get<DosInfantry>(lead).boarding = 1;
  w.r.get<DosInfantry>(m).boarding = 1;
  w.r.emplace<PathFollow>(m).nodes.push_back(PathNode{1, 2});
  // Called on the member, the release finds the leader and clears both boarding bytes, not just
  // its own.
  release_group_hold(w.world, m);
  EXPECT_EQ(w.r.get<DosInfantry>(lead).boarding, 0);
  EXPECT_EQ(w.r.get<DosInfantry>(m).boarding, 0);
  // The route led to the hull, and leftover nodes would keep the member walking there after the
  // hold has ended.
  EXPECT_TRUE(w.r.get<PathFollow>(m).nodes.empty());
}

TEST(Boarding, ItemAtGroupOrderTakesTheLowestSlotOfAnOrderableKind) {
  BoardingWorld w;
  const Entity lead = w.leader(10, 10, 1);
  const Entity low = w.hull_item(100, 100, 9);
  // This item lies exactly on the ordered point and the other 4 px beside it, yet the other wins
  // below: slot 9 comes before slot 12, and nearness does not count.
  const Entity high = w.hull_item(104, 100, 12);
  DosGroupOrder order;
  order.kind = 1;
  order.x = 104;
  order.y = 100;
  w.r.emplace<DosGroupOrder>(lead, order);
  EXPECT_EQ(item_at_group_order(w.world, lead), low);
  w.r.get<DosItem>(low).kind = 3;  // lowest slot, but not a kind to order onto
  // The search ends at the lowest visible slot. An item of the wrong kind there yields no item at
  // all, and the valid hull in slot 12 is not tried.
  EXPECT_EQ(item_at_group_order(w.world, lead), kNullEntity);
  w.r.get<DosItem>(low).team_code = 0;  // not an item the order can see
  // With team code 0 the low item drops out of the search altogether, so slot 12 is now the lowest
  // one seen.
  EXPECT_EQ(item_at_group_order(w.world, lead), high);
  const Entity m = w.member(lead, 1, 0, 0);
  // The member has no group order of its own, and its leader's order is not used in its place.
  EXPECT_EQ(item_at_group_order(w.world, m), kNullEntity);
}

}  // namespace
}  // namespace vorn
