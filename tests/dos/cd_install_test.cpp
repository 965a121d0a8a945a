#include <gtest/gtest.h>

#include <fmt/format.h>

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

std::string text_of(const fs::path& p) {
  auto b = read_bytes(p);
  return {b.begin(), b.end()};
}

// Everything below a folder, as relative path -> contents.
std::map<std::string, std::vector<std::uint8_t>> tree_of(const fs::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = read_bytes(e.path());
  return out;
}

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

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
  EXPECT_EQ(texts.back(), fmt::format("cd install: 9 files / {} bytes unpacked from CD image {} into {}",
                                      cd.member_bytes(), (dir / "disc" / "kolt.iso").string(), d.string()));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "cd install: unpacking DD1.XMI (8 of 9, 1500 bytes)"), texts.end());
}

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
  const auto before = tree_of(d);

  ByteWriter::write_file(d / "QOP.EXE", fixtures::bytes_of("changed"));
  ByteWriter::write_file(d / "SAVES" / "SLOT1.SAV", fixtures::bytes_of("mine"));
  auto second = install_from_cd(spec, d);
  ASSERT_TRUE(second.ok()) << second.error();
  auto after = tree_of(d);
  EXPECT_EQ(after.at("SAVES/SLOT1.SAV"), fixtures::bytes_of("mine"));  // files the CD does not hold stay
  after.erase("SAVES/SLOT1.SAV");
  EXPECT_EQ(after, before);
  EXPECT_EQ(entries_in(dir / "user"), 1u);
}

// Every failure leaves the destination as it was: no half install, no note, no staging folder.
TEST(CdInstall, FailuresLeaveTheDestinationAlone) {
  struct Case {
    std::function<void(fixtures::KoltCd&)> damage;
    std::string error;
  };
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
    ByteWriter::write_file(d / kCdSourceNote, fixtures::bytes_of("earlier\n"));
    auto installed = install_from_cd({"", (dir / "kolt.iso").string(), ""}, d);
    ASSERT_FALSE(installed.ok()) << c.error;
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(entries_in(d), 1u) << c.error;
    EXPECT_EQ(text_of(d / kCdSourceNote), "earlier\n");
    EXPECT_EQ(entries_in(dir / "user"), 1u);
    EXPECT_FALSE(fs::exists(dir / "QOP.EXE"));
  }
}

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
