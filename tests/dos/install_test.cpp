/*
 * Tests how a DOS game folder is recognised, found, remembered and cached, using throwaway folders
 * filled by InstallBuilder. dos_install_kind judges a folder by its files, dos_install_dir picks
 * the folder, and dos_edition joins the two and caches the kind. The remembered folder and the
 * cached kind outlive a single call, so the order of calls inside a test matters. Environment
 * variables and the working directory are changed through scoped objects, and the inner blocks
 * decide when the old values return.
 */
#include "dos/files/install.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/files/file_lookup.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/install_builder.hpp"
#include "support/env_var.hpp"
#include "support/read_text.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using fixtures::InstallBuilder;
using fixtures::NameCase;

// Changes the working directory of the whole process, not of one thread, so it must not be alive
// while another thread resolves relative paths.
class ScopedCwd {
 public:
  // The member initialiser saves the old directory before the body changes it. If the change
  // throws, the constructor has not finished and the destructor does not run, but then nothing has
  // moved either.
  explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

using test::read_text;

// The cases fix the order of the checks: a folder with both sets of files is a demo, while a demo
// that lost PUBLISH.LBM but holds the full game's files is full. A required file must be a regular
// file with content, so an empty one or a folder of the same name gives none.
TEST(DosInstallKind, TellsDemoFullAndNone) {
  struct Case {
    const char* what;
    std::function<void(InstallBuilder&)> build;
    int kind;
  };
  const std::vector<Case> cases = {
      {"demo", [](InstallBuilder& b) { b.demo(); }, kDosInstallDemo},
      {"demo that also holds full game files", [](InstallBuilder& b) { b.demo().full(); }, kDosInstallDemo},
      {"full game without DSPRITES.RSC", [](InstallBuilder& b) { b.full(); }, kDosInstallFull},
      {"full game whose DSPRITES.RSC is empty", [](InstallBuilder& b) { b.full().empty("DSPRITES.RSC"); },
       kDosInstallFull},
      {"full game with other bank and archive names",
       [](InstallBuilder& b) {
         // Both names are swapped at once, so ISPRITES.RSC and IWARDATA.PAC have to be accepted in
         // place of SPRITES.RSC and MAIN.PAC. The later case without a sprite bank shows that at
         // least one bank is still needed.
         b.full().remove("SPRITES.RSC").remove("MAIN.PAC").placeholder("ISPRITES.RSC").placeholder("IWARDATA.PAC");
       },
       kDosInstallFull},
      {"demo lacking one hallmark, with the full game's files",
       [](InstallBuilder& b) { b.demo().remove("PUBLISH.LBM").placeholder("LEVEL01/LEVEL01.MAP").placeholder("AUDIO/DD1.XMI"); },
       kDosInstallFull},
      {"demo lacking one hallmark", [](InstallBuilder& b) { b.demo().remove("AUDIO/AV1.XMI"); }, kDosInstallNone},
      {"required file of size zero", [](InstallBuilder& b) { b.demo().empty("MULT.DAT"); }, kDosInstallNone},
      {"required file missing", [](InstallBuilder& b) { b.full().remove("QOP.EXE"); }, kDosInstallNone},
      {"full game without AUDIO/DD1.XMI", [](InstallBuilder& b) { b.full().remove("AUDIO/DD1.XMI"); },
       kDosInstallNone},
      {"full game without any sprite bank", [](InstallBuilder& b) { b.full().remove("SPRITES.RSC"); },
       kDosInstallNone},
      {"required files only", [](InstallBuilder& b) { b.required(); }, kDosInstallNone},
      {"a folder named like a required file", [](InstallBuilder& b) { b.demo().remove("QOP.EXE"); fs::create_directories(b.path_of("QOP.EXE")); },
       kDosInstallNone},
  };
  // DOS names have no fixed case once copied to another system, so the 13 cases run in three
  // spellings, 39 folders in total. Each run gets its own TempDir, since a file left by one case
  // could turn the next from none into demo or full.
  for (NameCase spelling : {NameCase::Upper, NameCase::Lower, NameCase::Mixed}) {
    for (const Case& c : cases) {
      test::TempDir dir;
      InstallBuilder builder(dir.path(), spelling);
      c.build(builder);
      EXPECT_EQ(dos_install_kind(dir.path()), c.kind) << c.what << " (spelling " << static_cast<int>(spelling) << ")";
    }
  }
  EXPECT_EQ(dos_install_kind(fs::path()), kDosInstallNone);
  // The built-in folder supplies vorn.cfg but not QOP.EXE, so it must not pass for an install.
  EXPECT_EQ(dos_install_kind("/__vorn_builtin__/DOSBOX_KOLT"), kDosInstallNone);
}

TEST(IsNonemptyFile, RegularNonEmptyFilesAndTheBuiltinFile) {
  test::TempDir dir;
  fixtures::ByteWriter().text("x").save(dir / "one");
  fixtures::ByteWriter().save(dir / "zero");
  // A link is judged by its target: this one leads to a one-byte file and so counts as non-empty.
  fs::create_symlink(dir / "one", dir / "link");
  EXPECT_TRUE(is_nonempty_file(dir / "one"));
  EXPECT_TRUE(is_nonempty_file(dir / "link"));
  EXPECT_FALSE(is_nonempty_file(dir / "zero"));
  EXPECT_FALSE(is_nonempty_file(dir / "missing"));
  EXPECT_FALSE(is_nonempty_file(dir.path()));
  // This path is answered by the program itself, without a file made on disk by the test.
  EXPECT_TRUE(is_nonempty_file("/__vorn_builtin__/DOSBOX_KOLT/vorn.cfg"));
  EXPECT_FALSE(is_nonempty_file("/__vorn_builtin__/DOSBOX_KOLT/QOP.EXE"));
}

TEST(DosInstallDir, EnvironmentFolderIsTakenWithoutValidation) {
  test::TempDir dir;
  // Keeps the search away from the real user data folder, where a remembered path could decide the
  // result.
  test::EnvVar user("VORN_USER_DATA_DIR", (dir / "user").native());
  fs::create_directories(dir / "not-an-install");
  {
    ScopedCwd cwd(dir.path());
    test::EnvVar env("VORN_DOS_DIR", std::string("not-an-install"));
    // The relative value comes back joined to the working directory, so it still names the same
    // folder after a later change of directory. The folder exists but holds no game files: the
    // path is returned all the same, and the edition alone reports that nothing usable is there.
    EXPECT_EQ(dos_install_dir(), dir / "not-an-install");
    EXPECT_EQ(dos_edition(), kDosInstallNone);
  }
  test::EnvVar empty("VORN_DOS_DIR", std::string());
  EXPECT_EQ(env_path("VORN_DOS_DIR"), fs::path());
  // Asks just that the folder from the ended block is no longer reported, and leaves open what the
  // rest of the search finds.
  EXPECT_NE(dos_install_dir(), dir / "not-an-install");
}

TEST(DosInstallDir, RemembersTheFolderInDemoPathTxt) {
  test::TempDir dir;
  test::EnvVar user("VORN_USER_DATA_DIR", (dir / "user").native());
  // The variable is removed for this test, so the folder can come from nowhere but the file in the
  // user data folder.
  test::EnvVar no_env("VORN_DOS_DIR", std::nullopt);
  const fs::path demo = dir / "demo";
  InstallBuilder(demo, NameCase::Lower).demo();

  // Written on another system: CRLF, and a second line that does not count.
  fixtures::ByteWriter().text(demo.native() + "\r\nignored\n").save(dir / "user" / kDemoPathFile);
  EXPECT_EQ(dos_install_dir(), demo);
  EXPECT_EQ(dos_edition(), kDosInstallDemo);

  // A folder that is not an install is refused and the file stays as it was.
  const std::string before = read_text(dir / "user" / kDemoPathFile);
  EXPECT_FALSE(remember_dos_dir(dir / "user"));
  EXPECT_EQ(read_text(dir / "user" / kDemoPathFile), before);

  const fs::path full = dir / "full";
  InstallBuilder(full).full();
  // Success means the folder was accepted and also written to the file: the old two-line CRLF
  // content is replaced by one line with a plain newline.
  ASSERT_TRUE(remember_dos_dir(full));
  EXPECT_EQ(read_text(dir / "user" / kDemoPathFile), full.native() + "\n");
  // The folder remembered in this run comes before even VORN_DOS_DIR...
  {
    test::EnvVar env("VORN_DOS_DIR", demo.native());
    EXPECT_EQ(dos_install_dir(), full);
    EXPECT_EQ(dos_edition(), kDosInstallFull);
  }
  // ...but only while it is an install.
  InstallBuilder(full).remove("QOP.EXE");
  // The remembered folder and the file now both name the same broken install, and VORN_DOS_DIR is
  // unset again, so the search ends with an empty path. The valid demo folder is no longer named
  // anywhere.
  EXPECT_EQ(dos_install_dir(), fs::path());
}

// A user data folder cannot be created below a regular file, which forces the case where nothing
// can be saved.
TEST(DosInstallDir, RemembersForTheRunWithoutAUserDataFolder) {
  test::TempDir dir;
  fixtures::ByteWriter().text("x").save(dir / "file");
  test::EnvVar user("VORN_USER_DATA_DIR", (dir / "file" / "below").native());
  EXPECT_EQ(user_data_dir(), fs::path());
  const fs::path demo = dir / "demo";
  InstallBuilder(demo).demo();
  // False here does not mean the folder was refused: it was taken for this run but could not be
  // written down. Callers that need to tell the two apart have to look at dos_install_dir
  // afterwards.
  EXPECT_FALSE(remember_dos_dir(demo));
  EXPECT_EQ(dos_install_dir(), demo);
}

TEST(DosEdition, KeepsAValidKindAndRetestsNone) {
  test::TempDir dir;
  test::EnvVar user("VORN_USER_DATA_DIR", (dir / "user").native());
  test::EnvVar env("VORN_DOS_DIR", (dir / "kolt").native());
  InstallBuilder install(dir / "kolt");
  install.required();
  EXPECT_EQ(dos_edition(), kDosInstallNone);
  // None is not kept as an answer. The folder is the same as in the call before, yet its files are
  // looked at again, so an install completed while the program runs is found without
  // forget_dos_edition.
  install.demo();
  EXPECT_EQ(dos_edition(), kDosInstallDemo);
  install.remove("PUBLISH.LBM");
  EXPECT_EQ(dos_edition(), kDosInstallDemo);  // cached while the folder stays the same
}

// A pin answers without searching, on its own thread only, and gives the search back when it ends
// (nested pins restore the outer one).
TEST(DosEdition, APinAnswersOnItsThreadUntilItEnds) {
  test::TempDir dir;
  test::EnvVar user("VORN_USER_DATA_DIR", (dir / "user").native());
  test::EnvVar env("VORN_DOS_DIR", (dir / "kolt").native());
  InstallBuilder(dir / "kolt").demo();
  {
    // Pins none although the folder holds a valid demo. Without a pin, none would lead to a new
    // search and the demo would be found.
    const PinnedDosEdition none(kDosInstallNone);
    EXPECT_EQ(dos_edition(), kDosInstallNone);
    {
      const PinnedDosEdition full(kDosInstallFull);
      EXPECT_EQ(dos_edition(), kDosInstallFull);
    }
    EXPECT_EQ(dos_edition(), kDosInstallNone);
    int other_thread = -1;
    // The outer pin is still alive while this thread searches for itself. Joining before the check
    // makes the write to other_thread complete and visible, so no lock is needed.
    std::thread([&] { other_thread = dos_edition(); }).join();
    EXPECT_EQ(other_thread, kDosInstallDemo);
  }
  EXPECT_EQ(dos_edition(), kDosInstallDemo);
}

// The kind is kept while the install folder stays the same, without looking at its files again,
// and searched for again when the folder changes: remembered, forgotten or given anew.
TEST(DosEdition, KeepsTheKindUntilTheFolderChanges) {
  test::TempDir dir;
  test::EnvVar user("VORN_USER_DATA_DIR", (dir / "user").native());
  test::EnvVar env("VORN_DOS_DIR", (dir / "full").native());
  InstallBuilder full(dir / "full");
  full.full();
  ASSERT_EQ(dos_edition(), kDosInstallFull);
  full.remove("QOP.EXE");
  EXPECT_EQ(dos_edition(), kDosInstallFull);  // the files are not watched
  // Drops the cached kind, so the next call sees that QOP.EXE is gone.
  forget_dos_edition();
  EXPECT_EQ(dos_edition(), kDosInstallNone);
  full.full();
  EXPECT_EQ(dos_edition(), kDosInstallFull);  // none is searched for again at once

  InstallBuilder(dir / "demo").demo();
  {
    // The second folder holds the other edition on purpose: a stale answer would read full instead
    // of demo. When the block ends, the first folder is current again and has to be tested anew.
    test::EnvVar other("VORN_DOS_DIR", (dir / "demo").native());
    EXPECT_EQ(dos_edition(), kDosInstallDemo);
  }
  EXPECT_EQ(dos_edition(), kDosInstallFull);
  InstallBuilder(dir / "remembered").demo();
  // VORN_DOS_DIR still names the full game, so the change to demo proves both that the remembered
  // folder comes first and that remembering it ends the cached kind.
  ASSERT_TRUE(remember_dos_dir(dir / "remembered"));
  EXPECT_EQ(dos_edition(), kDosInstallDemo);
}

TEST(DosEdition, CallsFromManyThreadsAgree) {
  test::TempDir dir;
  test::EnvVar user("VORN_USER_DATA_DIR", (dir / "user").native());
  test::EnvVar env("VORN_DOS_DIR", (dir / "kolt").native());
  InstallBuilder(dir / "kolt").full();
  std::vector<std::thread> threads;
  std::vector<int> kinds(4, -1);
  for (int t = 0; t < 4; ++t) {
    // The index t is captured by value because the loop variable moves on while the thread runs.
    // Each thread writes its own element, so kinds needs no lock; the element keeps the answer of
    // the last of 30 calls. The file lookup is mixed in to run both searches at the same time.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        kinds[t] = dos_edition();
        (void)dos_find_file(dir / "kolt", "LEVEL01/LEVEL01.MAP");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int k : kinds) EXPECT_EQ(k, kDosInstallFull);
}

TEST(LocateDosInstall, AcceptsTheFolderAFileInItAFolderAboveOrBelow) {
  test::TempDir dir;
  const fs::path install = dir / "games" / "kolt";
  InstallBuilder builder(install, NameCase::Mixed);
  builder.demo();
  // This folder lies beside the install. The way up may test the parent folders themselves but not
  // their other children, otherwise this pick would reach kolt through games.
  fs::create_directories(dir / "games" / "empty");
  struct Case {
    const char* what;
    fs::path picked;
    fs::path expected;
  };
  // A picked LEVEL06.MAP needs two steps up, through LEVEL06 to kolt. With a trailing slash the
  // first parent_path() merely removes the slash, so that pick needs one step more than the same
  // folder without it.
  const Case cases[] = {
      {"the folder", install, install},
      {"its executable", builder.path_of("QOP.EXE"), install},
      {"a file in a subfolder's parent", builder.path_of("LEVEL06/LEVEL06.MAP"), install},
      {"a subfolder", builder.path_of("LEVEL06/LEVEL06.MAP").parent_path(), install},
      {"a subfolder with a trailing slash", builder.path_of("LEVEL06/LEVEL06.MAP").parent_path().native() + "/", install},
      {"the folder above", dir / "games", install},
      {"an unrelated folder", dir / "games" / "empty", fs::path()},
      {"nothing", fs::path(), fs::path()},
  };
  for (const Case& c : cases) EXPECT_EQ(locate_dos_install(c.picked), c.expected) << c.what;
}

TEST(Folders, AssetsAndUserDataFromTheEnvironment) {
  test::TempDir dir;
  ScopedCwd cwd(dir.path());
  fs::create_directories(dir / "my-assets");
  {
    test::EnvVar env("VORN_ASSETS_DIR", std::string("my-assets"));
    EXPECT_EQ(assets_dir(), dir / "my-assets");
    EXPECT_EQ(asset_path("ui/cursor.bmp"), dir / "my-assets/ui/cursor.bmp");
  }
  {
    // A folder that does not exist is passed over; with no assets beside the program, the
    // working folder's "assets" is used whether it exists or not.
    test::EnvVar env("VORN_ASSETS_DIR", (dir / "none").native());
    if (!fs::exists(base_dir() / "assets")) {
      EXPECT_EQ(assets_dir(), dir / "assets");
    }
  }
  {
    // None of the three levels exists yet, so asking for the folder has to create the parents too.
    test::EnvVar env("VORN_USER_DATA_DIR", std::string("a/b/c"));
    EXPECT_EQ(user_data_dir(), dir / "a/b/c");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_EQ(user_data_dir(), dir / "a/b/c");  // an existing folder is fine
  }
}

}  // namespace
}  // namespace vorn
