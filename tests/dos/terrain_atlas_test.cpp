// Terrain tile atlases from synthetic PAC archives, radar colours and the animation cycles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/asset_manager.hpp"
#include "core/config/settings.hpp"
#include "dos/graphics/palette_source.hpp"
#include "dos/graphics/terrain_palette.hpp"
#include "fixtures/pac_builder.hpp"
#include "support/env_var.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::PacBuilder;

// Palette: entry i has R = i mod 64, G = 63 − (i mod 64), B = 0.
std::vector<std::uint8_t> test_palette() {
  std::vector<std::uint8_t> pal(768);
  for (int i = 0; i < 256; ++i) {
    pal[i * 3] = static_cast<std::uint8_t>(i % 64);
    pal[i * 3 + 1] = static_cast<std::uint8_t>(63 - i % 64);
  }
  return pal;
}

class TerrainAtlasTest : public ::testing::Test {
 protected:
  // Both settings are globals that tests here change; -1 and true are put back so that the next
  // test starts from the same state.
  void TearDown() override {
    dac_level_override = -1;
    dac_fade_rounding = true;
  }
  test::TempDir dir;
};

TEST_F(TerrainAtlasTest, ThousandByteTilesetGivesThreeTilesInA512By16Atlas) {
  // 1000 / 256 gives three whole tiles; the 232 bytes left over make no fourth.
  std::vector<std::uint8_t> blk(1000, 0);
  for (int t = 0; t < 3; ++t) std::fill(blk.begin() + t * 256, blk.begin() + t * 256 + 256, static_cast<std::uint8_t>(10 + t));
  // Byte 17 of a tile is row 1 * 16 + column 1. Entry 63 has R 63 and G 0, which widen to 255 and
  // 0 below.
  blk[256 + 17] = 63;  // tile 1, pixel (1, 1)
  PacBuilder().add("VOLCAN.BLK", blk).add("VOLCAN.PAL", test_palette()).save(dir / "MAIN.PAC");
  const TileAtlas atlas = build_tile_atlas(dir / "MAIN.PAC", "VOLCAN.BLK", "VOLCAN.PAL", 0, 0);
  ASSERT_TRUE(atlas.ok);
  EXPECT_EQ(atlas.tile_count, 3);
  EXPECT_EQ(atlas.columns, 32);
  EXPECT_EQ(atlas.rows, 1);
  EXPECT_EQ(atlas.width, 512);
  EXPECT_EQ(atlas.height, 16);
  auto px = [&](int x, int y) { return &atlas.rgba[(y * 512 + x) * 4]; };
  EXPECT_EQ(px(0, 0)[0], dac_widen(10));
  EXPECT_EQ(px(16 + 1, 1)[0], 255);  // tile 1 sits at column 1
  EXPECT_EQ(px(16 + 1, 1)[1], 0);
  EXPECT_EQ(px(32, 15)[0], dac_widen(12));
  EXPECT_EQ(px(32, 15)[3], 255);
  EXPECT_EQ(px(48, 0)[3], 0);  // cells after the last tile stay transparent
}

TEST_F(TerrainAtlasTest, KeyColouredTilesBecomeTransparentFrom41Pixels) {
  std::vector<std::uint8_t> blk(512, 1);
  std::fill(blk.begin(), blk.begin() + 40, 44);              // tile 0: 40 key pixels
  // Indices 43, 44 and 45 count towards one total: tile 1 has at most 14 of each but 41 together,
  // while tile 0 with its 40 stays opaque.
  std::fill(blk.begin() + 256, blk.begin() + 256 + 14, 43);  // tile 1: 14 + 14 + 13 = 41
  std::fill(blk.begin() + 270, blk.begin() + 284, 44);
  std::fill(blk.begin() + 284, blk.begin() + 297, 45);
  const TileAtlas atlas = build_tile_atlas_from(blk, test_palette(), 2, 0);
  ASSERT_TRUE(atlas.ok);
  EXPECT_EQ(atlas.rgba[3], 255);
  EXPECT_EQ(atlas.rgba[16 * 4 + 3], 0);
  // With two columns the atlas is 32 wide, so this is the last pixel of tile 1, whose own index 1
  // is no key colour.
  EXPECT_EQ(atlas.rgba[(15 * 32 + 31) * 4 + 3], 0);  // the whole tile, not only its key pixels
}

TEST_F(TerrainAtlasTest, MissingOrShortMembersGiveNoAtlas) {
  PacBuilder()
      .add("DESERT.BLK", std::vector<std::uint8_t>(255, 1))
      .add("DESERT.PAL", test_palette())
      .add("CITY.BLK", std::vector<std::uint8_t>(256, 1))
      .add("CITY.PAL", std::vector<std::uint8_t>(767, 1))
      .save(dir / "MAIN.PAC");
  // Each case lacks something: a tile one byte short of 256, a palette one byte short of 768,
  // members that are not in the archive, and an archive that does not exist.
  EXPECT_FALSE(build_tile_atlas(dir / "MAIN.PAC", "DESERT.BLK", "DESERT.PAL", 32, 0).ok);
  EXPECT_FALSE(build_tile_atlas(dir / "MAIN.PAC", "CITY.BLK", "CITY.PAL", 32, 0).ok);
  EXPECT_FALSE(build_tile_atlas(dir / "MAIN.PAC", "ARCTIC.BLK", "ARCTIC.PAL", 32, 0).ok);
  EXPECT_FALSE(build_tile_atlas(dir / "NONE.PAC", "CITY.BLK", "CITY.PAL", 32, 0).ok);
}

TEST_F(TerrainAtlasTest, DacFlagConvertsThroughTheCurrentLevel) {
  dac_level_override = 4;
  dac_fade_rounding = false;
  const TileAtlas atlas = build_tile_atlas_from(std::vector<std::uint8_t>(256, 1), test_palette(), 32, kAtlasUseDac);
  // Entry 1 has R 1. With kAtlasUseDac it goes through the level before it is widened; with flags
  // 0, as in the first test, it is only widened.
  EXPECT_EQ(atlas.rgba[0], dac_widen(7));  // level 4 takes 1 to 7
}

TEST(TerrainNames, StemsAndPictureNames) {
  EXPECT_STREQ(terrain_tileset_stem(0), "DESERT");
  EXPECT_STREQ(terrain_tileset_stem(4), "CITY");
  // Stems and picture names are separate lookups: 7 has the stem VOLCAN but no picture, so the
  // picture lookup answers "?".
  EXPECT_STREQ(terrain_tileset_stem(7), "VOLCAN");
  EXPECT_STREQ(terrain_picture_name(1), "volcanic");
  EXPECT_STREQ(terrain_picture_name(7), "?");
  EXPECT_STREQ(terrain_picture_name(-1), "?");
}

TEST(TerrainNames, AnimationCycles) {
  struct Case {
    int terrain, tile, next;
  };
  // The result is the tile to show next, with 0 for a tile that is not animated. On terrain 1, 350
  // goes to 370 and 390 returns to 350; the same 350 on terrain 2 gives 0.
  for (const Case c : {Case{1, 394, 393}, Case{1, 350, 370}, Case{1, 390, 350}, Case{1, 454, 452}, Case{2, 350, 0},
                       Case{1, 352, 0}, Case{1, 0, 0}}) {
    EXPECT_EQ(is_animated_tile(c.terrain, c.tile), c.next) << c.terrain << " " << c.tile;
  }
}

// The texture forms need a renderer: a software one over a small surface.
class TerrainTextureTest : public TerrainAtlasTest {
 protected:
  void SetUp() override {
    surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ABGR8888);
    sdl_renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(sdl_renderer, nullptr);
    renderer = Renderer(sdl_renderer);
  }
  void TearDown() override {
    // Holders of textures go before the renderer, and the surface goes last because the software
    // renderer draws into it. The base TearDown is called by name, since this override replaces it
    // and the DAC globals still need restoring.
    palette.reset();
    assets.reset();
    renderer.reset();
    SDL_FreeSurface(surface);
    TerrainAtlasTest::TearDown();
  }
  SDL_Surface* surface = nullptr;
  SDL_Renderer* sdl_renderer = nullptr;
  Renderer renderer;
  std::unique_ptr<AssetManager> assets;
  std::unique_ptr<TerrainPalette> palette = std::make_unique<TerrainPalette>();
};

TEST_F(TerrainTextureTest, NativeTilesetMakesATextureAndRadarColoursThatFollowTheDac) {
  std::vector<std::uint8_t> blk(256 * 5, 0);
  for (int t = 0; t < 5; ++t) std::fill(blk.begin() + t * 256, blk.begin() + t * 256 + 256, static_cast<std::uint8_t>(t * 10));
  PacBuilder().add("JUNGLE.BLK", blk).add("JUNGLE.PAL", test_palette()).save(dir / "MAIN.PAC");
  dac_level_override = 2;
  dac_fade_rounding = false;
  test::LogCapture log;
  ASSERT_TRUE(palette->load_native_tileset(sdl_renderer, dir / "MAIN.PAC", 3));
  EXPECT_THAT(log.texts(), ::testing::Contains("TerrainPalette: native DOS tileset JUNGLE (5 tiles, 512x16 atlas)"));
  EXPECT_EQ(palette->tile_count, 5);
  EXPECT_EQ(palette->columns, 32);
  ASSERT_NE(palette->texture, nullptr);
  EXPECT_EQ(palette->texture, palette->native_texture);
  EXPECT_NE(palette_source_of(palette->texture), nullptr);
  // Tile 2 is palette entry 20: R 20, G 43 widened.
  const std::uint32_t plain = 0xFF000000u | (std::uint32_t{dac_widen(43)} << 8) | dac_widen(20);
  EXPECT_EQ(palette->minimap_colour(2), plain);
  EXPECT_EQ(palette->minimap_colour(7), plain);  // 7 mod 5
  // The tile number is taken as unsigned before the modulo: -3 becomes 4294967293, which leaves 3
  // after division by 5.
  EXPECT_EQ(palette->minimap_colour(-3), palette->radar_colours[static_cast<std::uint32_t>(-3) % 5]);
  // No reload happens here: the colour is worked out on request through the DAC state, so red and
  // green of the same tile drop from 20 and 43 to 19 and 42.
  dac_fade_rounding = true;
  EXPECT_EQ(palette->minimap_colour(2), 0xFF000000u | (std::uint32_t{dac_widen(42)} << 8) | dac_widen(19));

  log.clear();
  EXPECT_FALSE(palette->load_native_tileset(sdl_renderer, dir / "MAIN.PAC", 0));
  EXPECT_THAT(log.texts(), ::testing::ElementsAre("TerrainPalette: no DOS tileset DESERT.BLK in " + (dir / "MAIN.PAC").string()));
  EXPECT_NE(palette->texture, nullptr);  // a failed load keeps what was there
  EXPECT_FALSE(palette->load_native_tileset(nullptr, dir / "MAIN.PAC", 3));
}

TEST_F(TerrainTextureTest, LoosePictureGivesAveragedRadarColours) {
  // 32×16 picture: cell 0 all opaque (10, 20, 30); cell 1 all alpha 0.
  std::filesystem::create_directories(dir / "assets" / "planets");
  SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 32, 16, 32, SDL_PIXELFORMAT_ABGR8888);
  auto* p = static_cast<std::uint8_t*>(pic->pixels);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* q = p + y * pic->pitch + x * 4;
      q[0] = 10;
      q[1] = 20;
      q[2] = 30;
      // The left cell is opaque and the right one fully transparent, so cell 1 has no pixel to
      // average.
      q[3] = x < 16 ? 255 : 0;
    }
  }
  ASSERT_EQ(SDL_SaveBMP(pic, (dir / "assets" / "planets" / "arctic.bmp").c_str()), 0);
  SDL_FreeSurface(pic);
  // Set before the asset manager is made and kept until the test ends, so that its lookups find
  // the temporary directory.
  const test::EnvVar assets_dir("VORN_ASSETS_DIR", (dir / "assets").c_str());
  assets = std::make_unique<AssetManager>(renderer);
  test::LogCapture log;
  ASSERT_TRUE(palette->load_palette(*assets, 2));
  EXPECT_EQ(palette->tile_count, 480);
  EXPECT_EQ(palette->radar_colours.size(), 480u);
  // Red is in the low byte: 0x0A, 0x14 and 0x1E are 10, 20 and 30, under an alpha of 0xFF.
  EXPECT_EQ(palette->minimap_colour(0), 0xFF1E140Au);
  EXPECT_EQ(palette->minimap_colour(1), kNoRadarColour);
  // Numbers wrap at 480, the count this form reports even for a two-cell picture, so 485 gives 5.
  EXPECT_EQ(palette->minimap_colour(485), palette->radar_colours[5]);
  EXPECT_EQ(palette->texture, assets->texture("planets/arctic.bmp"));

  // A failed load here clears the texture, whereas a failed native load keeps the earlier one.
  EXPECT_FALSE(palette->load_palette(*assets, 7));
  EXPECT_EQ(palette->texture, nullptr);
  EXPECT_THAT(log.texts(), ::testing::Contains("TerrainPalette: no palette for terrain '?'"));
}

}  // namespace
}  // namespace vorn
