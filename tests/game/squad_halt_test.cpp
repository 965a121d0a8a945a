// Halting infantry: group halts, the idle start, re-joining the group's attack, standing poses.
#include <gtest/gtest.h>

#include "game/groups/halting.hpp"
#include "game/squad_support.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

using test::make_infantry;
using test::make_member;
using test::make_squad_leader;

// A leader and two members, all idle.
struct HaltSquad {
  World world;
  // r refers to the world of this same object, so world must be declared first, and the case
  // functions take the squad by reference.
  Registry& r = world.registry;
  Entity leader = kNullEntity;
  Entity m1 = kNullEntity;
  Entity m2 = kNullEntity;
  HaltSquad() {
    test::make_dos_world(world, 64, 64);
    leader = make_squad_leader(world, 200, 200);
    m1 = make_member(world, leader, 1, 184, 216);
    m2 = make_member(world, leader, 2, 216, 216);
    // State 1 is idle and haltable. Tests that need a robot which can't be halted overwrite it.
    for (Entity e : {leader, m1, m2}) r.get<DosInfantry>(e).action_code = 1;
  }
  // Packs two pose bytes into one word, next_state low and turn_target high. 1061 is 4 * 256 + 37,
  // so next_state 37 and turn_target 4; 1057 is next_state 33 with the same turn_target.
  std::uint16_t pose_pair(Entity e) {
    const DosInfantry& inf = r.get<DosInfantry>(e);
    return static_cast<std::uint16_t>(inf.next_state | (inf.turn_target << 8));
  }
};

// Each test gets a freshly built squad. Tests that loop over cases build their own HaltSquad per
// round, so nothing carries over.
struct HaltWorld : ::testing::Test, HaltSquad {};

TEST(HaltStates, HaltableStatesAreTheIdleAndPosedOnes) {
  // Checks every value a state byte can take, so a state added to or lost from the haltable set
  // shows up by number.
  for (int s = 0; s < 256; ++s) {
    const bool expected = s <= 1 || s == 17 || (s >= 25 && s <= 32) || (s >= 34 && s <= 36) || s == 38 || s == 41 ||
                          (s >= 43 && s <= 45) || s == 67 || s == 69 || (s >= 90 && s <= 93);
    EXPECT_EQ(is_haltable_state(static_cast<std::uint8_t>(s)), expected) << s;
  }
  // States such as walking (2), slot-taking (7), posed (42) and riding (62) are named once more,
  // which also guards against a slip in the long expression above.
  for (int s : {2, 7, 42, 61, 62, 64, 70}) EXPECT_FALSE(is_haltable_state(static_cast<std::uint8_t>(s))) << s;
}

TEST_F(HaltWorld, HaltPosesTheLeaderAndIdlesItsMembers) {
  // Both fields start non-zero to tell a reset from a field left alone: the pose clears frame but
  // keeps pose_counter_high.
  r.get<DosInfantry>(leader).frame = 9;
  r.get<DosInfantry>(leader).pose_counter_high = 5;
  const std::uint16_t before = world.rng_main;
  // Flag 0 is enough when the leader is the one halted; a minion needs flag 1.
  group_halt(world, leader, 0);
  const DosInfantry& l = r.get<DosInfantry>(leader);
  EXPECT_EQ(l.action_code, 42);
  EXPECT_EQ(l.frame, 0);
  EXPECT_EQ(l.pose_timer_b, 7);
  EXPECT_EQ(l.pose_counter_high, 5);
  EXPECT_EQ(pose_pair(leader), 1061);
  // Members are not posed. They stay idle with look_count 8 and a fidget timer that is drawn at
  // random, hence a range instead of one value.
  for (Entity m : {m1, m2}) {
    EXPECT_EQ(r.get<DosInfantry>(m).action_code, 1);
    EXPECT_EQ(r.get<DosInfantry>(m).look_count, 8);
    EXPECT_GE(r.get<DosInfantry>(m).fidget_timer, 12);
    EXPECT_LE(r.get<DosInfantry>(m).fidget_timer, 64);
  }
  EXPECT_NE(world.rng_main, before);
}

// Each case blocks the halt for one reason. The generator is compared too, because a halt that
// draws and then gives up would still disturb later random results.
TEST_F(HaltWorld, HaltsThatChangeNothing) {
  struct Case {
    const char* name;
    void (*arrange)(HaltSquad&);
    bool minion_halts;  // the entity halted is m1 instead of the leader
    // The leader cases pass 1 to show that the flag does not override a leader that is busy,
    // alert, ordered or dying.
    std::uint8_t flag;
  };
  const Case cases[] = {
      {"walking", [](HaltSquad& t) { t.r.get<DosInfantry>(t.leader).action_code = 2; }, false, 1},
      {"taking its slot", [](HaltSquad& t) { t.r.get<DosInfantry>(t.leader).action_code = 7; }, false, 1},
      {"riding", [](HaltSquad& t) { t.r.get<DosInfantry>(t.leader).action_code = 62; }, false, 1},
      {"minion without flag", [](HaltSquad&) {}, true, 0},
      {"alert", [](HaltSquad& t) { t.r.emplace<SquadTimers>(t.leader).alert = 1.0f; }, false, 1},
      {"ordered", [](HaltSquad& t) { t.r.emplace<DosGroupOrder>(t.leader); }, false, 1},
      {"dying", [](HaltSquad& t) { t.r.emplace<Dying>(t.leader); }, false, 1},
  };
  for (const Case& c : cases) {
    HaltSquad t;
    c.arrange(t);
    const std::uint16_t rng = t.world.rng_main;
    const std::uint8_t before[3] = {t.r.get<DosInfantry>(t.leader).action_code, t.r.get<DosInfantry>(t.m1).action_code,
                                    t.r.get<DosInfantry>(t.m2).action_code};
    group_halt(t.world, c.minion_halts ? t.m1 : t.leader, c.flag);
    EXPECT_EQ(t.world.rng_main, rng) << c.name;
    EXPECT_EQ(t.r.get<DosInfantry>(t.leader).action_code, before[0]) << c.name;
    EXPECT_EQ(t.r.get<DosInfantry>(t.m1).action_code, before[1]) << c.name;
    EXPECT_EQ(t.r.get<DosInfantry>(t.m2).action_code, before[2]) << c.name;
    EXPECT_EQ(t.r.get<DosInfantry>(t.m1).look_count, 0) << c.name;
  }
}

TEST_F(HaltWorld, MinionHaltWithFlagPosesItAndHaltsItsMates) {
  // The same call with flag 0 does nothing, as the "minion without flag" case shows. With the flag
  // the member acts as the start of a halt that reaches its mate.
  group_halt(world, m1, 1);
  EXPECT_EQ(r.get<DosInfantry>(leader).action_code, 1);  // the leader is not halted by a member
  EXPECT_EQ(r.get<DosInfantry>(leader).look_count, 0);
  EXPECT_EQ(r.get<DosInfantry>(m1).action_code, 42);  // posed; state 42 is not halted again
  EXPECT_EQ(pose_pair(m1), 1061);
  EXPECT_EQ(r.get<DosInfantry>(m1).look_count, 0);
  EXPECT_EQ(r.get<DosInfantry>(m2).action_code, 1);
  EXPECT_EQ(r.get<DosInfantry>(m2).look_count, 8);
}

TEST_F(HaltWorld, PoseBlockingTerrainKeepsTheStateButMembersHalt) {
  for (std::uint8_t terrain : {9, 38, 39, 42}) {
    HaltSquad t;
    // The whole map gets the terrain, so the result doesn't depend on which cell is looked up.
    // Only the leader's pose is refused; the halt still passes on to the members.
    t.world.dos_map.assign(t.world.dos_map.size(), terrain);
    group_halt(t.world, t.leader, 0);
    EXPECT_EQ(t.r.get<DosInfantry>(t.leader).action_code, 1) << int(terrain);
    EXPECT_EQ(t.r.get<DosInfantry>(t.m1).look_count, 8) << int(terrain);
  }
}

TEST_F(HaltWorld, HaltTracesItsMembersUnderTheirActorSlots) {
  r.emplace<DosActorSlot>(m1, DosActorSlot{11});
  r.emplace<DosActorSlot>(m2, DosActorSlot{12});
  // A distinct actor is set beforehand to show that the halt switches to each member's slot while
  // it draws and puts the old value back.
  world.trace_actor = 3;
  test::TraceCapture trace(world);
  group_halt(world, leader, 0);
  const auto lines = trace.lines();
  // Two draws per member make four lines: 0 and 1 belong to m1, 2 and 3 to m2. The leader's pose
  // adds none.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].actor, 11);
  EXPECT_EQ(lines[0].site, 454310u);
  EXPECT_EQ(lines[1].site, 454338u);
  EXPECT_EQ(lines[2].actor, 12);
  EXPECT_EQ(world.trace_actor, 3);
}

TEST_F(HaltWorld, InfantryHaltDrawsTwiceBeforeAnyScan) {
  // The enemy is 46 pixels east and 16 north of m1, about 49 away and inside its range of 100, so
  // re-joining the attack has a real target.
  const Entity enemy = make_infantry(world, 230, 200, 2);
  r.emplace<Combat>(m1).range = 100.0f;
  r.emplace<SquadCombat>(leader).target = enemy;
  r.get<DosInfantry>(m1).attack_flags = 1;
  test::TraceCapture trace(world);
  infantry_halt(world, m1);
  const auto sites = trace.sites();
  // More draws may follow the first two, so only the lower bound is fixed. The assertion also
  // protects the indexing below.
  ASSERT_GE(sites.size(), 2u);
  EXPECT_EQ(sites[0], 454310u);
  EXPECT_EQ(sites[1], 454338u);
}

TEST_F(HaltWorld, InfantryHaltWithoutAGroupTargetEndsTheAttack) {
  r.get<DosInfantry>(m1).attack_flags = 1;
  r.get<Waypoint>(m1).order_code = 5;
  infantry_halt(world, m1);
  EXPECT_EQ(r.get<DosInfantry>(m1).attack_flags, 0);
  EXPECT_EQ(r.get<Waypoint>(m1).order_code, 0);
  // With an attack order of its own the robot keeps its flags.
  r.get<DosInfantry>(m2).attack_flags = 1;
  // This record is the only difference from m1's setup that matters for the flags: m1 loses them,
  // m2 keeps them.
  r.emplace<DosAttackOrder>(m2);
  infantry_halt(world, m2);
  EXPECT_EQ(r.get<DosInfantry>(m2).attack_flags, 1);
}

TEST_F(HaltWorld, InfantryHaltClearsTheLeadersSquadTargetAndResumesAHeldMove) {
  r.emplace<SquadCombat>(leader).target = m1;
  r.get<DosInfantry>(leader).run_after_wait = 1;
  r.emplace<PathFollow>(leader, PathFollow{{{260, 200}}, 0});
  // Order code -1 marks a held move, and with run_after_wait set and a route present the halt
  // turns into a walk to the route's node.
  r.get<Waypoint>(leader).order_code = -1;
  infantry_halt(world, leader);
  EXPECT_EQ(r.get<SquadCombat>(leader).target, kNullEntity);
  EXPECT_EQ(r.get<DosInfantry>(leader).run_after_wait, 0);
  EXPECT_EQ(r.get<DosInfantry>(leader).action_code, 2);
  EXPECT_EQ(r.get<Waypoint>(leader).x, 260);
  // A held attack (251) stays idle.
  r.get<Waypoint>(m1).order_code = -5;
  // m1 has a route as well, so a missing route can't be why it stays idle. Read as a byte, -5 is
  // 256 - 5 = 251.
  r.emplace<PathFollow>(m1, PathFollow{{{260, 200}}, 0});
  infantry_halt(world, m1);
  EXPECT_EQ(r.get<DosInfantry>(m1).action_code, 1);
}

TEST_F(HaltWorld, StopGroupInPosePosesTheFirstIdleMemberOrTheLeader) {
  // m1 is walking and is passed over. m2 is idle by its state even though its waypoint is active,
  // so it is chosen and the waypoint is cleared.
  r.get<DosInfantry>(m1).action_code = 2;
  r.get<Waypoint>(m2).active = 1;
  stop_group_in_pose(world, leader);
  const DosInfantry& p = r.get<DosInfantry>(m2);
  EXPECT_EQ(p.action_code, 42);
  // The two timer bytes read as one word: 775 is 3 * 256 + 7, so pose_timer_a is 7 and
  // pose_timer_b is 3.
  EXPECT_EQ(static_cast<std::uint16_t>(p.pose_timer_a | (p.pose_timer_b << 8)), 775);
  EXPECT_EQ(pose_pair(m2), 1057);
  EXPECT_EQ(r.get<Waypoint>(m2).active, 0);
  EXPECT_EQ(r.get<DosInfantry>(leader).action_code, 1);

  // Now both members are in state 2, which leaves the leader as the fallback.
  r.get<DosInfantry>(m2).action_code = 2;
  stop_group_in_pose(world, leader);
  EXPECT_EQ(r.get<DosInfantry>(leader).action_code, 42);
  // On pose-blocking ground nothing is posed, even when another robot would be.
  r.get<DosInfantry>(m2).action_code = 1;
  world.dos_map.assign(world.dos_map.size(), 39);
  stop_group_in_pose(world, leader);
  EXPECT_EQ(r.get<DosInfantry>(m2).action_code, 1);
}

}  // namespace
}  // namespace vorn
