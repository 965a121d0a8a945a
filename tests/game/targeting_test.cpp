// Target lead, aiming and line of sight, hostility, the sighting fan and the hit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/config/config.hpp"
#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/target_lead.hpp"
#include "game/combat_support.hpp"
#include "game/movement/tile_terrain.hpp"
#include "game/walk_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

using test::UnitKind;

// A walking robot target (DOS action 2) heading east at DOS speed 5 (class 0).
Entity walking_robot(World& world, std::int32_t x, std::int32_t y) {
  const Entity e = test::make_armed(world, x, y, 2);
  Registry& r = world.registry;
  r.emplace<DosInfantry>(e).action_code = 2;
  r.get<MoveSpeed>(e).dos_speed = 5;
  r.emplace<DosMoveCycle>(e, DosMoveCycle{0, 0, 0.0});
  return e;
}

TEST(TargetLead, StandingRobotIsNeverLedAndDrawsNothing) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  const Entity target = walking_robot(world, 128, 0);
  world.registry.get<DosInfantry>(target).action_code = 0;
  const std::uint16_t before = world.rng_main;
  const TargetLead lead = target_lead_offset(world, target, 0, 0, 128, 0, 8, 0, 0);
  EXPECT_FALSE(lead.led);
  EXPECT_EQ(world.rng_main, before);
}

TEST(TargetLead, ChanceByteDecidesWhetherADrawIsNeeded) {
  struct Case {
    std::uint8_t chance;
    std::uint32_t flags;
    bool draws;
    std::uint32_t site;
  };
  for (const Case c : {Case{103, 0, false, 0}, Case{102, 0, true, kLeadDrawPlain}, Case{200, 1, true, kLeadDrawSkilled},
                       Case{102, 0x100, true, kLeadDrawPlain}}) {
    World world;
    test::make_dos_world(world, 128, 128, 0);
    const Entity target = walking_robot(world, 128, 0);
    test::TraceCapture trace(world);
    const TargetLead lead = target_lead_offset(world, target, 0, 0, 128, 0, 8, c.chance, c.flags);
    EXPECT_TRUE(lead.led);
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), c.draws ? 1u : 0u) << int(c.chance);
    if (c.draws) { EXPECT_EQ(lines[0].site, c.site); }
  }
}

TEST(TargetLead, FlightTimeOverTheDistanceLadder) {
  const CellDistanceTime eight = cell_distance_time(0, 0, 128, 0, 8);
  EXPECT_TRUE(eight.valid);
  EXPECT_EQ(eight.ticks, 16u);  // k = 8: 128 px at 8 px per tick
  EXPECT_EQ(cell_distance_time(0, 0, 128, 0, 0).ticks, 16u);  // speed 0 counts as 8
  const CellDistanceTime far = cell_distance_time(0, 0, 640, 0, 1);
  EXPECT_FALSE(far.valid);  // capped at 1023: k = 32, 512 px, 512 ticks
  EXPECT_EQ(far.ticks, 0u);
  EXPECT_EQ(cell_distance_time(0, 0, 640, 0, 2).ticks, 0u);  // 256 ticks is still too long
  EXPECT_EQ(cell_distance_time(0, 0, 640, 0, 3).ticks, 170u);
}

TEST(TargetLead, CadenceOfTheTargetOverTheFlight) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  const Entity target = walking_robot(world, 128, 0);
  // Class 0 steps one pixel every five ticks: over 16 ticks from phase 0, 4 pixels, east.
  TargetLead lead = target_lead_offset(world, target, 0, 0, 128, 0, 8, 200, 0);
  EXPECT_TRUE(lead.led);
  EXPECT_FLOAT_EQ(lead.dx, 4.0f);
  EXPECT_FLOAT_EQ(lead.dy, 0.0f);
  // Heading south-west leads along (-1, 1).
  world.registry.get<Heading>(target).direction = 3;
  lead = target_lead_offset(world, target, 0, 0, 128, 0, 8, 200, 0);
  EXPECT_FLOAT_EQ(lead.dx, -4.0f);
  EXPECT_FLOAT_EQ(lead.dy, 4.0f);
  // Too far for the shell: the lead is 0.
  lead = target_lead_offset(world, target, 0, 0, 640, 0, 1, 200, 0);
  EXPECT_TRUE(lead.led);
  EXPECT_FLOAT_EQ(lead.dx, 0.0f);
  // The simple model: 16 ticks x (speed 40 >> 2) >> 3 = 20 pixels.
  world.registry.get<MoveSpeed>(target).dos_speed = 40;
  world.registry.get<Heading>(target).direction = 0;
  lead = target_lead_offset(world, target, 0, 0, 128, 0, 8, 200, 0x100);
  EXPECT_FLOAT_EQ(lead.dx, 20.0f);
}

TEST(TargetLead, OnlyMovingRobotsAndVehiclesAreLed) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity gun = test::make_armed(world, 128, 0, 2, UnitKind::kGun);
  EXPECT_FALSE(target_lead_offset(world, gun, 0, 0, 128, 0, 8, 200, 0).led);
  const Entity tank = test::make_armed(world, 128, 0, 2, UnitKind::kVehicle, 2);
  r.get<Waypoint>(tank).active = 1;
  EXPECT_FALSE(target_lead_offset(world, tank, 0, 0, 128, 0, 8, 200, 0).led);  // no walk segment yet
  r.emplace<DosWalkSegment>(tank);
  EXPECT_TRUE(target_lead_offset(world, tank, 0, 0, 128, 0, 8, 200, 0).led);
  // Without a DOS map a target moves when its waypoint is active and it has a velocity.
  World legacy;
  const Entity walker = test::make_armed(legacy, 128, 0, 2);
  legacy.registry.get<Waypoint>(walker).active = 1;
  EXPECT_FALSE(target_lead_offset(legacy, walker, 0, 0, 128, 0, 8, 200, 0).led);
  legacy.registry.get<Velocity>(walker).x = 3.0f;
  const std::uint32_t before = legacy.legacy_rng;
  EXPECT_TRUE(target_lead_offset(legacy, walker, 0, 0, 128, 0, 8, 50, 0).led);
  EXPECT_NE(legacy.legacy_rng, before);
}

// --- line of sight ---

struct SightPair {
  World world;
  Entity a = kNullEntity;
  Entity b = kNullEntity;
  SightPair(std::uint8_t ground, std::int32_t ax, std::int32_t bx) {
    test::make_dos_world(world, 32, 32, ground);
    a = test::make_armed(world, ax, 8 * 16, 1);
    b = test::make_armed(world, bx, 8 * 16, 2);
  }
};

TEST(LineOfSight, SameCellSeenUnlessAnEndIsOffTheGrid) {
  SightPair p(0, 100, 100);
  EXPECT_TRUE(line_of_sight(p.world, p.a, p.b));
  p.world.registry.get<Transform>(p.b).x = -1;
  EXPECT_FALSE(line_of_sight(p.world, p.a, p.b));
  p.world.registry.get<Transform>(p.b).x = 32 * 16;  // the ground cell is past the map's edge
  EXPECT_FALSE(line_of_sight(p.world, p.a, p.b));
  World legacy;
  const Entity a = test::make_armed(legacy, 10, 10, 1);
  const Entity b = test::make_armed(legacy, 10, 10, 2);
  EXPECT_FALSE(line_of_sight(legacy, a, b));
}

TEST(LineOfSight, HeightsAlongTheLine) {
  struct Case {
    std::uint8_t ground;      // class under both ends
    std::uint8_t in_between;  // class of the cells between them
    bool seen;
  };
  // Flat ground is z 0 and sees over nothing raised; ends on height-1 ground (z 2) see over heights
  // 1 and 2 but not 3; a blocked class stops every line.
  for (const Case c : {Case{0, 0, true}, Case{0, 11, false}, Case{11, 11, true}, Case{11, 12, true},
                       Case{11, 13, false}, Case{0, 70, false}}) {
    SightPair p(c.ground, 2 * 16, 12 * 16);
    for (int column = 5; column <= 8; ++column) test::set_tile(p.world, column, 8, c.in_between);
    EXPECT_EQ(line_of_sight(p.world, p.a, p.b), c.seen) << int(c.ground) << " over " << int(c.in_between);
    EXPECT_EQ(line_of_sight(p.world, p.b, p.a), c.seen);
  }
}

TEST(LineOfSight, VehiclesLookFromTheirCentre) {
  World world;
  test::make_dos_world(world, 32, 32, 0);
  const Entity tank = test::make_armed(world, 2 * 16, 8 * 16, 1, UnitKind::kVehicle, 2);
  const Entity robot = test::make_armed(world, 12 * 16, 9 * 16 - 4, 2);
  // The robot's line cell is row 9 ((y + 8) >> 4), the tank's row 9 too ((y + 16) >> 4): a raised
  // cell on row 8 leaves the line clear.
  test::set_tile(world, 7, 8, 11);
  EXPECT_TRUE(line_of_sight(world, tank, robot));
  test::set_tile(world, 7, 9, 11);
  EXPECT_FALSE(line_of_sight(world, tank, robot));
}

// --- vehicle range and shot lead ---

TEST(VehicleRange, ApcReachesItsRangeAJeepOneStepMore) {
  World world;
  Registry& r = world.registry;
  const Entity apc = test::make_armed(world, 100, 100, 1, UnitKind::kVehicle, 4);
  const Entity jeep = test::make_armed(world, 100, 100, 1, UnitKind::kVehicle, 0);
  r.get<Combat>(apc).range = 40.0f;
  r.get<Combat>(jeep).range = 40.0f;
  const Entity target = test::make_armed(world, 0, 108, 2);
  // d = shooter - target + (12, 8): x distance = 112 - target x.
  auto in_range_at = [&](Entity shooter, std::int32_t d) {
    r.get<Transform>(target).x = 112 - d;
    return vehicle_target_in_range(r, shooter, target);
  };
  EXPECT_TRUE(in_range_at(apc, 40));
  EXPECT_FALSE(in_range_at(apc, 41));
  EXPECT_TRUE(in_range_at(jeep, 48));
  EXPECT_FALSE(in_range_at(jeep, 49));
  match_settings_for_edit(r).combat.range_scale = 2.0f;
  {
    const MatchSettingsScope settings(r);
    EXPECT_TRUE(in_range_at(apc, 80));
    EXPECT_FALSE(in_range_at(apc, 81));
  }
  // An unarmed APC (range below 8) keeps the extra step.
  r.get<Combat>(apc).range = 7.0f;
  EXPECT_TRUE(in_range_at(apc, 8));
}

TEST(VehicleShotLead, WhoLeadsAndFromWhere) {
  World world;
  test::make_dos_world(world, 128, 128, 0);
  Registry& r = world.registry;
  const Entity target = walking_robot(world, 116, -8);  // aim point (128, 0)
  const Entity tank = test::make_armed(world, 0, 0, 1, UnitKind::kVehicle, 2);
  r.emplace<DosVehicleTier>(tank, DosVehicleTier{200, 0});
  const TargetLead lead = vehicle_shot_lead(world, tank, target, 0, nullptr, 8.0f * 17.5f);
  EXPECT_TRUE(lead.led);
  EXPECT_FLOAT_EQ(lead.dx, 4.0f);
  // A crane never leads, nor does anyone aim ahead of a gun.
  const Entity crane = test::make_armed(world, 0, 0, 1, UnitKind::kVehicle, 6);
  EXPECT_FALSE(vehicle_shot_lead(world, crane, target, 0, nullptr, 140.0f).led);
  const Entity gun = test::make_armed(world, 0, 0, 2, UnitKind::kGun);
  EXPECT_FALSE(vehicle_shot_lead(world, tank, gun, 0, nullptr, 140.0f).led);
  // Tanks lead only on DOS maps.
  World legacy;
  const Entity legacy_tank = test::make_armed(legacy, 0, 0, 1, UnitKind::kVehicle, 2);
  const Entity legacy_target = test::make_armed(legacy, 100, 0, 2);
  EXPECT_FALSE(vehicle_shot_lead(legacy, legacy_tank, legacy_target, 0, nullptr, 140.0f).led);
  // The jeep's flag selects the simple model: 16 ticks x (40 >> 2) >> 3 = 20 px.
  r.get<MoveSpeed>(target).dos_speed = 40;
  const Entity jeep = test::make_armed(world, 500, 500, 1, UnitKind::kVehicle, 0);
  r.emplace<DosVehicleTier>(jeep, DosVehicleTier{200, 0});
  const MapPosition from{0, 0};
  EXPECT_FLOAT_EQ(vehicle_shot_lead(world, jeep, target, 0, &from, 140.0f).dx, 20.0f);
}

// --- facings ---

TEST(DirectionTo, EightWaysWithTheOriginalsTies) {
  struct Case {
    float x2, y2;
    std::uint8_t want;
  };
  for (const Case c : {Case{10, 5, 0}, Case{-10, -5, 5}, Case{0, 0, 3}, Case{0, -10, 6}, Case{0, 10, 2},
                       Case{-10, 0, 4}, Case{10, 0, 0}, Case{10, 10, 1}, Case{-10, 10, 3}, Case{10, -10, 7},
                       Case{-10, -4, 4}, Case{3, -10, 6}, Case{4, -9, 6}, Case{5, -9, 7}, Case{-10, 5, 3}}) {
    EXPECT_EQ(direction_to(0, 0, c.x2, c.y2), c.want) << c.x2 << "," << c.y2;
  }
  EXPECT_EQ(direction_to(100.7f, 100.2f, 110.9f, 105.9f), 0);  // truncated first
}

TEST(TurnToward, OneStepPerTwoTicksOppositeFacingsClockwise) {
  float timer = 0.0f;
  constexpr float kTick = 1.0f / 17.5f;
  std::uint8_t f = turn_toward(kTick, 0, 4, timer);
  EXPECT_EQ(f, 0);
  f = turn_toward(kTick + 1e-6f, f, 4, timer);
  EXPECT_EQ(f, 1);  // four steps away: clockwise
  EXPECT_EQ(turn_toward(1.0f, 3, 1, timer), 2);  // two steps clockwise of the goal: back
  EXPECT_EQ(turn_toward(1.0f, 0, 7, timer), 7);  // one step: back across north
  EXPECT_EQ(turn_toward(1.0f, 6, 1, timer), 7);  // three counter-clockwise of it: forward
  timer = 0.5f;
  EXPECT_EQ(turn_toward(0.0f, 5, 5, timer), 5);
  EXPECT_EQ(timer, 0.0f);
}

TEST(IsJeepOrApc, ByKind) {
  World world;
  for (std::uint8_t kind = 0; kind < 7; ++kind) {
    const Entity v = test::make_armed(world, 0, 0, 1, UnitKind::kVehicle, kind);
    EXPECT_EQ(is_jeep_or_apc(world.registry, v), kind == 0 || kind == 4) << int(kind);
  }
  EXPECT_FALSE(is_jeep_or_apc(world.registry, test::make_armed(world, 0, 0, 1)));
}

// --- hostility and hit tests ---

TEST(Hostility, OnlyTheTargetsStateCounts) {
  World world;
  Registry& r = world.registry;
  const Entity a = test::make_armed(world, 0, 0, 1);
  const Entity b = test::make_armed(world, 50, 0, 2);
  EXPECT_TRUE(is_hostile_target(r, a, b));
  r.get<Health>(a).current = 0;
  EXPECT_TRUE(is_hostile_target(r, a, b));  // a dead attacker still has its team
  const Entity same = test::make_armed(world, 50, 0, 1);
  EXPECT_FALSE(is_hostile_target(r, a, same));
  const Entity neutral = test::make_armed(world, 50, 0, 0);
  EXPECT_FALSE(is_hostile_target(r, a, neutral));
  EXPECT_FALSE(is_hostile_target(r, neutral, b));
  // Stowed inside a vehicle: never a target.
  DosInfantry& stowed = r.emplace<DosInfantry>(b);
  stowed.stowed = 1;
  r.get<Transform>(b).x = 10000;
  EXPECT_FALSE(is_hostile_target(r, a, b));
  r.get<Transform>(b).x = 50;
  EXPECT_TRUE(is_hostile_target(r, a, b));
  r.emplace<Dying>(b);
  EXPECT_FALSE(is_hostile_target(r, a, b));
  EXPECT_FALSE(is_hostile_target(r, a, kNullEntity));
}

// The member of the target's squad to shoot at: the nearest hostile of the leader and its minions
// that are not dying; at equal distances the later in the order leader, then minions by member
// number and entity wins, whatever order the minions were made in.
TEST(NearestTargetGroupMember, NearestHostileWithTiesToTheLaterMember) {
  World world;
  Registry& r = world.registry;
  const Entity shooter = test::make_armed(world, 0, 0, 1);
  const Entity leader = test::make_armed(world, 30, 0, 2);
  const auto minion = [&](std::int32_t x, std::int32_t y, std::uint8_t member) {
    const Entity e = test::make_armed(world, x, y, 2);
    r.emplace<Minion>(e, Minion{.leader = leader, .member = member});
    return e;
  };
  const Entity second_a = minion(0, 30, 2);
  const Entity first = minion(-30, 0, 1);
  const Entity dying = minion(0, -30, 3);
  r.emplace<Dying>(dying);
  const Entity dead = minion(18, 24, 4);
  r.get<Health>(dead).current = 0;
  const Entity second_b = minion(-18, -24, 2);  // the same member number, a later entity
  EXPECT_EQ(nearest_target_group_member(r, shooter, first), second_b);
  r.get<Transform>(second_b).x = -40;
  EXPECT_EQ(nearest_target_group_member(r, shooter, leader), second_a);
  r.get<Transform>(leader).x = 29;
  EXPECT_EQ(nearest_target_group_member(r, shooter, second_a), leader);
  for (const Entity e : {second_a, first, second_b}) r.get<Health>(e).current = 0;
  r.get<Transform>(leader).x = 300;
  EXPECT_EQ(nearest_target_group_member(r, shooter, first), leader);
  r.get<Health>(leader).current = 0;
  EXPECT_EQ(nearest_target_group_member(r, shooter, first), kNullEntity);
  const Entity vehicle = test::make_armed(world, 60, 0, 2, UnitKind::kVehicle);
  EXPECT_EQ(nearest_target_group_member(r, shooter, vehicle), vehicle);  // only robots have squads
}

TEST(HitBoxes, ShotBoxesAroundARobot) {
  World world;
  Registry& r = world.registry;
  const Entity robot = test::make_armed(world, 100, 100, 1, UnitKind::kRobot, 0, 3);
  for (int y = 84; y <= 132; ++y) {
    for (int x = 84; x <= 132; ++x) {
      const bool inside = x >= 86 && x <= 130 && y >= 86 && y <= 130;
      ASSERT_EQ(actor_at_point(r, x, y, shot_hit_boxes) == robot, inside) << x << "," << y;
    }
  }
  // The selection box of a robot is hit by points 99..117 on each axis.
  EXPECT_EQ(actor_at_point(r, 117, 99, selection_hit_boxes), robot);
  EXPECT_EQ(actor_at_point(r, 118, 110, selection_hit_boxes), kNullEntity);
  EXPECT_EQ(actor_at_point(r, 100, 98, selection_hit_boxes), kNullEntity);
  // The lower actor slot wins an overlap; a dead actor is skipped.
  const Entity first = test::make_armed(world, 104, 100, 2, UnitKind::kRobot, 0, 1);
  EXPECT_EQ(actor_at_point(r, 110, 110, shot_hit_boxes), first);
  r.get<Health>(first).current = 0;
  EXPECT_EQ(actor_at_point(r, 110, 110, shot_hit_boxes), robot);
  // The box sides are 16-bit: a point past the wrap hits an actor at the wrapped position.
  r.get<Transform>(robot).x = -32760;
  EXPECT_EQ(actor_at_point(r, 32800, 110, shot_hit_boxes), robot);
  EXPECT_EQ(actor_at_point(r, 32800 - 65536, 110, shot_hit_boxes), robot);
  EXPECT_EQ(actor_at_point(r, 32700, 110, shot_hit_boxes), kNullEntity);
  // A crowd of more actors than the walk gathers at once, lowest slot last: it still wins, and
  // of two on one slot the lower entity does, here and past the wrap.
  for (const std::int32_t at : {400, 32790}) {
    std::vector<Entity> crowd;
    for (int i = 0; i < 20; ++i) crowd.push_back(test::make_armed(world, at, 300, 1, UnitKind::kRobot, 0, 40 - i));
    const std::int32_t px = at + 10 > 32767 ? at + 10 - 65536 : at + 10;
    EXPECT_EQ(actor_at_point(r, px, 310, shot_hit_boxes), crowd[19]) << at;
    r.get<Health>(crowd[19]).current = 0;
    r.get<DosActorSlot>(crowd[3]).slot = 21;
    r.get<DosActorSlot>(crowd[17]).slot = 21;
    // Reused entities come back in the other order, so the two rounds try both.
    const Entity lower = to_integral(crowd[3]) < to_integral(crowd[17]) ? crowd[3] : crowd[17];
    EXPECT_EQ(actor_at_point(r, px, 310, shot_hit_boxes), lower) << at;
    for (const Entity e : crowd) r.destroy(e);
  }
}

TEST(HitBoxes, TypeCodesAndRows) {
  World world;
  Registry& r = world.registry;
  const Entity apc = test::make_armed(world, 0, 0, 1, UnitKind::kVehicle, 4);
  const Entity howitzer = test::make_armed(world, 0, 0, 1, UnitKind::kGun, 0);
  EXPECT_EQ(dos_actor_type_code(r, apc), 32);
  EXPECT_EQ(hit_box_row(32), 6);
  EXPECT_EQ(dos_actor_type_code(r, howitzer), 23);
  EXPECT_EQ(hit_box_row(23), 11);
  EXPECT_EQ(hit_box_row(37), 9);
  EXPECT_EQ(hit_box_row(47), 0);
  EXPECT_EQ(hit_box_row(200), 0);
}

TEST(RockInBox, TheTopMayLieTwoPixelsAbove) {
  World world;
  Registry& r = world.registry;
  const Entity rock = r.create();
  r.emplace<Rock>(rock, Rock{100, 99, -1});
  r.emplace<Health>(rock);
  EXPECT_EQ(rock_in_box(world, 100, 100, 16), rock);
  r.get<Rock>(rock).tile_y = 97;
  EXPECT_EQ(rock_in_box(world, 100, 100, 16), kNullEntity);
  r.get<Rock>(rock).tile_y = 98;
  EXPECT_EQ(rock_in_box(world, 100, 100, 16), rock);
  r.get<Rock>(rock).tile_x = 116;
  EXPECT_EQ(rock_in_box(world, 100, 100, 16), kNullEntity);
  r.get<Rock>(rock).tile_x = 115;
  r.get<Health>(rock).current = 0;
  EXPECT_EQ(rock_in_box(world, 100, 100, 16), kNullEntity);
}

TEST(AttackTargetOf, InfantryTargetFirst) {
  World world;
  Registry& r = world.registry;
  const Entity u = test::make_armed(world, 0, 0, 1);
  const Entity t = test::make_armed(world, 0, 0, 2);
  EXPECT_EQ(attack_target_of(r, u), kNullEntity);
  r.get<CombatTarget>(u).target = t;
  EXPECT_EQ(attack_target_of(r, u), t);
  r.emplace<DosInfantry>(u).attack_target = 7;
  EXPECT_EQ(attack_target_of(r, u), Entity{7u});
}

// --- the sighting fan ---

struct FanWorld {
  World world;
  FanWorld() { test::make_dos_world(world, 128, 128, 0); }
  Entity unit(std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot = -1) {
    return test::make_armed(world, x, y, team, UnitKind::kRobot, 0, slot);
  }
};

TEST(FindSightedEnemy, NorthLiesInTheFansOfNorthAndNorthEast) {
  FanWorld f;
  const Entity u = f.unit(500, 500, 1);
  const Entity enemy = f.unit(500, 460, 2);
  for (std::uint8_t facing = 0; facing < 8; ++facing) {
    const SightedEnemy seen = find_sighted_enemy(f.world, u, facing);
    const bool expected = facing == 0 || facing == 1;
    EXPECT_EQ(seen.enemy == enemy, expected) << int(facing);
    if (expected) { EXPECT_EQ(seen.distance, 5); }
  }
}

TEST(FindSightedEnemy, EqualDistancesGoToTheLaterCandidate) {
  FanWorld f;
  const Entity u = f.unit(110, 200, 1);
  // Both 2 steps away to the east: A in the unit's own cell (searched first), B in the next cell.
  const Entity a = f.unit(126, 200, 2, 9);
  const Entity b = f.unit(128, 200, 2, 1);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, b);
  // In one cell the higher actor slot comes later.
  f.world.registry.get<Transform>(b).x = 127;
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, a);
  f.world.registry.get<DosActorSlot>(b).slot = 10;
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, b);
  // Nearer wins over later.
  f.world.registry.get<Transform>(a).x = 118;
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, a);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).distance, 1);
}

// The walk asks the nearest first and sorts the rest only after a few refusals: with every set of
// refusals among ten candidates (three pairs at equal distances, some in two cells) it gives what
// the plain walk gives, the nearest accepted with later ones winning ties.
TEST(FindSightedEnemy, AnyRefusalsGiveThePlainWalksAnswer) {
  const std::int32_t x = 110;
  const std::int32_t y = 200;
  const std::vector<std::pair<std::int32_t, std::int32_t>> places = {
      {126, 200}, {150, 210}, {128, 200}, {200, 230}, {140, 190}, {150, 190}, {300, 200}, {126, 204}, {180, 170}, {240, 260}};
  std::vector<SightCandidate> ordered;
  for (std::uint32_t i = 0; i < places.size(); ++i) {
    ordered.push_back(SightCandidate{make_entity(i, 1), places[i].first, places[i].second, 2, 0, 1});
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const SightCandidate& a, const SightCandidate& b) {
    return sight_cell_of(a.x, a.y) < sight_cell_of(b.x, b.y);
  });
  SightCells cells;
  cells.assign(ordered);
  for (std::uint32_t refused = 0; refused < (1u << places.size()); ++refused) {
    auto accept = [&](const SightCandidate& c) { return ((refused >> entity_index(c.entity)) & 1) == 0; };
    SightedEnemy expected;
    std::int32_t best = 255;
    for (const std::int8_t offset : sighting_fan[2]) {
      const std::int32_t n = sight_cell_of(x, y) + offset;
      if (n < 0 || n >= kSightCellCount) continue;
      for (std::uint32_t i = cells.start[static_cast<std::size_t>(n)]; i < cells.start[static_cast<std::size_t>(n) + 1]; ++i) {
        const SightCandidate& c = cells.entries[i];
        if (!sighting_detail::in_sector(2, c.x - x, c.y - y)) continue;
        const std::int32_t k = sighting_detail::step_distance(2, c.x - x, c.y - y);
        if (k <= best && accept(c)) {
          best = k;
          expected = {static_cast<std::uint8_t>(k), c.entity};
        }
      }
    }
    const SightedEnemy seen = walk_sighting_fan(cells, x, y, 2, accept, 1);
    EXPECT_EQ(seen.enemy, expected.enemy) << refused;
    EXPECT_EQ(seen.distance, expected.distance) << refused;
  }
}

TEST(FindSightedEnemy, WhoIsLeftOut) {
  FanWorld f;
  Registry& r = f.world.registry;
  const Entity u = f.unit(500, 500, 1);
  const Entity enemy = f.unit(500, 450, 2);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, enemy);
  r.emplace<DosExitShield>(enemy).countdown = 3;  // leaving its factory
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, kNullEntity);
  r.get<DosExitShield>(enemy).countdown = 0;
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, enemy);
  r.emplace<Building>(enemy);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, kNullEntity);
  r.remove<Building>(enemy);
  test::set_tile(f.world, 31, 30, 12);  // a hill between them
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, kNullEntity);
  test::set_tile(f.world, 31, 30, 0);
  // A unit that cannot look: boarding, shielded, or in a hidden group.
  r.emplace<DosInfantry>(u).boarding = 1;
  EXPECT_TRUE(is_sight_blocked(r, u));
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).distance, 255);
  r.get<DosInfantry>(u).boarding = 0;
  const Entity leader = f.unit(0, 0, 1);
  r.emplace<Minion>(u, Minion{.leader = leader});
  r.emplace<DosGroupHidden>(leader);
  EXPECT_TRUE(is_sight_blocked(r, u));
  r.remove<DosGroupHidden>(leader);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, enemy);
}

TEST(FindSightedEnemy, FansRunOnAcrossRowEnds) {
  World world;
  test::make_dos_world(world, 160, 128, 0);  // wider than the 16 sight columns
  // At the right edge of row 3 (cell 63) the east fan's offset +1 is cell 64, which is where x 2056
  // (sight column 16) lands.
  const Entity u = test::make_armed(world, 1980, 500, 1);
  const Entity wrapped = test::make_armed(world, 2056, 500, 2);
  const SightedEnemy seen = find_sighted_enemy(world, u, 2);
  EXPECT_EQ(seen.enemy, wrapped);
  EXPECT_EQ(sight_cell_of(2056, 500), 64);
}

// The scan as the original made it: every candidate rebuilt and sorted at the moment of the call.
// It reads through a const registry: a writable access would raise the write counts and send every
// scan after it down the long way, leaving the shortcuts untested.
SightedEnemy reference_scan(const World& world, Entity u, std::uint8_t facing) {
  const Registry& r = world.registry;
  if (is_sight_blocked(r, u)) return {};
  std::vector<std::pair<std::uint64_t, SightCandidate>> list;
  for (const Entity e : r.find_storage<Transform>()->entities()) {
    if (r.any_of<Dying, Building>(e) || !r.any_of<Robot, Vehicle, Cannon>(e)) continue;
    if (const DosExitShield* s = r.try_get<DosExitShield>(e); s != nullptr && s->countdown != 0) continue;
    const DosActorSlot* slot = r.try_get<DosActorSlot>(e);
    const std::uint64_t key = slot != nullptr ? static_cast<std::uint32_t>(slot->slot) : to_integral(e);
    const Transform& t = r.get<Transform>(e);
    list.push_back({(key << 32) | to_integral(e), SightCandidate{e, t.x, t.y}});
  }
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The original walk: fan cells in order, candidates in key order, the nearer or equal replaces.
  const Transform& at = r.get<Transform>(u);
  const std::int32_t home = (at.y >> 7) * 16 + (at.x >> 7);
  std::int32_t best = 255;
  Entity found = kNullEntity;
  for (const std::int8_t offset : sighting_fan[facing & 7]) {
    const std::int32_t n = home + offset;
    if (n < 0 || n > 255) continue;
    for (const auto& [key, c] : list) {
      if (sight_cell_of(c.x, c.y) != n) continue;
      const auto dx = static_cast<std::int32_t>(static_cast<std::int16_t>(c.x - at.x));
      const auto dy = static_cast<std::int32_t>(static_cast<std::int16_t>(c.y - at.y));
      if (!sighting_detail::in_sector(facing & 7, dx, dy)) continue;
      const std::int32_t k = sighting_detail::step_distance(facing & 7, dx, dy);
      if (k <= best && is_hostile_target(r, u, c.entity) && line_of_sight(world, u, c.entity)) {
        best = k;
        found = c.entity;
      }
    }
  }
  if (found == kNullEntity) return {};
  return {static_cast<std::uint8_t>(best), found};
}

TEST(FindSightedEnemy, EveryCallSeesTheWorldOfItsMoment) {
  FanWorld f;
  Registry& r = f.world.registry;
  for (int row = 0; row < 128; row += 9) test::set_tile(f.world, (row * 7) % 128, row, 11);
  std::vector<Entity> units;
  std::uint32_t seed = 0x5EED;
  auto next = [&](std::uint32_t n) { return (lcg_step(seed) >> 8) % n; };
  for (int i = 0; i < 60; ++i) {
    units.push_back(f.unit(400 + static_cast<std::int32_t>(next(600)), 400 + static_cast<std::int32_t>(next(600)),
                           static_cast<std::uint8_t>(1 + i % 2), static_cast<std::int32_t>(next(40))));
  }
  DosRockTerrain rock;
  std::vector<Entity> shots;
  int seen = 0;
  int unseen = 0;
  Entity u = units.front();
  auto facing = std::uint8_t{0};
  for (int step = 0; step < 1500; ++step) {
    // Now and then the same unit looks the same way again, so kept answers are asked for.
    if (next(4) != 0) {
      u = units[next(static_cast<std::uint32_t>(units.size()))];
      facing = static_cast<std::uint8_t>(next(8));
    }
    // Change something the scan depends on between most calls, the way the passes do.
    const Entity other = units[next(static_cast<std::uint32_t>(units.size()))];
    switch (next(18)) {
      case 0: r.get<Transform>(other).x += static_cast<std::int32_t>(next(65)) - 32; break;
      case 1: r.get<Transform>(other).y += static_cast<std::int32_t>(next(65)) - 32; break;
      case 2: r.emplace_or_replace<DosActorSlot>(other, DosActorSlot{static_cast<std::int32_t>(next(40))}); break;
      case 3:
        if (r.all_of<Dying>(other)) r.remove<Dying>(other); else r.emplace<Dying>(other);
        break;
      case 4:
        if (DosExitShield* shield = r.try_get<DosExitShield>(other)) {
          shield->countdown = shield->countdown != 0 ? 0 : 2;
        } else {
          r.emplace<DosExitShield>(other).countdown = 2;
        }
        break;
      case 5: {
        const Entity e = f.unit(400 + static_cast<std::int32_t>(next(600)), 400 + static_cast<std::int32_t>(next(600)),
                                static_cast<std::uint8_t>(1 + next(2)));
        units.push_back(e);
        break;
      }
      case 6:
        if (other != u && units.size() > 10) {
          r.destroy(other);
          units.erase(std::find(units.begin(), units.end(), other));
        }
        break;
      case 7: r.get<Health>(other).current = r.get<Health>(other).current > 0 ? 0 : 50; break;
      case 8: r.get<OwnerTeam>(other).team = static_cast<std::uint8_t>(next(3)); break;
      case 9: {
        // Parked inside a vehicle, or out again.
        DosInfantry* infantry = r.try_get<DosInfantry>(other);
        if (infantry == nullptr) infantry = &r.emplace<DosInfantry>(other);
        infantry->stowed ^= 1;
        r.get<Transform>(other).x = infantry->stowed != 0 ? 10000 : 500;
        break;
      }
      case 10:
        if (r.all_of<Vehicle>(other)) {
          r.remove<Vehicle>(other);
          r.emplace<Robot>(other);
        } else {
          r.remove<Robot>(other);
          r.emplace<Vehicle>(other);
        }
        break;
      case 11: {
        static constexpr std::uint8_t kClasses[] = {0, 11, 12, 13, 70};
        test::set_tile(f.world, static_cast<std::int32_t>(25 + next(40)), static_cast<std::int32_t>(25 + next(40)),
                       kClasses[next(5)]);
        break;
      }
      case 12:  // the ground changes as blasts change it
        set_tile_terrain(f.world, rock, static_cast<std::int32_t>(25 + next(40)),
                         static_cast<std::int32_t>(25 + next(40)), 0, static_cast<std::uint8_t>(next(2) != 0 ? 11 : 0));
        break;
      case 13: {  // a pass walks every robot a pixel
        const std::int32_t dx = static_cast<std::int32_t>(next(3)) - 1;
        r.view<Transform, Robot>().each([&](Transform& t, Robot&) { t.x += dx; });
        break;
      }
      case 14: r.get<Transform>(u).y += static_cast<std::int32_t>(next(17)) - 8; break;  // the looking unit walks
      case 15: {  // a shot is made: a position that is no candidate
        const Entity shot = r.create();
        r.emplace<Transform>(shot, Transform{400 + static_cast<std::int32_t>(next(600)),
                                             400 + static_cast<std::int32_t>(next(600))});
        shots.push_back(shot);
        break;
      }
      case 16:  // a shot lands: the last position moves into its place
        if (!shots.empty()) {
          const std::size_t i = next(static_cast<std::uint32_t>(shots.size()));
          r.destroy(shots[i]);
          shots.erase(shots.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case 17:  // the shots fly
        for (const Entity shot : shots) r.get<Transform>(shot).x += 3;
        break;
      default: break;
    }
    if (!r.valid(u)) {
      u = units.front();
      continue;
    }
    const SightedEnemy want = reference_scan(f.world, u, facing);
    const SightedEnemy got = find_sighted_enemy(f.world, u, facing);
    ASSERT_EQ(got.enemy, want.enemy) << "step " << step;
    ASSERT_EQ(got.distance, want.distance) << "step " << step;
    ++(got.enemy != kNullEntity ? seen : unseen);
  }
  EXPECT_GT(seen, 200);  // both answers are common, so both paths were compared
  EXPECT_GT(unseen, 200);
}

// Units walking between two looks are filed again where they stand; each row changes the field and
// gives the answer of the look east from (500, 500) that follows.
TEST(FindSightedEnemy, WalkersAreFiledWhereTheyStand) {
  FanWorld f;
  Registry& r = f.world.registry;
  const Entity u = f.unit(500, 500, 1);
  const Entity a = f.unit(520, 500, 2, 5);
  const Entity b = f.unit(700, 500, 2, 5);  // same slot, later entity value
  ASSERT_LT(to_integral(a), to_integral(b));
  const Entity shell = r.create();  // a position that is no candidate
  r.emplace<Transform>(shell, Transform{600, 500});
  auto place = [&](Entity e, std::int32_t x, std::int32_t y) { r.get<Transform>(e) = Transform{x, y}; };
  struct Row {
    const char* what;
    std::function<void()> change;
    Entity enemy;
    std::uint8_t distance;
  };
  const std::vector<Row> rows = {
      {"nearest first", [] {}, a, 2},
      {"a leaves the sector", [&] { place(a, 300, 500); }, b, 25},
      {"a joins b: equal keys but for the entity value", [&] { place(a, 700, 500); }, b, 25},
      {"b leaves the asked cells", [&] { place(b, 900, 500); }, a, 25},
      {"b comes back behind a", [&] { place(b, 700, 500); }, b, 25},
      {"a walks off the square", [&] { place(a, 700, -300); }, b, 25},
      {"a shell flies through", [&] { place(shell, 640, 500); }, b, 25},
      {"b is destroyed", [&] { r.destroy(b); }, kNullEntity, 255},
      {"a comes back nearer", [&] { place(a, 600, 500); }, a, 12},
      {"a is hit down", [&] { r.get<Health>(a).current = 0; }, kNullEntity, 255},
      {"a is healed", [&] { r.get<Health>(a).current = 50; }, a, 12},
      {"a changes sides", [&] { r.get<OwnerTeam>(a).team = 1; }, kNullEntity, 255},
      {"a changes back", [&] { r.get<OwnerTeam>(a).team = 2; }, a, 12},
      {"a parks in a vehicle",
       [&] {
         r.emplace<DosInfantry>(a).stowed = 1;
         place(a, 10000, 500);
       },
       kNullEntity, 255},
      {"a gets out",
       [&] {
         r.get<DosInfantry>(a).stowed = 0;
         place(a, 560, 500);
       },
       a, 7},
      {"a and the looker walk together", [&] {
         place(a, 640, 500);
         place(u, 580, 500);
       },
       a, 7},
      {"a is shielded", [&] { r.emplace<DosExitShield>(a).countdown = 3; }, kNullEntity, 255},
      {"a walks while shielded", [&] { place(a, 620, 500); }, kNullEntity, 255},
      {"the shield runs out", [&] { r.get<DosExitShield>(a).countdown = 0; }, a, 5},
      {"a walks back to where it was shielded", [&] { place(a, 640, 500); }, a, 7},
  };
  for (const Row& row : rows) {
    row.change();
    const SightedEnemy seen = find_sighted_enemy(f.world, u, 2);
    EXPECT_EQ(seen.enemy, row.enemy) << row.what;
    EXPECT_EQ(seen.distance, row.distance) << row.what;
    const SightedEnemy want = reference_scan(f.world, u, 2);
    EXPECT_EQ(seen.enemy, want.enemy) << row.what;
    EXPECT_EQ(seen.distance, want.distance) << row.what;
  }
}

// Moves of the looking unit's own squad leave its answers standing, but not so that they hide an
// enemy's move into the same cells made before them: the mate moves last, after an enemy entered,
// each change seen by a third team's look in between.
TEST(FindSightedEnemy, AMateMovingAfterAnEnemyLeavesTheEnemySeen) {
  FanWorld f;
  Registry& r = f.world.registry;
  const Entity u = f.unit(500, 500, 1);
  const Entity mate = f.unit(530, 500, 1);
  const Entity enemy = f.unit(900, 900, 2);
  const Entity onlooker = f.unit(100, 100, 3);
  auto place = [&](Entity e, std::int32_t x, std::int32_t y) { r.get<Transform>(e) = Transform{x, y}; };
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, kNullEntity);
  place(mate, 532, 501);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, kNullEntity);
  place(enemy, 520, 500);
  find_sighted_enemy(f.world, onlooker, 0);
  place(mate, 531, 502);
  find_sighted_enemy(f.world, onlooker, 0);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, enemy);
}

// A move the write ring cannot name (a write through the whole array) is found wherever the mover
// stands in a long position storage: the first place, either side of a wide span's end, and the
// last place of a short span at the end; shells fill the places between.
TEST(FindSightedEnemy, AnUnnamedMoveIsFoundAnywhereInALongStorage) {
  FanWorld f;
  Registry& r = f.world.registry;
  const std::vector<std::size_t> places = {0, 255, 256, 511, 700};
  std::vector<Entity> enemies;
  Entity u = kNullEntity;
  for (std::size_t at = 0; at <= places.back(); ++at) {
    if (std::find(places.begin(), places.end(), at) != places.end()) {
      enemies.push_back(f.unit(900, 900, 2));
      ASSERT_EQ(r.find_storage<Transform>()->index_of(enemies.back()), at);
    } else if (u == kNullEntity) {
      u = f.unit(500, 500, 1);
    } else {
      r.emplace<Transform>(r.create(), Transform{300 + static_cast<std::int32_t>(at), 300});
    }
  }
  EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, kNullEntity);
  auto move = [&](Entity e, std::int32_t x, std::int32_t y) {
    Storage<Transform>& all = r.storage<Transform>();
    all.components()[all.index_of(e)] = Transform{x, y};
  };
  for (std::size_t i = 0; i < enemies.size(); ++i) {
    move(enemies[i], 520, 500);
    const SightedEnemy seen = find_sighted_enemy(f.world, u, 2);
    EXPECT_EQ(seen.enemy, enemies[i]) << "place " << places[i];
    EXPECT_EQ(seen.distance, reference_scan(f.world, u, 2).distance) << "place " << places[i];
    move(enemies[i], 900, 900);
    EXPECT_EQ(find_sighted_enemy(f.world, u, 2).enemy, kNullEntity) << "place " << places[i];
  }
}

// Many walkers at once, across the whole square and off it, with few slots so that equal keys are
// common: every look gives the answer of the scan made afresh.
TEST(FindSightedEnemy, CrowdsWalkingAcrossTheSquare) {
  FanWorld f;
  Registry& r = f.world.registry;
  std::uint32_t seed = 0xC0FFEE;
  auto next = [&](std::uint32_t n) { return (lcg_step(seed) >> 8) % n; };
  auto anywhere = [&] { return static_cast<std::int32_t>(next(2400)) - 180; };
  std::vector<Entity> units;
  for (int i = 0; i < 90; ++i) {
    const auto kind = i % 3 == 0 ? UnitKind::kVehicle : UnitKind::kRobot;
    units.push_back(test::make_armed(f.world, anywhere(), anywhere(), static_cast<std::uint8_t>(1 + i % 2), kind, 0,
                                     static_cast<std::int32_t>(next(6))));
  }
  int seen = 0;
  for (int step = 0; step < 600; ++step) {
    for (std::uint32_t moves = 1 + next(6); moves-- > 0;) {
      Transform& t = r.get<Transform>(units[next(static_cast<std::uint32_t>(units.size()))]);
      if (next(5) == 0) {
        t = Transform{anywhere(), anywhere()};
      } else {
        t.x += static_cast<std::int32_t>(next(161)) - 80;
        t.y += static_cast<std::int32_t>(next(161)) - 80;
      }
    }
    if (next(10) == 0) {
      const Entity gone = units[next(static_cast<std::uint32_t>(units.size()))];
      r.destroy(gone);
      units.erase(std::find(units.begin(), units.end(), gone));
      units.push_back(test::make_armed(f.world, anywhere(), anywhere(), static_cast<std::uint8_t>(1 + next(2)),
                                       UnitKind::kRobot, 0, static_cast<std::int32_t>(next(6))));
    }
    for (int look = 0; look < 4; ++look) {
      const Entity u = units[next(static_cast<std::uint32_t>(units.size()))];
      const auto facing = static_cast<std::uint8_t>(next(8));
      const SightedEnemy want = reference_scan(f.world, u, facing);
      const SightedEnemy got = find_sighted_enemy(f.world, u, facing);
      ASSERT_EQ(got.enemy, want.enemy) << "step " << step;
      ASSERT_EQ(got.distance, want.distance) << "step " << step;
      if (got.enemy != kNullEntity) ++seen;
    }
  }
  EXPECT_GT(seen, 100);  // the answers are not all empty
}

// The whole field made anew between two looks (every unit destroyed, new ones in their places and
// elsewhere, most with the entity numbers of the old ones): the looks that follow, from the same
// spots and in every facing, answer as a scan made afresh, and so does a field changed only in part.
TEST(FindSightedEnemy, AFieldLaidAnewIsSeenAnew) {
  FanWorld f;
  Registry& r = f.world.registry;
  std::uint32_t seed = 0xF1E1D;
  auto next = [&](std::uint32_t n) { return (lcg_step(seed) >> 8) % n; };
  auto lay = [&](std::vector<Entity>& units, std::uint8_t first_team) {
    for (int i = 0; i < 48; ++i) {
      units.push_back(f.unit(400 + static_cast<std::int32_t>(next(500)), 400 + static_cast<std::int32_t>(next(500)),
                             static_cast<std::uint8_t>(1 + (i + first_team) % 2), static_cast<std::int32_t>(next(8))));
    }
  };
  auto look_everywhere = [&](const std::vector<Entity>& units, const char* what) {
    for (const Entity u : units) {
      for (std::uint8_t facing = 0; facing < 8; ++facing) {
        const SightedEnemy want = reference_scan(f.world, u, facing);
        const SightedEnemy got = find_sighted_enemy(f.world, u, facing);
        ASSERT_EQ(got.enemy, want.enemy) << what;
        ASSERT_EQ(got.distance, want.distance) << what;
      }
    }
  };
  std::vector<Entity> units;
  lay(units, 0);
  look_everywhere(units, "first field");
  for (int round = 0; round < 3; ++round) {
    // Laid anew: the old units gone, the new ones of the other side where they stood.
    std::vector<Entity> old = units;
    units.clear();
    for (const Entity e : old) r.destroy(e);
    seed = 0xF1E1D;
    lay(units, static_cast<std::uint8_t>(round % 2 == 0 ? 1 : 0));
    look_everywhere(units, "laid anew");
    // A third of the units replaced.
    for (std::size_t i = 0; i < units.size(); i += 3) {
      r.destroy(units[i]);
      units[i] = f.unit(400 + static_cast<std::int32_t>(next(500)), 400 + static_cast<std::int32_t>(next(500)),
                        static_cast<std::uint8_t>(1 + next(2)));
    }
    look_everywhere(units, "a third replaced");
  }
}

#ifndef NDEBUG
// The kept answers rely on every write being announced. The test builds check that and refuse to
// give an answer that rests on an unannounced one.
TEST(FindSightedEnemy, TestBuildsRefuseUnannouncedWrites) {
  FanWorld f;
  Registry& r = f.world.registry;
  const Entity u = f.unit(500, 500, 1);
  const Entity enemy = f.unit(500, 460, 2);
  Transform& held = r.get<Transform>(enemy);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, enemy);
  held.x = 900;  // written through a reference taken before the scan
  EXPECT_THROW(find_sighted_enemy(f.world, u, 0), std::logic_error);
  r.get<Transform>(enemy).x = 500;
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, enemy);
  f.world.dos_map[static_cast<std::size_t>(30) * 128 + 31] = 70;  // a wall between them, not announced
  EXPECT_THROW(find_sighted_enemy(f.world, u, 0), std::logic_error);
  note_dos_map_written(f.world);
  EXPECT_EQ(find_sighted_enemy(f.world, u, 0).enemy, kNullEntity);
}
#endif

TEST(ScanForEnemy, AlternatesBetweenHeadingAndSweep) {
  FanWorld f;
  Registry& r = f.world.registry;
  const Entity robot = f.unit(500, 500, 1);
  const Entity enemy = f.unit(500, 460, 2);  // due north: compass facings 0 and 1
  // No DosInfantry: never scans.
  EXPECT_EQ(scan_for_enemy(f.world, robot, 0).enemy, kNullEntity);
  DosInfantry& infantry = r.emplace<DosInfantry>(robot);
  infantry.sweep_direction = 7;
  r.get<Heading>(robot).direction = 6;  // facing north
  EXPECT_EQ(scan_for_enemy(f.world, robot, 0).enemy, enemy);  // sweep: 7 -> 0
  EXPECT_EQ(r.get<DosInfantry>(robot).sweep_direction, 0);
  EXPECT_EQ(r.get<DosInfantry>(robot).scan_toggle, 1);
  EXPECT_EQ(scan_for_enemy(f.world, robot, 4).enemy, kNullEntity);  // heading + 4: south
  EXPECT_EQ(scan_for_enemy(f.world, robot, 0).enemy, enemy);        // sweep: 0 -> 1
  EXPECT_EQ(scan_for_enemy(f.world, robot, 0).enemy, enemy);        // heading: north
  EXPECT_EQ(scan_for_enemy(f.world, robot, 0).enemy, kNullEntity);  // sweep: 1 -> 2
}

}  // namespace
}  // namespace vorn
