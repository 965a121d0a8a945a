/*
 * Parses sound list lines into numbered entries with a name, rate and volume, then checks which
 * list file supplies them. Entries a line does not reach keep the defaults: empty name, rate
 * 11025, volume 127.
 */
#include <gtest/gtest.h>

#include "dos/tables/fx_list.hpp"
#include "fixtures/byte_writer.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

TEST(FxList, LinesAndDefaults) {
  DosFxList list;
  parse_fx_list(
      "6 exp1.raw 0 x 0 22050 100\n"
      "27 shot\r\n"
      "300 big.raw 0 x 0 1 1\n"
      "word 5 0 x 0 1 1\n"
      "# 8 comment.raw\n"
      "9 bad.raw 0 x 0 abc 50\n"
      "10 v.a.b 1 y 2 8000 64 # trailing comment\n"
      "11 late.raw 0 x 0 1000 # 99\n"
      "-1 neg.raw\n"
      "12\n"
      "10 again.raw",
      list);
  auto is = [&](int n, const char* name, int rate, int volume) {
    const DosFxEntry& e = list.entries[static_cast<std::size_t>(n)];
    EXPECT_EQ(e.name, name) << n;
    EXPECT_EQ(e.rate, rate) << n;
    EXPECT_EQ(e.volume, volume) << n;
  };
  // Names lose their extension and become upper case.
  is(6, "EXP1", 22050, 100);
  is(27, "SHOT", 11025, 127);
  is(8, "", 11025, 127);
  is(9, "BAD", 0, 127);  // a malformed number reads 0 and stops the fields after it
  is(10, "AGAIN", 11025, 127);  // a later line replaces an earlier one
  // The "#" cuts the line before 99, so the rate is read but the volume keeps its default.
  is(11, "LATE", 1000, 127);
  is(12, "", 11025, 127);
  is(255, "", 11025, 127);
}

TEST(FxList, PlanetFileThenDemoFile) {
  test::TempDir dir;
  // Files are added from lowest to highest priority, so each read shows the newer one taking over.
  EXPECT_EQ(read_fx_list(dir.path(), 'V').entries[6].name, "");
  fixtures::ByteWriter::write_file(dir / "demofx.lst", std::vector<std::uint8_t>{'6', ' ', 'd', 'e', 'm', 'o'});
  EXPECT_EQ(read_fx_list(dir.path(), 'V').entries[6].name, "DEMO");
  fixtures::ByteWriter::write_file(dir / "Audio" / "vfx.lst", std::vector<std::uint8_t>{'6', ' ', 'v'});
  EXPECT_EQ(read_fx_list(dir.path(), 'V').entries[6].name, "V");
  EXPECT_EQ(read_fx_list(dir.path(), 'D').entries[6].name, "DEMO");
}

}  // namespace
}  // namespace vorn
