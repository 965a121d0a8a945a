// The closing sequence: a beaten human side loses its units one by one, a beaten computer side all
// at once, the winners march out of the beaten fort, and the phase clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/dos_world_support.hpp"
#include "game/groups/group_records.hpp"
#include "game/mission/mission_end.hpp"
#include "game/sound_recorder.hpp"
#include "game/territory_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"

namespace vorn {
namespace {

// Checks the two passes that close a mission, both driven by the DosMissionEnd record in the
// registry context. run_mission_end_pass counts passes and takes a beaten human side apart through
// end_slot and end_countdown. run_team_wipe_pass turns elapsed seconds into a phase: at phase 2 a
// beaten computer side dies, at phase 3 the winners inside the fort get their marching orders.
// EndWorld sets up the record and records sounds, and MarchWorld adds a fort with units in and
// around it. The constant is the time that advances the clock by one phase.
constexpr float kStep = 4.0f / 70.0f;

struct EndWorld {
  World world;
  Registry& r = world.registry;
  test::SoundRecorder sounds;
  explicit EndWorld(std::uint8_t beaten) {
    test::make_dos_world(world, 128, 128, 1);
    r.ctx().emplace<DosMissionEnd>().team = beaten;
  }
  DosMissionEnd& end() { return r.ctx().get<DosMissionEnd>(); }
  bool dead(Entity e) const { return r.get<Health>(e).current == 0 && r.all_of<Dying>(e); }
  // Has to match the recorder's line format exactly, as the tests compare whole strings.
  std::string voice(Entity e, int event) const { return "voice " + std::to_string(to_integral(e)) + " " + std::to_string(event); }
  // The voice lines among the sound requests (deaths make their own sounds).
  std::vector<std::string> voices() const {
    std::vector<std::string> out;
    for (const std::string& l : sounds.lines) {
      if (l.rfind("voice ", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST(MissionEnd, IsAiTeam) {
  World world;
  Registry& r = world.registry;
  // Without a DosTeamControl record team 2 counts as the computer and team 1 does not. Once the
  // record exists its flags decide, which swaps the two answers below. Team numbers -1 and 8 lie
  // outside the table and give false.
  EXPECT_TRUE(is_ai_team(r, 2));
  EXPECT_FALSE(is_ai_team(r, 1));
  DosTeamControl& control = r.ctx().emplace<DosTeamControl>();
  control.computer[1] = 1;
  EXPECT_TRUE(is_ai_team(r, 1));
  EXPECT_FALSE(is_ai_team(r, 2));
  EXPECT_FALSE(is_ai_team(r, -1));
  EXPECT_FALSE(is_ai_team(r, 8));
}

TEST(MissionEnd, BeatenHumanSideLosesItsUnitsOneByOne) {
  EndWorld w(1);
  Registry& r = w.r;
  const Entity engaged = test::make_robot(r, 1, 100, 100, 3);
  r.emplace<CombatTarget>(engaged).engaged = 1;
  const Entity a = test::make_robot(r, 1, 120, 100, 5);
  const Entity winner = test::make_robot(r, 2, 140, 100, 6);
  const Entity b = test::make_robot(r, 1, 160, 100, 9);

  run_mission_end_pass(w.world);  // the countdown runs out first
  EXPECT_FALSE(w.dead(engaged));
  run_mission_end_pass(w.world);  // second pass after creation: the first step
  EXPECT_TRUE(w.dead(engaged));
  EXPECT_FALSE(w.dead(a));
  // Slot 3 has died and the next team 1 unit, at slot 5, has spoken, so the next death is set for
  // slot 5 + 1 = 6. The following step works the same way: b speaks from slot 9 and end_slot
  // becomes 10.
  EXPECT_EQ(w.end().end_slot, 6);
  EXPECT_EQ(w.end().end_countdown, 17);
  EXPECT_THAT(w.voices(), testing::ElementsAre(w.voice(a, 9)));

  for (int i = 0; i < 17; ++i) run_mission_end_pass(w.world);
  EXPECT_FALSE(w.dead(winner));
  run_mission_end_pass(w.world);  // 18 passes later: the actor at slot 6 dies, whatever its team
  EXPECT_TRUE(w.dead(winner));
  EXPECT_EQ(w.end().end_slot, 10);
  EXPECT_THAT(w.voices(), testing::ElementsAre(w.voice(a, 9), w.voice(b, 9)));

  for (int i = 0; i < 18; ++i) run_mission_end_pass(w.world);
  EXPECT_EQ(w.end().end_slot, -1);
  // Slot 10 was empty, which ended the sequence. Forty passes cover more than two periods of 18,
  // so a further death or voice line would show.
  for (int i = 0; i < 40; ++i) run_mission_end_pass(w.world);
  EXPECT_FALSE(w.dead(a));
  EXPECT_EQ(w.voices().size(), 2u);
}

TEST(MissionEnd, NothingForAComputerSideOrWithoutDosMapData) {
  {
    EndWorld w(2);
    const Entity e = test::make_robot(w.r, 2, 100, 100, 0);
    for (int i = 0; i < 5; ++i) run_mission_end_pass(w.world);
    EXPECT_FALSE(w.dead(e));
    // Still at its starting value: for a computer side the pass does not even count down.
    EXPECT_EQ(w.end().end_countdown, 1);
  }
  {
    EndWorld w(1);
    w.world.dos_map.clear();
    const Entity e = test::make_robot(w.r, 1, 100, 100, 0);
    for (int i = 0; i < 5; ++i) run_mission_end_pass(w.world);
    EXPECT_FALSE(w.dead(e));
  }
}

TEST(MissionEnd, PhaseClock) {
  struct Case {
    const char* name;
    std::int32_t start;
    float step;
    std::int32_t phase;
  };
  const Case cases[] = {
      {"one fixed step", 1, kStep, 2},
      {"zero", 1, 0.0f, 1},
      {"negative", 1, -1.0f, 1},
      {"not a number", 1, std::numeric_limits<float>::quiet_NaN(), 1},
      {"one second", 1, 1.0f, 18},
      {"never past 170", 160, 100.0f, 170},
      {"stays at 170", 170, kStep, 170},
  };
  for (const Case& c : cases) {
    EndWorld w(2);
    w.end().phase = c.start;
    // The clock runs at 17.5 phases a second, so one second takes phase 1 to 18.5, which shows as
    // 18.
    run_team_wipe_pass(w.world, c.step);
    EXPECT_EQ(w.end().phase, c.phase) << c.name;
    // Also catches a fraction that became NaN, since any comparison with NaN is false. Such a
    // value would spoil all later steps.
    EXPECT_GE(w.end().phase_fraction, 0.0) << c.name;
  }
  EndWorld w(2);
  for (int i = 0; i < 50; ++i) run_team_wipe_pass(w.world, kStep);
  EXPECT_EQ(w.end().phase, 51);  // exactly one per fixed step
}

struct MarchWorld : EndWorld {
  // The EndWorld base is complete before these members are initialised, so r can already be used
  // here. They are then created in the order written, and member's Minion record needs leader to
  // exist.
  Entity fort = test::make_building(r, 0, 2, 20, 20, 10, 10);
  Entity loser = test::make_robot(r, 2, 200, 200, 1);
  Entity leader = test::make_robot(r, 1, 330, 330, 2);
  Entity member = test::make_robot(r, 1, 340, 340, 3);
  Entity away = test::make_robot(r, 1, 600, 600, 4);
  Entity gun = r.create();
  MarchWorld() : EndWorld(2) {
    Waypoint wp;
    // Marker values: the march must overwrite x, while mode 6 has to survive it.
    wp.x = 1;
    wp.mode = 6;
    r.emplace<Waypoint>(leader, wp);
    r.emplace<Waypoint>(away, wp);
    r.emplace<Minion>(member, Minion{leader, 16, 0, 1});
    r.emplace<CombatTarget>(leader).active = 1;
    r.emplace<CombatTarget>(member).active = 1;
    // The gun shares the leader's team, position and waypoint, so being a Cannon is what keeps it
    // from marching.
    r.emplace<Cannon>(gun);
    r.emplace<OwnerTeam>(gun, OwnerTeam{1});
    r.emplace<Transform>(gun, Transform{330, 330});
    r.emplace<Health>(gun, Health{5, 5});
    r.emplace<DosActorSlot>(gun, DosActorSlot{5});
    r.emplace<Waypoint>(gun, wp);
  }
};

TEST(MissionEnd, BeatenComputerSideDiesAtPhaseTwoWinnersMarchOutAtThree) {
  MarchWorld w;
  Registry& r = w.r;
  run_team_wipe_pass(w.world, kStep);  // phase 2
  EXPECT_TRUE(w.dead(w.loser));
  EXPECT_FALSE(w.dead(w.leader));
  EXPECT_EQ(r.get<Waypoint>(w.leader).x, 1);

  run_team_wipe_pass(w.world, kStep);  // phase 3
  // The fort's corner tile 20 is pixel 20 x 16 = 320, which puts the exit at (392, 612).
  const std::int32_t ex = 320 + 72, ey = 320 + 292;
  const Waypoint& wp = r.get<Waypoint>(w.leader);
  EXPECT_EQ(wp.x, ex);
  EXPECT_EQ(wp.y, ey);
  EXPECT_EQ(wp.order_x, ex);
  EXPECT_EQ(wp.order_y, ey);
  EXPECT_EQ(wp.active, 1);
  EXPECT_EQ(wp.order_code, 1);
  EXPECT_EQ(wp.mode, 6);
  const DosGroupOrder& order = r.get<DosGroupOrder>(w.leader);
  EXPECT_EQ(order.kind, 1);
  EXPECT_EQ(order.x, ex);
  EXPECT_EQ(order.y, ey);
  EXPECT_EQ(order.target, kNullEntity);
  EXPECT_EQ(order.dispatch, 3);
  EXPECT_EQ(r.get<CombatTarget>(w.leader).active, 0);
  EXPECT_EQ(r.get<CombatTarget>(w.member).active, 0);
  // The leader had no dispatch record: it gets one, so the march goes ahead.
  ASSERT_TRUE(r.all_of<DosPendingDispatch>(w.leader));
  EXPECT_EQ(r.get<DosPendingDispatch>(w.leader).route_kind, 1);
  EXPECT_EQ(r.get<DosPendingDispatch>(w.leader).move_now, 0);
  // Units outside the fort's square and guns stay where they are.
  EXPECT_EQ(r.get<Waypoint>(w.away).x, 1);
  EXPECT_EQ(r.get<Waypoint>(w.gun).x, 1);
  EXPECT_FALSE(r.all_of<DosGroupOrder>(w.away));
}

TEST(MissionEnd, ALongStepRunsPhasesTwoAndThreeInTurnAndHumanExitIsNorth) {
  {
    MarchWorld w;
    // One call takes the phase from 1 to 18. Acting on the final phase alone would skip both the
    // deaths and the march.
    run_team_wipe_pass(w.world, 1.0f);
    EXPECT_TRUE(w.dead(w.loser));
    EXPECT_EQ(w.r.get<Waypoint>(w.leader).y, 320 + 292);
  }
  {
    // Team 1 beaten: nobody dies at phase 2, the exit lies 308 px above the fort.
    EndWorld w(1);
    test::make_building(w.r, 1, 1, 20, 20, 10, 10);
    const Entity loser = test::make_robot(w.r, 1, 200, 200, 1);
    const Entity leader = test::make_robot(w.r, 2, 330, 330, 2);
    w.r.emplace<Waypoint>(leader);
    // This leader already has a dispatch record, and neither of its values is 1, so route_kind 1
    // afterwards shows that an existing record is updated too.
    w.r.emplace<DosPendingDispatch>(leader, DosPendingDispatch{0, 7});
    run_team_wipe_pass(w.world, 1.0f);
    // A beaten human side is left to run_mission_end_pass, which is not called here.
    EXPECT_FALSE(w.dead(loser));
    EXPECT_EQ(w.r.get<Waypoint>(leader).x, 320 + 72);
    EXPECT_EQ(w.r.get<Waypoint>(leader).y, 320 - 308);
    EXPECT_EQ(w.r.get<DosPendingDispatch>(leader).route_kind, 1);
  }
}

}  // namespace
}  // namespace vorn
