/*
 * Writes demo and full installs into a temporary directory and reads them back through the
 * engine's own readers. One helper follows the chain: the mission list gives map paths, each path
 * gives a level, and the level's first fort gives the position for the deploy lookup. Several
 * counts are compared with the facts the fixture publishes, so the fixture and its facts must
 * change together. A separate case covers the tile information files.
 */
#include <gtest/gtest.h>

#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "dos/level/dos_level.hpp"
#include "dos/level/exe_placement.hpp"
#include "dos/level/mission_list.hpp"
#include "dos/tables/fx_list.hpp"
#include "dos/tables/unit_tables.hpp"
#include "fixtures/synthetic_install.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::NameCase;

// Every part of a synthetic install reads back through the engine's own readers.
void expect_playable(const std::filesystem::path& root, bool full_game) {
  const fixtures::SyntheticLevelFacts facts;
  std::vector<MissionEntry> missions = read_levels_dat(root);
  ASSERT_EQ(missions.size(), 2u);
  for (const MissionEntry& mission : missions) {
    SCOPED_TRACE(mission.map_name);
    // An empty path has nothing to load, so the assertion ends the check before the level reader
    // is called.
    ASSERT_FALSE(mission.map_path.empty());
    std::optional<DosLevel> level = load_dos_level(mission.map_path);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->map.forts.size(), 2u);
    EXPECT_EQ(level->map.rock_tiles.size(), static_cast<std::size_t>(facts.rock_tiles));
    EXPECT_EQ(level->buildings.size(), static_cast<std::size_t>(facts.buildings));
    EXPECT_EQ(level->objects.size(), static_cast<std::size_t>(facts.objects));
    EXPECT_EQ(level->bridges.size(), static_cast<std::size_t>(facts.bridges));
    EXPECT_EQ(level->territories.size(), static_cast<std::size_t>(facts.territories));
    EXPECT_EQ(level->start_groups.size(), static_cast<std::size_t>(facts.start_groups));
    EXPECT_EQ(level->build_rate, 20);
    EXPECT_NE(level->map.initial_state[0].word_0, 0u);
    ASSERT_TRUE(find_levels_dat_row(root, mission.map_path));

    const DosFortSite& fort = level->map.forts.front();
    // The fort's place is scaled by 16 before the lookup, so a site at x = 5 is asked for as 80.
    auto groups = read_dos_player_deploy(root, mission.map_path, fort.x * 16, fort.y * 16, 0);
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_TRUE(read_dos_cpu_gun_sites(root, mission.map_path).valid);
  }
  // Only the full install yields a unit table from the executable; the demo has to give an empty
  // one.
  EXPECT_EQ(read_exe_unit_table(root).size(), full_game ? 3u : 0u);
  EXPECT_EQ(read_robots_dat(dos_find_file(root, "ROBOTS.DAT")).robots.size(), 3u);
  EXPECT_EQ(read_fx_list(root, 'D').entries[6].name, "EXP1");
}

TEST(SyntheticInstall, DemoAndFullPassTheInstallTest) {
  struct Case {
    bool full;
    NameCase spelling;
    int kind;
  };
  for (const Case& c : {Case{false, NameCase::Upper, kDosInstallDemo}, Case{true, NameCase::Upper, kDosInstallFull},
                        Case{false, NameCase::Mixed, kDosInstallDemo}, Case{true, NameCase::Lower, kDosInstallFull}}) {
    SCOPED_TRACE(c.full ? "full" : "demo");
    // Each case gets a fresh directory, so files of one edition or spelling cannot be found by the
    // next.
    test::TempDir dir;
    if (c.full)
      fixtures::write_full_install(dir.path(), c.spelling);
    else
      fixtures::write_demo_install(dir.path(), c.spelling);
    EXPECT_EQ(dos_install_kind(dir.path()), c.kind);
    expect_playable(dir.path(), c.full);
  }
}

TEST(SyntheticInstall, TileInformationAssets) {
  test::TempDir dir;
  fixtures::write_tileinfo_assets(dir.path());
  for (std::uint8_t terrain = 0; terrain < 5; ++terrain)
    EXPECT_TRUE(load_tileinfo(dir / "planets" / tileinfo_file_name(terrain), terrain).ok()) << int{terrain};
}

}  // namespace
}  // namespace vorn
