#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dos/level/exe_placement.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/dos_exe_builder.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::DosExeBuilder;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr std::size_t kObjectTable = 64 + 0xC0;

void patch_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ExePlacement, LayoutChoice) {
  for (int layout = 1; layout <= 3; ++layout) {
    DosExeImage image = open_dos_exe_bytes(DosExeBuilder(layout).build());
    EXPECT_TRUE(image.valid);
    EXPECT_EQ(image.layout_number, layout);
  }
  // Layout 1's signature with a foreign first site loses to layout 3 matching both tests...
  DosExeBuilder both(3);
  const DosExeLayout& first = kDosExeLayouts[0];
  both.put_text(first.letter_map, "DBFEAC").put_i16(first.gun_sites, 1).put_i16(first.gun_sites + 2, 1);
  EXPECT_EQ(open_dos_exe_bytes(both.build()).layout_number, 3);
  // ...but is taken on the signature alone when no layout has the genuine site.
  both.put_i16(kDosExeLayouts[2].gun_sites, 18);
  EXPECT_EQ(open_dos_exe_bytes(both.build()).layout_number, 1);
  // No signature anywhere: not a known build.
  EXPECT_FALSE(open_dos_exe_bytes(DosExeBuilder(2).letter_maps("ABCDEF", "ABCDEF").build()).valid);
}

TEST(ExePlacement, DamagedHeadersAreRefused) {
  const auto good = DosExeBuilder(1).build();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
  };
  const Case cases[] = {
      {"no LE signature", [](auto& b) { b[64] = 'N'; }},
      {"no objects", [](auto& b) { patch_u32(b, 64 + 0x44, 0); }},
      {"33 objects", [](auto& b) { patch_u32(b, 64 + 0x44, 33); }},
      {"page size 0", [](auto& b) { patch_u32(b, 64 + 0x28, 0); }},
      {"header offset near 4 GiB", [](auto& b) { patch_u32(b, 60, 0xFFFFFFF0u); }},
      {"header past the end", [](auto& b) { patch_u32(b, 60, static_cast<std::uint32_t>(b.size() - 100)); }},
      {"short file", [](auto& b) { b.resize(63); }},
      {"empty file", [](auto& b) { b.clear(); }},
      // Pages far past the end: 4096 * 0x100000 wraps to 0 in 32 bits and would read the wrong bytes.
      {"first page beyond the file", [](auto& b) { for (std::size_t i = 0; i < 3; ++i) patch_u32(b, kObjectTable + 24 * i + 12, 0x100001); }},
      {"page count too small", [](auto& b) { for (std::size_t i = 0; i < 3; ++i) patch_u32(b, kObjectTable + 24 * i + 16, 0); }},
      {"object table past the end", [](auto& b) { patch_u32(b, 64 + 0x40, 0x7FFFFFFF); }},
      {"data pages past the end", [](auto& b) { patch_u32(b, 64 + 0x80, 0xFFFFFF00u); }},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.spoil(bytes);
    DosExeImage image = open_dos_exe_bytes(bytes);
    EXPECT_FALSE(image.valid) << c.what;
    EXPECT_FALSE(exe_bytes_at(image, kDosExeLayouts[0].letter_map, 6)) << c.what;
  }

  // Page sizes whose products overflow 32 bits still bound the read by the file: the gun sites
  // lie in the second object, 2 GiB into the pages.
  DosExeImage image = open_dos_exe_bytes(good);
  ASSERT_TRUE(image.valid);
  EXPECT_TRUE(exe_bytes_at(image, kDosExeLayouts[0].gun_sites, 4));
  image.page_size = 0x80000000u;
  EXPECT_FALSE(exe_bytes_at(image, kDosExeLayouts[0].gun_sites, 4));
  image = open_dos_exe_bytes(good);
  EXPECT_FALSE(exe_bytes_at(image, 0xFFFFFFFFull, 16));
  EXPECT_FALSE(exe_bytes_at(image, kDosExeLayouts[0].letter_map, 0xFFFFFFFFFFFFull));
}

// One row with a squad (position pairs), a gun crew of class 2 and one of class 4 (gun sites).
struct DeployFixture {
  DeployFixture() {
    robots = parse_robots_dat(fixtures::robots_dat(
        {{"GRUNT", 0}, {"GUNNER", 1}, {"LAUNCHER", 2}, {"UNARMED", 3}},
        {{true, "SQUAD", {0}}, {true, "GUN", {1}}, {true, "LAUNCH", {2}}, {true, "NOBODY", {}}, {true, "NOGUN", {3}},
         {false, "", {}}},
        {{true, 0, "RIFLE"}, {true, 2, "HOWITZER"}, {true, 4, "MISSILE"}, {false, 0, ""}}));
    exe.player_letters(0, "XXXXXX").player_letters(1, "BCAFED").player_letters(2, "EEEEEE");
    for (int side = 0; side < 4; ++side) exe.deploy_pairs(side, 1, {{10, 20}, {-5, 40}});
    fixtures::LevelsRow zero{"ZERO", "LEVEL01.MAP"};
    fixtures::LevelsRow one{"ONE", "LEVEL06.MAP"};
    one.groups = {0, 0xFF, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    levels = fixtures::levels_dat({zero, one});
  }
  DosDeployResult deploy(int side, int fx = 1000, int fy = 2000) {
    return dos_player_deploy_from(open_dos_exe_bytes(exe.build()), levels, 1, robots, fx, fy, side);
  }
  DosExeBuilder exe{2};
  RobotsDat robots;
  std::vector<std::uint8_t> levels;
};

TEST(ExePlacement, PlayerDeployGroups) {
  DeployFixture f;
  // Sites: A(17,170) B(40,170) C(60,150) D(80,150) E(17,120) F(100,120). First table DBFEAC, second ABCDEF.
  // Side 0: letters B, C -> first table -> B, F. Side 1: second table keeps them.
  DosDeployResult r = f.deploy(0);
  ASSERT_TRUE(r.has_data && r.complete);
  EXPECT_EQ(r.groups, (std::vector<DosDeployGroup>{{1010, 2020, 0, 0},
                                                    {1040, 2170, 1, 2},         // class 2: the site itself
                                                    {995, 2040, 0, 3},          // next pair; slot 1 used none
                                                    {1098, 2112, 2, 4}}));     // class 4: 2 left, 8 up of F
  DosDeployResult second = f.deploy(1);
  EXPECT_EQ(second.groups[1], (DosDeployGroup{1040, 2170, 1, 2}));
  EXPECT_EQ(second.groups[3], (DosDeployGroup{1058, 2142, 2, 4}));  // C
  EXPECT_EQ(f.deploy(3).groups, second.groups);
  EXPECT_EQ(f.deploy(5).groups, f.deploy(3).groups);   // side clamped to 3
  EXPECT_EQ(f.deploy(-1).groups, r.groups);            // and to 0

  // A coordinate out of range empties the whole row; so does any failed check.
  DosDeployResult negative = f.deploy(0, 0, 0);
  EXPECT_TRUE(negative.has_data);
  EXPECT_FALSE(negative.complete);
  EXPECT_TRUE(negative.groups.empty());
  EXPECT_FALSE(f.deploy(0, 65'530, 0).complete);
  EXPECT_TRUE(f.deploy(0, 65'435, 0).complete);
  for (std::uint8_t unit : {3, 4, 5, 6, 200}) {
    DeployFixture bad;
    bad.levels[240 + 85] = unit;
    EXPECT_FALSE(bad.deploy(0).complete) << int{unit};
  }
  DeployFixture bad_letter;
  bad_letter.exe.player_letters(1, "BG");
  EXPECT_FALSE(bad_letter.deploy(0).complete);
  DeployFixture bad_map;
  bad_map.exe.letter_maps("DBFEAC", "ABZDEF");  // C -> Z on the second table
  EXPECT_TRUE(bad_map.deploy(0).complete);
  EXPECT_FALSE(bad_map.deploy(1).complete);

  // No pointer block for the row: no placement data.
  EXPECT_FALSE(dos_player_deploy_from(open_dos_exe_bytes(f.exe.build()), f.levels, 0, f.robots, 0, 0, 0).has_data);
}

TEST(ExePlacement, DeployThroughTheInstallLogs) {
  test::TempDir dir;
  DeployFixture f;
  fixtures::ByteWriter::write_file(dir / "LEVELS.DAT", f.levels);
  test::LogCapture log;
  EXPECT_THAT(read_dos_player_deploy(dir.path(), dir / "LEVEL06" / "LEVEL06.MAP", 1000, 2000, 0), IsEmpty());
  EXPECT_THAT(log.texts(), Contains("dos player deploy: missing/invalid QOP.EXE"));

  fixtures::ByteWriter::write_file(dir / "qop.exe", f.exe.build());
  fixtures::ByteWriter::write_file(dir / "ROBOTS.DAT", fixtures::robots_dat(
      {{"GRUNT", 0}, {"GUNNER", 1}, {"LAUNCHER", 2}}, {{true, "SQUAD", {0}}, {true, "GUN", {1}}, {true, "LAUNCH", {2}}},
      {{true, 0, "RIFLE"}, {true, 2, "HOWITZER"}, {true, 4, "MISSILE"}}));
  log.clear();
  EXPECT_EQ(read_dos_player_deploy(dir.path(), dir / "LEVEL06" / "level06.map", 1000, 2000, 0).size(), 4u);
  EXPECT_THAT(log.texts(), Contains("dos player deploy: 4 groups from LEVELS.DAT row 1 + QOP.EXE"));

  log.clear();
  EXPECT_THAT(read_dos_player_deploy(dir.path(), dir / "LEVEL09" / "LEVEL09.MAP", 0, 0, 0), IsEmpty());
  EXPECT_THAT(log.texts(), Contains("dos player deploy: no supported placement data for level09.map"));

  // An inconsistent row is silent.
  log.clear();
  EXPECT_THAT(read_dos_player_deploy(dir.path(), dir / "LEVEL06.MAP", 0, 0, 0), IsEmpty());
  EXPECT_THAT(log.texts(), IsEmpty());
}

TEST(ExePlacement, ComputerGunSites) {
  test::TempDir dir;
  DeployFixture f;
  f.exe.cpu_letters(1, "FEDCBA");
  fixtures::ByteWriter::write_file(dir / "LEVELS.DAT", f.levels);
  fixtures::ByteWriter::write_file(dir / "QOP.EXE", f.exe.build());
  DosCpuGunSites sites = read_dos_cpu_gun_sites(dir.path(), "LEVEL06.MAP");
  ASSERT_TRUE(sites.valid);
  // F->C, E->A, D->E, C->F, B->B, A->D through DBFEAC.
  EXPECT_EQ(sites.sites, (std::array<DosCpuGunSite, 6>{{{60, 150}, {17, 170}, {17, 120}, {100, 120}, {40, 170}, {80, 150}}}));
  EXPECT_FALSE(read_dos_cpu_gun_sites(dir.path(), "LEVEL07.MAP").valid);
  f.exe.cpu_letters(1, "FEDCBG");
  fixtures::ByteWriter::write_file(dir / "QOP.EXE", f.exe.build());
  EXPECT_FALSE(read_dos_cpu_gun_sites(dir.path(), "LEVEL06.MAP").valid);
  EXPECT_FALSE(read_dos_cpu_gun_sites(dir / "none", "LEVEL06.MAP").valid);
}

TEST(ExePlacement, ObjectKindTable) {
  DosExeBuilder exe(1);
  exe.unit_row(0, 100, "BARREL  ", 1, 2)
      .unit_row(1, 200, "ABCDEFGHIJKLMNOP", 3, 4, 77)
      .unit_row(2, 300, "TREE", 5, 6)
      .unit_row(4, 1, "AFTER THE GAP", 0, 0);
  auto rows = exe_unit_table_from(open_dos_exe_bytes(exe.build()));
  ASSERT_EQ(rows.size(), 3u);  // row 3 has an empty name and ends the table
  EXPECT_EQ(rows[0].name, "BARREL");
  EXPECT_EQ(rows[0].sprite, 100);
  EXPECT_EQ(rows[0].flags, 1);
  EXPECT_EQ(rows[0].attr, 2);
  EXPECT_EQ(rows[0].sprite2, -1);
  EXPECT_EQ(rows[1].name, "ABCDEFGHIJKLMNOP");  // 16 characters, no terminator
  EXPECT_EQ(rows[1].sprite2, 77);

  exe.unit_row(1, 200, "BAD\x07NAME", 0, 0);
  EXPECT_EQ(exe_unit_table_from(open_dos_exe_bytes(exe.build())).size(), 1u);
  EXPECT_TRUE(exe_unit_table_from(open_dos_exe_bytes({})).empty());
}

TEST(ExePlacement, BuiltinObjectKinds) {
  EXPECT_EQ(dos_builtin_object_kind(0), (DosObjectKindRow{1157, 0x01, 0, -1}));
  EXPECT_EQ(dos_builtin_object_kind(17), (DosObjectKindRow{2423, 0x02, 0, 2428}));
  EXPECT_EQ(dos_builtin_object_kind(41), (DosObjectKindRow{1157, 0x0E, 224, -1}));
  EXPECT_EQ(dos_builtin_object_kind(53), (DosObjectKindRow{3669, 0x0E, 227, 3671}));
  EXPECT_EQ(dos_builtin_object_kind(54), (DosObjectKindRow{1157, 0x0E, 225, -1}));
  EXPECT_FALSE(dos_builtin_object_kind(55));
  EXPECT_FALSE(dos_builtin_object_kind(-1));
}

}  // namespace
}  // namespace vorn
