// Walk orders, formation turns, formation slots and route legs of infantry squads.
#include <gtest/gtest.h>

#include <optional>

#include "game/groups/formation.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/groups/route_legs.hpp"
#include "game/squad_support.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

using test::make_infantry;
using test::make_member;
using test::make_squad_leader;

// Gives each test a new world on a small map. Tests with case tables build a further world per
// case, so that one leader's formation can't affect the next case.
struct SquadWorld : ::testing::Test {
  World world;
  Registry& r = world.registry;
  void SetUp() override { test::make_dos_world(world, 64, 64); }
  DosGroupFormation& formation(Entity leader) { return r.get<DosGroupFormation>(leader); }
};

// --- walk orders and formation turning ---

TEST_F(SquadWorld, WalkToOwnPositionFacesSouthWestAndTurnsNothing) {
  const Entity leader = make_squad_leader(world, 100, 100);
  // A non-zero starting angle makes an unwanted turn to 0 visible.
  formation(leader).angle = 256;
  // The move has length zero and therefore no direction. The heading falls to the fixed value 3,
  // south-west, and the formation code leaves no trace, yet the walk itself starts as usual.
  infantry_walk_to(world, leader, 100, 100, 0, 2);
  EXPECT_EQ(r.get<Heading>(leader).direction, 3);
  EXPECT_EQ(formation(leader).angle, 256);
  EXPECT_EQ(formation(leader).reform, 0);
  EXPECT_FALSE(r.all_of<DosStaleFormationTurn>(leader));
  EXPECT_EQ(r.get<DosInfantry>(leader).action_code, 2);
  EXPECT_EQ(r.get<DosInfantry>(leader).moving, 1);
  EXPECT_EQ(r.get<Waypoint>(leader).active, 1);
}

TEST_F(SquadWorld, LeaderWalkTurnsFormationToTheOctantOfTheMove) {
  struct Case {
    std::int32_t dx, dy;
    std::uint16_t angle;
    std::uint8_t heading;
  };
  // Angles run counter-clockwise with 1024 to the circle: north 0, west 256, south 512, east 768.
  // Headings run clockwise from east in eight steps. The move (7, -3) is about 23 degrees off east
  // and still counts as east, while (5, -3), at about 31 degrees, is north-east. So the border
  // isn't at the exact half-octant of 22.5.
  const Case cases[] = {
      {40, 0, 768, 0}, {0, -40, 0, 6}, {7, -3, 768, 0}, {5, -3, 896, 7}, {0, 40, 512, 2}, {-40, 0, 256, 4},
  };
  for (const Case& c : cases) {
    World w;
    test::make_dos_world(w, 64, 64);
    const Entity leader = make_squad_leader(w, 200, 200);
    // 128 is none of the expected angles, so every case needs a real turn to pass.
    w.registry.get<DosGroupFormation>(leader).angle = 128;
    infantry_walk_to(w, leader, 200 + c.dx, 200 + c.dy, 0, 2);
    EXPECT_EQ(w.registry.get<DosGroupFormation>(leader).angle, c.angle) << c.dx << "," << c.dy;
    EXPECT_EQ(w.registry.get<Heading>(leader).direction, c.heading) << c.dx << "," << c.dy;
    // A leader's walk with a real direction leaves this record behind; the walk to its own
    // position does not.
    EXPECT_TRUE(w.registry.all_of<DosStaleFormationTurn>(leader));
  }
}

TEST_F(SquadWorld, FormationTurnClearsSlotsOnlyOnAChangeAndReformsAtCountdownZero) {
  const Entity leader = make_squad_leader(world, 100, 100);
  const Entity m = make_member(world, leader, 1, 84, 116);
  r.get<DosInfantry>(m).in_slot = 1;
  // The angle is unchanged, so the member keeps its slot. The reform flag is set all the same,
  // because it depends on the countdown being 0 and not on a change.
  turn_group_formation(world, leader, MapPoint{100, 100}, MapPoint{100, 50});  // north: angle 0 already
  EXPECT_EQ(r.get<DosInfantry>(m).in_slot, 1);
  EXPECT_EQ(formation(leader).reform, 1);

  formation(leader).reform = 0;
  // With the countdown at 2 the turn still takes effect and clears the slots, but the group isn't
  // told to re-form yet.
  formation(leader).reform_countdown = 2;
  turn_group_formation(world, leader, MapPoint{100, 100}, MapPoint{150, 100});
  EXPECT_EQ(formation(leader).angle, 768);
  EXPECT_EQ(r.get<DosInfantry>(m).in_slot, 0);
  EXPECT_EQ(formation(leader).reform, 0);  // the countdown still runs
}

TEST_F(SquadWorld, FormationTurnUsesSixteenBitDifferences) {
  const Entity leader = make_squad_leader(world, 100, 100);
  // 0 - 65535 wraps to +1 east.
  turn_group_formation(world, leader, MapPoint{65535, 10}, MapPoint{0, 10});
  // Taken in 32 bits the difference would be -65535, which is west and would give 256.
  EXPECT_EQ(formation(leader).angle, 768);
}

TEST_F(SquadWorld, DodgingRobotTurnsNoFormationThroughFaceFormationToward) {
  const Entity leader = make_squad_leader(world, 100, 100);
  world.turn_entity = leader;
  r.emplace<ShellDodging>(leader);
  face_formation_toward(world, leader, MapPoint{100, 100}, MapPoint{160, 100});
  // The dodge holds back only the turn. The stale-turn record is written anyway.
  EXPECT_EQ(formation(leader).angle, 0);
  EXPECT_TRUE(r.all_of<DosStaleFormationTurn>(leader));
  // A dodging leader's own walk order still reaches the formation turn, which leaves it alone.
  infantry_walk_to(world, leader, 160, 100, 0, 2);
  EXPECT_EQ(formation(leader).angle, 0);

  // The same call with the same points now turns the formation, which shows that the dodging
  // record alone held it back.
  r.remove<ShellDodging>(leader);
  face_formation_toward(world, leader, MapPoint{100, 100}, MapPoint{160, 100});
  EXPECT_EQ(formation(leader).angle, 768);
}

TEST_F(SquadWorld, ResumeWalkResetsFireAndKeepsTheRunModeOnlyWhenAllowed) {
  const Entity e = make_infantry(world, 50, 50);
  // The robot is set up in the middle of firing, with each piece of fire state present, so that
  // the resume has something to clear.
  r.emplace<Combat>(e).firing = 1;
  r.emplace<CombatTarget>(e).active = 1;
  r.emplace<DosInfantryFire>(e);
  Waypoint& wp = r.get<Waypoint>(e);
  wp.x = 90;
  wp.y = 50;
  wp.mode = 4;
  // Nothing here justifies running, so mode 4 drops to 0. The waypoint keeps its target of (90,
  // 50), due east, hence heading 0.
  infantry_resume_walk(world, e);
  EXPECT_EQ(r.get<Waypoint>(e).mode, 0);
  EXPECT_FALSE(r.all_of<DosInfantryFire>(e));
  EXPECT_EQ(r.get<Combat>(e).firing, 0);
  EXPECT_EQ(r.get<CombatTarget>(e).active, 0);
  EXPECT_EQ(r.get<Heading>(e).direction, 0);
  EXPECT_EQ(r.get<DosInfantry>(e).action_code, 2);

  // A held target stays active; an item order keeps the run mode.
  r.emplace<DosInfantryFire>(e);
  r.get<CombatTarget>(e).active = 1;
  r.get<CombatTarget>(e).held = 1;
  r.emplace<DosItemOrder>(e);
  // The first resume set the mode to 0, so it has to be put back to 4 before the second one can
  // show that an item order preserves it.
  r.get<Waypoint>(e).mode = 4;
  infantry_resume_walk(world, e);
  EXPECT_EQ(r.get<CombatTarget>(e).active, 1);
  EXPECT_EQ(r.get<Waypoint>(e).mode, 4);
}

TEST_F(SquadWorld, NextNodeSkipsADetourOfOwnPositionNodesAndFallsThroughToTheRoute) {
  const Entity e = make_infantry(world, 50, 50);
  // Both detour nodes are the robot's own position. They are passed over in a single call, which
  // leaves next at 2, one past the end.
  r.emplace<DosDetour>(e, DosDetour{{{50, 50}, {50, 50}}, 0});
  r.emplace<PathFollow>(e, PathFollow{{{50, 50}, {80, 50}}, 0});
  infantry_walk_next_node(world, e, std::nullopt);
  EXPECT_EQ(r.get<Waypoint>(e).x, 80);
  EXPECT_EQ(r.get<Waypoint>(e).active, 1);
  // The route's first node is skipped for the same reason. next stays at 1 because it names the
  // node being walked to, not the one after it.
  EXPECT_EQ(r.get<PathFollow>(e).next, 1u);
  EXPECT_EQ(r.get<DosDetour>(e).next, 2u);

  // With the route used up and nodes left in its list, a given point is not walked to.
  const Entity f = make_infantry(world, 60, 60);
  // The only node is where the robot stands, so the route yields no target. The list isn't empty,
  // though, and that is what shuts out the given point.
  r.emplace<PathFollow>(f, PathFollow{{{60, 60}}, 0});
  infantry_walk_next_node(world, f, MapPoint{90, 90});
  EXPECT_EQ(r.get<Waypoint>(f).active, 0);
  // Without a route the point is the target.
  const Entity g = make_infantry(world, 60, 60);
  infantry_walk_next_node(world, g, MapPoint{90, 90});
  EXPECT_EQ(r.get<Waypoint>(g).x, 90);
  EXPECT_EQ(r.get<Waypoint>(g).active, 1);
}

TEST_F(SquadWorld, DodgeOnlyMovesInfantryWalkers) {
  const Entity robot = make_infantry(world, 50, 50);
  infantry_dodge_to(world, robot, 60, 50, 3);
  EXPECT_EQ(r.get<Waypoint>(robot).x, 60);
  EXPECT_EQ(r.get<Waypoint>(robot).mode, 3);
  EXPECT_EQ(r.get<DosInfantry>(robot).action_code, 2);
  // The tank has all the walking components except the infantry record, so that record is what
  // decides.
  const Entity tank = r.create();
  r.emplace<Transform>(tank, Transform{10, 10});
  r.emplace<Waypoint>(tank);
  r.emplace<Heading>(tank);
  infantry_dodge_to(world, tank, 60, 50, 3);
  EXPECT_EQ(r.get<Waypoint>(tank).active, 0);
}

// --- formation slots ---

TEST_F(SquadWorld, SlotsFollowTheTableTurnedByTheAngle) {
  struct Case {
    std::uint8_t kind;
    std::uint16_t angle;
    std::uint8_t member;
    std::int32_t dx, dy;
  };
  // The table offsets are for a group facing north and turn with the angle. Member 1 of kind 0
  // stands behind and to the left at (-16, 16). Facing east at 768, behind is west and left is
  // north, which gives (-16, -16). Facing south at 512 it becomes (16, -16).
  const Case cases[] = {
      {255, 0, 13, 0, -126},  // single file: member 13 stands in front
      {255, 0, 1, 0, 10},     {0, 0, 1, -16, 16},  {0, 768, 1, -16, -16}, {0, 512, 1, 16, -16},
      {3, 0, 2, 16, 0},       {1, 256, 3, 16, -16}, {4, 0, 19, 0, 0},      {2, 0, 20, 32, -16},
  };
  for (const Case& c : cases) {
    World w;
    test::make_dos_world(w, 64, 64);
    const Entity leader = make_squad_leader(w, 300, 300, c.kind);
    w.registry.get<DosGroupFormation>(leader).angle = c.angle;
    const Entity m = make_member(w, leader, c.member, 0, 0);
    // A fresh leader has reform 0, so the lookup is forced with 1. The member's own position of
    // (0, 0) plays no part, as slots are measured from the leader.
    const std::optional<MapPoint> slot = formation_slot_of(w, m, 1);
    ASSERT_TRUE(slot.has_value()) << int(c.kind) << " " << c.angle << " " << int(c.member);
    EXPECT_EQ(slot->x, 300 + c.dx) << int(c.kind) << " " << c.angle << " " << int(c.member);
    EXPECT_EQ(slot->y, 300 + c.dy) << int(c.kind) << " " << c.angle << " " << int(c.member);
  }
}

TEST_F(SquadWorld, NoSlotForMemberZeroOrPastTwentyOrUnknownKinds) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t member;
    bool found;
  };
  // Slots exist for members 1 to 20. Kind 255, the single file, is valid although its neighbour
  // 254 is not, so the kinds can't be checked with a plain upper limit.
  const Case cases[] = {{0, 0, false}, {0, 21, false}, {0, 20, true}, {5, 1, false},
                        {100, 1, false}, {254, 1, false}, {255, 1, true}, {4, 1, true}};
  for (const Case& c : cases) {
    World w;
    test::make_dos_world(w, 64, 64);
    const Entity leader = make_squad_leader(w, 300, 300, c.kind);
    const Entity m = make_member(w, leader, c.member, 0, 0);
    EXPECT_EQ(formation_slot_of(w, m, 1).has_value(), c.found) << int(c.kind) << " " << int(c.member);
  }
}

TEST_F(SquadWorld, SlotNeedsReformOrForceAndAMinionWithALivingLeader) {
  const Entity leader = make_squad_leader(world, 300, 300);
  const Entity m = make_member(world, leader, 1, 0, 0);
  // Without force the lookup needs the reform flag, which is still 0 here.
  EXPECT_FALSE(formation_slot_of(world, m, 0).has_value());
  formation(leader).reform = 1;
  EXPECT_TRUE(formation_slot_of(world, m, 0).has_value());
  r.emplace<DosItemOrder>(m);
  // Force replaces only the reform flag. A member with an item order gets no slot even then, and
  // neither does the leader, which isn't a minion.
  EXPECT_FALSE(formation_slot_of(world, m, 1).has_value());
  EXPECT_FALSE(formation_slot_of(world, leader, 1).has_value());
  r.remove<DosItemOrder>(m);
  // The member's Minion record still names the destroyed leader, so the lookup has to notice that
  // this entity is no longer valid.
  r.destroy(leader);
  EXPECT_FALSE(formation_slot_of(world, m, 1).has_value());
}

TEST_F(SquadWorld, SlotsWrapToSixteenBits) {
  const Entity leader = make_squad_leader(world, 8, 8);
  const Entity m = make_member(world, leader, 1, 0, 0);  // wedge (-16, 16)
  const std::optional<MapPoint> slot = formation_slot_of(world, m, 1);
  ASSERT_TRUE(slot.has_value());
  // 8 - 16 is -8, which wraps to 65536 - 8 = 65528. The other axis, 8 + 16 = 24, needs no wrap.
  EXPECT_EQ(slot->x, 65528);
  EXPECT_EQ(slot->y, 24);
}

TEST_F(SquadWorld, BoardingMemberTakesTheLeadPointAndBoardsOnIt) {
  const Entity leader = make_squad_leader(world, 300, 300);
  formation(leader).lead_point_x = 320;
  formation(leader).lead_point_y = 340;
  const Entity m = make_member(world, leader, 2, 0, 0);
  // A boarding member gets the lead point without force and without the reform flag, in place of
  // its slot in the table.
  r.get<DosInfantry>(m).boarding = 1;
  std::optional<MapPoint> slot = formation_slot_of(world, m, 0);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->x, 320);
  EXPECT_EQ(slot->y, 340);
  // Once the member stands exactly on the lead point there is nothing left to walk to: it boards
  // and the lookup returns no point.
  r.get<Transform>(m) = Transform{320, 340};
  EXPECT_FALSE(formation_slot_of(world, m, 0).has_value());
  // Forced lookups ignore the boarding.
  EXPECT_TRUE(formation_slot_of(world, m, 1).has_value());
}

TEST_F(SquadWorld, WalkToFormationSlotSendsAMemberEightPixelsShortAndALeaderNowhere) {
  const Entity leader = make_squad_leader(world, 300, 300);
  // The leader gets a route half used, a detour and an assault, to show that all three are dropped
  // even though no walk follows.
  r.emplace<PathFollow>(leader, PathFollow{{{1, 1}, {2, 2}}, 1});
  r.emplace<DosDetour>(leader);
  r.emplace<DosFortAssault>(leader);
  r.get<Waypoint>(leader) = Waypoint{};
  walk_to_formation_slot(world, leader);
  EXPECT_TRUE(r.get<PathFollow>(leader).nodes.empty());
  EXPECT_FALSE((r.any_of<DosDetour, DosFortAssault>(leader)));
  EXPECT_EQ(r.get<Waypoint>(leader).active, 0);
  EXPECT_EQ(r.get<DosInfantry>(leader).action_code, 0);

  const Entity m = make_member(world, leader, 1, 200, 200);
  walk_to_formation_slot(world, m);
  EXPECT_EQ(formation(leader).reform, 0);  // put back
  // The leader stands at (300, 300) and member 1 belongs at (-16, 16) from it, so the slot is
  // (284, 316) and the walk ends at (276, 308).
  EXPECT_EQ(r.get<Waypoint>(m).x, 284 - 8);
  EXPECT_EQ(r.get<Waypoint>(m).y, 316 - 8);
  EXPECT_EQ(r.get<Waypoint>(m).active, 1);
  // The member is also left with a route of one node, unlike the leader, whose route was emptied.
  ASSERT_EQ(r.get<PathFollow>(m).nodes.size(), 1u);
  EXPECT_EQ(r.get<DosInfantry>(m).action_code, 2);
}

TEST_F(SquadWorld, CountdownSendsMembersToTheirSlotsWhenItRunsOut) {
  const Entity leader = make_squad_leader(world, 300, 300);
  // The first step only brings the countdown from 2 to 1. The second reaches 0 and sends the
  // members off.
  formation(leader).reform_countdown = 2;
  const Entity far = make_member(world, leader, 1, 200, 200);
  const Entity stowed = make_member(world, leader, 2, 200, 200);
  // A stowed robot must not be sent walking, although it is a member with a valid slot like the
  // other.
  r.get<DosInfantry>(stowed).stowed = 1;
  formation_countdown_step(world, leader);
  EXPECT_EQ(r.get<Waypoint>(far).active, 0);
  formation_countdown_step(world, leader);
  EXPECT_EQ(formation(leader).reform_countdown, 0);
  // The reform flag is down again after the members were sent, so later unforced lookups give no
  // slot.
  EXPECT_EQ(formation(leader).reform, 0);
  EXPECT_EQ(r.get<Waypoint>(far).x, 284 - 8);
  EXPECT_EQ(r.get<Waypoint>(far).mode, 4);
  EXPECT_EQ(r.get<Waypoint>(stowed).active, 0);
  formation_countdown_step(world, leader);  // stays at 0
  EXPECT_EQ(formation(leader).reform_countdown, 0);
}

// --- route legs and arrival ---

TEST_F(SquadWorld, NextLegTakesTheSlotDirectlyWhenNearAndThroughSlotMinusEightWhenFar) {
  struct Case {
    std::int32_t offset;  // pixels west of the slot
    std::uint8_t state;
    std::int32_t wx;      // waypoint x relative to the slot
    std::int32_t wy;
    std::uint8_t in_slot;
    std::uint8_t mode;
  };
  // The slot is at (284, 316) and the member starts offset pixels west of it. At 20 it takes the
  // slot directly in state 7; at 40 it walks in state 2 to (276, 308) first. At 4 it is marked in
  // its slot before it has moved, but the waypoint is still set.
  const Case cases[] = {
      {20, 7, 0, 0, 0, 4},    // within 32 px: straight into the slot
      {40, 2, -8, -8, 0, 4},  // farther: to slot - 8 first, running
      {4, 7, 0, 0, 1, 4},     // within 5 px: in its slot at once, the step still walked
  };
  for (const Case& c : cases) {
    World w;
    test::make_dos_world(w, 64, 64);
    const Entity leader = make_squad_leader(w, 300, 300);
    // These legs aren't forced, so without the reform flag no slot would be found.
    w.registry.get<DosGroupFormation>(leader).reform = 1;
    const Entity m = make_member(w, leader, 1, 284 - c.offset, 316);
    infantry_next_leg(w, m, 0);
    const Waypoint& wp = w.registry.get<Waypoint>(m);
    EXPECT_EQ(w.registry.get<DosInfantry>(m).action_code, c.state) << c.offset;
    EXPECT_EQ(wp.x, 284 + c.wx) << c.offset;
    EXPECT_EQ(wp.y, 316 + c.wy) << c.offset;
    EXPECT_EQ(wp.active, 1) << c.offset;
    EXPECT_EQ(wp.mode, c.mode) << c.offset;
    EXPECT_EQ(w.registry.get<DosInfantry>(m).in_slot, c.in_slot) << c.offset;
  }
}

TEST_F(SquadWorld, NextLegForcedAlwaysGoesTheLongWayAndNoSlotSetsTheMode) {
  const Entity leader = make_squad_leader(world, 300, 300);
  // At x 280 the member is 4 pixels from its slot, which unforced would count as being in it.
  // Forced, it walks to 284 - 8 = 276 instead.
  const Entity m = make_member(world, leader, 1, 280, 316);
  infantry_next_leg(world, m, 1);
  EXPECT_EQ(r.get<Waypoint>(m).x, 276);
  EXPECT_EQ(r.get<DosInfantry>(m).action_code, 2);

  // Member 0 has no slot and no route, so no walk starts. The mode is still overwritten, and since
  // the group isn't re-forming it becomes 0.
  const Entity none = make_member(world, leader, 0, 10, 10);
  r.get<Waypoint>(none).mode = 9;
  infantry_next_leg(world, none, 0);
  EXPECT_EQ(r.get<Waypoint>(none).mode, 0);
  EXPECT_EQ(r.get<Waypoint>(none).active, 0);
}

// The next leg of a boarding member standing on the lead point starts the boarding, which with no
// hull to board sets it standing again, and leaves only the run mode of the re-forming group.
TEST_F(SquadWorld, NextLegOfABoardingMemberOnTheLeadPointBoardsInsteadOfTakingItsSlot) {
  const Entity leader = make_squad_leader(world, 300, 300);
  formation(leader).reform = 1;
  formation(leader).lead_point_x = 320;
  formation(leader).lead_point_y = 340;
  const Entity m = make_member(world, leader, 2, 320, 340);
  // The member stands on the lead point, so the slot lookup starts the boarding and returns
  // nothing, and the leg has no target to set.
  r.get<DosInfantry>(m).boarding = 1;
  infantry_next_leg(world, m, 0);
  EXPECT_EQ(r.get<DosInfantry>(m).action_code, 1);
  EXPECT_EQ(r.get<Waypoint>(m).mode, 4);
  EXPECT_EQ(r.get<Waypoint>(m).active, 0);
}

TEST_F(SquadWorld, TakingASlotStopsFireAndDropsEvenAHeldTarget) {
  const Entity leader = make_squad_leader(world, 300, 300);
  formation(leader).reform = 1;
  // The member is 14 pixels from its slot, near enough to enter it directly. This path drops a
  // held target, whereas a resumed walk keeps it.
  const Entity m = make_member(world, leader, 1, 270, 316);
  r.emplace<DosInfantryFire>(m);
  r.emplace<Combat>(m).firing = 1;
  CombatTarget& target = r.emplace<CombatTarget>(m);
  target.active = 1;
  target.held = 1;
  infantry_next_leg(world, m, 0);
  EXPECT_FALSE(r.all_of<DosInfantryFire>(m));
  EXPECT_EQ(r.get<Combat>(m).firing, 0);
  EXPECT_EQ(r.get<CombatTarget>(m).active, 0);
}

TEST_F(SquadWorld, FortAssaultTakesTwoLegs) {
  const Entity e = make_infantry(world, 100, 400);
  // The assault goes past its point first: leg one ends at y 300 - 40 = 260, leg two at 300
  // itself. The record stays between the legs to remember that the second is due.
  r.emplace<DosFortAssault>(e, DosFortAssault{100, 300, -40});
  infantry_next_leg(world, e, 0);
  EXPECT_EQ(r.get<Waypoint>(e).y, 260);
  EXPECT_TRUE(r.all_of<DosFortAssault>(e));
  r.get<Transform>(e) = Transform{100, 260};
  // No movement pass runs here, so the arrival is staged by hand. The waypoint must be inactive,
  // because a leg never replaces an active one.
  r.get<Waypoint>(e).active = 0;
  infantry_next_leg(world, e, 0);
  EXPECT_FALSE(r.all_of<DosFortAssault>(e));
  EXPECT_EQ(r.get<Waypoint>(e).y, 300);
  EXPECT_EQ(r.get<Waypoint>(e).active, 1);
}

TEST_F(SquadWorld, NextLegWalksDetourThenRouteAndRestoresTheFormationKind) {
  // The leader walks in single file, kind 255, during the detour, and saved_kind holds the
  // formation to return to.
  const Entity leader = make_squad_leader(world, 100, 100, 255);
  formation(leader).saved_kind = 2;
  // The only detour node is the leader's own position, so this one call ends the detour, restores
  // kind 2 and goes on to the route.
  r.emplace<DosDetour>(leader, DosDetour{{{100, 100}}, 0});
  r.emplace<PathFollow>(leader, PathFollow{{{100, 100}, {140, 100}}, 0});
  r.emplace<DosGroupRoute>(leader);
  infantry_next_leg(world, leader, 0);
  EXPECT_FALSE(r.all_of<DosDetour>(leader));
  EXPECT_EQ(formation(leader).kind, 2);
  // The first route node is skipped as already reached. The leg to (140, 100) points east, which
  // also turns the formation to 768.
  EXPECT_EQ(r.get<Waypoint>(leader).x, 140);
  EXPECT_EQ(formation(leader).angle, 768);
  EXPECT_TRUE(r.all_of<DosGroupRoute>(leader));
  // An active waypoint is never replaced by a leg.
  r.get<PathFollow>(leader).nodes.push_back({500, 500});
  r.get<Transform>(leader) = Transform{140, 100};
  infantry_next_leg(world, leader, 0);
  EXPECT_EQ(r.get<Waypoint>(leader).x, 140);
}

TEST_F(SquadWorld, LeaderArrivalClearsReformAndAMinionsDoesNot) {
  const Entity leader = make_squad_leader(world, 300, 300);
  formation(leader).reform = 1;
  const Entity m = make_member(world, leader, 1, 284, 316);
  r.emplace<ShellDodging>(m);
  // The member arrives before the leader on purpose. Its slot is found only while reform is set,
  // and the leader's arrival clears that flag.
  infantry_arrived(world, m);
  EXPECT_EQ(formation(leader).reform, 1);
  EXPECT_FALSE(r.all_of<ShellDodging>(m));
  EXPECT_EQ(r.get<DosInfantry>(m).in_slot, 1);  // arrival at its slot
  infantry_arrived(world, leader);
  EXPECT_EQ(formation(leader).reform, 0);
  EXPECT_EQ(r.get<DosInfantry>(leader).action_code, 0);
}

TEST_F(SquadWorld, ArrivalAtFlagsAndItems) {
  // A flag already taken ends the arrival.
  const Entity flag = r.create();
  // A countdown other than 0 means the flag is already taken.
  r.emplace<Flag>(flag).countdown = 3;
  r.emplace<TileFootprint>(flag, TileFootprint{10, 10, 1, 1});
  const Entity runner = make_infantry(world, 160, 160);
  r.emplace<PathFollow>(runner, PathFollow{{{160, 160}, {200, 160}}, 0});
  DosInfantry& ri = r.get<DosInfantry>(runner);
  ri.pickup_kind = 5;
  // The target is stored as a plain integer made from the entity, so the test converts it the same
  // way.
  ri.pickup_target = static_cast<std::int32_t>(to_integral(flag));
  infantry_arrived(world, runner);
  EXPECT_EQ(r.get<DosInfantry>(runner).pickup_kind, 5);
  // The route still has a node at (200, 160), yet the robot does not go on to it.
  EXPECT_EQ(r.get<Waypoint>(runner).active, 0);
  EXPECT_EQ(r.get<Flag>(flag).countdown, 3);
  // A free flag within 20 px is reached.
  r.get<Flag>(flag).countdown = 0;
  r.emplace<DosItemOrder>(runner, DosItemOrder{flag});
  infantry_arrived(world, runner);
  // Reaching the free flag starts its countdown at 85 and uses up the item order.
  EXPECT_EQ(r.get<Flag>(flag).countdown, 85);
  EXPECT_FALSE(r.all_of<DosItemOrder>(runner));

  // An item within 20 px clears the pickup kind and the route waits.
  const Entity item = r.create();
  // The item is 12 pixels from the picker, inside the limit of 20. Further down it moves to x 430,
  // which is 30 pixels away and too far.
  r.emplace<DosItem>(item).x = 412;
  r.get<DosItem>(item).y = 400;
  const Entity picker = make_infantry(world, 400, 400);
  r.emplace<PathFollow>(picker, PathFollow{{{400, 400}, {480, 400}}, 0});
  r.get<DosInfantry>(picker).pickup_kind = 1;
  r.get<DosInfantry>(picker).pickup_target = static_cast<std::int32_t>(to_integral(item));
  infantry_arrived(world, picker);
  EXPECT_EQ(r.get<DosInfantry>(picker).pickup_kind, 0);
  EXPECT_EQ(r.get<Waypoint>(picker).active, 0);
  // Farther than 20 px: the route goes on.
  r.get<DosItem>(item).x = 430;
  // The first arrival cleared the pickup kind, so it has to be set again for the second one to
  // look at the item at all.
  r.get<DosInfantry>(picker).pickup_kind = 1;
  infantry_arrived(world, picker);
  EXPECT_EQ(r.get<DosInfantry>(picker).pickup_kind, 1);
  EXPECT_EQ(r.get<Waypoint>(picker).x, 480);
  EXPECT_EQ(r.get<Waypoint>(picker).active, 1);
}

TEST_F(SquadWorld, ArrivalResumesAHeldAttack) {
  const Entity e = make_infantry(world, 50, 50);
  const Entity enemy = make_infantry(world, 90, 50, 2);
  r.emplace<Combat>(e);
  r.emplace<CombatTarget>(e).target = enemy;
  // A negative code is a held order. The arrival turns -5 into the active 5 and builds the attack
  // order from the stored combat target.
  r.get<Waypoint>(e).order_code = -5;
  infantry_arrived(world, e);
  ASSERT_TRUE(r.all_of<DosAttackOrder>(e));
  EXPECT_EQ(r.get<DosAttackOrder>(e).target, static_cast<std::int32_t>(to_integral(enemy)));
  EXPECT_EQ(r.get<Waypoint>(e).order_code, 5);
}

TEST_F(SquadWorld, FollowRouteStepClearsTheBumpCountOnANodeReached) {
  const Entity e = make_infantry(world, 50, 50);
  r.emplace<PathFollow>(e, PathFollow{{{50, 50}, {70, 50}}, 0});
  // A count left over from earlier bumps must not carry over to the next node, so reaching a node
  // sets it to 0.
  r.emplace<DosPathBump>(e).detour = 3;
  EXPECT_TRUE(follow_route_step(world, e));
  EXPECT_EQ(r.get<DosPathBump>(e).detour, 0);
  EXPECT_EQ(r.get<Waypoint>(e).x, 70);
  r.get<Transform>(e) = Transform{70, 50};
  r.emplace<DosGroupRoute>(e);
  // The robot now stands on the last node. The step returns false, empties the route and removes
  // the group route record with it.
  EXPECT_FALSE(follow_route_step(world, e));
  EXPECT_TRUE(r.get<PathFollow>(e).nodes.empty());
  EXPECT_FALSE(r.all_of<DosGroupRoute>(e));
}

TEST_F(SquadWorld, SuccessorTakesOverRouteAssaultAndAttackState) {
  const Entity old = make_squad_leader(world, 100, 100);
  const Entity heir = make_squad_leader(world, 110, 100);
  formation(heir).reform = 1;
  // next is 1, so (1, 1) is already behind the old leader. The heir receives only the two nodes
  // that remain, starting with (2, 2).
  r.emplace<PathFollow>(old, PathFollow{{{1, 1}, {2, 2}, {3, 3}}, 1});
  r.emplace<DosFortAssault>(old, DosFortAssault{5, 6, -7});
  r.get<DosInfantry>(old).attack_flags = 1;
  r.emplace<CombatTarget>(old).target = make_infantry(world, 5, 5, 2);
  r.emplace<CombatTarget>(heir);
  r.emplace<DosAttackOrder>(old, DosAttackOrder{42});
  r.get<Waypoint>(old).order_code = -1;
  r.get<Waypoint>(old).order_x = 77;
  // The heir is caught on its way into a slot with a detour of its own. Both belong to its time as
  // a member and must not survive the handover, or it would follow them instead of the old
  // leader's orders.
  r.emplace<DosDetour>(heir);
  r.get<DosInfantry>(heir).action_code = 7;
  r.get<Waypoint>(heir).active = 1;
  hand_over_leader_orders(world, old, heir);
  EXPECT_EQ(formation(heir).reform, 0);
  ASSERT_EQ(r.get<PathFollow>(heir).nodes.size(), 2u);
  EXPECT_EQ(r.get<PathFollow>(heir).nodes[0].x, 2);
  EXPECT_EQ(r.get<DosFortAssault>(heir).y_offset, -7);
  EXPECT_FALSE(r.all_of<DosDetour>(heir));
  EXPECT_EQ(r.get<CombatTarget>(heir).target, r.get<CombatTarget>(old).target);
  EXPECT_EQ(r.get<DosAttackOrder>(heir).target, 42);
  EXPECT_EQ(r.get<Waypoint>(heir).order_code, -1);
  EXPECT_EQ(r.get<Waypoint>(heir).order_x, 77);
  EXPECT_EQ(r.get<DosInfantry>(heir).action_code, 1);  // idle instead of slot-taking
  EXPECT_EQ(r.get<Waypoint>(heir).active, 0);
}

}  // namespace
}  // namespace vorn
