// The pending dispatch of a mover's turn and the group-order and vehicle steps after it: dropped
// and reset dispatches, fresh-order holds, move-now orders, the factory hurry, the group move
// follow-up and order code, tank crew fire gating, sighting expiry, idle vehicle dispatch and a
// leader taking its group's order again.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "fixtures/dos_turn.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_pass/group_order_turn.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/crane_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

using test::CombatWorld;
using test::make_armed;
using test::UnitKind;

using Turn = fixtures::DosTurn;

// Small builders over CombatWorld: each test places one unit and then adds only the records that
// the step under test should react to. Dispatch and order replace an earlier record of the same
// type, so a test may set them up again without removing the old one first.
struct OrderWorld : CombatWorld {
  Entity unit(std::uint8_t team = 1, UnitKind what = UnitKind::kRobot, std::uint8_t kind = 0) {
    // Every unit stands at 200, 200. In the tests below an order or waypoint at x 200 therefore
    // means "already there", while 260, 320 or 330 means the unit still has to move.
    const Entity e = make_armed(world, 200, 200, team, what, kind, 3);
    r.emplace<Animation>(e);
    if (what == UnitKind::kRobot) r.emplace<DosInfantry>(e);
    if (what == UnitKind::kVehicle) r.emplace<VehicleTurret>(e);
    return e;
  }
  void dispatch(Entity e, std::uint8_t route_kind = 0, std::uint8_t move_now = 0) {
    r.emplace_or_replace<DosPendingDispatch>(e, DosPendingDispatch{route_kind, move_now});
  }
  void order(Entity e, std::uint8_t kind, std::int32_t x, std::int32_t y, std::uint8_t dispatch = 0) {
    DosGroupOrder o;
    o.kind = kind;
    o.x = x;
    o.y = y;
    o.dispatch = dispatch;
    r.emplace_or_replace<DosGroupOrder>(e, o);
  }
  // Gives a live reference into the registry, used both to set the waypoint up and to read it back
  // after the turn. The builder above adds no Waypoint itself, so this relies on make_armed having
  // supplied one.
  Waypoint& waypoint(Entity e) { return r.get<Waypoint>(e); }
};

// The dispatch, the handed move and the order at 300, 300 could each redirect the unit. With order
// code -1 both pending records are removed before any of them is acted on, so the waypoint stays
// at 250, 260 and the group-order steps are skipped for this turn.
TEST(PendingDispatch, NegativeOrderCodeDropsTheDispatchFirst) {
  OrderWorld w;
  const Entity e = w.unit();
  w.dispatch(e, 1, 1);
  w.r.emplace<DosHandedMove>(e);
  w.order(e, 1, 300, 300);
  // The fifth value is the mode and the sixth the order code; the -1 here is what triggers the
  // drop.
  w.waypoint(e) = Waypoint{250, 260, 1, 0, 0, -1};
  Turn t(w.world, e);
  EXPECT_EQ(pending_dispatch_and_handed_moves(t.turn), TurnFlow::kContinue);
  EXPECT_FALSE((w.r.any_of<DosPendingDispatch, DosHandedMove>(e)));
  EXPECT_TRUE(t.turn.skip_group_orders);
  EXPECT_EQ(w.waypoint(e).x, 250);
  EXPECT_EQ(w.waypoint(e).y, 260);
}

TEST(PendingDispatch, ComputerUnitWaitingForAPathDropsDetoursAndRouteButKeepsItsWaypoint) {
  // Only a vehicle whose target is not held loses its active target: active 1 becomes 0 with held
  // 0 and stays 1 with held 1. The robot keeps its target even without the hold.
  struct Case {
    UnitKind what;
    std::uint8_t held;
    std::uint8_t active_after;
  } cases[] = {{UnitKind::kRobot, 0, 1}, {UnitKind::kVehicle, 0, 0}, {UnitKind::kVehicle, 1, 1}};
  for (const Case& c : cases) {
    OrderWorld w;
    const Entity e = w.unit(2, c.what, 1);
    w.dispatch(e);
    w.r.emplace<PathPending>(e);
    w.r.emplace<DosDetour>(e).nodes = {PathNode{1, 2}};
    // Two nodes with the index already at 1, so the test can see both parts of the reset. An
    // emptied route that kept next at 1 would point past its end.
    w.r.emplace<PathFollow>(e, PathFollow{{PathNode{3, 4}, PathNode{5, 6}}, 1});
    w.waypoint(e) = Waypoint{250, 260, 1};
    CombatTarget& ct = w.r.get<CombatTarget>(e);
    ct.active = 1;
    ct.held = c.held;
    Turn t(w.world, e);
    pending_dispatch_and_handed_moves(t.turn);
    EXPECT_FALSE(w.r.all_of<DosDetour>(e));
    EXPECT_TRUE(w.r.get<PathFollow>(e).nodes.empty());
    EXPECT_EQ(w.r.get<PathFollow>(e).next, 0u);
    EXPECT_EQ(w.waypoint(e).x, 250);
    EXPECT_EQ(w.waypoint(e).active, 1);
    EXPECT_TRUE(w.r.all_of<DosPendingDispatch>(e));  // still waiting for its turn
    EXPECT_TRUE(t.turn.skip_group_orders);
    EXPECT_EQ(w.r.get<CombatTarget>(e).active, c.active_after);
  }
}

TEST(PendingDispatch, FreshOrderHoldsAHumanLeader) {
  // The hold depends on the alert time left before the turn: 0.5 gives 120 / 17.5, about 6.86,
  // while an alert of zero or no timers at all gives 30 / 17.5, about 1.71. A computer unit or a
  // minion gets no hold, yet its fresh order and its dispatch are still used up.
  struct Case {
    const char* name;
    std::uint8_t team;
    bool minion;
    std::optional<float> alert;  // none: no timers before the turn
    float hold;
  } cases[] = {
      {"alert running", 1, false, 0.5f, 120.0f / 17.5f},
      {"no timers yet", 1, false, std::nullopt, 30.0f / 17.5f},
      {"alert over", 1, false, 0.0f, 30.0f / 17.5f},
      {"computer team", 2, false, 0.5f, 0.0f},
      {"minion", 1, true, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    OrderWorld w;
    const Entity e = w.unit(c.team);
    // The minion's leader is a bare entity with no components; belonging to a leader is enough to
    // rule the hold out.
    if (c.minion) w.r.emplace<Minion>(e, Minion{w.r.create()});
    if (c.alert) w.r.emplace<SquadTimers>(e, SquadTimers{0.0f, *c.alert});
    w.dispatch(e);
    w.r.emplace<DosFreshOrder>(e);
    w.order(e, 1, 300, 300);
    Turn t(w.world, e);
    pending_dispatch_and_handed_moves(t.turn);
    EXPECT_FALSE(w.r.all_of<DosFreshOrder>(e)) << c.name;
    EXPECT_FALSE(w.r.all_of<DosPendingDispatch>(e)) << c.name;
    EXPECT_FALSE(t.turn.skip_group_orders) << c.name;
    // In the "no timers yet" case the turn itself has to add this component. The assertion stops
    // the test before the read below would ask for a component that is not there.
    ASSERT_TRUE(w.r.all_of<SquadTimers>(e)) << c.name;
    EXPECT_FLOAT_EQ(w.r.get<SquadTimers>(e).hold, c.hold) << c.name;
  }
}

TEST(PendingDispatch, MoveNowOrders) {
  // On its own position the order becomes a one-node route and is removed, the waypoint untouched;
  // elsewhere the waypoint takes the order point.
  for (const bool own_position : {true, false}) {
    OrderWorld w;
    const Entity e = w.unit();
    // Only x differs between the two runs: 200 is where the unit stands, 320 is 120 pixels away.
    const std::int32_t x = own_position ? 200 : 320;
    w.dispatch(e, 0, 1);
    w.order(e, 1, x, 200);
    // Mode 7 and the odd position 150, 160 are markers: they must survive the own-position run,
    // while the other run has to replace them with the order point and mode 0.
    w.waypoint(e) = Waypoint{150, 160, 0, 0, 7, 1};
    // A bare entity serves as the squad's target so that its clearing to kNullEntity can be seen.
    // The engaged flag below is set for the same reason: going elsewhere gives up the fight.
    w.r.emplace<SquadCombat>(e).target = w.r.create();
    w.r.get<CombatTarget>(e).engaged = 1;
    Turn t(w.world, e);
    pending_dispatch_and_handed_moves(t.turn);
    const Waypoint& wp = w.waypoint(e);
    // The dispatch record is used up, so its move-now flag is carried on in the turn, where
    // group_order_steps reads it later in the same turn.
    EXPECT_EQ(t.turn.dispatch_move_now, 1);
    if (own_position) {
      ASSERT_TRUE(w.r.all_of<PathFollow>(e));
      const PathFollow& path = w.r.get<PathFollow>(e);
      ASSERT_EQ(path.nodes.size(), 1u);
      EXPECT_EQ(path.nodes[0].x, 200);
      EXPECT_EQ(path.next, 0u);
      EXPECT_FALSE(w.r.all_of<DosGroupOrder>(e));
      EXPECT_EQ(wp.x, 150);
      EXPECT_EQ(wp.active, 0);
      EXPECT_EQ(wp.mode, 7);
      // The order code is then settled by the group-order steps: no order, a move-now dispatch.
      group_order_steps(t.turn);
      EXPECT_EQ(w.waypoint(e).order_code, 0);
    } else {
      EXPECT_EQ(wp.x, 320);
      EXPECT_EQ(wp.y, 200);
      EXPECT_EQ(wp.active, 1);
      EXPECT_EQ(wp.mode, 0);
      EXPECT_EQ(w.r.get<CombatTarget>(e).engaged, 0);
      EXPECT_EQ(w.r.get<SquadCombat>(e).target, kNullEntity);
    }
  }
}

// A countdown at 0 starts at 32, but one already at 7 stays at 7, so a repeated hurry cannot
// prolong the shield. The shielded and started flags are set in both runs.
TEST(PendingDispatch, FactoryHurryStartsTheExitShieldCountdownOnlyFromZero) {
  for (const std::uint8_t before : {0, 7}) {
    OrderWorld w;
    const Entity e = w.unit();
    w.r.emplace<DosExitShield>(e, DosExitShield{before, 0, 0});
    w.dispatch(e, 1);
    // The hurry is set up by route kind 1 in the dispatch together with 3 in the order's own
    // dispatch field; the plain orders in the other dispatch tests leave that field at 0.
    w.order(e, 1, 300, 300, 3);
    w.waypoint(e).active = 1;
    Turn t(w.world, e);
    pending_dispatch_and_handed_moves(t.turn);
    const DosExitShield& s = w.r.get<DosExitShield>(e);
    EXPECT_EQ(s.countdown, before == 0 ? 32 : before);
    EXPECT_EQ(s.shielded, 1);
    EXPECT_EQ(s.started, 1);
    EXPECT_TRUE(w.r.all_of<DosForcedHurry>(e));
    EXPECT_EQ(w.waypoint(e).mode, 12);  // the hurry keeps the run mode
    EXPECT_EQ(w.waypoint(e).route_kind, 1);
    EXPECT_TRUE(w.r.all_of<DosGroupRoute>(e));
  }
}

TEST(PendingDispatch, HandedMoveTakesTheOrderPoint) {
  OrderWorld w;
  const Entity e = w.unit();
  w.dispatch(e);
  w.r.emplace<DosHandedMove>(e);
  w.r.emplace<DosDetour>(e);
  w.order(e, 1, 330, 340);
  // The waypoint starts inactive and in mode 12, so the result shows that the handed move both
  // activates it and clears the run mode. With the factory hurry, mode 12 is kept instead.
  w.waypoint(e) = Waypoint{150, 160, 0, 0, 12, 1};
  w.r.emplace<DosFactoryExit>(e);
  Turn t(w.world, e);
  pending_dispatch_and_handed_moves(t.turn);
  EXPECT_FALSE((w.r.any_of<DosHandedMove, DosDetour, DosFactoryExit>(e)));
  EXPECT_EQ(w.waypoint(e).x, 330);
  EXPECT_EQ(w.waypoint(e).y, 340);
  EXPECT_EQ(w.waypoint(e).active, 1);
  EXPECT_EQ(w.waypoint(e).mode, 0);  // active and nothing to keep the mode
}

TEST(GroupOrderSteps, OrderCodeByTheGroupOrder) {
  // A move order turns the code into -1 while the waypoint is active and into 0 when it is not.
  // Without an order the code is cleared only after a move-now dispatch; otherwise 5 stays 5, as
  // it does for a robot's order of kind 2.
  struct Case {
    const char* name;
    std::uint8_t kind;  // 0: no order
    std::uint8_t active;
    std::uint8_t move_now;
    std::int8_t code_after;
  } cases[] = {
      {"move, walking", 1, 1, 0, -1}, {"move, standing", 1, 0, 0, 0},  {"no order after move-now", 0, 1, 1, 0},
      {"no order", 0, 1, 0, 5},       {"robot attack keeps it", 2, 1, 0, 5},
  };
  for (const Case& c : cases) {
    OrderWorld w;
    const Entity e = w.unit();
    if (c.kind != 0) w.order(e, c.kind, 200, 200);
    // The starting code 5 is a value that none of these cases writes, so a kept code cannot be
    // mistaken for a newly set one.
    w.waypoint(e) = Waypoint{200, 200, c.active, 0, 0, 5};
    Turn t(w.world, e);
    // Set by hand here; in a full turn pending_dispatch_and_handed_moves leaves this flag behind
    // for the group-order steps.
    t.turn.dispatch_move_now = c.move_now;
    group_order_steps(t.turn);
    EXPECT_EQ(w.waypoint(e).order_code, c.code_after) << c.name;
  }
}

TEST(GroupOrderSteps, MoveFollowUpStopsTheFireOfAnInfantryUnitStillOnItsWay) {
  struct Case {
    const char* name;
    std::uint8_t action;
    std::int32_t waypoint_x;
    bool stops;
  } cases[] = {{"on its way", 8, 260, true}, {"waiting for a path", 15, 260, false}, {"arrived", 8, 200, false}};
  for (const Case& c : cases) {
    OrderWorld w;
    const Entity e = w.unit();
    // The order stays at x 260 in all three cases. The "arrived" case differs only in its
    // waypoint, which lies on the unit, so arrival is judged by the waypoint and not by the order
    // point.
    w.order(e, 1, 260, 200);
    w.waypoint(e) = Waypoint{c.waypoint_x, 200, 1};
    w.r.get<DosInfantry>(e).action_code = c.action;
    w.r.emplace<DosInfantryFire>(e);
    w.r.get<Combat>(e).firing = 1;
    w.r.get<CombatTarget>(e).active = 1;
    Turn t(w.world, e);
    group_order_steps(t.turn);
    // Stopping the fire is one joint change: the fire record goes, firing and the active target
    // drop to 0 and the action code becomes 2. When nothing stops, all four must be left as they
    // were.
    EXPECT_EQ(!w.r.all_of<DosInfantryFire>(e), c.stops) << c.name;
    EXPECT_EQ(w.r.get<Combat>(e).firing, c.stops ? 0 : 1) << c.name;
    EXPECT_EQ(w.r.get<CombatTarget>(e).active, c.stops ? 0 : 1) << c.name;
    EXPECT_EQ(w.r.get<DosInfantry>(e).action_code, c.stops ? 2 : c.action) << c.name;
  }
}

// Both the lid and the crew frame time must be 4 / 70, about 0.057, for the crew to fire in the
// turn. A crew time of 0 for the kind leaves the shared one in force; a time of its own, such as
// 0.2, takes its place and rules the turn out.
TEST(VehicleFireSteps, TankCrewFiresInTheTurnOnlyAtTheOriginalHatchTimes) {
  struct Case {
    const char* name;
    float lid;
    float crew;
    float kind_crew;
    bool fires;
  } cases[] = {
      {"defaults", 4.0f / 70.0f, 4.0f / 70.0f, 0.0f, true},
      {"crew frame 0.1 s", 4.0f / 70.0f, 0.1f, 0.0f, false},
      {"lid frame 0.1 s", 0.1f, 4.0f / 70.0f, 0.0f, false},
      {"the kind's own crew clip", 4.0f / 70.0f, 4.0f / 70.0f, 0.2f, false},
  };
  World world;
  MatchSettings& settings = match_settings_for_edit(world.registry);
  // The function under test takes only a vehicle kind, so it has to find the settings through this
  // scope. Edits made through the reference in the loop are seen without opening the scope again.
  const MatchSettingsScope scope(world.registry);
  for (const Case& c : cases) {
    settings.unit.vehicle_lid_frame = c.lid;
    settings.unit.vehicle_crew_frame = c.crew;
    // The row offset 2 is the vehicle kind passed in the call below; the two have to be changed
    // together.
    settings.unit_anim.units[kFirstVehicleRow + 2][kPartCrew].frame_s = c.kind_crew;
    EXPECT_EQ(tank_crew_fires_in_dos_turn(2), c.fires) << c.name;
  }
}

TEST(VehicleFireSteps, SightingExpiresOnItsExpiryPass) {
  // The current pass is 40, so the expiry passes are 39, 40 and 41. The sighting is gone for 39
  // and for 40 itself and survives only for 41: the expiry pass already counts as expired.
  for (const std::int32_t ahead : {-1, 0, 1}) {
    OrderWorld w;
    const Entity v = w.unit(1, UnitKind::kVehicle, 0);
    const Entity enemy = make_armed(w.world, 260, 200, 2);
    w.world.dos_pass = 40;
    w.r.emplace<DosVehicleSighting>(v, DosVehicleSighting{enemy, static_cast<std::uint32_t>(40 + ahead)});
    Turn t(w.world, v);
    vehicle_fire_steps(t.turn);
    EXPECT_EQ(w.r.all_of<DosVehicleSighting>(v), ahead > 0) << ahead;
    EXPECT_EQ(t.report.target_dropped, ahead > 0 ? 0 : 1) << ahead;
  }
}

// The vehicle's own turn moves the point fire from mode 0 to 1 and clears order code 12 to 0,
// while the record itself stays in place.
TEST(VehicleFireSteps, PointFireIsArmedInTheVehiclesTurn) {
  OrderWorld w;
  const Entity v = w.unit(1, UnitKind::kVehicle, 0);
  w.r.emplace<DosVehiclePointFire>(v, DosVehiclePointFire{300, 300, 0});
  w.waypoint(v).order_code = 12;
  Turn t(w.world, v);
  vehicle_fire_steps(t.turn);
  EXPECT_EQ(w.r.get<DosVehiclePointFire>(v).mode, 1);
  EXPECT_EQ(w.waypoint(v).order_code, 0);
}

TEST(VehicleFireSteps, IdleVehicleAsksForADispatchOnlyAwayFromItsMovePoint) {
  // A dispatch needs both conditions: the order point at 320 is away from the vehicle at 200, and
  // no target is active. The third case is just as far away but fighting, so it gets none.
  struct Case {
    const char* name;
    std::int32_t order_x;
    std::uint8_t target_active;
    bool dispatch;
  } cases[] = {{"away", 320, 0, true}, {"on its point", 200, 0, false}, {"fighting", 320, 1, false}};
  for (const Case& c : cases) {
    OrderWorld w;
    const Entity v = w.unit(1, UnitKind::kVehicle, 0);
    w.order(v, 1, c.order_x, 200, 2);
    w.r.get<CombatTarget>(v).active = c.target_active;
    Turn t(w.world, v);
    vehicle_fire_steps(t.turn);
    ASSERT_EQ(w.r.all_of<DosPendingDispatch>(v), c.dispatch) << c.name;
    // These records exist only when a dispatch was asked for. The request is a move-now one, and
    // the order point is copied into the waypoint's order fields with order code 1.
    if (c.dispatch) {
      EXPECT_EQ(w.r.get<DosPendingDispatch>(v).route_kind, 1) << c.name;
      EXPECT_EQ(w.r.get<DosPendingDispatch>(v).move_now, 1) << c.name;
      EXPECT_EQ(w.waypoint(v).order_code, 1) << c.name;
      EXPECT_EQ(w.waypoint(v).order_x, c.order_x) << c.name;
      EXPECT_EQ(w.waypoint(v).order_y, 200) << c.name;
    }
  }
}

TEST(LeaderGroupOrder, LeaderTakesTheMovePointUnlessFighting) {
  for (const std::uint8_t active : {0, 1}) {
    OrderWorld w;
    const Entity e = w.unit();
    // The formation kind starts at 3 and becomes 1 only if the leader takes the order, which makes
    // it a second witness beside the waypoint that a fighting leader is left alone.
    w.r.emplace<DosGroupFormation>(e, DosGroupFormation{3, 1});
    w.order(e, 1, 330, 340);
    w.waypoint(e) = Waypoint{150, 160, 0};
    w.r.get<CombatTarget>(e).active = active;
    Turn t(w.world, e);
    leader_group_order(t.turn);
    const Waypoint& wp = w.waypoint(e);
    if (active == 1) {
      EXPECT_EQ(wp.x, 150);
      EXPECT_EQ(wp.active, 0);
      EXPECT_EQ(w.r.get<DosGroupFormation>(e).kind, 3);
    } else {
      EXPECT_EQ(wp.x, 330);
      EXPECT_EQ(wp.order_y, 340);
      EXPECT_EQ(wp.active, 1);
      EXPECT_EQ(wp.order_code, -1);
      EXPECT_EQ(w.r.get<DosGroupFormation>(e).kind, 1);
    }
  }
}

}  // namespace
}  // namespace vorn
