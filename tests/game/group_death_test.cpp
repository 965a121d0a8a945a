// The squad bookkeeping of a death: targets released, wiped-out squads credited, leaving members,
// and the selection handed to the next group of a selection list.
#include <gtest/gtest.h>

#include <vector>

#include "audio/speech/speech_records.hpp"
#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/groups/group_death.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

// A group number below 0 leaves out DosGroupIndex, which is how the tests make minions and
// victims. Attackers and leaders that need a number pass one.
Entity squad_unit(test::CombatWorld& w, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t group = -1) {
  const Entity e = test::make_armed(w.world, x, y, team);
  w.r.emplace<DosInfantry>(e);
  if (group >= 0) w.r.emplace<DosGroupIndex>(e, DosGroupIndex{static_cast<std::uint8_t>(group)});
  return e;
}

// The victim has no leader and no minions, so its death wipes out the squad. Groups 7 and 3 both
// aim at it and only 7 gets the experience. Group 9 aims elsewhere and must keep its target, which
// shows that only references to the dead unit are cleared.
TEST(GroupMemberDied, HighestGroupNumberIsCredited) {
  test::CombatWorld w;
  const Entity dead = squad_unit(w, 500, 500, 2);
  const Entity seven = squad_unit(w, 400, 400, 1, 7);
  const Entity three = squad_unit(w, 420, 400, 1, 3);
  const Entity other = squad_unit(w, 440, 400, 1, 9);
  w.r.emplace<SquadCombat>(seven, SquadCombat{dead, 0});
  w.r.emplace<SquadCombat>(three, SquadCombat{dead, 0});
  w.r.emplace<SquadCombat>(other, SquadCombat{seven, 0});
  // The victim is marked Dying before the call, as in the other death tests. Squad members with
  // this mark do not count as survivors.
  w.r.emplace<Dying>(dead);
  group_member_died(w.world, dead);
  EXPECT_EQ(w.r.get<SquadCombat>(seven).target, kNullEntity);
  EXPECT_EQ(w.r.get<SquadCombat>(three).target, kNullEntity);
  EXPECT_EQ(w.r.get<SquadCombat>(other).target, seven);
  EXPECT_TRUE(w.r.all_of<DosGroupExperience>(seven));
  EXPECT_FALSE(w.r.all_of<DosGroupExperience>(three));
}

// The victim is a minion, so the rest of its squad is found through its leader, even when that
// leader is dying too. Any survivor, leader or fellow minion, withholds the credit, but the
// attacker's target is released in every case.
TEST(GroupMemberDied, NobodyCreditedWhileTheSquadLives) {
  enum Survivor { kLeader, kOtherMinion, kNone };
  for (const Survivor survivor : {kLeader, kOtherMinion, kNone}) {
    test::CombatWorld w;
    const Entity leader = squad_unit(w, 500, 500, 2);
    const Entity dead = squad_unit(w, 516, 500, 2);
    w.r.emplace<Minion>(dead, Minion{leader, 16, 0, 1});
    if (survivor != kLeader) w.r.emplace<Dying>(leader);
    if (survivor == kOtherMinion) {
      const Entity m = squad_unit(w, 532, 500, 2);
      w.r.emplace<Minion>(m, Minion{leader, 32, 0, 2});
    }
    const Entity attacker = squad_unit(w, 400, 400, 1, 4);
    w.r.emplace<SquadCombat>(attacker, SquadCombat{dead, 0});
    w.r.emplace<Dying>(dead);
    group_member_died(w.world, dead);
    EXPECT_EQ(w.r.get<SquadCombat>(attacker).target, kNullEntity);
    EXPECT_EQ(w.r.all_of<DosGroupExperience>(attacker), survivor == kNone) << survivor;
  }
}

// The experience goes to the attacker whatever the teams. The radio line needs an attacker of team
// 1: team 2 wiping out team 1 or team 3 stays silent.
TEST(GroupMemberDied, PlayerSquadWipingOutAnEnemyGetsTheRadioLine) {
  struct Case {
    std::uint8_t attacker_team;
    std::uint8_t dead_team;
    bool line;
  };
  for (const Case c : {Case{1, 2, true}, Case{2, 1, false}, Case{2, 3, false}}) {
    test::CombatWorld w;
    const Entity dead = squad_unit(w, 500, 500, c.dead_team);
    const Entity attacker = squad_unit(w, 400, 400, c.attacker_team, 2);
    w.r.emplace<SquadCombat>(attacker, SquadCombat{dead, 0});
    w.r.emplace<Dying>(dead);
    group_member_died(w.world, dead);
    const UnitRadio* radio = w.r.ctx().find<UnitRadio>();
    // The context may hold no UnitRadio at all when no line was queued. The null test comes first
    // and makes that count as no line.
    EXPECT_EQ(radio != nullptr && radio->pending.speaker == attacker, c.line) << int(c.attacker_team);
    EXPECT_TRUE(w.r.all_of<DosGroupExperience>(attacker));
  }
}

TEST(GroupMemberLeaves, FollowerAsksForRenumberLeaderHandsOver) {
  test::CombatWorld w;
  const Entity leader = squad_unit(w, 300, 300, 1, 5);
  w.r.emplace<DosGroupFormation>(leader);
  const Entity a = squad_unit(w, 316, 300, 1);
  const Entity b = squad_unit(w, 332, 300, 1);
  // The numbers run against the order of creation: b is created last but is member 1, so the
  // handover has to go by number.
  w.r.emplace<Minion>(a, Minion{leader, 16, 0, 2});
  w.r.emplace<Minion>(b, Minion{leader, 32, 0, 1});
  // A leaving follower only raises the renumber request on the leader's formation. It stays
  // linked, so it is still there to be passed on when the leader leaves next.
  group_member_leaves(w.world, a);
  EXPECT_EQ(w.r.get<DosGroupFormation>(leader).renumber, 1);
  EXPECT_EQ(w.r.get<Minion>(a).leader, leader);

  group_member_leaves(w.world, leader);
  EXPECT_FALSE(w.r.all_of<Minion>(b)) << "member 1 takes over";
  EXPECT_EQ(w.r.get<Minion>(a).leader, b);
  // b was created without a group number, so the 5 can only have come from the old leader.
  EXPECT_EQ(w.r.get<DosGroupIndex>(b).group, 5);

  test::CombatWorld legacy(false);
  const Entity l2 = squad_unit(legacy, 300, 300, 1);
  const Entity m2 = squad_unit(legacy, 316, 300, 1);
  legacy.r.emplace<Minion>(m2, Minion{l2, 16, 0, 1});
  group_member_leaves(legacy.world, l2);
  EXPECT_TRUE(legacy.r.all_of<Minion>(m2)) << "only on DOS maps";
}

// Twelve single-robot groups stand in a row 40 apart, so the distance between two groups is 40
// times the difference of their numbers. The lists are put in the context here because list()
// dereferences them without a check.
struct SelectionWorld {
  test::CombatWorld w;
  std::vector<Entity> leaders;  // leader of group g at index g
  SelectionWorld() {
    for (int g = 0; g < 12; ++g) leaders.push_back(squad_unit(w, 100 + 40 * g, 100, 1, g));
    w.r.ctx().emplace<DosSelectionLists>();
  }
  // Returns the stored list itself, so writes take effect at once. Byte 0 names the leading group,
  // the members follow from byte 1, and 255 marks a free slot.
  std::array<std::uint8_t, 241>& list(std::size_t i) { return w.r.ctx().find<DosSelectionLists>()->lists[i]; }
  void select(Entity e, bool lead) {
    w.r.emplace_or_replace<Selected>(e);
    if (lead) w.r.emplace_or_replace<SelectedLead>(e);
  }
  // Goes through the leaders in group order, so results compare the same whatever order the groups
  // were selected in.
  std::vector<Entity> selected() {
    std::vector<Entity> out;
    for (const Entity e : leaders) {
      if (w.r.all_of<Selected>(e)) out.push_back(e);
    }
    return out;
  }
};

// With 4 gone, only 9 remains in the list. A list of one is dissolved: all 241 bytes become 255,
// and 9 is selected alone, as lead, and recorded as the handover.
TEST(HandOverSelection, LastOtherGroupOfTheListTakesTheSelection) {
  SelectionWorld s;
  auto& list = s.list(3);
  list[0] = 4;
  list[1] = 4;
  list[2] = 9;
  s.select(s.leaders[4], true);
  s.select(s.leaders[9], false);
  s.select(s.leaders[2], false);  // selected outside the list: cleared with the rest
  hand_over_selection(s.w.world, s.leaders[4]);
  for (const std::uint8_t b : list) ASSERT_EQ(b, 255);
  EXPECT_EQ(s.selected(), std::vector<Entity>{s.leaders[9]});
  EXPECT_TRUE(s.w.r.all_of<SelectedLead>(s.leaders[9]));
  EXPECT_EQ(s.w.r.ctx().find<DosSelectionHandover>()->entity, s.leaders[9]);
}

TEST(HandOverSelection, NearestMemberGroupLeadsTheRestOfTheList) {
  SelectionWorld s;
  auto& list = s.list(0);
  list[0] = 6;
  list[1] = 1;
  list[2] = 6;
  list[3] = 8;
  list[4] = 5;  // group 5 stands nearest to group 6 after 6 itself
  // Seen from group 6, group 5 is 40 away, group 8 is 80 and group 1 is 200, so 5 must win
  // although it comes last in the list.
  for (const std::uint8_t g : {1, 6, 8, 5}) s.select(s.leaders[g], g == 6);
  hand_over_selection(s.w.world, s.leaders[6]);
  // The new lead goes into byte 0, while the old lead's member slot is blanked in place without
  // closing the gap.
  EXPECT_EQ(list[0], 5);
  EXPECT_EQ(list[2], 255);
  EXPECT_EQ(s.selected(), (std::vector<Entity>{s.leaders[1], s.leaders[5], s.leaders[8]}));
  EXPECT_TRUE(s.w.r.all_of<SelectedLead>(s.leaders[5]));
  EXPECT_FALSE(s.w.r.all_of<Selected>(s.leaders[6]));
}

// Group 2 is a member but not the lead. Its slot is freed and its mark removed, while byte 0, the
// lead mark and the other selections stay, and no handover is recorded.
TEST(HandOverSelection, SelectedNonLeadOnlyShrinksTheSelection) {
  SelectionWorld s;
  auto& list = s.list(0);
  list[0] = 1;
  list[1] = 1;
  list[2] = 2;
  list[3] = 3;
  s.select(s.leaders[1], true);
  s.select(s.leaders[2], false);
  s.select(s.leaders[3], false);
  hand_over_selection(s.w.world, s.leaders[2]);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[2], 255);
  EXPECT_EQ(s.selected(), (std::vector<Entity>{s.leaders[1], s.leaders[3]}));
  EXPECT_TRUE(s.w.r.all_of<SelectedLead>(s.leaders[1]));
  EXPECT_FALSE(s.w.r.ctx().contains<DosSelectionHandover>());
}

// No list names group 7, so there is nobody to hand over to. Group 8 keeps its selection here,
// unlike the outsider in the dissolved-list test, which is cleared.
TEST(HandOverSelection, OutsideEveryListOnlyLosesItsMarks) {
  SelectionWorld s;
  s.select(s.leaders[7], true);
  s.select(s.leaders[8], false);
  hand_over_selection(s.w.world, s.leaders[7]);
  EXPECT_EQ(s.selected(), std::vector<Entity>{s.leaders[8]});
  EXPECT_FALSE(s.w.r.all_of<SelectedLead>(s.leaders[7]));
}

}  // namespace
}  // namespace vorn
