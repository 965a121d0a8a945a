// The idle life of DOS robots: poses, fidgets, flinches, look-arounds and the idle turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/combat_support.hpp"
#include "game/groups/infantry_idle.hpp"
#include "game/squad_support.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

using test::make_infantry;
using test::make_member;
using test::make_squad_leader;

// A leader and one member on flat open ground, both idle, the member's group quiet.
struct IdleSquad {
  // world comes before r because r is a reference bound to its registry, and members are
  // initialised in the order they are declared. Loops that change the ground or the group make a
  // fresh IdleSquad per case, so nothing carries over.
  World world;
  Registry& r = world.registry;
  Entity leader = kNullEntity;
  Entity member = kNullEntity;
  IdleSquad() {
    test::make_dos_world(world, 64, 64, 0);
    leader = make_squad_leader(world, 200, 200);
    member = make_member(world, leader, 1, 400, 400);
    for (Entity e : {leader, member}) r.get<DosInfantry>(e).action_code = 1;
  }
  DosInfantry& inf(Entity e) { return r.get<DosInfantry>(e); }
  // Picks the cell from the position shifted by 5 and 11 and divided by 16: at 400, 400 that is
  // column 405 >> 4 = 25 and row 411 >> 4 = 25. There is no bounds check, so the robot must stand
  // on the map.
  void set_class_under(Entity e, std::uint8_t c) {
    const Transform& t = r.get<Transform>(e);
    world.dos_map[static_cast<std::size_t>((t.y + 11) >> 4) * world.dos_map_width +
                  static_cast<std::size_t>((t.x + 5) >> 4)] = c;
  }
};

struct IdleWorld : ::testing::Test, IdleSquad {};

TEST_F(IdleWorld, LeadersInPosesWithTheMayTestHaltOnTheFirstEvenPass) {
  world.dos_pass = 2;
  // The timers of 5 and 20 have not run out, so the halt to state 1 comes from the may test, which
  // a leader fails. The step still returns true, because it has dealt with the robot for this
  // pass.
  for (const std::uint8_t state : {26, 27, 28, 29, 31, 33, 34, 38, 41, 43, 45}) {
    DosInfantry& l = inf(leader);
    l.action_code = state;
    l.frame = 1;
    l.pose_timer_a = 5;
    l.pose_timer_b = 20;
    l.turn_target = 255;
    EXPECT_TRUE(infantry_pose_step(world, leader)) << int(state);
    EXPECT_EQ(inf(leader).action_code, 1) << int(state);
  }
  // Without the may test: 37 steps its frame, 42 turns, 70 looks round.
  for (const std::uint8_t state : {37, 42, 70}) {
    // Octant 0 is north, heading 6, so from heading 0 the turn needs two steps and state 42
    // outlasts this one pass.
    DosInfantry& l = inf(leader);
    l.action_code = state;
    l.frame = 0;
    l.next_state = 38;
    l.turn_target = 0;
    l.look_done = 0;
    l.pose_counter = 5;
    r.get<Heading>(leader).direction = 0;
    EXPECT_TRUE(infantry_pose_step(world, leader)) << int(state);
    EXPECT_EQ(inf(leader).action_code, state) << int(state);
  }
  inf(leader).action_code = 2;
  EXPECT_FALSE(infantry_pose_step(world, leader)) << "walking is no pose";
}

// A leader in state 38 halts on an even pass, as the test above shows; on pass 3 even that waits.
// The step still returns true, so the robot counts as posing although nothing about it changed.
TEST_F(IdleWorld, PosesWaitOnOddPasses) {
  world.dos_pass = 3;
  DosInfantry& l = inf(leader);
  l.action_code = 38;
  l.frame = 1;
  EXPECT_TRUE(infantry_pose_step(world, leader));
  EXPECT_EQ(inf(leader).action_code, 38);
  EXPECT_EQ(inf(leader).frame, 1);
}

// Headings count clockwise from east and octants clockwise from north, so heading = (octant + 6) &
// 7: octant 0 is heading 6, octant 4 is 2 and octant 6 is 4. A half turn has no shorter side and
// goes counter-clockwise.
TEST_F(IdleWorld, TurnThenPoseTakesTheShortWayRound) {
  struct Case {
    std::uint8_t heading;
    std::uint8_t target;  // an octant
    std::vector<std::uint8_t> headings;
  };
  const Case cases[] = {
      {0, 0, {7, 6}},     // east to north: counter-clockwise
      {0, 4, {1, 2}},     // east to south: clockwise
      {0, 6, {7, 6, 5, 4}},  // east to west, opposite: counter-clockwise
      {6, 0, {}},        // already facing
  };
  for (const Case& c : cases) {
    IdleSquad t;
    t.r.get<Heading>(t.member).direction = c.heading;
    DosInfantry& m = t.inf(t.member);
    m.action_code = 42;
    m.turn_target = c.target;
    m.next_state = 38;
    std::vector<std::uint8_t> seen;
    // The turn steps on odd passes as well as even ones: heading 0 to north gives 7 on pass 0, 6
    // on pass 1 and the next state on pass 2. The longest turn here, four steps, ends on pass 4,
    // so the limit of 10 only stops a turn that never arrives.
    for (int pass = 0; pass < 10 && t.inf(t.member).action_code == 42; ++pass) {
      t.world.dos_pass = static_cast<std::uint32_t>(pass);
      infantry_pose_step(t.world, t.member);
      if (t.inf(t.member).action_code == 42) seen.push_back(t.r.get<Heading>(t.member).direction);
    }
    EXPECT_EQ(seen, c.headings) << int(c.heading) << " -> " << int(c.target);
    EXPECT_EQ(t.inf(t.member).action_code, 38);
  }
}

TEST_F(IdleWorld, TheFidgetTimerMovesOnPassesSevenAndZeroOfEight) {
  inf(member).fidget_timer = 40;
  std::vector<std::uint32_t> moved;
  for (std::uint32_t pass = 0; pass < 24; ++pass) {
    world.dos_pass = pass;
    const std::uint8_t before = inf(member).fidget_timer;
    idle_fidget_tick(world, member);
    if (inf(member).fidget_timer != before) moved.push_back(pass);
  }
  EXPECT_EQ(moved, (std::vector<std::uint32_t>{0, 7, 8, 15, 16, 23}));
  // Boarding, stowed or not idle: the timer stands.
  for (auto arrange : {+[](DosInfantry& i) { i.boarding = 1; }, +[](DosInfantry& i) { i.stowed = 1; },
                       +[](DosInfantry& i) { i.action_code = 2; }}) {
    IdleSquad t;
    t.inf(t.member).fidget_timer = 40;
    arrange(t.inf(t.member));
    // Pass 7 is one on which the timer would move, so an unchanged 40 must come from the arranged
    // state.
    t.world.dos_pass = 7;
    idle_fidget_tick(t.world, t.member);
    EXPECT_EQ(t.inf(t.member).fidget_timer, 40);
  }
}

TEST_F(IdleWorld, FidgetsByTheFormationsSet) {
  // Every fidget set but 1 starts a pose of some kind when the timer runs out.
  for (std::uint8_t set = 0; set < 7; ++set) {
    IdleSquad t;
    // The set belongs to the leader's formation, and the member finds it through its leader. Set 1
    // still draws from the random sequence but leaves the member in state 1.
    t.r.get<DosGroupFormation>(t.leader).fidget_set = set;
    t.inf(t.member).fidget_timer = 1;
    t.world.dos_pass = 7;
    const std::uint16_t before = t.world.rng_main;
    idle_fidget_tick(t.world, t.member);
    EXPECT_NE(t.world.rng_main, before) << int(set);
    EXPECT_EQ(t.inf(t.member).fidget_timer, 0);
    EXPECT_EQ(t.inf(t.member).action_code != 1, set != 1) << "set " << int(set);
  }
  // A leader counts down but never fidgets, and draws nothing.
  inf(leader).fidget_timer = 1;
  // Pass 8 moves the timer too, so it runs out here. The leader stops before the draw, which
  // leaves the world's random sequence unchanged.
  world.dos_pass = 8;
  const std::uint16_t before = world.rng_main;
  idle_fidget_tick(world, leader);
  EXPECT_EQ(world.rng_main, before);
  EXPECT_EQ(inf(leader).action_code, 1);
}

TEST_F(IdleWorld, FidgetKindsSetTheirPoses) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t state;
    std::uint8_t next;  // checked when the state is 42
    int draws;
  };
  const Case cases[] = {
      {0, 42, 45, 0}, {1, 42, 29, 2}, {2, 1, 0, 0}, {3, 42, 34, 0}, {4, 42, 38, 1},
      {5, 31, 0, 1},  {6, 43, 0, 0},  {7, 42, 28, 3}, {8, 42, 27, 1}, {9, 42, 26, 2},
  };
  // Heading 3 is octant 5, but the poses ask for octant 4, heading 2: the odd start shows the
  // rounding to an even direction. The draw count is checked as well, because an extra or missing
  // draw would shift the later ones from the same generator.
  for (const Case& c : cases) {
    IdleSquad t;
    test::TraceCapture trace(t.world);
    t.r.get<Heading>(t.member).direction = 3;
    infantry_start_fidget(t.world, t.member, c.kind);
    const DosInfantry& m = t.inf(t.member);
    EXPECT_EQ(m.action_code, c.state) << int(c.kind);
    if (c.state == 42) {
      EXPECT_EQ(m.next_state, c.next) << int(c.kind);
      EXPECT_EQ(m.turn_target, 4) << int(c.kind);
      EXPECT_EQ(m.frame, 0) << int(c.kind);
    }
    EXPECT_EQ(static_cast<int>(trace.sites().size()), c.draws) << int(c.kind);
    if (c.kind == 5) {
      EXPECT_EQ(t.r.get<Heading>(t.member).direction, 2);
      EXPECT_EQ(m.frame, 6);  // 3 x (((3 + 2) >> 1) & 3)
      EXPECT_EQ(m.pose_timer_a & 3, 3);
    }
    if (c.kind == 6) {
      EXPECT_EQ(m.frame, 3 * (((3 >> 1) + 1) & 3));
      EXPECT_EQ(m.pose_counter, 255);
    }
    if (c.kind == 1 || c.kind == 7 || c.kind == 8 || c.kind == 9) {
      EXPECT_GE(m.pose_timer_a, 5);
      EXPECT_LE(m.pose_timer_a, 7);
    }
    if (c.kind == 4) { EXPECT_GE(m.pose_timer_b, 100); }
  }
}

TEST_F(IdleWorld, PoseBlockingGroundStopsFidgetsAndFlinches) {
  for (int c = 0; c <= 66; ++c) {
    IdleSquad t;
    t.set_class_under(t.member, static_cast<std::uint8_t>(c));
    const bool blocks = c == 9 || c == 38 || c == 39 || c == 42;
    // Kind 0 changes the state without a draw, so staying in state 1 means the ground refused it.
    // The state is put back to 1 afterwards so that the flinch starts from idle on each class.
    infantry_start_fidget(t.world, t.member, 0);
    EXPECT_EQ(t.inf(t.member).action_code == 1, blocks) << c;
    t.inf(t.member).action_code = 1;
    EXPECT_EQ(infantry_flinch(t.world, t.member), !blocks) << c;
  }
}

TEST_F(IdleWorld, OnlyQuietMembersMayKeepIdling) {
  EXPECT_TRUE(may_keep_idling(world, member, 0));
  EXPECT_FALSE(may_keep_idling(world, leader, 0));
  struct Case {
    const char* name;
    void (*arrange)(IdleSquad&);
    bool with_ignore_order;
  };
  const Case cases[] = {
      {"re-forming", [](IdleSquad& t) { t.r.get<DosGroupFormation>(t.leader).reform = 1; }, false},
      {"holding", [](IdleSquad& t) { t.r.emplace<SquadTimers>(t.leader).hold = 0.5f; }, false},
      {"alert", [](IdleSquad& t) { t.r.emplace<SquadTimers>(t.leader).alert = 0.5f; }, false},
      {"no slot", [](IdleSquad& t) { t.r.get<Minion>(t.member).member = 0; }, false},
      {"ordered", [](IdleSquad& t) { t.r.emplace<DosGroupOrder>(t.leader).kind = 1; }, true},
      {"enemy within reach",
       [](IdleSquad& t) {
         t.r.emplace<Combat>(t.member);
         test::make_armed(t.world, 400, 380, 2);
         t.inf(t.member).scan_toggle = 1;  // the scan looks where it faces first
         t.r.get<Heading>(t.member).direction = 6;
       },
       false},
  };
  for (const Case& c : cases) {
    IdleSquad t;
    c.arrange(t);
    EXPECT_FALSE(may_keep_idling(t.world, t.member, 0)) << c.name;
    // With the third argument at 1 the group's order no longer counts, and nothing else in this
    // case stands in the way.
    if (c.with_ignore_order) { EXPECT_TRUE(may_keep_idling(t.world, t.member, 1)) << c.name; }
  }
}

TEST_F(IdleWorld, TheGuardTurnsToTheTargetOfItsGround) {
  // Indexed by the low three bits of the ground class, giving an octant. The enemy stands north,
  // octant 0, which is not in the table: the ground and not the enemy's bearing sets the
  // direction. Class 13 gives 13 & 7 = 5, so octant 3, and pose_counter then holds the 5.
  const std::uint8_t expected[8] = {6, 3, 4, 5, 6, 3, 4, 5};
  // Classes 5 and 6 are hills too steep to see down from: 13 and 14 share their low bits.
  for (std::uint8_t c : {0, 1, 2, 3, 4, 13, 14, 7, 8, 9}) {
    IdleSquad t;
    t.set_class_under(t.member, c);
    t.r.emplace<Combat>(t.member);
    test::make_armed(t.world, 400, 370, 2);
    t.r.get<Heading>(t.member).direction = 6;  // north
    DosInfantry& m = t.inf(t.member);
    m.action_code = 31;
    m.pose_counter = 3;  // the scan looks straight ahead
    m.pose_timer_b = 10;
    t.world.dos_pass = 4;
    EXPECT_TRUE(infantry_pose_step(t.world, t.member));
    if (c == 9) {
      EXPECT_EQ(t.inf(t.member).action_code, 31) << "no pose on blocking ground";
      continue;
    }
    EXPECT_EQ(t.inf(t.member).action_code, 42) << int(c);
    EXPECT_EQ(t.inf(t.member).next_state, 41) << int(c);
    EXPECT_EQ(t.inf(t.member).turn_target, expected[c & 7]) << int(c);
    EXPECT_EQ(t.inf(t.member).pose_counter, c & 7) << int(c);
    EXPECT_EQ(t.inf(t.member).pose_timer_b, 20) << int(c);
  }
}

TEST_F(IdleWorld, AFlinchRunsItsFramesAndHalts) {
  r.get<Heading>(member).direction = 2;
  ASSERT_TRUE(infantry_flinch(world, member));
  const std::uint8_t last = 3 * (((2 >> 1) + 1) & 3) + 2;
  EXPECT_EQ(inf(member).frame, last - 2);
  int passes = 0;
  while (inf(member).action_code == 43 && passes < 40) {
    // The pass gets the count before it is raised, so a halt on pass 12 leaves passes at 13.
    // Passes 0 and 2 step the frame from 6 to 7 and 8, and passes 4, 6, 8 and 10 are the waits.
    world.dos_pass = static_cast<std::uint32_t>(passes++);
    infantry_pose_step(world, member);
  }
  EXPECT_EQ(inf(member).action_code, 1);
  // Two frames and four waits on even passes, then the halt on pass 12.
  EXPECT_EQ(passes, 13);
}

TEST_F(IdleWorld, TheLookAroundStepsToItsCounterThenHalts) {
  r.get<Heading>(member).direction = 3;
  infantry_start_look(world, member);
  EXPECT_EQ(inf(member).action_code, 70);
  EXPECT_EQ(r.get<Heading>(member).direction, 2);
  EXPECT_EQ(inf(member).frame, 4);
  EXPECT_EQ(inf(member).pose_counter, 6);
  for (std::uint32_t pass = 0; inf(member).action_code == 70 && pass < 20; ++pass) {
    world.dos_pass = pass;
    infantry_pose_step(world, member);
    // Once the look is done the frame must be back at its starting 4 while the robot still waits
    // in state 70 for the halt.
    if (inf(member).look_done == 1 && inf(member).action_code == 70) { EXPECT_EQ(inf(member).frame, 4); }
  }
  EXPECT_EQ(inf(member).action_code, 1);
  inf(member).action_code = 2;
  infantry_start_look(world, member);
  EXPECT_EQ(inf(member).action_code, 2) << "only idle robots look up";
}

TEST_F(IdleWorld, AnIdleRobotDrawsInTheOriginalOrder) {
  const Entity lone = make_infantry(world, 600, 600, 1);
  DosInfantry& l = inf(lone);
  l.look_chance = 127;
  l.wander_chance = 0;
  world.fx_detail = 0;
  test::TraceCapture trace(world);
  for (std::uint32_t pass = 0; pass < 120; ++pass) {
    world.dos_pass = pass;
    ASSERT_TRUE(infantry_idle_step(world, lone));
  }
  std::vector<unsigned> sites;
  for (const unsigned s : trace.sites()) {
    if (s != 452945) sites.push_back(s);  // the look frame, drawn on every settle
  }
  // Guards the indexing below. The first four draws are checked in exact order, the later ones
  // only for being among the allowed ids.
  ASSERT_GE(sites.size(), 5u);
  EXPECT_EQ(sites[0], 452275u);
  EXPECT_EQ(sites[1], 452303u);
  EXPECT_EQ(sites[2], 372545u);
  EXPECT_EQ(sites[3], 372488u);
  // The halt after a wander starts the idle again under its own ids.
  const std::vector<unsigned> allowed = {452275, 452303, 372545, 372488, 452905, 452914, 452933, 454310, 454338};
  for (const unsigned s : sites) EXPECT_NE(std::find(allowed.begin(), allowed.end(), s), allowed.end()) << s;
  // The membership check would also pass if the robot never got as far as this draw, so it must
  // appear at least once in the 120 passes.
  EXPECT_NE(std::find(sites.begin(), sites.end(), 452933u), sites.end());
  EXPECT_FALSE(infantry_idle_step(world, r.create())) << "no DosInfantry";
}

TEST_F(IdleWorld, TheFormationStepFacesTheGivenOctant) {
  struct Case {
    std::uint8_t heading;
    std::uint32_t direction;
    std::uint8_t after;
  };
  const Case cases[] = {
      {6, 0, 6},  // facing it already
      {5, 0, 6},  // one step short
      {4, 0, 4},  // two steps short: left alone
      {2, 4, 2},  // facing south already
      {0, 3, 1},  // one short of south-east
  };
  // These robots stand outside the squad, so the direction argument alone can turn them. Octant 3
  // is heading (3 + 6) & 7 = 1, one step from 0, and is taken; heading 4 is two steps from 6 and
  // is left.
  for (const Case& c : cases) {
    IdleSquad t;
    const Entity lone = make_infantry(t.world, 600, 600, 1);
    t.r.get<Heading>(lone).direction = c.heading;
    t.inf(lone).action_code = 2;  // not in state 7: only the facing rule applies
    t.world.dos_pass = 1;
    infantry_formation_idle_step(t.world, lone, c.direction);
    EXPECT_EQ(t.r.get<Heading>(lone).direction, c.after) << int(c.heading) << " " << c.direction;
  }
  // In state 7 with the group re-forming, a robot in its slot faces the formation.
  r.get<DosGroupFormation>(leader).reform_countdown = 4;  // no new leg for the member
  inf(member).action_code = 7;
  inf(member).in_slot = 1;
  DosGroupFormation& f = r.get<DosGroupFormation>(leader);
  f.reform = 1;
  // Octant 4 is heading 2. The direction passed in the call is 0, heading 6, so the formation's
  // facing must win over the argument.
  f.facing = 4;
  world.dos_pass = 1;
  infantry_formation_idle_step(world, member, 0);
  EXPECT_EQ(r.get<Heading>(member).direction, 2);
}

}  // namespace
}  // namespace vorn
