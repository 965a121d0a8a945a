/*
 * Checks how dos_find_file turns a name from the game data into a path on disk when the spelling
 * differs in case. Most tests create files in a temporary folder with touch and compare the
 * returned path; a missing file still yields a path, not an error. Successful lookups stay cached,
 * so the order of creating, looking up and deleting files matters within a test. dos_find_first_of
 * builds on the same case-blind matching to choose among several names.
 */
#include "dos/files/file_lookup.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/byte_writer.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Parent folders such as Level06 are never made beforehand, so the writer has to create them while
// saving.
void touch(const fs::path& path, std::string_view text = "x") { fixtures::ByteWriter().text(text).save(path); }

// Compares normalised text without touching the disk. The added slash keeps "install2" from
// counting as inside "install"; the folder itself does not count either, and the folder must come
// without a trailing slash.
bool is_inside(const fs::path& path, const fs::path& folder) {
  const std::string p = path.lexically_normal().native();
  const std::string f = folder.lexically_normal().native();
  return p.starts_with(f + "/");
}

TEST(DosFindFile, ResolvesAnyCaseComponentByComponent) {
  test::TempDir dir;
  touch(dir / "levels.dat");
  touch(dir / "Level06/level06.map");
  touch(dir / "QOP.EXE");
  struct Case {
    const char* name;
    fs::path expected;
  };
  const Case cases[] = {
      {"LEVELS.DAT", dir / "levels.dat"},
      {"LEVEL06/LEVEL06.MAP", dir / "Level06/level06.map"},
      {"level06/Level06.Map", dir / "Level06/level06.map"},
      {"QOP.EXE", dir / "QOP.EXE"},
      // Empty components from leading, doubled or trailing slashes are skipped.
      {"/QOP.EXE", dir / "QOP.EXE"},
      {"LEVEL06//LEVEL06.MAP/", dir / "Level06/level06.map"},
      // A missing middle component: the name as written, below the folder.
      {"AUDIO/AV1.XMI", dir / "AUDIO/AV1.XMI"},
      {"LEVEL06/MISSING/X.MAP", dir / "Level06/MISSING/X.MAP"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_find_file(dir.path(), c.name), c.expected) << c.name;
  EXPECT_EQ(dos_find_file(fs::path(), "QOP.EXE"), fs::path());
}

TEST(DosFindFile, CachesOnlySuccesses) {
  test::TempDir dir;
  // A failure is not remembered: the file that appears later is found.
  EXPECT_FALSE(fs::exists(dos_find_file(dir.path(), "AUDIO/AV1.XMI")));
  // The lower-case spelling means this hit needs a fresh directory scan; a remembered miss would
  // return the AUDIO path again.
  touch(dir / "audio/av1.xmi");
  EXPECT_EQ(dos_find_file(dir.path(), "AUDIO/AV1.XMI"), dir / "audio/av1.xmi");

  // A success is remembered even after the file goes, keyed by the folder text as given.
  touch(dir / "Level06/level06.map");
  const fs::path found = dos_find_file(dir.path(), "LEVEL06/LEVEL06.MAP");
  ASSERT_EQ(found, dir / "Level06/level06.map");
  // With the folder gone, the next lookup can only be answered from the cache.
  fs::remove_all(dir / "Level06");
  EXPECT_EQ(dos_find_file(dir.path(), "LEVEL06/LEVEL06.MAP"), found);
  const fs::path with_slash = dir.path().native() + "/";
  EXPECT_EQ(dos_find_file(with_slash, "LEVEL06/LEVEL06.MAP"), with_slash / "LEVEL06/LEVEL06.MAP");
}

TEST(DosFindFile, FirstListedEntryWinsAmongCaseTwins) {
  test::TempDir dir;
  touch(dir / "robots.dat", "lower");
  touch(dir / "ROBOTS.DAT", "upper");
  fs::path first;
  // Directory order is unspecified, so the test asks the filesystem which twin is listed first.
  // Two separate files need a case-sensitive filesystem.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    first = entry.path();
    break;
  }
  EXPECT_EQ(dos_find_file(dir.path(), "Robots.Dat"), first);
  // An exact spelling is taken as it stands.
  EXPECT_EQ(dos_find_file(dir.path(), "ROBOTS.DAT"), dir / "ROBOTS.DAT");
}

TEST(DosFindFile, NamesFromDataStayInsideTheFolder) {
  test::TempDir root;
  const fs::path install = root / "install";
  touch(install / "QOP.EXE");
  touch(root / "secret.txt");
  // Even "a/..", which would end at the folder itself, gives an empty path: a ".." component is
  // enough for refusal.
  for (const char* name : {"../secret.txt", "LEVEL06/../../secret.txt", "..", "a/.."}) {
    EXPECT_EQ(dos_find_file(install, name), fs::path()) << name;
  }
  // Absolute-looking names and missing components never escape through the join.
  for (const char* name : {"/etc/passwd", "//etc/passwd", "MISSING//etc/passwd", "MISSING/./x"}) {
    // Joining a path with an absolute right-hand side discards the left, so install /
    // "/etc/passwd" would be "/etc/passwd" if the slash survived.
    EXPECT_TRUE(is_inside(dos_find_file(install, name), install)) << name << " -> " << dos_find_file(install, name);
  }
}

TEST(DosFindFile, BuiltinFolderIsNeverLookedUpOnDisk) {
  const fs::path folder = "/__vorn_builtin__/DOSBOX_KOLT";
  EXPECT_EQ(dos_find_file(folder, "vorn.cfg"), folder / "vorn.cfg");
  EXPECT_EQ(dos_find_file(folder, "QOP.EXE"), folder / "QOP.EXE");
  EXPECT_EQ(dos_find_file(folder, "/vorn.cfg"), folder / "vorn.cfg");
}

TEST(DosFindFirstOf, TakesTheFirstNonEmptyFile) {
  test::TempDir dir;
  EXPECT_EQ(dos_find_first_of(dir.path(), {"DSPRITES.RSC", "SPRITES.RSC"}), dir / "DSPRITES.RSC");
  touch(dir / "DSPRITES.RSC", "");
  touch(dir / "sprites.rsc", "bank");
  EXPECT_EQ(dos_find_first_of(dir.path(), {"DSPRITES.RSC", "SPRITES.RSC"}), dir / "sprites.rsc");
  // Filling the file changes the answer, so emptiness is judged on each call.
  touch(dir / "DSPRITES.RSC", "bank");
  EXPECT_EQ(dos_find_first_of(dir.path(), {"DSPRITES.RSC", "SPRITES.RSC"}), dir / "DSPRITES.RSC");
}

}  // namespace
}  // namespace vorn
