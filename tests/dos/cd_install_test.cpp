/*
 * Runs install_from_cd against small generated discs, written as an ISO image or as a plain
 * folder, and inspects what it leaves on disk. A test fills a KoltCd, writes it below a temporary
 * folder, installs from it and compares file contents, folder entry counts, error texts or log
 * lines. Where an install must fail, the destination has to look as it did before the call. Tests
 * that link to a second file system skip themselves when there is none. File maps compare
 * contents, while entry counts also notice folders, links and leftovers that such a map cannot
 * show.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <random>

#include "dos/cd/cd_install.hpp"
#include "dos/files/install.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/kolt_cd_builder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using fixtures::ByteWriter;
using fixtures::read_bytes;

// Works on the raw bytes, so a comparison with a note also covers the line feed at its end.
std::string text_of(const fs::path& p) {
  auto b = read_bytes(p);
  return {b.begin(), b.end()};
}

// Everything below a folder, as relative path -> contents.
std::map<std::string, std::vector<std::uint8_t>> tree_of(const fs::path& root) {
  // Folders get no key of their own, so an empty folder does not show, and this iterator does not
  // enter folders that are links. Keys use forward slashes, as in SAVES/SLOT1.SAV, which the
  // lookups in the tests rely on.
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = read_bytes(e.path());
  return out;
}

// Counts the direct children of a folder, whatever their kind: files, folders and links, broken
// links included. It does not descend, so a leftover in a subfolder needs a count of its own. A
// folder that does not exist makes the iterator throw, which fails the test.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Samples a few files instead of comparing the whole tree. LEVEL01.MAP must match entry 2 of the
// disc's KOLT folder, and the other two must match generated sample bytes of a fixed length. The
// last check shows that what lies in KOLT on the disc goes straight into the destination and not
// into a KOLT subfolder.
void check_full_install(const fixtures::KoltCd& cd, const fs::path& d) {
  EXPECT_EQ(dos_install_kind(d), kDosInstallFull);
  EXPECT_EQ(read_bytes(d / "LEVEL01" / "LEVEL01.MAP"), cd.kolt_folder[2].data);
  EXPECT_EQ(read_bytes(d / "QOP.EXE"), fixtures::sample_contents("QOP.EXE", 5000));
  EXPECT_EQ(read_bytes(d / "AUDIO" / "DD2.XMI"), fixtures::sample_contents("DD2.XMI", 700));
  EXPECT_FALSE(fs::exists(d / "KOLT"));
}

TEST(CdInstall, InstallsFromAnImage) {
  test::TempDir dir;
  const auto cd = fixtures::standard_kolt_cd();
  fixtures::write_cd_image(cd, dir / "disc" / "kolt.iso");
  const fs::path d = dir / "user" / kCdInstallFolder;
  // The path of an image file fills spec.image. The next test passes a folder and expects
  // spec.folder instead.
  const CdSourceSpec spec = open_cd_source(dir / "disc" / "kolt.iso");
  ASSERT_FALSE(spec.image.empty());
  test::LogCapture logs;
  auto installed = install_from_cd(spec, d);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed.value(), d);
  check_full_install(cd, d);
  EXPECT_EQ(text_of(d / kCdSourceNote), (dir / "disc" / "kolt.iso").string() + "\n");
  EXPECT_EQ(entries_in(dir / "user"), 1u) << "no staging folder is left behind";
  // Progress lines, then one summary that counts the archive's members only.
  const auto texts = logs.texts();
  ASSERT_FALSE(texts.empty());
  // The summary has to be the last line logged. Its byte count is the sum over the archive
  // members, so neither the files copied from the KOLT folder nor the note count towards it.
  EXPECT_EQ(texts.back(), fmt::format("cd install: 9 files / {} bytes unpacked from CD image {} into {}",
                                      cd.member_bytes(), (dir / "disc" / "kolt.iso").string(), d.string()));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "cd install: unpacking DD1.XMI (8 of 9, 1500 bytes)"), texts.end());
}

// The first install sets the reference tree, then one installed file is altered and one foreign
// file is added. The second install must undo the first change and keep the second.
TEST(CdInstall, InstallsFromALowerCaseFolderAndAgainOverAnEarlierInstall) {
  test::TempDir dir;
  const auto cd = fixtures::standard_kolt_cd();
  fixtures::write_cd_folder(cd, dir / "disc", true);
  const fs::path d = dir / "user" / kCdInstallFolder;
  const CdSourceSpec spec = open_cd_source(dir / "disc");
  ASSERT_EQ(spec.folder, (dir / "disc").string());
  auto first = install_from_cd(spec, d);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(dos_install_kind(d), kDosInstallFull);
  EXPECT_EQ(read_bytes(d / "levels.dat"), cd.kolt_folder[0].data);  // folder files keep the disc's spelling
  EXPECT_EQ(text_of(d / kCdSourceNote), (dir / "disc").string() + "\n");
  // This snapshot includes the source note, so the second install has to write the same note again
  // for the trees to match.
  const auto before = tree_of(d);

  ByteWriter::write_file(d / "QOP.EXE", fixtures::bytes_of("changed"));
  ByteWriter::write_file(d / "SAVES" / "SLOT1.SAV", fixtures::bytes_of("mine"));
  auto second = install_from_cd(spec, d);
  ASSERT_TRUE(second.ok()) << second.error();
  auto after = tree_of(d);
  EXPECT_EQ(after.at("SAVES/SLOT1.SAV"), fixtures::bytes_of("mine"));  // files the CD does not hold stay
  // The save exists only in the later tree. With it taken out, equality means that QOP.EXE is back
  // to the disc's bytes and that nothing else was added or lost.
  after.erase("SAVES/SLOT1.SAV");
  EXPECT_EQ(after, before);
  EXPECT_EQ(entries_in(dir / "user"), 1u);
}

// Every failure leaves the destination as it was: no half install, no note, no staging folder.
TEST(CdInstall, FailuresLeaveTheDestinationAlone) {
  // The damage is applied to the KoltCd before it is written out, so the installer meets it as a
  // flaw of the image. The error is compared as a whole, not searched for a part.
  struct Case {
    std::function<void(fixtures::KoltCd&)> damage;
    std::string error;
  };
  // The cases fail at different points: an unknown directory id, a well-formed archive that lacks
  // a needed file, two names that climb out of the folder, and packed data cut to 10 bytes. In the
  // fourth case the member keeps its extension, so the name \"..\\QOP\" is reported as
  // \"..\\QOP.DAT\", which shows that a backslash counts as a separator.
  const Case cases[] = {
      {[](auto& cd) { cd.members[3].dir_id = 3; }, "PHRASES.BIN: unknown directory id 3"},
      {[](auto& cd) { cd.members.erase(cd.members.begin() + 6); },  // SPRITES.RSC
       "the unpacked files do not form a complete full game"},
      {[](auto& cd) { cd.members[2].name = ".."; cd.members[2].extension = ""; },
       "archive member \"..\" would leave its folder"},
      {[](auto& cd) { cd.members[2].name = "..\\QOP"; }, "archive member \"..\\QOP.DAT\" would leave its folder"},
      {[](auto& cd) { cd.members[1].data.resize(10); }, "SHEADFX.PAC: chunk longer than its file"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    auto cd = fixtures::standard_kolt_cd();
    c.damage(cd);
    fixtures::write_cd_image(cd, dir / "kolt.iso");
    const fs::path d = dir / "user" / kCdInstallFolder;
    // A destination that already holds a note makes both kinds of harm visible: a replaced note
    // changes its text, and a half install raises the entry count above 1.
    ByteWriter::write_file(d / kCdSourceNote, fixtures::bytes_of("earlier\n"));
    // The spec is filled by position: the folder comes first and the image second. One of them is
    // set and the other left empty.
    auto installed = install_from_cd({"", (dir / "kolt.iso").string(), ""}, d);
    ASSERT_FALSE(installed.ok()) << c.error;
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(entries_in(d), 1u) << c.error;
    EXPECT_EQ(text_of(d / kCdSourceNote), "earlier\n");
    EXPECT_EQ(entries_in(dir / "user"), 1u);
    EXPECT_FALSE(fs::exists(dir / "QOP.EXE"));
  }
}

// A fresh folder in /dev/shm, removed at scope end; empty when that folder is on the same file
// system as the temporary folder (then a link into it crosses nothing and the tests skip).
class OtherFileSystemDir {
 public:
  // Each early return leaves path_ empty, which is the signal for the skip macro. Two paths are on
  // the same file system when stat reports the same st_dev for both.
  OtherFileSystemDir() {
    struct stat shm{}, tmp{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0) return;
    if (shm.st_dev == tmp.st_dev) return;
    std::random_device rd;
    path_ = fs::path("/dev/shm") / ("vorn-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    // create_directories also returns false when the folder already exists. Clearing path_ then
    // matters, because the destructor would otherwise delete a folder that this object did not
    // make.
    if (!fs::create_directories(path_, ec)) path_.clear();
  }
  // Uses the remove_all overload with an error code, since an exception leaving a destructor would
  // end the whole test program.
  ~OtherFileSystemDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // folder under the other.
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// This has to be a macro used directly in the test body: GTEST_SKIP returns from the function it
// stands in, so inside a helper it would leave only the helper and the test would run on.
#define SKIP_WITHOUT_OTHER_FILE_SYSTEM(other)                                                          \
  if ((other).path().empty())                                                                         \
  GTEST_SKIP() << "/dev/shm is missing or on the same file system as " << fs::temp_directory_path() \
               << ": no link across file systems to test"

// Files below a folder, following links to folders, so a linked AUDIO counts with its contents.
std::map<std::string, std::vector<std::uint8_t>> tree_through_links(const fs::path& root) {
  // A broken link is neither a file nor a folder here and gets no key. The tests therefore compare
  // entries_in as well when they plant one.
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = read_bytes(e.path());
  return out;
}

TEST(CdInstall, InstallsIntoADestinationLinkedToAnotherFileSystem) {
  OtherFileSystemDir other;
  SKIP_WITHOUT_OTHER_FILE_SYSTEM(other);
  test::TempDir dir;
  const auto cd = fixtures::standard_kolt_cd();
  fixtures::write_cd_folder(cd, dir / "disc");
  fs::create_directories(dir / "user");
  const fs::path d = dir / "user" / kCdInstallFolder;

  // The destination itself a link, once to an empty folder and once to an earlier install.
  fs::create_directories(other.path() / "kolt");
  // Renaming a file from \"user\" to the far side of this link cannot work, because rename does
  // not cross file systems. The installer has to get its files there in another way.
  fs::create_directory_symlink(other.path() / "kolt", d);
  auto first = install_from_cd({(dir / "disc").string(), "", ""}, d);
  ASSERT_TRUE(first.ok()) << first.error();
  check_full_install(cd, d);
  auto second = install_from_cd({(dir / "disc").string(), "", ""}, d);
  ASSERT_TRUE(second.ok()) << second.error();
  check_full_install(cd, d);
  // Correct contents alone would not show that the link had been swapped for a real folder, so the
  // link itself is checked. The count after it covers the near side, where a staging folder would
  // stand beside d.
  EXPECT_TRUE(fs::is_symlink(d));
  EXPECT_EQ(entries_in(dir / "user"), 1u);
  EXPECT_EQ(entries_in(other.path()), 1u) << "no staging folder or temporary file is left behind";

  // A link to a folder that is not there is refused, never replaced by a folder of its own.
  fs::remove(d);
  // Removing d took away the link and not the folder it led to. The new link points at a name that
  // was never created on the other file system.
  fs::create_directory_symlink(other.path() / "new", d);
  auto dangling = install_from_cd({(dir / "disc").string(), "", ""}, d);
  EXPECT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.error(), d.string() + " is a link to nothing");
}

TEST(CdInstall, UpdatesAnEarlierInstallWhoseAudioFolderIsLinkedElsewhere) {
  OtherFileSystemDir other;
  SKIP_WITHOUT_OTHER_FILE_SYSTEM(other);
  test::TempDir dir;
  const auto cd = fixtures::standard_kolt_cd();
  fixtures::write_cd_folder(cd, dir / "disc");
  const fs::path d = dir / "user" / kCdInstallFolder;
  ASSERT_TRUE(install_from_cd({(dir / "disc").string(), "", ""}, d).ok());
  // AUDIO is moved by copy, remove and link because a rename would fail between two file systems.
  fs::copy(d / "AUDIO", other.path() / "AUDIO", fs::copy_options::recursive);
  fs::remove_all(d / "AUDIO");
  fs::create_directory_symlink(other.path() / "AUDIO", d / "AUDIO");
  // DD2.XMI is on the disc and must be replaced through the link, while MINE.XMI is not on the
  // disc and must stay. Both are written on the far side, where they are read back below.
  ByteWriter::write_file(other.path() / "AUDIO" / "DD2.XMI", fixtures::bytes_of("changed"));
  ByteWriter::write_file(other.path() / "AUDIO" / "MINE.XMI", fixtures::bytes_of("mine"));

  auto again = install_from_cd({(dir / "disc").string(), "", ""}, d);
  ASSERT_TRUE(again.ok()) << again.error();
  check_full_install(cd, d);
  EXPECT_TRUE(fs::is_symlink(d / "AUDIO"));
  EXPECT_EQ(read_bytes(other.path() / "AUDIO" / "DD2.XMI"), fixtures::sample_contents("DD2.XMI", 700));
  EXPECT_EQ(read_bytes(other.path() / "AUDIO" / "MINE.XMI"), fixtures::bytes_of("mine"));
  EXPECT_EQ(entries_in(other.path() / "AUDIO"), 3u) << "DD1.XMI, DD2.XMI, MINE.XMI and no temporary file";
}

// An earlier install that cannot take the new one (a folder where a file goes, a file where a
// folder goes, a broken link), with its AUDIO folder on another file system: the install fails
// before changing anything, and every file is left byte for byte as it was.
TEST(CdInstall, AFailedInstallLeavesAnEarlierInstallUnchanged) {
  OtherFileSystemDir other;
  SKIP_WITHOUT_OTHER_FILE_SYSTEM(other);
  // The text in why starts with the path relative to the install, so joining it to d gives the
  // rest of the message in one step: d / \"LEVEL01 is a file where a folder belongs\" yields the
  // full path followed by the reason.
  struct Case {
    const char* what;
    std::function<void(const fs::path& d)> block;
    std::string why;
  };
  const Case cases[] = {
      {"a folder where a game file belongs",
       [](const fs::path& d) {
         fs::remove(d / "QOP.EXE");
         fs::create_directories(d / "QOP.EXE" / "inside");
       },
       "QOP.EXE is a folder where a file belongs"},
      {"a folder where a file of the linked folder belongs",
       [](const fs::path& d) {
         // This path runs through the AUDIO link, so the obstacle lands on the other file system.
         // The installer has to look behind the link to find it before it writes anything.
         fs::remove(d / "AUDIO" / "DD2.XMI");
         fs::create_directories(d / "AUDIO" / "DD2.XMI");
       },
       "AUDIO/DD2.XMI is a folder where a file belongs"},
      {"a file where a folder belongs",
       [](const fs::path& d) {
         fs::remove_all(d / "LEVEL01");
         ByteWriter::write_file(d / "LEVEL01", fixtures::bytes_of("not a folder"));
       },
       "LEVEL01 is a file where a folder belongs"},
      {"a broken link where a file belongs",
       [](const fs::path& d) {
         fs::remove(d / "MULT.DAT");
         fs::create_symlink(d / "gone", d / "MULT.DAT");
       },
       "MULT.DAT is a link to nothing"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path audio = other.path() / "AUDIO";
    // The folder behind the link is shared by all cases, unlike the TempDir. Files left from the
    // previous case would make fs::copy fail, because it does not overwrite by default.
    fs::remove_all(audio);
    const auto cd = fixtures::standard_kolt_cd();
    fixtures::write_cd_folder(cd, dir / "disc");
    const fs::path d = dir / "user" / kCdInstallFolder;
    ASSERT_TRUE(install_from_cd({(dir / "disc").string(), "", ""}, d).ok());
    fs::copy(d / "AUDIO", audio, fs::copy_options::recursive);
    fs::remove_all(d / "AUDIO");
    fs::create_directory_symlink(audio, d / "AUDIO");
    // Changed files show whether anything was replaced before the failure.
    ByteWriter::write_file(d / "LEVELS.DAT", fixtures::bytes_of("earlier"));
    ByteWriter::write_file(audio / "DD1.XMI", fixtures::bytes_of("earlier"));
    c.block(d);
    // Taken after the obstacle is in place, so the obstacle is part of the state that must
    // survive. Empty folders and the broken link are missing from the map, and the entry count
    // covers those.
    const auto before = tree_through_links(d);
    const auto entries_before = entries_in(d);

    auto failed = install_from_cd({(dir / "disc").string(), "", ""}, d);
    ASSERT_FALSE(failed.ok()) << c.what;
    EXPECT_EQ(failed.error(), fmt::format("cannot install into {}: {}", d.string(), (d / c.why).string())) << c.what;
    EXPECT_EQ(tree_through_links(d), before) << c.what;
    EXPECT_EQ(entries_in(d), entries_before) << c.what;
    // Still 2 in the case where DD2.XMI has become a folder, since a folder counts as an entry
    // too.
    EXPECT_EQ(entries_in(audio), 2u) << c.what << ": DD1.XMI, DD2.XMI and no temporary file";
    EXPECT_EQ(entries_in(dir / "user"), 1u) << c.what;
  }
}

// A file that cannot be put beside its target (its temporary name would be too long) fails the
// install after other new files were already copied beside theirs: those are removed again and
// the earlier install is left as it was.
TEST(CdInstall, AFailureWhileCopyingRemovesWhatWasCopied) {
  test::TempDir dir;
  const auto cd = fixtures::standard_kolt_cd();
  fixtures::write_cd_folder(cd, dir / "disc");
  const fs::path d = dir / "user" / kCdInstallFolder;
  ASSERT_TRUE(install_from_cd({(dir / "disc").string(), "", ""}, d).ok());
  ByteWriter::write_file(d / "LEVELS.DAT", fixtures::bytes_of("earlier"));
  const auto before = tree_of(d);
  const auto entries_before = entries_in(d);
  // A name of 250 characters fits the usual Linux limit of 255 bytes, so the disc file itself can
  // be written, but a temporary name more than five characters longer cannot.
  ByteWriter::write_file(dir / "disc" / "KOLT" / std::string(250, 'N'), fixtures::bytes_of("long"));

  auto failed = install_from_cd({(dir / "disc").string(), "", ""}, d);
  ASSERT_FALSE(failed.ok());
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this text. What follows the path is left open.
  EXPECT_EQ(failed.error().rfind(fmt::format("cannot install into {}: {}", d.string(), (d / std::string(250, 'N')).string()), 0), 0u)
      << failed.error();
  EXPECT_EQ(tree_of(d), before);
  EXPECT_EQ(entries_in(d), entries_before) << "no temporary file is left";
  EXPECT_EQ(entries_in(d / "LEVEL01"), 1u);
  EXPECT_EQ(entries_in(dir / "user"), 1u);
}

// The image has a KOLT.PAC but no KOLT folder and is still refused, with a message that names
// both. The folder passed next holds nothing but that image file. None of the three attempts may
// create the destination.
TEST(CdInstall, RefusesWhatIsNotTheCd) {
  test::TempDir dir;
  ByteWriter::write_file(dir / "other.iso", fixtures::build_iso({{"KOLT.PAC", fixtures::bytes_of("x")}}));
  auto image = install_from_cd({"", (dir / "other.iso").string(), ""}, dir / "d");
  EXPECT_EQ(image.error(), "not an original Kolt CD image (KOLT.PAC and KOLT\\ missing)");
  auto folder = install_from_cd({dir.path().string(), "", ""}, dir / "d");
  EXPECT_EQ(folder.error(), "not an original Kolt CD (KOLT.PAC and KOLT\\ missing)");
  auto missing = install_from_cd({"", (dir / "gone.iso").string(), ""}, dir / "d");
  EXPECT_EQ(missing.error(), "gone.iso is missing");
  EXPECT_FALSE(fs::exists(dir / "d"));
}

}  // namespace
}  // namespace vorn
