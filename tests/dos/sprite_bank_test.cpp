/*
 * Checks the path of a sprite bank from file bytes to coloured pixels. Small banks are built in
 * memory and loaded; a sprite index is then turned into a record number, and the record's four
 * pixel planes are decoded through the bank's 6-bit palette, with an optional remap or DAC
 * adjustment. Loading a full-size bank also selects a translation table shared by all banks, so
 * the order of loads affects later index lookups. Damaged input is expected to end in false, -1,
 * zero sizes or an image that is not ok.
 */
#include "dos/graphics/sprite_bank.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/byte_writer.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

using fixtures::SpriteBankBuilder;
using ::testing::Contains;
using ::testing::HasSubstr;

// Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
// returns a value. Loading a full-size count here also switches the shared translation table.
SpriteBank bank_of(int count) {
  SpriteBank bank;
  EXPECT_TRUE(bank.load_bytes("TEST.RSC", fixtures::make_sprite_bank(count)));
  return bank;
}

// Rows follow each other without gaps, four bytes per pixel: in an image 8 wide, pixel (1, 1)
// starts at byte (8 + 1) * 4 = 36. There is no range check, so x and y must lie inside the image.
std::array<std::uint8_t, 4> pixel(const SpriteImage& img, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2], img.rgba[at + 3]};
}

TEST(SpriteBankLoad, RejectsTooShortAndEmptyFiles) {
  test::LogCapture log;
  SpriteBank bank;
  // Five bytes are refused without a log line, unlike the two files below, whose count is
  // reported.
  EXPECT_FALSE(bank.load_bytes("FIVE.RSC", std::vector<std::uint8_t>(5, 1)));
  EXPECT_TRUE(log.lines().empty());

  fixtures::ByteWriter zero;
  // 802 bytes are more than the 770 a count of zero would need, so it is the count that is
  // refused, not the size.
  zero.u16(0).fill(800);
  EXPECT_FALSE(bank.load_bytes("ZERO.RSC", zero.data()));
  EXPECT_THAT(log.texts(), Contains("DSprites: ZERO.RSC not a valid archive (count=0)"));

  // Ten records need at least 5 * 10 + 770 bytes before the records.
  fixtures::ByteWriter shortfile;
  // The count already takes 2 bytes, so the file is 819 bytes long, one short of the 820 needed.
  shortfile.u16(10).fill(5 * 10 + 769 - 2);
  EXPECT_FALSE(bank.load_bytes("SHORT.RSC", shortfile.data()));
  EXPECT_THAT(log.texts(), Contains("DSprites: SHORT.RSC not a valid archive (count=10)"));
  EXPECT_EQ(bank.record_count(), 0);
  EXPECT_EQ(bank.record_index(0), -1);
}

// A failed load drops the old records, so index 0 no longer resolves, but leaves the old colours
// in place.
TEST(SpriteBankLoad, FailedLoadKeepsPaletteAndResolvesNothing) {
  SpriteBank bank = bank_of(4);
  const auto palette = bank.palette;
  EXPECT_FALSE(bank.load_bytes("BAD.RSC", std::vector<std::uint8_t>(3, 0)));
  EXPECT_EQ(bank.palette, palette);
  EXPECT_EQ(bank.width(0), 0);
  EXPECT_FALSE(bank.decode(0).ok);
}

TEST(SpriteBankLoad, LayoutsAndWarnings) {
  struct Case {
    int count;
    std::uint8_t layout;
    const char* name;
  };
  for (const Case& c : {Case{fixtures::kDemoBankRecords, kSpriteLayoutDemo, "demo"},
                        Case{fixtures::kFullBankRecordsA, kSpriteLayoutFull, "full"},
                        Case{fixtures::kFullBankRecordsB, kSpriteLayoutFull, "full"},
                        Case{12, kSpriteLayoutUnknown, "unknown"}}) {
    test::LogCapture log;
    SpriteBank bank;
    ASSERT_TRUE(bank.load_bytes("X.RSC", fixtures::make_sprite_bank(c.count))) << c.count;
    EXPECT_EQ(bank.layout, c.layout) << c.count;
    EXPECT_EQ(bank.record_count(), c.count);
    EXPECT_THAT(log.texts(), Contains(fmt::format("DSprites: loaded X.RSC ({} sprites, {} layout)", c.count, c.name)));
    if (c.layout == kSpriteLayoutUnknown) {
      // The second number follows the full bank loaded last, here the one from the previous round,
      // so it is asked for instead of written out.
      EXPECT_THAT(log.texts(),
                  Contains(fmt::format("DSprites: X.RSC has 12 records, neither the demo (4289) nor the full game "
                                       "({}) layout; indices are used unmapped",
                                       sprite_translation_record_count())));
    }
  }
}

TEST(SpriteBankLoad, UnexpectedFirstOffsetIsOnlyAWarning) {
  std::vector<std::uint8_t> bytes = SpriteBankBuilder().solid(1, 1, 7).solid(1, 1, 8).build();
  // Move record 0 one byte later: a stray byte sits before it.
  const std::uint32_t first = 5 * 2 + 770;
  // The bytes before the records are 2 for the count, 5 per record and 768 of palette: 2 + 10 +
  // 768 = 780, or 0x30c.
  bytes.insert(bytes.begin() + first, 0xEE);
  fixtures::ByteWriter w;
  w.data() = bytes;
  // Both offsets move along with the data. A 1 by 1 record is 12 bytes, a 4-byte header and 8
  // pixels, so record 1 now starts at 781 + 12 = 793.
  w.patch_u32(2, first + 1).patch_u32(6, first + 1 + 12);
  test::LogCapture log;
  SpriteBank bank;
  ASSERT_TRUE(bank.load_bytes("ODD.RSC", w.data()));
  EXPECT_THAT(log.texts(), Contains("DSprites: unexpected first-record offset 0x30d (want 0x30c)"));
  EXPECT_TRUE(bank.decode(0).ok);
  EXPECT_EQ(bank.palette[0], 0);
}

TEST(SpriteBankIndex, TranslationByLayoutAndVariant) {
  struct Case {
    int count;
    int variant;
    std::int32_t index;
    int record;
  };
  // Each row gives record count, variant, index and expected record. The demo bank keeps indices
  // as they are, and so does the 12-record bank; the full banks translate them. Variants 7 and -1
  // give the same records as variant 3 for the indices tried. Valid full-bank indices end at 4288,
  // although the bank holds more records.
  const Case cases[] = {
      {4289, 3, 300, 300},      {4289, 0, 300, 300},      {4289, 3, 2300, 2300},   {4289, 3, -1, -1},
      {4289, 3, 4289, -1},      {7207, 3, 270, 286},      {7207, 3, 4288, 7206},   {7207, 3, 4289, -1},
      {7207, 3, -7, -1},        {7207, 0, 271, 271},      {7207, 0, 2300, 809},    {7207, 0, 2321, 2829},
      {7207, 1, 2337, 2148},    {7207, 2, 3700, 6303},    {7207, 4, 2507, 3418},   {7207, 3, 2300, 2800},
      {7207, 7, 270, 286},      {7207, -1, 2300, 2800},   {7207, 3, 1091, 1129},   {7207, 3, 1092, 1130},
      {7211, 3, 4001, 6923},    {7211, 3, 4000, 6619},    {7211, 3, 4288, 7210},   {7207, 3, 4001, 6919},
      {12, 3, 11, 11},          {12, 3, 12, -1},
  };
  for (const Case& c : cases) {
    // The bank is loaded afresh for each case because the last full bank loaded decides the table;
    // a bank kept from an earlier case could be read through the wrong one.
    SpriteBank bank = bank_of(c.count);
    bank.variant = c.variant;
    EXPECT_EQ(bank.record_index(c.index), c.record) << c.count << " variant " << c.variant << " index " << c.index;
  }
}

TEST(SpriteBankIndex, RawRecordIndicesBypassTranslation) {
  for (int count : {12, fixtures::kDemoBankRecords, fixtures::kFullBankRecordsA}) {
    SpriteBank bank = bank_of(count);
    bank.variant = 0;
    // Adding the base asks for a record by its own number, so even variant 0 of a full bank gives
    // record 5 untranslated. The bank's record count is still the limit.
    EXPECT_EQ(bank.record_index(kRawSpriteIndexBase + 5), 5) << count;
    EXPECT_EQ(bank.record_index(kRawSpriteIndexBase + count - 1), count - 1) << count;
    EXPECT_EQ(bank.record_index(kRawSpriteIndexBase + count), -1) << count;
    EXPECT_EQ(bank.record_index(INT32_MAX), -1) << count;
  }
}

TEST(SpriteBankIndex, LastFullBankChoosesTheTableForEveryBank) {
  SpriteBank a = bank_of(fixtures::kFullBankRecordsA);
  SpriteBank b = bank_of(fixtures::kFullBankRecordsB);
  EXPECT_EQ(sprite_translation_record_count(), 7211);
  EXPECT_EQ(a.record_index(4001), 6923);
  EXPECT_EQ(a.record_index(4288), -1);  // 7210 lies past the 7,207-record bank
  // Loading the 7,207-record bank again switches the table back, which changes the answers of b
  // even though b itself was not touched: 4001 goes to 6919 instead of 6923.
  a = bank_of(fixtures::kFullBankRecordsA);
  EXPECT_EQ(sprite_translation_record_count(), 7207);
  EXPECT_EQ(b.record_index(4001), 6919);
  EXPECT_EQ(b.record_index(4288), 7206);
}

TEST(SpriteBankDecode, PlanarRecordWithPaddedHeader) {
  // 16 rows of 16 pixels: a 20-byte header (2 + 16 rounded up to 4), then four planes of 16 x 4 bytes.
  std::vector<std::uint8_t> rec{16, 2};
  rec.resize(20, 0xAA);  // per-row bytes and padding are not pixels
  // Plane k uses the values from 1 + 63k to 63 + 63k, so a mixed-up plane shows at once. The range
  // 1 to 252 avoids 0, which would be transparent, and fits in a byte.
  for (int k = 0; k < 4; ++k)
    for (int y = 0; y < 16; ++y)
      for (int j = 0; j < 4; ++j) rec.push_back(static_cast<std::uint8_t>(1 + k * 63 + (y * 4 + j) % 63));
  SpriteBankBuilder b;
  // Red holds the low six bits of the index and green the high six, so together they identify the
  // palette entry a pixel came from.
  for (int i = 0; i < 256; ++i) b.colour(i, static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2), 0);
  SpriteBank bank;
  ASSERT_TRUE(bank.load_bytes("P.RSC", b.raw_record(rec).build()));
  // The width byte counts units of 8 pixels, so 2 means 16; the height byte is the number of rows.
  EXPECT_EQ(bank.width(0), 16);
  EXPECT_EQ(bank.height(0), 16);
  const SpriteImage img = bank.decode(0);
  ASSERT_TRUE(img.ok);
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Neighbouring pixels come from different planes. Pixel (5, 1) is plane 1, byte 1 of row 1:
      // 1 + 63 + 5 = 69, so red is 69 & 63 = 5 and green is 69 >> 2 = 17.
      const int k = x % 4;
      const int j = x / 4;
      const int index = 1 + k * 63 + (y * 4 + j) % 63;
      const auto px = pixel(img, x, y);
      ASSERT_EQ(px[0], widen_6bit(index & 63)) << x << "," << y;
      ASSERT_EQ(px[1], widen_6bit(index >> 2)) << x << "," << y;
      ASSERT_EQ(px[3], 255);
    }
  }
  // Plane 1, byte 0 of row 0 is the pixel (1, 0).
  EXPECT_EQ(pixel(img, 1, 0)[1], widen_6bit(64 >> 2));
}

TEST(SpriteBankDecode, OneRowRecordHasFourByteHeader) {
  // One row needs 2 + 1 = 3 header bytes, padded to 4. Each plane then has two bytes: the 3 opens
  // plane 0 and lands at x = 0, the 4 closes plane 3 and lands at x = 3 + 4 = 7.
  std::vector<std::uint8_t> rec{1, 1, 0x55, 0x55, 3, 0, 0, 0, 0, 0, 0, 4};
  SpriteBank bank;
  ASSERT_TRUE(bank.load_bytes("R.RSC", SpriteBankBuilder().colour(3, 63, 0, 0).colour(4, 0, 63, 0).raw_record(rec).build()));
  const SpriteImage img = bank.decode(0);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(pixel(img, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 7, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(img, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(SpriteBankDecode, TransparencyRemapAndWidening) {
  std::vector<std::uint8_t> px(8, 0);
  px[1] = 5;
  px[2] = 6;
  px[3] = 7;
  SpriteBank bank;
  ASSERT_TRUE(bank.load_bytes(
      "T.RSC",
      SpriteBankBuilder().colour(0, 10, 20, 30).colour(5, 63, 32, 1).colour(6, 200, 64, 0).colour(7, 1, 1, 1).record(1, 1, px).build()));
  const SpriteImage plain = bank.decode(0);
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(pixel(plain, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(plain, 1, 0), (std::array<std::uint8_t, 4>{255, 130, 4, 255}));
  EXPECT_EQ(pixel(plain, 2, 0), (std::array<std::uint8_t, 4>{255, 255, 0, 255}));  // values above 63 count as 63

  PaletteRemap remap{};
  for (int i = 0; i < 256; ++i) remap[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // Index 5 now points at entry 0. Transparency is decided on the index before the remap, so pixel
  // 1 shows colour 0 as opaque, while an original 0 stays clear even though it maps to 7.
  remap[5] = 0;
  remap[0] = 7;
  const SpriteImage mapped = bank.decode(0, &remap);
  EXPECT_EQ(pixel(mapped, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // index 0 stays transparent
  EXPECT_EQ(pixel(mapped, 1, 0), (std::array<std::uint8_t, 4>{widen_6bit(10), widen_6bit(20), widen_6bit(30), 255}));

  // A loose block is plain rows without planes or header: 0 and 5 on top, 7 and 0 below.
  const std::uint8_t block[4] = {0, 5, 7, 0};
  const SpriteImage loose = bank.to_rgba(block, 2, 2, &remap);
  ASSERT_TRUE(loose.ok);
  EXPECT_EQ(pixel(loose, 0, 0)[3], 0);
  EXPECT_EQ(pixel(loose, 1, 0), pixel(mapped, 1, 0));
  EXPECT_EQ(pixel(loose, 0, 1), (std::array<std::uint8_t, 4>{4, 4, 4, 255}));
  EXPECT_FALSE(bank.to_rgba(nullptr, 2, 2).ok);
  EXPECT_FALSE(bank.to_rgba(block, 0, 2).ok);
  EXPECT_FALSE(bank.to_rgba(block, 2, -1).ok);

  // Only the low eight bits of the index count here: 5 + 256 = 261 reads entry 5.
  EXPECT_EQ(bank.palette_rgb(5 + 256), bank.palette_rgb(5));
}

TEST(SpriteBankDecode, DamagedRecordsGiveNotOk) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
  };
  // Loading still succeeds, since records are checked only when decoded. The cut record has 7 of
  // its 8 pixels and must not borrow from the next one; the huge one claims 255 rows of 2040
  // pixels. Record 1 must decode in every case.
  const Case cases[] = {
      {"two bytes only", {1, 1}},
      {"zero rows", {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"zero width", {1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"pixels cut short", {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"huge size claim", {255, 255, 0, 0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SpriteBank bank;
    ASSERT_TRUE(bank.load_bytes("D.RSC", SpriteBankBuilder().raw_record(c.record).solid(1, 1, 3).build())) << c.what;
    EXPECT_FALSE(bank.decode(0).ok) << c.what;
    EXPECT_TRUE(bank.decode(1).ok) << c.what;
  }
}

TEST(SpriteBankDecode, OffsetsPastTheFileOrBackwardsGiveNotOk) {
  std::vector<std::uint8_t> bytes = SpriteBankBuilder().solid(1, 1, 3).solid(1, 1, 3).solid(1, 1, 3).build();
  fixtures::ByteWriter w;
  w.data() = bytes;
  w.patch_u32(2 + 4, 0xFFFFFFF0u);  // record 1 starts far past the end
  // 5 * 3 + 770 = 785 is where record 0 begins, so record 2 finds a whole record there and still
  // decodes.
  w.patch_u32(2 + 8, 5 * 3 + 770);  // record 2 starts before record 1 and record 0 ends there
  SpriteBank bank;
  ASSERT_TRUE(bank.load_bytes("O.RSC", w.data()));
  EXPECT_FALSE(bank.decode(1).ok);
  EXPECT_EQ(bank.width(1), 0);
  EXPECT_EQ(bank.height(1), 0);
  EXPECT_FALSE(bank.decode(0).ok);  // its extent ends where it begins
  EXPECT_TRUE(bank.decode(2).ok);   // the last record runs to the end of the file
}

TEST(SpriteBankPalette, LumaRampPicksNearestGreyLowerOnTies) {
  SpriteBank bank = bank_of(1);
  bank.palette.fill(0);
  // Sixteen greys at entries 80 to 95 take the values 0, 4, 8 up to 60; every other entry is black
  // until set below.
  for (int g = 80; g <= 95; ++g) {
    const auto v = static_cast<std::uint8_t>((g - 80) * 4);
    bank.palette[3 * g] = bank.palette[3 * g + 1] = bank.palette[3 * g + 2] = v;
  }
  auto set = [&](int i, std::uint8_t r, std::uint8_t gr, std::uint8_t b) {
    bank.palette[3 * i] = r;
    bank.palette[3 * i + 1] = gr;
    bank.palette[3 * i + 2] = b;
  };
  set(1, 63, 63, 63);  // brightest -> 95 (60)
  set(2, 6, 6, 6);     // halfway between 4 and 8 -> the lower entry, 81
  set(3, 0, 12, 0);    // luma 7.08 -> 8 (82)
  const PaletteRemap ramp = bank.build_luma_ramp();
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[1], 95);
  EXPECT_EQ(ramp[2], 81);
  EXPECT_EQ(ramp[3], 82);
  EXPECT_EQ(ramp[4], 80);  // black
  // Entry 87 is itself a grey of the ramp, (87 - 80) * 4 = 28, so its nearest match is itself.
  EXPECT_EQ(ramp[87], 87);
}

}  // namespace
}  // namespace vorn

#include "dos/graphics/palette_source.hpp"

namespace vorn {
namespace {

TEST(SpriteBankDecode, DacFlagUsesTheCurrentDacState) {
  // Both settings are globals, so their old values are kept here and put back at the end for the
  // tests that follow.
  const bool rounding = dac_fade_rounding;
  const std::int32_t override_level = dac_level_override;
  dac_fade_rounding = true;
  dac_level_override = 2;
  SpriteBank bank;
  ASSERT_TRUE(bank.load_bytes("DAC.RSC", SpriteBankBuilder().colour(3, 63, 62, 15).solid(1, 1, 3).build()));
  // With these settings 63 is shown as 62 and 62 as 61, which widen to 251 and 247, while 15 stays
  // 15: 15 * 255 / 63 = 60.7, rounded to 61. Without the flag, the next check gets the plain
  // palette values.
  EXPECT_EQ(pixel(bank.decode(0, nullptr, kSpriteDecodeDac), 0, 0), (std::array<std::uint8_t, 4>{251, 247, 61, 255}));
  EXPECT_EQ(pixel(bank.decode(0), 0, 0), (std::array<std::uint8_t, 4>{255, 251, 61, 255}));
  const std::uint8_t block[1] = {3};
  EXPECT_EQ(pixel(bank.to_rgba(block, 1, 1, nullptr, kSpriteDecodeDac), 0, 0)[0], 251);
  // palette_rgb takes no flag but applies the DAC state too. Red is in the lowest byte, then
  // green, then blue.
  EXPECT_EQ(bank.palette_rgb(3), 251u | 247u << 8 | 61u << 16);
  dac_fade_rounding = rounding;
  dac_level_override = override_level;
}

}  // namespace
}  // namespace vorn
