// DAC curves, the fade rounding, and textures of DOS art that follow a change of level.
#include <gtest/gtest.h>

#include "core/config/settings.hpp"
#include "dos/graphics/palette_source.hpp"
#include "platform/texture_properties.hpp"
#include "support/software_canvas.hpp"

namespace vorn {
namespace {

// Restores the process-wide DAC state after each test.
class DacTest : public ::testing::Test {
 protected:
  void TearDown() override {
    dac_level_override = -1;
    dac_fade_rounding = true;
    cfg::menu.dac_bias = -1;
  }
};

TEST_F(DacTest, LevelFromOverrideAndBias) {
  struct Case {
    std::int32_t override_level;
    std::int32_t bias;
    int level;
  };
  for (const Case c : {Case{-1, -1, 2}, Case{7, -1, 4}, Case{0, 1, 0}, Case{-1, -5, 0}, Case{-1, 3, 4},
                       Case{-1, -3, 0}, Case{-1, 1, 4}, Case{-2, 0, 3}}) {
    dac_level_override = c.override_level;
    cfg::menu.dac_bias = c.bias;
    EXPECT_EQ(dac_level(), c.level) << c.override_level << " " << c.bias;
  }
}

TEST_F(DacTest, ConversionWithAndWithoutFadeRounding) {
  struct Case {
    int level;
    bool rounding;
    int value;
    int out;
  };
  const Case cases[] = {
      {2, true, 63, 251}, {2, true, 60, 243}, {2, true, 15, 61}, {2, true, 0, 0}, {2, true, 30, 121},
      {2, true, 45, 182}, {2, true, 1, 0},    {2, false, 63, 255}, {2, false, 32, 130}, {2, false, 1, 4},
      {2, false, 99, 255},  // above 63 counts as 63
      {0, false, 4, 4},    // level 0 entry 4 is 1
      {4, false, 1, 28},   // level 4 entry 1 is 7
  };
  for (const Case& c : cases) {
    dac_level_override = c.level;
    dac_fade_rounding = c.rounding;
    EXPECT_EQ(dac_convert(c.value), c.out) << c.level << " " << c.rounding << " " << c.value;
  }
  // The rounding keeps exactly 0, 15, 30, 45 and 60 and lowers every other value by one.
  dac_level_override = 2;
  for (int v = 0; v < 64; ++v) {
    dac_fade_rounding = true;
    const int rounded = dac_convert(v);
    const bool kept = v % 15 == 0;
    EXPECT_EQ(rounded, dac_widen(kept ? v : v - 1)) << v;
  }
}

// One 2×1 texture on a software renderer, read back pixel by pixel.
class PaletteSourceTest : public DacTest {
 protected:
  void SetUp() override {
    texture = SDL_CreateTexture(canvas.renderer(), SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 2, 1);
    ASSERT_NE(texture, nullptr);
  }
  void TearDown() override {
    destroy_texture(texture);
    DacTest::TearDown();
  }
  // The texture's first pixel as drawn: R, G, B.
  std::array<int, 3> first_pixel() {
    SDL_RenderCopy(canvas.renderer(), texture, nullptr, nullptr);
    const auto p = canvas.pixel(0, 0);
    return {p[0], p[1], p[2]};
  }
  test::SoftwareCanvas canvas{2, 1};
  SDL_Texture* texture = nullptr;
};

TEST_F(PaletteSourceTest, UploadsThroughTheDacAndAgainAfterALevelChange) {
  dac_level_override = 2;
  dac_fade_rounding = false;
  // 130 is the widening of 32 and converts exactly as 32; 255 as 63.
  const std::uint8_t rgba[8] = {130, 255, 4, 255, 0, 0, 0, 255};
  ASSERT_TRUE(attach_palette_source(texture, rgba, sizeof rgba, 2, 1));
  EXPECT_EQ(first_pixel(), (std::array<int, 3>{130, 255, 4}));

  DosPaletteSource* source = palette_source_of(texture);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(palette_source_registry().count(source), 1u);
  dac_level_override = 4;
  EXPECT_TRUE(reapply_dac_to_all());
  // Level 4: 32 → 44 → 178, 63 → 63 → 255, 1 → 7 → 28.
  EXPECT_EQ(first_pixel(), (std::array<int, 3>{178, 255, 28}));
  // The kept source is still the plain one.
  EXPECT_EQ(source->rgba[0], 130);
}

TEST_F(PaletteSourceTest, BadArgumentsChangeNothing) {
  const std::uint8_t rgba[16] = {};
  EXPECT_FALSE(attach_palette_source(texture, rgba, 15, 2, 2));
  EXPECT_FALSE(attach_palette_source(nullptr, rgba, 8, 2, 1));
  EXPECT_FALSE(attach_palette_source(texture, rgba, 0, 0, 1));
  EXPECT_FALSE(attach_palette_source(texture, rgba, 8, 2, -1));
  EXPECT_EQ(palette_source_of(texture), nullptr);
}

TEST_F(PaletteSourceTest, ASecondAttachReplacesTheSourceAndDestroyingRemovesIt) {
  const std::size_t before = palette_source_registry().size();
  const std::uint8_t first[8] = {1, 1, 1, 255, 1, 1, 1, 255};
  const std::uint8_t second[8] = {9, 9, 9, 255, 9, 9, 9, 255};
  ASSERT_TRUE(attach_palette_source(texture, first, 8, 2, 1));
  ASSERT_TRUE(attach_palette_source(texture, second, 8, 2, 1));
  EXPECT_EQ(palette_source_registry().size(), before + 1);
  EXPECT_EQ(palette_source_of(texture)->rgba[0], 9);
  destroy_texture(texture);
  texture = nullptr;
  EXPECT_EQ(palette_source_registry().size(), before);
}

}  // namespace
}  // namespace vorn
