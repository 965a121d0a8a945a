/*
 * Builds BitmapFont from synthetic CHARS.BIN bytes on an in-memory renderer, then checks the glyph
 * table, the pixels drawn and the x position that draw returns. The canvas comes before the font
 * in each test because glyph textures belong to its renderer: locals are destroyed in reverse
 * order, so the font goes first. Where the log matters, capture starts just before the calls whose
 * messages are checked.
 */
#include "dos/graphics/bitmap_font.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/chars_bin_builder.hpp"
#include "support/log_capture.hpp"
#include "support/software_canvas.hpp"

namespace vorn {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

TEST(BitmapFont, BuildRejectsBadArgumentsAndKeepsTheEarlierFont) {
  test::SoftwareCanvas canvas(8, 8);
  const auto chars = fixtures::make_chars_bin();
  BitmapFont font;
  ASSERT_TRUE(font.build(canvas.renderer(), chars.data(), chars.size(), 1, 0xFFFFFF));
  SDL_Texture* a = font.glyphs['A'].texture;
  ASSERT_NE(a, nullptr);
  test::LogCapture log;
  // Each call has one bad argument and is otherwise valid, so a refusal has a single cause. 1023
  // bytes is one short of 128 glyphs of 8 bytes.
  EXPECT_FALSE(font.build(canvas.renderer(), chars.data(), 1023, 1, 0xFFFFFF));
  EXPECT_FALSE(font.build(canvas.renderer(), chars.data(), chars.size(), 0, 0xFFFFFF));
  EXPECT_FALSE(font.build(nullptr, chars.data(), chars.size(), 1, 0xFFFFFF));
  EXPECT_FALSE(font.build(canvas.renderer(), nullptr, chars.size(), 1, 0xFFFFFF));
  EXPECT_TRUE(log.lines().empty());
  // The same texture pointer as before shows that the refused builds did not replace the glyphs;
  // 95 textures are codes 32 to 126.
  EXPECT_EQ(font.glyphs['A'].texture, a);
  EXPECT_EQ(font.height, 8);
  EXPECT_EQ(font.textures.size(), 95u);
}

TEST(BitmapFont, ScaleTwoMakesNinetyFiveSixteenPixelGlyphs) {
  test::SoftwareCanvas canvas(8, 8);
  const auto chars = fixtures::make_chars_bin();
  BitmapFont font;
  test::LogCapture log;
  // The size passed is 100 more than the buffer holds, so build has to accept a larger size and
  // still read no further than its glyphs.
  ASSERT_TRUE(font.build(canvas.renderer(), chars.data(), chars.size() + 100, 2, 0xFFFFFF));
  EXPECT_THAT(log.texts(), ::testing::Contains("BitmapFont: loaded 95 glyphs from CHARS.BIN (16px, scale 2)"));
  EXPECT_EQ(font.height, 16);
  EXPECT_EQ(font.default_advance, 16);
  for (int c = 0; c < 256; ++c) {
    const bool printable = c >= 32 && c <= 126;
    EXPECT_EQ(font.glyphs[static_cast<std::size_t>(c)].texture != nullptr, printable) << c;
  }
  int w = 0, h = 0;
  SDL_QueryTexture(font.glyphs[' '].texture, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
}

TEST(BitmapFont, DrawnStringReadsBackAsInk) {
  // 'T': a top bar and a stem in columns 3 and 4.
  const std::array<std::uint8_t, 8> tee{0xFF, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};
  const auto chars = fixtures::make_chars_bin({{'T', tee}});
  test::SoftwareCanvas canvas(64, 24);
  BitmapFont font;
  ASSERT_TRUE(font.build(canvas.renderer(), chars.data(), chars.size(), 2, 0xFFFFFF));
  const std::uint8_t str[] = {'T', 10, '!'};
  // Red at full alpha, 16 px cells; the line feed draws nothing and advances one cell.
  EXPECT_EQ(font.draw(canvas.renderer(), str, 3, 4, 2, 0xFF0000FFu, 1.0f, 1.0f), 4 + 3 * 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // At scale 2 each font bit covers 2×2 pixels, and bit 7 is the leftmost column. For x = 6
      // the bit is 7 - 3 = 4, which is set in 0x18, so the stem covers x 6 to 9.
      const bool ink = (tee[static_cast<std::size_t>(y / 2)] >> (7 - x / 2)) & 1;
      ASSERT_EQ(canvas.pixel(4 + x, 2 + y), ink ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 0, 0, 255})) << x << "," << y;
    }
  }
  for (int x = 20; x < 36; ++x) ASSERT_EQ(canvas.pixel(x, 8), (Rgba{0, 0, 0, 255})) << x;  // the line feed
  EXPECT_EQ(canvas.pixel(36, 2), (Rgba{255, 0, 0, 255}));  // '!' is a full block
  EXPECT_EQ(canvas.pixel(51, 17), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(canvas.pixel(52, 17), (Rgba{0, 0, 0, 255}));
}

TEST(BitmapFont, AdvanceRules) {
  test::SoftwareCanvas canvas(8, 8);
  const auto chars = fixtures::make_chars_bin();
  BitmapFont font;
  // Codes 200 and 10 have no glyph but still take a cell each, so three codes are three advances.
  const std::uint8_t unknown[] = {200, 10, 'A'};
  EXPECT_EQ(font.draw(canvas.renderer(), unknown, 3, 7, 0, 0xFFFFFFFF, 1, 1), 7);  // never built
  ASSERT_TRUE(font.build(canvas.renderer(), chars.data(), chars.size(), 1, 0xFFFFFF));
  struct Case {
    int x;
    float scale;
    float spacing;
    int want;
  };
  // An advance is 8 * scale * spacing, and a scale or spacing of zero or less counts as 1. In the
  // last case three advances of 16.75 give 51.25, returned as 51. Truncating after each glyph
  // would give 49, so the fraction has to be carried to the end.
  const Case cases[] = {
      {5, 2.0f, 1.5f, 5 + 3 * 24}, {5, -1.0f, 0.0f, 5 + 3 * 8}, {0, 0.0f, -3.0f, 24}, {1, 1.0f, 2.09375f, 1 + 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(font.draw(canvas.renderer(), unknown, 3, c.x, 0, 0xFFFFFFFF, c.scale, c.spacing), c.want)
        << c.scale << " " << c.spacing;
  const std::uint8_t one[] = {'A'};
  // 1 + 2.09375 * 8 = 17.75, truncated.
  EXPECT_EQ(font.draw(canvas.renderer(), one, 1, 1, 0, 0xFFFFFFFF, 1.0f, 2.09375f), 17);
  // A negative start tells truncation from rounding down, which would give -3.
  EXPECT_EQ(font.draw(canvas.renderer(), one, 1, -3, 0, 0xFFFFFFFF, 1.0f, 0.03125f), -2);  // -2.75 toward zero
}

}  // namespace
}  // namespace vorn
