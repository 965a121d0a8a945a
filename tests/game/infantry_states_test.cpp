// The infantry states step of the actor turn: wildlife fire, the wait for a path, standing, idling,
// the formation slot and boarding, with recorders in place of the idle life, wildlife fire and
// boarding calls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/dos_pass/infantry_states.hpp"
#include "game/dos_pass/turn_end.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

// What the replaced calls saw, and what they answer. One recorder per test at a time.
struct Calls {
  bool wildlife = false;
  bool idle = false;
  bool board = false;
  std::vector<std::string> seen;
  std::optional<std::uint32_t> formation_facing;
};
Calls* g_calls = nullptr;

InfantryStateCalls recorders() {
  return InfantryStateCalls{
      [](World&, Entity) {
        g_calls->seen.emplace_back("wildlife");
        return g_calls->wildlife;
      },
      [](World&, Entity) {
        g_calls->seen.emplace_back("idle");
        return g_calls->idle;
      },
      [](World&, Entity, std::uint32_t facing) {
        g_calls->seen.emplace_back("formation");
        g_calls->formation_facing = facing;
      },
      [](World&, Entity) {
        g_calls->seen.emplace_back("board");
        return g_calls->board;
      }};
}

struct Unit {
  test::CombatWorld w;
  Entity e = kNullEntity;
  TurnEndReport report{.world = w.world};
  Calls calls;

  explicit Unit(std::uint8_t action, bool waypoint_active = true) {
    g_calls = &calls;
    e = test::make_armed(w.world, 400, 400, 1, test::UnitKind::kRobot, 0, 0);
    w.r.emplace<Animation>(e);
    w.r.emplace<DosInfantry>(e).action_code = action;
    Waypoint& wp = w.r.get<Waypoint>(e);
    wp.x = 500;  // east
    wp.y = 400;
    wp.mode = 2;
    wp.active = waypoint_active ? 1 : 0;
    report.entity = e;
  }
  ~Unit() { g_calls = nullptr; }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  TurnFlow step() {
    ActorTurn turn(w.world, w.r, e, report);
    turn.dos_pass = true;
    refresh_turn_components(turn);
    return infantry_states_step(turn, recorders());
  }
  DosInfantry& inf() { return w.r.get<DosInfantry>(e); }
  Waypoint& wp() { return w.r.get<Waypoint>(e); }
  void wait_for_path() { w.r.emplace<PathPending>(e, PathPending{500, 400}); }
};

using Seen = std::vector<std::string>;

// A walker keeps walking while its request waits and never passes through the wait state; anything
// else waits in 15 and comes back to what it was doing when the path is in.
TEST(InfantryStates, PathWaitAndResume) {
  {
    Unit u(2);
    u.wait_for_path();
    EXPECT_EQ(u.step(), TurnFlow::kContinue);
    EXPECT_EQ(u.inf().action_code, 2);
    u.w.r.remove<PathPending>(u.e);
    EXPECT_EQ(u.step(), TurnFlow::kContinue);
    EXPECT_EQ(u.inf().action_code, 2);
    EXPECT_EQ(u.calls.seen, (Seen{"wildlife", "board", "wildlife", "board"}));
  }
  struct Case {
    const char* name;
    std::uint8_t resume_to_fire;
    std::uint8_t run_after_wait;
    std::uint8_t action_after;
    std::uint8_t mode_after;
  };
  for (const Case c : {Case{"approach returns to 8", 1, 0, 8, 0}, Case{"walk", 0, 0, 2, 0},
                       Case{"run to a hull", 0, 1, 2, 4}, Case{"approach does not run", 1, 1, 8, 0}}) {
    Unit u(8);
    DosGroupFormation& f = u.w.r.emplace<DosGroupFormation>(u.e);
    f.reform = 1;
    f.reform_countdown = 0;
    u.inf().resume_to_fire = c.resume_to_fire;
    u.inf().run_after_wait = c.run_after_wait;
    u.w.r.get<Heading>(u.e).direction = 6;
    u.wait_for_path();
    EXPECT_EQ(u.step(), TurnFlow::kContinue) << c.name;
    EXPECT_EQ(u.inf().action_code, 15) << c.name;
    EXPECT_EQ(u.w.r.get<DosGroupFormation>(u.e).reform, 0) << c.name;
    EXPECT_EQ(u.calls.seen, Seen{"wildlife"}) << c.name;  // the stage ends at the wait
    u.step();  // still waiting
    EXPECT_EQ(u.inf().action_code, 15) << c.name;

    u.w.r.remove<PathPending>(u.e);
    clear_turn_end_flags(u.report);
    EXPECT_EQ(u.step(), TurnFlow::kContinue) << c.name;
    EXPECT_EQ(u.inf().action_code, c.action_after) << c.name;
    EXPECT_EQ(u.inf().resume_to_fire, 0) << c.name;
    EXPECT_EQ(u.wp().mode, c.mode_after) << c.name;
    EXPECT_EQ(u.w.r.get<Heading>(u.e).direction, 0) << c.name;  // faces the waypoint, east
    // The leader's formation turned toward the walk and re-forms.
    EXPECT_EQ(u.w.r.get<DosGroupFormation>(u.e).angle, 768) << c.name;
    EXPECT_EQ(u.w.r.get<DosGroupFormation>(u.e).reform, 1) << c.name;
  }
}

// A unit already on its waypoint keeps its facing when the path comes; a minion leaves the
// formation alone; a wait without an active waypoint goes on waiting to the idle step.
TEST(InfantryStates, ResumeEdges) {
  {
    Unit u(15);
    u.wp().x = 400;
    u.w.r.get<Heading>(u.e).direction = 5;
    u.step();
    EXPECT_EQ(u.inf().action_code, 2);
    EXPECT_EQ(u.w.r.get<Heading>(u.e).direction, 5);
  }
  {
    Unit u(15);
    const Entity leader = test::make_armed(u.w.world, 300, 300, 1);
    u.w.r.emplace<Minion>(u.e, Minion{leader, 0, 0, 1});
    DosGroupFormation& f = u.w.r.emplace<DosGroupFormation>(u.e);
    f.reform_countdown = 0;
    u.step();
    EXPECT_EQ(u.inf().action_code, 2);
    EXPECT_EQ(u.w.r.get<DosGroupFormation>(u.e).angle, 0);
    EXPECT_EQ(u.w.r.get<DosGroupFormation>(u.e).reform, 0);
    EXPECT_EQ(u.calls.seen, Seen{"wildlife"});  // a minion does not board on its own
    EXPECT_EQ(u.report.walk_check, 0);
  }
  {
    Unit u(15, false);
    EXPECT_EQ(u.step(), TurnFlow::kContinue);
    EXPECT_EQ(u.inf().action_code, 15);
    EXPECT_EQ(u.calls.seen, (Seen{"wildlife", "idle"}));
  }
}

TEST(InfantryStates, StandIdleFormationAndBoarding) {
  struct Case {
    const char* name;
    std::uint8_t action;
    bool active;
    std::uint8_t moving;
    bool busy;          // ducking
    bool idle_answer;   // what the idle step answers
    bool board_answer;  // what boarding answers
    TurnFlow flow;
    Seen seen;
    std::uint8_t active_after;
    std::uint8_t walk_check;
    std::uint8_t pickup;
    std::uint8_t idle_step_due;
  };
  const std::vector<Case> cases = {
      {"standing drops its waypoint and idles", 1, true, 0, false, false, false, TurnFlow::kContinue,
       {"wildlife", "idle"}, 0, 0, 0, 0},
      {"an idle step that ends the turn", 0, false, 0, false, true, false, TurnFlow::kEnd, {"wildlife", "idle"}, 0, 0,
       0, 0},
      {"a busy stander keeps its waypoint", 1, true, 0, true, false, false, TurnFlow::kContinue,
       {"wildlife", "board"}, 1, 1, 0, 0},
      {"a busy unit without a waypoint does nothing", 0, false, 0, true, false, false, TurnFlow::kContinue,
       {"wildlife"}, 0, 0, 0, 0},
      {"a walker that boards", 2, true, 0, false, false, true, TurnFlow::kEnd, {"wildlife", "board"}, 1, 0, 1, 0},
      {"a moving follower steps with its group", 7, true, 1, false, false, false, TurnFlow::kContinue, {"wildlife"},
       1, 0, 0, 1},
      {"a follower still taking its slot", 7, true, 0, false, false, false, TurnFlow::kContinue,
       {"wildlife", "board"}, 1, 1, 0, 0},
      {"a follower in its slot", 7, false, 0, false, false, false, TurnFlow::kEnd, {"wildlife", "formation"}, 0, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    Unit u(c.action, c.active);
    u.calls.idle = c.idle_answer;
    u.calls.board = c.board_answer;
    u.inf().moving = c.moving;
    u.w.r.get<Heading>(u.e).direction = 7;
    u.w.r.emplace<DosWalkSegment>(u.e);
    if (c.busy) u.w.r.emplace<DuckState>(u.e);
    EXPECT_EQ(u.step(), c.flow) << c.name;
    EXPECT_EQ(u.calls.seen, c.seen) << c.name;
    EXPECT_EQ(u.wp().active, c.active_after) << c.name;
    EXPECT_EQ(u.w.r.all_of<DosWalkSegment>(u.e), c.active_after == 1 || !c.active) << c.name;
    EXPECT_EQ(u.report.walk_check, c.walk_check) << c.name;
    EXPECT_EQ(u.report.leader_walk_check, c.pickup) << c.name;
    EXPECT_EQ(u.report.idle_step_due, c.idle_step_due) << c.name;
    if (c.idle_step_due == 1) {
      EXPECT_EQ(u.report.idle_direction, 1u) << c.name;  // (Heading 7 + 2) mod 8
    }
    if (!c.seen.empty() && c.seen.back() == "formation") {
      EXPECT_EQ(u.calls.formation_facing, 1u) << c.name;
    }
  }
}

// A wildlife shot ends the stage; a turn that carries an attack on, a legacy map and a unit that is
// not infantry skip it altogether.
TEST(InfantryStates, WildlifeAndSkips) {
  {
    Unit u(1);
    u.calls.wildlife = true;
    EXPECT_EQ(u.step(), TurnFlow::kEnd);
    EXPECT_EQ(u.calls.seen, Seen{"wildlife"});
    EXPECT_EQ(u.wp().active, 1);
  }
  {
    Unit u(8);
    u.wait_for_path();
    u.report.attack_continue = 1;
    EXPECT_EQ(u.step(), TurnFlow::kContinue);
    EXPECT_TRUE(u.calls.seen.empty());
    EXPECT_EQ(u.inf().action_code, 8);
  }
  {
    Unit u(8);
    u.w.r.remove<DosInfantry>(u.e);
    EXPECT_EQ(u.step(), TurnFlow::kContinue);
    EXPECT_TRUE(u.calls.seen.empty());
  }
}

}  // namespace
}  // namespace vorn
