/*
 * Checks the parsing of ROBOTS.DAT and the reading of MULT.DAT from bytes made by the fixtures.
 * The first case parses in memory, then alters or shortens the buffer to show which region
 * disappears at which length. The second writes files, reads them by path and compares the log
 * lines, so it pins the log format as well as the values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dos/tables/unit_tables.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Numbers 0 to 20, for a unit whose member list is read back at its full 21 entries with no 0xFFFF
// to end it.
std::vector<std::uint16_t> all_members() {
  std::vector<std::uint16_t> m;
  for (std::uint16_t i = 0; i < 21; ++i) m.push_back(i);
  return m;
}

TEST(UnitTables, RegionsAndRecords) {
  auto bytes = fixtures::robots_dat(
      {{"GRUNT", 1, {1, 2, 3, 4, 5, 6}}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 70}, {"ODD", 2}},
      {{true, "SQUAD", {0x0105, 2}, 0x1234, 0x0302}, {false, "", {}}, {true, "EMPTY", {0xFFFF}}, {true, "FULL", all_members()}},
      {{true, 3, "RIFLE", 300, 10, 20, 30, 4, 4}, {true, 2, "GUN", 1, 1, 1, 1, 1, 1}, {false, 0, ""}});
  RobotsDat dat = parse_robots_dat(bytes);
  ASSERT_EQ(dat.robots.size(), 3u);
  EXPECT_EQ(dat.robots[0].name, "GRUNT");
  EXPECT_EQ(dat.robots[0].stat_str, 1);
  EXPECT_EQ(dat.robots[0].stat_alr, 6);
  EXPECT_EQ(dat.robots[0].weapon, 1);
  EXPECT_EQ(dat.robots[0].byte_8, 0);
  EXPECT_EQ(dat.robots[1].name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // The name starts at byte 2, so byte 8 is its seventh letter, G. The five letters of GRUNT end
  // before it, which leaves 0 there.
  EXPECT_EQ(dat.robots[1].byte_8, 'G');  // read on its own inside the name's span
  ASSERT_EQ(dat.units.size(), 32u);
  EXPECT_EQ(dat.units[0].defined, 1);
  EXPECT_THAT(dat.units[0].members, ElementsAre(5, 2));  // only the low byte of an entry counts
  EXPECT_EQ(dat.units[0].production_word, 0x1234);
  EXPECT_EQ(dat.units[0].tiers, 0x0302);
  EXPECT_EQ(dat.units[1].defined, 0);
  // 0xFFFF in the first entry ends the list, so this unit is defined but has no members.
  EXPECT_TRUE(dat.units[2].members.empty());
  EXPECT_EQ(dat.units[3].members.size(), 21u);
  ASSERT_EQ(dat.weapons.size(), 64u);
  EXPECT_EQ(dat.weapons[0].weapon_class, 3);
  EXPECT_EQ(dat.weapons[0].range, 300);
  EXPECT_EQ(dat.weapons[0].damage, 10);
  EXPECT_EQ(dat.weapons[0].armor, 4);
  EXPECT_EQ(dat.weapons[2].defined, 0);

  // Without 0xFF at byte 0 there are no robots, but the slots still come.
  bytes[0] = 0;
  EXPECT_TRUE(parse_robots_dat(bytes).robots.empty());
  EXPECT_EQ(parse_robots_dat(bytes).units.size(), 32u);
  // Short files give shorter lists.
  bytes.resize(18'081);
  EXPECT_TRUE(parse_robots_dat(bytes).units.empty());
  bytes = fixtures::robots_dat({}, {}, {});
  // One byte decides: at 22,041 the weapon region yields no slot though all 32 units are there,
  // and at 22,042 it yields one.
  bytes.resize(22'041);
  EXPECT_EQ(parse_robots_dat(bytes).units.size(), 32u);
  EXPECT_TRUE(parse_robots_dat(bytes).weapons.empty());
  bytes.resize(22'042);
  EXPECT_EQ(parse_robots_dat(bytes).weapons.size(), 1u);
}

TEST(UnitTables, ReadLogs) {
  test::TempDir dir;
  fixtures::ByteWriter::write_file(
      dir / "ROBOTS.DAT", fixtures::robots_dat({{"GRUNT", 0, {1, 2, 3, 4, 5, 6}}, {"LOST", 70}, {"ODD", 2}}, {},
                                               {{true, 3, "RIFLE", 300, 10, 20, 30, 4, 4}, {true, 0, ""}, {false, 0, ""}}));
  test::LogCapture log;
  read_robots_dat(dir / "ROBOTS.DAT");
  EXPECT_THAT(log.texts(), Contains("robots.dat: 3 robots, 32 units, 64 weapons from ROBOTS.DAT"));
  EXPECT_THAT(log.texts(), Contains("  robot [ 0] GRUNT       str=  1 int=  2 vis=  3 spd=  4 sta=  5 alr=  6 wpn= 0 (RIFLE)"));
  // Robots given no stats are logged with 10 for each. Weapon 70 lies beyond the 64 slots and
  // weapon 2 is undefined, so both print as "?".
  EXPECT_THAT(log.texts(), Contains("  robot [ 1] LOST        str= 10 int= 10 vis= 10 spd= 10 sta= 10 alr= 10 wpn=70 (?)"));
  EXPECT_THAT(log.texts(), Contains("  robot [ 2] ODD         str= 10 int= 10 vis= 10 spd= 10 sta= 10 alr= 10 wpn= 2 (?)"));
  EXPECT_THAT(log.texts(), Contains("  weapon[ 0] RIFLE          rng=300 dmg= 10 rate=20 shot=30 spd= 4 armor=100"));

  log.clear();
  fixtures::ByteWriter::write_file(dir / "EMPTY.DAT", std::vector<std::uint8_t>{});
  // An empty file is reported like one that cannot be opened, and not even blank unit slots come
  // back.
  EXPECT_TRUE(read_robots_dat(dir / "EMPTY.DAT").units.empty());
  EXPECT_THAT(log.texts(), Contains("robots.dat: cannot open " + (dir / "EMPTY.DAT").string()));

  fixtures::ByteWriter::write_file(dir / "MULT.DAT", fixtures::mult_dat());
  EXPECT_EQ(read_mult_dat(dir / "MULT.DAT").size(), 608u);
  EXPECT_THAT(log.texts(), Contains("mult.dat: 608 bytes from MULT.DAT"));
  EXPECT_TRUE(read_mult_dat(dir / "NONE.DAT").empty());
  EXPECT_THAT(log.texts(), Contains("mult.dat: cannot open " + (dir / "NONE.DAT").string()));
}

}  // namespace
}  // namespace vorn
