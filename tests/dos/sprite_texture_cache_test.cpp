/*
 * Checks how a sprite bank turns its records into SDL textures, which of them it keeps and when it
 * lets them go. The fixtures build small banks in memory and lend them a software canvas; a
 * texture is drawn there and a pixel compared with a palette entry put through the current DAC
 * state. Other cases parse hand-made frame tables and load banks from disk. DAC state and fort
 * configuration are globals, so tests that change them must put them back.
 */
#include "dos/graphics/sprite_texture_cache.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/buildings_config.hpp"
#include "dos/graphics/palette_source.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "support/log_capture.hpp"
#include "support/software_canvas.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::SpriteBankBuilder;
using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kBlack{0, 0, 0, 255};

// A palette entry as a texture shows it: through the DAC state of the moment.
Rgba shown(const SpriteBank& bank, int i) {
  return {dac_convert(bank.palette[3 * i]), dac_convert(bank.palette[3 * i + 1]), dac_convert(bank.palette[3 * i + 2]), 255};
}

// Copies the texture unscaled to the origin, so canvas and texture coordinates agree. The black
// clear comes first because a transparent pixel leaves the canvas as it was; with it, such a pixel
// reads as kBlack.
Rgba drawn(test::SoftwareCanvas& canvas, SDL_Texture* tex, int x, int y) {
  canvas.clear(0, 0, 0, 255);
  int w = 0, h = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &w, &h);
  const SDL_Rect dst{0, 0, w, h};
  SDL_RenderCopy(canvas.renderer(), tex, nullptr, &dst);
  return canvas.pixel(x, y);
}

std::pair<int, int> size_of(SDL_Texture* tex) {
  int w = 0, h = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &w, &h);
  return {w, h};
}

class SpriteTextureCache : public ::testing::Test {
 protected:
  // Record 0: 16 x 16 with the team ramp entry 20 left, 0 (clear) right; record 1: 20 x 18 (8-pixel
  // multiples, so 24 x 18); record 2: a 16 x 16 block of index 7.
  void SetUp() override {
    std::vector<std::uint8_t> px(16 * 16, 0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) px[static_cast<std::size_t>(y * 16 + x)] = 20;
    SpriteBankBuilder b;
    b.test_palette().record(16, 2, px).solid(18, 3, 9).solid(16, 2, 7).tiny_records(3);
    ASSERT_TRUE(bank.load_bytes("T.RSC", b.build()));
    bank.renderer = canvas.renderer();
  }
  // Runs while the canvas still has its renderer, so the textures are destroyed before the
  // renderer they belong to.
  void TearDown() override { bank.destroy_all_textures(); }

  test::SoftwareCanvas canvas{200, 200};
  DSprites bank;
};

TEST_F(SpriteTextureCache, FramesAreBuiltOncePerColourSet) {
  SDL_Texture* set2 = bank.texture(0, 2);
  ASSERT_NE(set2, nullptr);
  EXPECT_EQ(bank.texture(0, 2), set2);
  // Set numbers wrap at 4, so set 5 finds the texture of set 1. That leaves two cache entries so
  // far, for sets 2 and 1.
  EXPECT_EQ(bank.texture(0, 5), bank.texture(0, 1));
  EXPECT_NE(bank.texture(0, 1), set2);
  EXPECT_EQ(bank.textures.size(), 2u);
  EXPECT_EQ(size_of(set2), (std::pair{16, 16}));
  // Entry 20 of the team ramp draws as 20 + 16 * set; index 0 stays clear.
  EXPECT_EQ(drawn(canvas, bank.texture(0, 0), 3, 3), shown(bank, 20));
  EXPECT_EQ(drawn(canvas, set2, 3, 3), shown(bank, 52));
  EXPECT_EQ(drawn(canvas, bank.texture(0, 3), 3, 3), shown(bank, 68));
  EXPECT_EQ(drawn(canvas, set2, 12, 3), kBlack);
  // Emptied, the cache builds the frame again rather than hand out the destroyed one.
  bank.clear_textures();
  // The pointer is not compared with the old one, as a freed address may be handed out again;
  // count and pixel show the rebuild.
  SDL_Texture* again = bank.texture(0, 2);
  EXPECT_EQ(bank.textures.size(), 1u);
  EXPECT_EQ(drawn(canvas, again, 3, 3), shown(bank, 52));
}

TEST_F(SpriteTextureCache, DrawnFrameFollowsTheDacState) {
  SDL_Texture* tex = bank.texture(2, 0);
  ASSERT_NE(tex, nullptr);
  const bool rounding = dac_fade_rounding;
  const Rgba before = drawn(canvas, tex, 5, 5);
  EXPECT_EQ(before, shown(bank, 7));
  dac_fade_rounding = !rounding;
  // Runs over the registered palette sources so that textures already built take on the new state.
  // The texture pointer stays the same and only its pixels change.
  for (DosPaletteSource* s : palette_source_registry()) reapply_dac(*s);
  EXPECT_EQ(drawn(canvas, tex, 5, 5), shown(bank, 7));
  EXPECT_NE(drawn(canvas, tex, 5, 5), before);
  dac_fade_rounding = rounding;
  for (DosPaletteSource* s : palette_source_registry()) reapply_dac(*s);
}

TEST_F(SpriteTextureCache, FailuresAreRememberedAsNull) {
  // An unknown record is stored as a null entry, and the second request finds it there, so the
  // count stays at one. A missing renderer, further down, leaves no such entry and is not
  // remembered.
  EXPECT_EQ(bank.texture(999, 0), nullptr);
  EXPECT_EQ(bank.textures.size(), 1u);
  EXPECT_EQ(bank.textures.begin()->second, nullptr);
  EXPECT_EQ(bank.texture(999, 0), nullptr);
  EXPECT_EQ(bank.textures.size(), 1u);

  DSprites no_renderer;
  ASSERT_TRUE(no_renderer.load_bytes("T.RSC", fixtures::make_sprite_bank(3)));
  EXPECT_EQ(no_renderer.texture(0, 0), nullptr);
  EXPECT_EQ(no_renderer.fort_texture(1, false), nullptr);
  no_renderer.refresh_fort_textures();
  EXPECT_TRUE(no_renderer.textures.empty());
}

TEST_F(SpriteTextureCache, KeysOfDifferentFormsAndIndicesNeverMeet) {
  // Under a 32-bit packing of index << 2 these raw indices would land on the keys of other forms.
  EXPECT_EQ(bank.texture(0x10000000, 0), nullptr);                 // plain key == recoloured (0, base 0)
  EXPECT_NE(bank.texture_recoloured(0, 0), nullptr);
  EXPECT_EQ(bank.texture(0x14000000, 0), nullptr);                 // == intact back fort
  EXPECT_EQ(bank.texture(-1, 3), nullptr);                         // index -1 in set 3
  EXPECT_NE(bank.texture(kRawSpriteIndexBase + 2, 3), nullptr);    // raw record 2
  EXPECT_NE(bank.texture_luma_ramp(2), nullptr);
  EXPECT_EQ(bank.texture_luma_ramp(0x100000 + 999), nullptr);
  EXPECT_NE(bank.texture(2, 0), nullptr);
  EXPECT_NE(bank.texture(2, 0), bank.texture(kRawSpriteIndexBase + 2, 0));
  // Packed into 32 bits as index << 2 | set, -1 and 0x3FFFFFFF in set 3 would both give
  // 0xFFFFFFFF, so the key has to keep the upper index bits.
  EXPECT_NE(sprite_texture_key(SpriteTextureForm::Plain, -1, 3), sprite_texture_key(SpriteTextureForm::Plain, 0x3FFFFFFF, 3));
  EXPECT_NE(sprite_texture_key(SpriteTextureForm::Recoloured, 1 << 22, 0),
            sprite_texture_key(SpriteTextureForm::Recoloured, 0, 0));
}

TEST_F(SpriteTextureCache, EnlargedFrames) {
  // Scale steps run from 0 to 15. Bad steps, a negative index and a frame that is not square give
  // null without an entry in the texture cache.
  EXPECT_EQ(bank.texture_scaled(0, 16), nullptr);
  EXPECT_EQ(bank.texture_scaled(0, -1), nullptr);
  EXPECT_EQ(bank.texture_scaled(-1, 0), nullptr);
  EXPECT_EQ(bank.texture_scaled(1, 0), nullptr);  // 24 x 18 is not square
  EXPECT_EQ(bank.texture_scaled(1, 7), nullptr);  // refused again at any step
  EXPECT_TRUE(bank.textures.empty());
  SDL_Texture* big = bank.texture_scaled(2, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(bank.texture_scaled(2, 0), big);
  // At step 0 the 16 pixels cover 2 to 17 on each axis of the 19 x 19 texture, so (2, 2) and (17,
  // 17) are its corners while 1 and 18 lie in the border.
  EXPECT_EQ(size_of(big), (std::pair{19, 19}));
  // The frame sits at offset 2 with a clear border.
  EXPECT_EQ(drawn(canvas, big, 2, 2), shown(bank, 7));
  EXPECT_EQ(drawn(canvas, big, 17, 17), shown(bank, 7));
  EXPECT_EQ(drawn(canvas, big, 1, 5), kBlack);
  EXPECT_EQ(drawn(canvas, big, 18, 18), kBlack);
  SDL_Texture* biggest = bank.texture_scaled(2, 15);
  ASSERT_NE(biggest, nullptr);
  EXPECT_GT(size_of(biggest).first, 19);
  // A bank read again, with a square frame where the refused one was, looks at it afresh.
  bank.clear_textures();
  SpriteBankBuilder b;
  b.test_palette().solid(16, 2, 7).solid(16, 2, 7).tiny_records(3);
  ASSERT_TRUE(bank.load_bytes("U.RSC", b.build()));
  EXPECT_NE(bank.texture_scaled(1, 0), nullptr);
}

TEST_F(SpriteTextureCache, RecolouredAndGreyFrames) {
  // Entry 16 moves to the given base and the others keep their distance: index 20 is 4 above it,
  // so base 48 gives 52 and base 250 gives 254.
  EXPECT_EQ(drawn(canvas, bank.texture_recoloured(0, 16), 3, 3), shown(bank, 20));
  EXPECT_EQ(drawn(canvas, bank.texture_recoloured(0, 48), 3, 3), shown(bank, 52));
  EXPECT_EQ(drawn(canvas, bank.texture_recoloured(0, 250), 3, 3), shown(bank, (250 + 4) & 0xFF));
  const PaletteRemap ramp = bank.build_luma_ramp();
  EXPECT_EQ(drawn(canvas, bank.texture_luma_ramp(2), 3, 3), shown(bank, ramp[7]));
}

TEST_F(SpriteTextureCache, NamedPixelBlocksPerColourSet) {
  const std::uint8_t block[6] = {16, 17, 0, 18, 19, 20};
  SDL_Texture* set1 = bank.texture_from_pixels("NSNEWPAN:panel400", block, 3, 2, 1);
  SDL_Texture* set0 = bank.texture_from_pixels("NSNEWPAN:panel400", block, 3, 2, 0);
  ASSERT_NE(set1, nullptr);
  ASSERT_NE(set0, nullptr);
  EXPECT_NE(set0, set1);
  EXPECT_EQ(bank.named_textures.count("NSNEWPAN:panel400#1"), 1u);
  EXPECT_EQ(bank.named_textures.count("NSNEWPAN:panel400#0"), 1u);
  EXPECT_EQ(bank.texture_from_pixels("NSNEWPAN:panel400", block, 3, 2, 4), set0);
  EXPECT_EQ(drawn(canvas, set1, 0, 0), shown(bank, 32));
  EXPECT_EQ(drawn(canvas, set0, 2, 1), shown(bank, 20));
  EXPECT_EQ(drawn(canvas, set0, 2, 0), kBlack);
  EXPECT_EQ(bank.texture_from_pixels("X", nullptr, 3, 2, 0), nullptr);
  EXPECT_EQ(bank.texture_from_pixels("X", block, 0, 2, 0), nullptr);
  EXPECT_EQ(bank.named_textures.size(), 2u);
}

TEST_F(SpriteTextureCache, ReloadDropsFrameTexturesButKeepsNamedOnes) {
  const std::uint8_t block[1] = {5};
  ASSERT_NE(bank.texture(0, 0), nullptr);
  ASSERT_NE(bank.texture_from_pixels("P", block, 1, 1, 0), nullptr);
  // Even a load that fails drops the frame textures, and afterwards record 0 can no longer be
  // built. Named textures come from the caller's pixels, not from the bank's records.
  EXPECT_FALSE(bank.load("/nonexistent/DSPRITES.RSC"));
  EXPECT_TRUE(bank.textures.empty());
  EXPECT_EQ(bank.named_textures.size(), 1u);
  EXPECT_EQ(bank.texture(0, 0), nullptr);
}

class FortComposites : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = buildings_config.fort;
    SpriteBankBuilder b;
    b.test_palette().tiny_records(fixtures::kDemoBankRecords);
    const int pieces[] = {2300, 2301, 2302, 2303, 2304, 2305, 2306, 2307, 2308, 2309};
    // Each piece is 8 wide and 16 high in its own colour, 100 plus its distance from 2300, so a
    // probed pixel tells which piece it is: 102 means record 2302.
    for (int p : pieces) b.solid_at(p, 16, 1, static_cast<std::uint8_t>(100 + p - 2300));
    b.solid_at(2302 + 37, 8, 2, 120);  // the ruin of front piece 0
    ASSERT_TRUE(bank.load_bytes("F.RSC", b.build()));
    bank.renderer = canvas.renderer();
  }
  void TearDown() override {
    bank.destroy_all_textures();
    buildings_config.fort = saved;
  }

  FortArtConfig saved;
  test::SoftwareCanvas canvas{200, 200};
  DSprites bank;
};

TEST_F(FortComposites, SixPiecesAtTheirPlaces) {
  SDL_Texture* front = bank.fort_texture(1, false);
  SDL_Texture* back = bank.fort_texture(0, false);
  ASSERT_NE(front, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(size_of(front), (std::pair{160, 192}));
  EXPECT_EQ(size_of(back), (std::pair{160, 176}));
  EXPECT_EQ(bank.fort_compositions, 2u);
  EXPECT_EQ(bank.fort_texture(1, false), front);
  struct Probe {
    int x, y, index;
  };
  // Points near the edges check place and size together: (127, 31) is the far corner of an 8 x 16
  // piece at (120, 16).
  for (const Probe& p : {Probe{1, 1, 102}, Probe{121, 1, 103}, Probe{7, 17, 100}, Probe{127, 31, 101},
                         Probe{0, 112, 104}, Probe{122, 127, 105}})
    EXPECT_EQ(drawn(canvas, front, p.x, p.y), shown(bank, p.index)) << p.x << "," << p.y;
  EXPECT_EQ(drawn(canvas, front, 60, 60), kBlack);
  EXPECT_EQ(drawn(canvas, front, 8, 1), kBlack);
  EXPECT_EQ(drawn(canvas, back, 1, 1), shown(bank, 106));
  EXPECT_EQ(drawn(canvas, back, 121, 113), shown(bank, 109));
  SDL_Texture* ruin = bank.fort_texture(1, true);
  EXPECT_EQ(drawn(canvas, ruin, 15, 7), shown(bank, 120));
}

TEST_F(FortComposites, RefreshRecomposesAndRetiresOnResize) {
  // One refresh composes four textures: front and back, each intact and ruined. Later requests
  // take those without composing, so a second refresh brings the count to 8.
  bank.refresh_fort_textures();
  EXPECT_EQ(bank.fort_compositions, 4u);
  SDL_Texture* front = bank.fort_texture(1, false);
  bank.refresh_fort_textures();
  EXPECT_EQ(bank.fort_compositions, 8u);
  EXPECT_EQ(bank.fort_texture(1, false), front);
  EXPECT_TRUE(bank.retired_textures.empty());

  buildings_config.fort.width = 170;
  bank.refresh_fort_textures();
  // The new width needs new textures. The four old ones wait in the retired list through this
  // refresh and leave it at the next one.
  EXPECT_EQ(bank.retired_textures.size(), 4u);
  SDL_Texture* wider = bank.fort_texture(1, false);
  EXPECT_EQ(size_of(wider), (std::pair{170, 192}));
  EXPECT_EQ(size_of(bank.fort_texture(0, true)), (std::pair{170, 176}));
  bank.refresh_fort_textures();
  EXPECT_TRUE(bank.retired_textures.empty());
  EXPECT_EQ(bank.fort_texture(1, false), wider);
}

TEST_F(FortComposites, HugeConfiguredIndicesAreSkipped) {
  // Adding the ruin shift of 37 to INT32_MAX does not fit in 32 bits. The piece is left out and
  // its place stays clear, but the ruin texture is still made.
  buildings_config.fort.front[0] = INT32_MAX;
  buildings_config.fort.ruin_shift = 37;
  SDL_Texture* ruin = bank.fort_texture(1, true);
  ASSERT_NE(ruin, nullptr);
  EXPECT_EQ(drawn(canvas, ruin, 1, 1), kBlack);
  EXPECT_EQ(drawn(canvas, ruin, 121, 1)[3], 255);
}

TEST(FrameTable, RowsOffsetsAndCarry) {
  struct Row {
    std::uint16_t offset, height, width;
  };
  // Builds a zeroed blob with a little-endian row count at byte 2 and 8-byte rows from byte 4. The
  // count is passed apart from the rows so that it can disagree with them.
  auto table = [](std::vector<Row> rows, std::size_t size, std::uint16_t count) {
    std::vector<std::uint8_t> blob(size, 0);
    blob[2] = static_cast<std::uint8_t>(count);
    blob[3] = static_cast<std::uint8_t>(count >> 8);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::uint16_t v[3] = {rows[i].offset, rows[i].height, rows[i].width};
      for (int k = 0; k < 3; ++k) {
        blob[4 + 8 * i + 2 * k] = static_cast<std::uint8_t>(v[k]);
        blob[5 + 8 * i + 2 * k] = static_cast<std::uint8_t>(v[k] >> 8);
      }
    }
    return parse_frame_table(blob.data(), blob.size());
  };
  // Offsets are stored in 16 bits. One that falls below its predecessor counts as wrapped, so
  // 0x0100 after 0xF000 becomes 0x10100, and 2 x 2 bytes there still fit in 0x10200.
  const auto carried = table({{0xF000, 2, 2}, {0x0100, 2, 2}}, 0x10200, 2);
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].offset, 0xF000u);
  EXPECT_EQ(carried[1].offset, 0x10100u);
  EXPECT_EQ(carried[1].width, 2);

  // A row with width 0 and a row that runs past the end keep their slots, so later indices do not
  // shift. Row 1 ends at 0x40 and fits.
  const auto gaps = table({{0x20, 4, 0}, {0x30, 4, 4}, {0x40, 4, 4}}, 0x4F, 3);
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_EQ(gaps[0].width, 0);
  EXPECT_EQ(gaps[1].offset, 0x30u);
  EXPECT_EQ(gaps[1].height, 4);
  EXPECT_EQ(gaps[2].offset, 0u);  // 0x40 + 16 runs past the 0x4F-byte blob

  const std::uint8_t tiny[3] = {0, 1, 0};
  EXPECT_TRUE(parse_frame_table(tiny, 3).empty());
  EXPECT_TRUE(parse_frame_table(nullptr, 0).empty());
  EXPECT_TRUE(table({{0x10, 1, 1}}, 64, 0).empty());
  // Only whole rows after the 4-byte head count: (19 - 4) / 8 gives 1, and (20 - 4) / 8 gives 2
  // however large the stated count is.
  EXPECT_EQ(table({{0x10, 1, 1}, {0x11, 1, 1}}, 19, 2).size(), 1u);  // the count claims more rows than fit
  EXPECT_EQ(table({{0x10, 1, 1}}, 20, 0xFFFF).size(), 2u);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST(DSpritesLoad, ReadsTheFileWholeOrSaysWhyNot) {
  test::TempDir dir;
  test::LogCapture log;
  DSprites bank;
  EXPECT_FALSE(bank.load(dir / "MISSING.RSC"));
  EXPECT_THAT(log.texts(), ::testing::Contains("DSprites: cannot open " + (dir / "MISSING.RSC").string()));
  fixtures::ByteWriter::write_file(dir / "TINY.RSC", std::vector<std::uint8_t>(5, 1));
  log.clear();
  // A file that opens but is too short to be a bank fails silently, unlike the missing one above.
  EXPECT_FALSE(bank.load(dir / "TINY.RSC"));
  EXPECT_TRUE(log.lines().empty());
  fixtures::ByteWriter::write_file(dir / "DSPRITES.RSC", fixtures::make_sprite_bank(fixtures::kDemoBankRecords));
  ASSERT_TRUE(bank.load(dir / "DSPRITES.RSC"));
  EXPECT_EQ(bank.layout, kSpriteLayoutDemo);
  EXPECT_THAT(log.texts(), ::testing::Contains("DSprites: loaded " + (dir / "DSPRITES.RSC").string() +
                                               " (4289 sprites, demo layout)"));
  EXPECT_EQ(bank.width(300), 8);
}

}  // namespace
}  // namespace vorn
