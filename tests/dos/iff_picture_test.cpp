/*
 * Decodes IFF pictures, both byte-per-pixel PBM and bit-plane ILBM, into RGBA and compares the
 * result with the description they were built from. The fixture builders turn an IffPictureDesc
 * into chunks and a FORM container; damaged inputs are made by assembling chunks by hand or
 * cutting bytes. The result holds either a picture or an error text, so tests check ok() before
 * reading pixels. The ByteRun1 unpacker and loading from disk are also tested on their own.
 */
#include "dos/graphics/iff_picture.hpp"

#include "dos/graphics/colour_table.hpp"

#include <gtest/gtest.h>

#include "fixtures/byte_writer.hpp"
#include "fixtures/iff_builder.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::IffPictureDesc;

// Passes the vector's own length, so shortening the vector is how a test presents a truncated
// file.
Result<DosPicture> decode(const std::vector<std::uint8_t>& bytes, int flags = 0) {
  return decode_iff_picture(bytes.data(), bytes.size(), flags);
}

// Pixels are stored row by row, four bytes each. The cast makes the offset arithmetic run in
// size_t instead of int.
std::array<std::uint8_t, 4> pixel(const DosPicture& p, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
  return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}

// Decoded colours pass through six bits per channel, so file values 4 to 7 come out alike.
// Expected values take the same route; comparing with the raw colour bytes would fail.
std::array<std::uint8_t, 4> widened(const std::array<std::uint8_t, 3>& c, std::uint8_t alpha) {
  return {widen_6bit(c[0] >> 2), widen_6bit(c[1] >> 2), widen_6bit(c[2] >> 2), alpha};
}

TEST(IffPicture, FullScreenPbmIgnoresTransparentFieldWithoutMasking) {
  IffPictureDesc desc = fixtures::gradient_pbm(320, 200);
  desc.transparent = 0;
  const auto pic = decode(fixtures::make_iff_picture(desc));
  ASSERT_TRUE(pic.ok()) << pic.error();
  EXPECT_EQ(pic->width, 320);
  EXPECT_EQ(pic->height, 200);
  EXPECT_EQ(pic->rgba.size(), 320u * 200 * 4);
  EXPECT_EQ(pic->colour_count, 256);
  EXPECT_EQ(pic->transparent, -1);
  EXPECT_FALSE(pic->compressed);
  // The gradient stores index (x + y) mod 256, so the indexes wrap within a 320-pixel row. Steps
  // of 7 and 3 sample the picture instead of checking each pixel.
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 320; x += 3) ASSERT_EQ(pixel(*pic, x, y), widened(desc.colours[(x + y) % 256], 255)) << x << "," << y;
  EXPECT_EQ(pic->cmap[3 * 255], 255);
}

TEST(IffPicture, MaskingTwoMakesTheTransparentIndexClear) {
  IffPictureDesc desc = fixtures::gradient_pbm(33, 9);  // odd width: rows padded to 34 bytes
  desc.masking = 2;
  desc.transparent = 0;
  desc.compression = 1;
  const auto pic = decode(fixtures::make_iff_picture(desc));
  ASSERT_TRUE(pic.ok()) << pic.error();
  EXPECT_EQ(pic->transparent, 0);
  EXPECT_TRUE(pic->compressed);
  // The largest x + y is 32 + 8 = 40, so only the top-left pixel has index 0 and becomes clear.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(pixel(*pic, x, y)[3], (x + y) % 256 == 0 ? 0 : 255) << x << "," << y;
}

TEST(IffPicture, IlbmPlanesAndMaskBlock) {
  // Width 20: four bytes per row and plane; five planes plus a mask make a 24-byte row.
  IffPictureDesc desc;
  desc.pbm = false;
  desc.width = 20;
  desc.height = 3;
  desc.planes = 5;
  desc.masking = 1;
  // Since 7 and 32 share no factor, the 60 pixels run through all 32 indexes and exercise all five
  // planes.
  for (int i = 0; i < 60; ++i) desc.pixels.push_back(static_cast<std::uint8_t>((i * 7) % 32));
  for (int i = 0; i < 32; ++i) desc.colours.push_back({static_cast<std::uint8_t>(8 * i), 4, 252});
  EXPECT_EQ(fixtures::iff_body(desc).size(), 24u * 3);
  // Packed and plain bodies must give the same pixels. The mask plane takes up room in each row,
  // but the pixels still come out opaque.
  for (int compression : {0, 1}) {
    desc.compression = compression;
    const auto pic = decode(fixtures::make_iff_picture(desc));
    ASSERT_TRUE(pic.ok()) << pic.error();
    EXPECT_EQ(pic->planes, 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(pixel(*pic, x, y), widened(desc.colours[(y * 20 + x) * 7 % 32], 255)) << x << "," << y;
  }
  // One byte less than three rows of 24.
  std::vector<std::uint8_t> body = fixtures::iff_body(desc);
  body.pop_back();
  desc.compression = 0;
  const auto cut = decode(fixtures::iff_form("ILBM", {fixtures::iff_chunk("BMHD", fixtures::iff_bmhd(desc)),
                                                      fixtures::iff_chunk("BODY", body)}));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "BODY short: 71 < 72 bytes");
}

TEST(IffPicture, SmallCmapAndOddChunkPadding) {
  IffPictureDesc desc = fixtures::gradient_pbm(4, 4);
  desc.colours.resize(16);
  const auto bmhd = fixtures::iff_chunk("BMHD", fixtures::iff_bmhd(desc));
  std::vector<std::uint8_t> cmap;
  for (const auto& c : desc.colours) cmap.insert(cmap.end(), c.begin(), c.end());
  // 49 / 3 leaves one byte over, which must not start a seventeenth colour; cmap[48] is therefore
  // expected to stay 0, not 99.
  cmap.push_back(99);  // a stray byte: 49 bytes still make 16 colours
  // Three data bytes need a pad byte, making 8 + 3 + 1 = 12. A reader that did not step over the
  // pad would look for CMAP one byte too early.
  const auto odd = fixtures::iff_chunk("ANNO", {'a', 'b', 'c'});
  ASSERT_EQ(odd.size(), 8u + 3 + 1);
  const auto pic = decode(fixtures::iff_form(
      "PBM ", {bmhd, odd, fixtures::iff_chunk("CMAP", cmap), fixtures::iff_chunk("BODY", fixtures::iff_body(desc))}));
  ASSERT_TRUE(pic.ok()) << pic.error();
  EXPECT_EQ(pic->colour_count, 16);
  EXPECT_EQ(pic->cmap[47], desc.colours[15][2]);
  EXPECT_EQ(pic->cmap[48], 0);
  // Pixel (3, 3) holds index 3 + 3 = 6, whose colour before narrowing is (6, 249, 3).
  EXPECT_EQ(pixel(*pic, 3, 3), (std::array<std::uint8_t, 4>{widen_6bit(6 >> 2), widen_6bit(249 >> 2), widen_6bit(3 >> 2), 255}));
}

TEST(IffPicture, ErrorsNameWhatIsWrong) {
  IffPictureDesc good = fixtures::gradient_pbm(8, 2);
  IffPictureDesc nine = fixtures::gradient_pbm(8, 2);
  nine.pbm = false;
  nine.width = 320;
  nine.height = 200;
  nine.planes = 9;
  IffPictureDesc flat = good;
  flat.width = 0;
  const auto bmhd = fixtures::iff_chunk("BMHD", fixtures::iff_bmhd(good));
  std::vector<std::uint8_t> whole = fixtures::make_iff_picture(good);
  // The BODY header still claims the full length, so the chunk does not fit in the file and counts
  // as absent, not as short.
  std::vector<std::uint8_t> body_cut(whole.begin(), whole.end() - 3);  // BODY runs past the end
  std::vector<std::uint8_t> wrong_type = whole;
  // Byte 8 is the first letter of the form type, after "FORM" and the four-byte size.
  wrong_type[8] = 'A';
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // The first input starts correctly but has 11 bytes, one short of the 12-byte container header.
  // A form with no chunks reports 0x0 and 0 planes because no BMHD filled them in. The last case
  // needs 8 * 2 = 16 body bytes and supplies 15.
  const Case cases[] = {
      {{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'B', 'M'}, "not an IFF FORM container"},
      {fixtures::iff_form("PBM ", {}), "unsupported BMHD (0x0, 0 planes)"},
      {std::vector<std::uint8_t>(40, 'X'), "not an IFF FORM container"},
      {wrong_type, "FORM type is neither ILBM nor PBM"},
      {fixtures::iff_form("PBM ", {fixtures::iff_chunk("BMHD", std::vector<std::uint8_t>(19, 1))}), "BMHD too small"},
      {fixtures::iff_form("ILBM", {fixtures::iff_chunk("BMHD", fixtures::iff_bmhd(nine))}), "unsupported BMHD (320x200, 9 planes)"},
      {fixtures::iff_form("PBM ", {fixtures::iff_chunk("BMHD", fixtures::iff_bmhd(flat))}), "unsupported BMHD (0x2, 8 planes)"},
      {fixtures::iff_form("PBM ", {bmhd}), "no BODY chunk"},
      {body_cut, "no BODY chunk"},
      {fixtures::iff_form("PBM ", {bmhd, fixtures::iff_chunk("BODY", std::vector<std::uint8_t>(15, 1))}), "BODY short: 15 < 16 bytes"},
  };
  for (const Case& c : cases) {
    const auto pic = decode(c.bytes);
    ASSERT_FALSE(pic.ok()) << c.error;
    EXPECT_EQ(pic.error(), c.error);
  }
}

TEST(IffPicture, HugeClaimedSizeWithTinyPackedBodyFailsCleanly) {
  IffPictureDesc desc;
  // Rows are padded to an even length, so the body needs 65536 * 65535 = 4294901760 bytes, which
  // overflows a signed 32-bit integer. The two packed bytes expand to 257 - 0x81 = 128.
  desc.width = 65535;
  desc.height = 65535;
  desc.compression = 1;
  const auto pic = decode(fixtures::iff_form(
      "PBM ", {fixtures::iff_chunk("BMHD", fixtures::iff_bmhd(desc)), fixtures::iff_chunk("BODY", {0x81, 0x07})}));
  ASSERT_FALSE(pic.ok());
  EXPECT_EQ(pic.error(), "BODY short: 128 < 4294901760 bytes");
}

TEST(IffPicture, ByteRun1Cases) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::size_t expected;
    std::vector<std::uint8_t> out;
  };
  // A control byte below 0x80 copies that many bytes plus one; above 0x80 it repeats the next byte
  // 257 minus itself times, so 0xFE gives three sevens. In the fifth case 0x01 copies 1 and 2,
  // 0xFD gives four nines, and 0x00 copies the final 3.
  const Case cases[] = {
      {{0xFE, 0x07}, 16, {7, 7, 7}},
      {{0x80}, 16, {}},
      {{0x02, 0x41, 0x42}, 16, {0x41, 0x42}},        // input ends inside a literal
      {{0xFF}, 16, {}},                               // a repeat with no byte to repeat
      {{0x01, 1, 2, 0xFD, 9, 0x00, 3}, 16, {1, 2, 9, 9, 9, 9, 3}},
      {{0xFC, 5, 0x00, 6}, 2, {5, 5, 5, 5, 5}},       // the run is not cut at the expected size
      {{0x00, 1, 0x00, 2}, 1, {1}},                   // but no new run starts once it is reached
  };
  for (const Case& c : cases) EXPECT_EQ(byterun1_decode(c.in.data(), c.in.size(), c.expected), c.out);
}

TEST(IffPicture, LoadsFromFile) {
  test::TempDir dir;
  // A missing file and an empty one give different messages, and the first includes the path.
  EXPECT_EQ(load_iff_picture(dir / "NONE.LBM", 0).error(), "cannot open " + (dir / "NONE.LBM").string());
  fixtures::ByteWriter::write_file(dir / "EMPTY.LBM", {});
  EXPECT_EQ(load_iff_picture(dir / "EMPTY.LBM", 0).error(), "empty file");
  fixtures::ByteWriter::write_file(dir / "PIC.LBM", fixtures::make_iff_picture(fixtures::gradient_pbm(10, 10)));
  const auto pic = load_iff_picture(dir / "PIC.LBM", 0);
  ASSERT_TRUE(pic.ok()) << pic.error();
  EXPECT_EQ(pic->width, 10);
}

}  // namespace
}  // namespace vorn
