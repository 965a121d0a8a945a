/*
 * Checks where the sine table comes from and how long a chosen table lasts. Values are tested
 * first on the built-in table and on raw file bytes, then through an install folder holding an
 * archive with SINCOS.DAT. The folder is picked by environment variables, which must be set before
 * the table is asked for. The last test shows that a registry holds on to the table it first
 * received.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dos/tables/sincos_table.hpp"
#include "ecs/registry.hpp"
#include "fixtures/pac_builder.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"
#include "world/sincos.hpp"

namespace vorn {
namespace {

TEST(SincosTable, BuiltInValues) {
  // A full turn is 512 steps with a peak of 1024, so step 64 is 45 degrees: 1024 * 0.7071 = 724.
  // Indices past 512 repeat the turn.
  const SincosTable t = builtin_sincos_table();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[64], 724);
  EXPECT_EQ(t[128], 1024);
  EXPECT_EQ(t[256], 0);
  EXPECT_EQ(t[384], -1024);
  EXPECT_EQ(t[512 + 64], t[64]);
}

TEST(SincosTable, FileValuesShiftAndOnlyExactSizeCounts) {
  // 1280 bytes make 640 two-byte values, a full turn of 512 and a quarter more.
  std::vector<std::uint8_t> bytes(1280, 0);
  bytes[0] = 0x7F;
  bytes[1] = 0xFF;
  bytes[2] = 0x80;
  bytes[3] = 0x00;
  const auto t = parse_sincos_dat(bytes);
  ASSERT_TRUE(t.has_value());
  // Values are signed, high byte first, and lose five bits: 0x7FFF is 32767, and 32767 / 32 gives
  // 1023; 0x8000 is -32768 and gives -1024.
  EXPECT_EQ((*t)[0], 1023);
  EXPECT_EQ((*t)[1], -1024);
  bytes.pop_back();
  EXPECT_FALSE(parse_sincos_dat(bytes).has_value());
}

TEST(SincosTable, ReadFromTheInstallsArchiveOnce) {
  test::TempDir user;
  test::TempDir install;
  std::vector<std::uint8_t> bytes(1280, 0);
  bytes[0] = 0x7F;
  bytes[1] = 0xFF;
  fixtures::PacBuilder().add("SINCOS.DAT", bytes).save(install.path() / "DMAIN.PAC");
  test::EnvVar data("VORN_USER_DATA_DIR", user.path().string().c_str());
  test::EnvVar dir("VORN_DOS_DIR", install.path().string().c_str());
  // The count runs on across tests, so only its growth is checked: two lookups must add one build.
  const std::size_t before = dos_sincos_build_count();
  EXPECT_EQ(dos_sincos_table()[0], 1023);
  EXPECT_EQ(dos_sincos_table()[128], 0);  // every entry comes from the file
  EXPECT_EQ(dos_sincos_build_count(), before + 1);
}

TEST(SincosTable, ShortFileKeepsBuiltIn) {
  test::TempDir user;
  test::TempDir install;
  fixtures::PacBuilder().add("SINCOS.DAT", std::vector<std::uint8_t>(1279, 0x11)).save(install.path() / "MAIN.PAC");
  test::EnvVar data("VORN_USER_DATA_DIR", user.path().string().c_str());
  test::EnvVar dir("VORN_DOS_DIR", install.path().string().c_str());
  // The 1279 bytes of 0x11 would give 0x1111 / 32 = 136 here if they were used; 1024 is the
  // built-in peak.
  EXPECT_EQ(dos_sincos_table()[128], 1024);
}

// A match keeps the table it started with: an install swapped under it changes nothing in it,
// while a match made afterwards takes the new one.
TEST(SincosTable, AWorldKeepsItsTable) {
  test::TempDir user;
  test::TempDir first;
  test::TempDir second;
  std::vector<std::uint8_t> bytes(1280, 0);
  bytes[0] = 0x7F;
  bytes[1] = 0xFF;
  fixtures::PacBuilder().add("SINCOS.DAT", bytes).save(first.path() / "DMAIN.PAC");
  bytes[0] = 0x80;
  bytes[1] = 0x00;
  fixtures::PacBuilder().add("SINCOS.DAT", bytes).save(second.path() / "DMAIN.PAC");
  test::EnvVar data("VORN_USER_DATA_DIR", user.path().string().c_str());
  Registry running;
  {
    test::EnvVar dir("VORN_DOS_DIR", first.path().string().c_str());
    // This first request ties the table to the registry, so it has to come before the install is
    // swapped.
    EXPECT_EQ(world_sincos_table(running)[0], 1023);
  }
  test::EnvVar dir("VORN_DOS_DIR", second.path().string().c_str());
  EXPECT_EQ(world_sincos_table(running)[0], 1023);
  Registry later;
  EXPECT_EQ(world_sincos_table(later)[0], -1024);
  // Asked again because building the second table must not overwrite the one the older registry
  // uses.
  EXPECT_EQ(world_sincos_table(running)[0], 1023);
}

}  // namespace
}  // namespace vorn
