// The fort system: breaches by an enemy unit inside a fort, the self-destruct of a team without
// units, team elimination and the end of the mission.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/config/buildings_config.hpp"
#include "game/dos_world_support.hpp"
#include "game/mission/fort_system.hpp"
#include "game/territory_support.hpp"
#include "support/log_capture.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"

namespace vorn {
namespace {

// Sets the fort geometry keys for a test and puts the previous ones back.
class FortGeometry {
 public:
  // The old settings are copied in the initialiser list, before the body overwrites four of them.
  FortGeometry(int inset, int door_w, int door_depth, int door_dx) : saved_(buildings_config.fort) {
    buildings_config.fort.breach_inset = inset;
    buildings_config.fort.door_w = door_w;
    buildings_config.fort.door_depth = door_depth;
    buildings_config.fort.door_dx = door_dx;
  }
  // Runs at the end of the scope, also when a failed ASSERT leaves the test early, so later tests
  // see the old geometry.
  ~FortGeometry() { buildings_config.fort = saved_; }
  // A copy would put the settings back a second time, perhaps over those of a newer guard.
  FortGeometry(const FortGeometry&) = delete;
  FortGeometry& operator=(const FortGeometry&) = delete;

 private:
  // The whole record is kept, so keys the constructor does not set come back as well.
  FortArtConfig saved_;
};

// Counts the lines that begin with the prefix. Searching backwards from position 0 can only match
// at the start, so a prefix found later in a line does not count.
std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(FortSystem, BoxTestCourtyardAndDoor) {
  struct Case {
    const char* name;
    int inset, door_w, door_depth;
    std::int32_t tx, ty;  // unit tile
    bool breached;
  };
  // Fort at tiles (10, 10), 10 x 12: with inset 2 the courtyard is x 12..17, y 12..21 - 2 = 19; the
  // door (x + w/2 - 1 = 14, 3 wide) reaches up from the bottom row 21.
  const Case cases[] = {
      {"courtyard corner", 2, 3, 3, 12, 12, true},
      {"left of the courtyard", 2, 3, 3, 11, 12, false},
      {"courtyard right column x+7", 2, 3, 3, 17, 12, true},
      {"past it, x+8", 2, 3, 3, 18, 12, false},
      {"courtyard bottom row y+9", 2, 3, 3, 12, 19, true},
      {"below it, y+10, off the door", 2, 3, 3, 12, 20, false},
      {"door on the bottom row", 2, 3, 3, 15, 21, true},
      {"door width 0: only the courtyard", 2, 0, 3, 15, 21, false},
      {"door depth 1 keeps the bottom row", 2, 3, 1, 16, 21, true},
      {"door depth 1, a row higher", 2, 3, 1, 16, 20, false},
      {"door right of its columns", 2, 3, 3, 17, 21, false},
      {"inset capped at min(w, h) / 2", 9, 0, 3, 15, 15, false},
      {"inset 5 leaves no courtyard", 5, 0, 3, 14, 15, false},
      {"negative inset counts as 0", -3, 0, 3, 10, 10, true},
      {"outside the footprint", -3, 0, 3, 20, 10, false},
  };
  // For the other rows: an inset of 9 is cut to min(10, 12) / 2 = 5, which leaves 10 - 2 x 5 = 0
  // columns and so no courtyard. An inset of -3 becomes 0 and the courtyard is the whole
  // footprint, x 10..19 and y 10..21, which is why (10, 10) breaches and (20, 10) does not. With
  // depth 3 the door covers rows 19..21, with depth 1 only row 21.
  for (const Case& c : cases) {
    // Made inside the loop, so each case puts the settings back before the next one changes them.
    FortGeometry geometry(c.inset, c.door_w, c.door_depth, -1);
    World world;  // no DOS map: the box test, tiles of x / 16
    Registry& r = world.registry;
    const Entity fort = test::make_building(r, 0, 1, 10, 10, 10, 12, 40);
    test::make_building(r, 0, 2, 40, 40, 4, 4);
    // Without this unit team 1 would destroy its own fort for lack of units, and the cases that
    // expect no breach would see a fallen fort too.
    test::make_robot(r, 1, 60 * 16, 60 * 16);  // keeps team 1 alive
    test::make_robot(r, 2, c.tx * 16, c.ty * 16);
    run_fort_system(world);
    EXPECT_EQ(r.get<Health>(fort).current == 0, c.breached) << c.name;
  }
}

TEST(FortSystem, CellTestReadsTheFortFloorCode) {
  struct Case {
    const char* name;
    std::uint8_t fort_team;
    std::uint8_t cell;
    std::int32_t tx, ty;
    bool breached;
    // Last and with a default, so only the row about the fort's own team has to name it.
    std::uint8_t unit_team = 3;
  };
  // The floor code names the team whose fort falls: 20 for team 1, 21 for team 2, 61 for team 4.
  // Bit 7 is masked off first, so 20 | 0x80 = 148 still reads as 20. The footprint plays no part:
  // in the last row the floor at (60, 60) brings down a fort at (10, 10). That is also why no
  // FortGeometry is set here.
  const Case cases[] = {
      {"team 1 floor, bit 7 ignored", 1, 20 | 0x80, 12, 12, true},
      {"team 2 floor under a team 1 fort", 1, 21, 12, 12, false},
      {"team 4 floor", 4, 61, 12, 12, true},
      {"team 5 has no floor", 5, 20, 12, 12, false},
      {"unit off the grid", 1, 20, 70, 12, false},
      {"the fort's own team on its floor", 2, 21, 12, 12, false, 2},
      {"a floor far from the fort", 1, 20, 60, 60, true},
  };
  for (const Case& c : cases) {
    World world;
    test::make_dos_world(world, 64, 64, 1);
    Registry& r = world.registry;
    // A tile column of 70 on a map 64 wide would not fail but land in the next row: 12 x 64 + 70
    // is row 13, column 6. That case therefore leaves the map as it is.
    if (c.tx < 64) world.dos_map[static_cast<std::size_t>(c.ty) * 64 + static_cast<std::size_t>(c.tx)] = c.cell;
    const Entity fort = test::make_building(r, 1, c.fort_team, 10, 10, 10, 12);
    test::make_building(r, 0, 3, 40, 40, 4, 4);
    // The fort's team needs a living unit away from the fort, or the fort would fall by
    // self-destruct.
    test::make_robot(r, c.fort_team, 50 * 16, 50 * 16);
    // With a DOS map a unit's tile is (x + 8) / 16.
    test::make_robot(r, c.unit_team, c.tx * 16 - 8, c.ty * 16 - 8);
    run_fort_system(world);
    EXPECT_EQ(r.get<Health>(fort).current == 0, c.breached) << c.name;
  }
}

TEST(FortSystem, CellTestTakesTheFirstEnemyOnTheFloorInSnapshotOrder) {
  test::LogCapture logs;
  World world;
  test::make_dos_world(world, 64, 64, 1);
  Registry& r = world.registry;
  // Row 12, columns 12 to 14, all become team 1 floor, so each of the three units stands on it.
  for (const int x : {12, 13, 14}) world.dos_map[static_cast<std::size_t>(12 * 64 + x)] = 20;
  note_dos_map_written(world);
  const Entity fort = test::make_building(r, 0, 1, 10, 10, 10, 12, 50);
  // The snapshot walks the newest unit first: the team 1 unit on its own floor, then team 3, then 2.
  test::make_robot(r, 2, 13 * 16 - 8, 12 * 16 - 8);
  test::make_robot(r, 3, 14 * 16 - 8, 12 * 16 - 8);
  // Made last and so looked at first. It must be passed over as a unit of the fort's own team,
  // without ending the search.
  test::make_robot(r, 1, 12 * 16 - 8, 12 * 16 - 8);
  run_fort_system(world);
  EXPECT_EQ(r.get<Health>(fort).current, 0);
  // The burn health is the health before the fall less one: 50 gives 49.
  EXPECT_EQ(r.get<FortBurnHealth>(fort).health, 49);
  // Compares the whole log: one breach line, naming the team 3 unit, and nothing for the team 2
  // unit that stands on the floor as well.
  EXPECT_EQ(logs.texts(), (std::vector<std::string>{"fort breached: team 1 fort at (10,10) by a team 3 unit at (14,12)"}));
}

TEST(FortSystem, OneLogLinePerBreachedFort) {
  FortGeometry geometry(2, 3, 3, -1);
  test::LogCapture logs;
  World world;
  Registry& r = world.registry;
  const Entity a = test::make_building(r, 0, 1, 10, 10, 10, 12, 37);
  // A health of 1 is the lowest a standing fort can have; less one it gives a burn health of 0.
  const Entity b = test::make_building(r, 1, 1, 30, 10, 10, 12, 1);
  test::make_building(r, 0, 2, 60, 60, 4, 4);
  test::make_building(r, 0, 3, 80, 80, 4, 4);
  test::make_robot(r, 1, 100 * 16, 100 * 16);
  test::make_robot(r, 2, 13 * 16, 13 * 16);
  test::make_robot(r, 3, 14 * 16, 14 * 16);  // a second unit in the same fort
  // The second fort starts at x 30, so its courtyard begins at column 32 and the unit at (33, 13)
  // is inside.
  test::make_robot(r, 2, 33 * 16, 13 * 16);
  run_fort_system(world);
  EXPECT_EQ(r.get<Health>(a).current, 0);
  EXPECT_EQ(r.get<Health>(b).current, 0);
  EXPECT_EQ(r.get<FortBurnHealth>(a).health, 36);
  EXPECT_EQ(r.get<FortBurnHealth>(b).health, 0);
  // Three units stand in the two forts, but a fort that has already fallen in this call is not
  // reported again.
  EXPECT_EQ(count_prefix(logs.texts(), "fort breached: "), 2u);
  EXPECT_THAT(logs.texts(), testing::Contains("fort breached: team 1 fort at (30,10) by a team 2 unit at (33,13)"));
  // Team 1 lost both forts while 2 and 3 still stand: it is out, wiped and logged.
  EXPECT_THAT(logs.texts(), testing::Contains("team 1 eliminated, 2 fort(s) still standing"));
}

TEST(FortSystem, BurnHealthKeptFromTheFirstFall) {
  FortGeometry geometry(2, 3, 3, -1);
  World world;
  Registry& r = world.registry;
  const Entity fort = test::make_building(r, 0, 1, 10, 10, 10, 12, 37);
  // A second fort keeps team 1 in the mission. If it lost its last one, with only team 2 left, the
  // mission would end and the second call below would do nothing.
  test::make_building(r, 1, 1, 30, 10, 10, 12);
  test::make_building(r, 0, 2, 60, 60, 4, 4);
  test::make_robot(r, 1, 100 * 16, 100 * 16);
  test::make_robot(r, 2, 13 * 16, 13 * 16);
  run_fort_system(world);
  ASSERT_EQ(r.get<FortBurnHealth>(fort).health, 36);
  r.get<Health>(fort).current = 80;  // repaired
  // The unit still stands in the courtyard, so the repaired fort falls again at once.
  run_fort_system(world);
  EXPECT_EQ(r.get<Health>(fort).current, 0);
  // A record written anew would hold 80 - 1 = 79; the first one stays.
  EXPECT_EQ(r.get<FortBurnHealth>(fort).health, 36);
}

TEST(FortSystem, SelfDestructOfATeamWithoutUnits) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing. Each adds
    // the units of team 2 for its case.
    void (*team2_units)(Registry&);
    bool fallen_fort_elsewhere;
    bool team2_falls;
  };
  const Case cases[] = {
      {"no units at all", [](Registry&) {}, false, true},
      {"a gun keeps it alive",
       [](Registry& r) {
         // A gun counts as a living unit when it has an owner and health, even without any robot
         // beside it.
         const Entity gun = r.create();
         r.emplace<Cannon>(gun);
         r.emplace<OwnerTeam>(gun, OwnerTeam{2});
         r.emplace<Health>(gun, Health{5, 5});
       },
       false, false},
      {"robots at 0 health or dying do not",
       [](Registry& r) {
         // Two ways of not counting: the first robot has no health left, the second has health but
         // is marked as dying.
         test::make_robot(r, 2, 0, 0, -1, 0);
         r.emplace<Dying>(test::make_robot(r, 2, 0, 0));
       },
       false, true},
      {"a fallen fort at the start blocks it", [](Registry&) {}, true, false},
  };
  for (const Case& c : cases) {
    World world;
    Registry& r = world.registry;
    test::make_building(r, 0, 1, 10, 10, 4, 4);
    test::make_building(r, 0, 3, 20, 10, 4, 4);
    // Team 3 still holds its other fort, so the block comes from the fallen fort itself and not
    // from a team that is out.
    if (c.fallen_fort_elsewhere) test::make_building(r, 1, 3, 30, 10, 4, 4, 0);
    const Entity fort = test::make_building(r, 0, 2, 40, 40, 4, 4, 50);
    // Teams 1 and 3 get a unit each, far from every fort, so team 2 is the only one that can lack
    // units and nothing is breached.
    test::make_robot(r, 1, 100 * 16, 100 * 16);
    test::make_robot(r, 3, 100 * 16, 110 * 16);
    c.team2_units(r);
    run_fort_system(world);
    EXPECT_EQ(r.get<Health>(fort).current == 0, c.team2_falls) << c.name;
    if (c.team2_falls) {
      EXPECT_EQ(r.get<FortBurnHealth>(fort).health, 49) << c.name;
    }
  }
}

TEST(FortSystem, TwoTeamsFallingInOneCallTheLowerIsBeaten) {
  World world;
  Registry& r = world.registry;
  // Both forts start at health 0, so the call finds two teams beaten together and must name one.
  // It takes the lower number, with team 3 as the one left standing.
  test::make_building(r, 0, 1, 10, 10, 4, 4, 0);
  test::make_building(r, 0, 2, 20, 10, 4, 4, 0);
  test::make_building(r, 0, 3, 30, 10, 4, 4);
  for (std::uint8_t t = 1; t <= 3; ++t) test::make_robot(r, t, 100 * 16, t * 160);
  run_fort_system(world);
  ASSERT_TRUE(r.ctx().contains<DosMissionEnd>());
  const DosMissionEnd& end = r.ctx().get<DosMissionEnd>();
  EXPECT_EQ(end.team, 1);
  EXPECT_EQ(end.phase, 1);
  EXPECT_EQ(end.end_countdown, 1);
  EXPECT_EQ(end.cheers_left, 10);
  // The record exists even though nobody is in it: a team beaten as the mission ends is not listed
  // as eliminated.
  ASSERT_TRUE(r.ctx().contains<DosEliminatedTeams>());
  EXPECT_TRUE(r.ctx().get<DosEliminatedTeams>().teams.empty());
}

TEST(FortSystem, ThreeTeamsFirstListedThenTheMissionEnds) {
  test::LogCapture logs;
  World world;
  Registry& r = world.registry;
  const Entity f1 = test::make_building(r, 0, 1, 10, 10, 4, 4);
  const Entity f2 = test::make_building(r, 0, 2, 20, 10, 4, 4);
  test::make_building(r, 0, 3, 30, 10, 4, 4);
  const Entity flag1 = test::make_zone(r, {.id = 1, .owner = 1});
  const Entity robot1 = test::make_robot(r, 1, 100 * 16, 160);
  test::make_robot(r, 2, 100 * 16, 320);
  test::make_robot(r, 3, 100 * 16, 480);
  // The health is set by hand, so this checks what follows from a lost fort, however it was lost.
  r.get<Health>(f1).current = 0;
  run_fort_system(world);
  EXPECT_EQ(r.ctx().get<DosEliminatedTeams>().teams, std::vector<std::uint8_t>{1});
  EXPECT_THAT(logs.texts(), testing::Contains("team 1 eliminated, 2 fort(s) still standing"));
  // Elimination takes the team's units to health 0 and makes its zones neutral, team 0. Two teams
  // still have forts, so the mission goes on.
  EXPECT_EQ(r.get<Health>(robot1).current, 0);
  EXPECT_EQ(r.get<OwnerTeam>(flag1).team, 0);
  EXPECT_FALSE(r.ctx().contains<DosMissionEnd>());
  run_fort_system(world);  // listed once only
  EXPECT_EQ(r.ctx().get<DosEliminatedTeams>().teams.size(), 1u);

  r.get<Health>(f2).current = 0;
  // Now only team 3 has a fort. Team 2 goes into the mission end record instead of the list, which
  // stays at one entry.
  run_fort_system(world);
  ASSERT_TRUE(r.ctx().contains<DosMissionEnd>());
  EXPECT_EQ(r.ctx().get<DosMissionEnd>().team, 2);
  EXPECT_EQ(r.ctx().get<DosEliminatedTeams>().teams.size(), 1u);
  // Once the mission has ended the pass does nothing.
  const Entity f3 = test::make_building(r, 0, 3, 50, 50, 4, 4);
  // Tile (51, 51) lies inside the footprint of the new fort, tiles 50..53 each way, yet the fort
  // keeps its health because the end record is already there.
  test::make_robot(r, 1, 51 * 16, 51 * 16);
  run_fort_system(world);
  EXPECT_GT(r.get<Health>(f3).current, 0);
}

TEST(FortSystem, BeatenTeamWipedOnlyWithoutDosMapData) {
  // The mission ends either way, as only two teams have forts. On a native world the beaten team's
  // robot and zone are wiped in the same call; with a DOS map both are left as they were.
  for (const bool dos_map : {false, true}) {
    World world;
    if (dos_map) test::make_dos_world(world, 128, 128, 1);
    Registry& r = world.registry;
    test::make_building(r, 0, 1, 10, 10, 4, 4, 0);
    test::make_building(r, 0, 2, 20, 10, 4, 4);
    const Entity robot = test::make_robot(r, 1, 100 * 16, 160);
    const Entity flag = test::make_zone(r, {.id = 1, .owner = 1});
    test::make_robot(r, 2, 100 * 16, 320);
    run_fort_system(world);
    ASSERT_TRUE(r.ctx().contains<DosMissionEnd>()) << dos_map;
    EXPECT_EQ(r.ctx().get<DosMissionEnd>().team, 1);
    EXPECT_EQ(r.get<Health>(robot).current == 0, !dos_map);
    EXPECT_EQ(r.get<OwnerTeam>(flag).team == 0, !dos_map);
  }
}

}  // namespace
}  // namespace vorn
