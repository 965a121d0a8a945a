// The engine map file: round trip, every parse error, the limits of the format, the self-test and
// tile drawing read back as pixels.
#include <gtest/gtest.h>

#include <fstream>

#include "dos/graphics/palette_source.hpp"
#include "dos/graphics/terrain_palette.hpp"
#include "fixtures/byte_writer.hpp"
#include "dos/level/native_map.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::ByteWriter;

// The values sit at the edges of their types: negative zone and object numbers, 0xFFFF words and
// the largest 32-bit signed integer. A field read with the wrong sign or width would then break
// the round trip.
NativeMap sample_map() {
  NativeMap m;
  m.name = "valley";
  m.width = 3;
  m.height = 2;
  m.header_byte = 2;
  m.terrain = 4;
  m.zones = {{-1, 2, 3, -4}};
  m.objects = {{7, 8, 1, 2, 3, 4, 0xBEEF, -5}, {0xFFFF, 0, 9, 9, 9, 9, 1, 0x7FFFFFFF}};
  // Six tiles for 3 × 2. Saving refuses a map whose tile count differs from width times height.
  m.tiles = {1, 2, 3, 0xFFFF, 0, 480};
  return m;
}

// A header as the file lays it out.
ByteWriter header(std::uint16_t w, std::uint16_t h, std::string_view name, std::uint8_t terrain, std::uint16_t zones,
                  std::uint16_t objects) {
  ByteWriter b;
  // The parts add up to 60 bytes: 2 + 2 + 50 + 1 + 2 + 1 + 2. The object count is written before
  // the zone count although the parameters come the other way round.
  b.u16(w).u16(h).fixed(name, 50).u8(0).u16(objects).u8(terrain).u16(zones);
  return b;
}

TEST(NativeMapFile, RoundTripKeepsEveryField) {
  test::TempDir dir;
  const NativeMap map = sample_map();
  const NativeMapSave saved = save_map(map, dir / "m.map");
  ASSERT_TRUE(saved.ok);
  // One zone takes 8 bytes, each of the two objects 14 and each of the six tiles 2, which makes
  // 108 with the header.
  EXPECT_EQ(std::filesystem::file_size(dir / "m.map"), 60u + 8 + 2 * 14 + 2 * 6);
  NativeMapResult loaded = load_map(dir / "m.map");
  // The streamed text is evaluated only when the assertion fails. On success the variant holds a
  // map, and std::get for the error would throw.
  ASSERT_TRUE(std::holds_alternative<NativeMap>(loaded)) << native_map_error_text(std::get<NativeMapError>(loaded));
  EXPECT_EQ(std::get<NativeMap>(loaded), map);
}

TEST(NativeMapFile, LayoutPutsZonesBeforeObjectsAndTheObjectCountFirst) {
  const std::vector<std::uint8_t> bytes = encode_native_map(sample_map());
  // Counts are stored low byte first; the shift binds tighter than the or, so no parentheses are
  // needed.
  EXPECT_EQ(bytes[55] | bytes[56] << 8, 2);  // objects
  EXPECT_EQ(bytes[57], 4);                   // terrain
  EXPECT_EQ(bytes[58] | bytes[59] << 8, 1);  // zones
  EXPECT_EQ(bytes[60] | bytes[61] << 8, 0xFFFF);  // the first zone's x, −1
  EXPECT_EQ(bytes[68], 7);                        // the first object follows the one zone
}

TEST(NativeMapFile, ParseErrors) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    NativeMapError error;
  };
  // The appended bytes stand for whatever should follow the header: zones, objects or tiles,
  // depending on the counts in it.
  auto with_tiles = [](ByteWriter b, std::size_t tile_bytes) { return b.fill(tile_bytes).data(); };
  // The sizes isolate one error per case. The zero dimensions come with 64 spare bytes, so
  // shortage cannot be the cause, and terrain 5 has exactly its one tile. A zone needs 8 bytes and
  // gets 7, an object needs 14 and gets 13, and 15 bytes hold the object but half of the tile.
  const Case cases[] = {
      {"59 bytes", std::vector<std::uint8_t>(59, 1), NativeMapError::truncated_data},
      {"header without the one tile", header(1, 1, "a", 0, 0, 0).data(), NativeMapError::truncated_data},
      {"one byte of the tile", with_tiles(header(1, 1, "a", 0, 0, 0), 1), NativeMapError::truncated_data},
      {"width 0", with_tiles(header(0, 1, "a", 0, 0, 0), 64), NativeMapError::invalid_map_dimensions},
      {"height 0", with_tiles(header(1, 0, "a", 0, 0, 0), 64), NativeMapError::invalid_map_dimensions},
      {"width 0 beats terrain 5", with_tiles(header(0, 1, "a", 5, 0, 0), 64), NativeMapError::invalid_map_dimensions},
      {"terrain 5", with_tiles(header(1, 1, "a", 5, 0, 0), 2), NativeMapError::unknown_terrain_id},
      {"zone cut short", with_tiles(header(1, 1, "a", 0, 1, 0), 7), NativeMapError::truncated_data},
      {"object cut short", with_tiles(header(1, 1, "a", 0, 0, 1), 13), NativeMapError::truncated_data},
      {"tiles after the object cut short", with_tiles(header(1, 1, "a", 0, 0, 1), 15), NativeMapError::truncated_data},
      // Counts that claim far more than the file holds are refused before anything is allocated.
      {"huge counts", with_tiles(header(65535, 65535, "a", 0, 65535, 65535), 16), NativeMapError::truncated_data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeMapResult r = parse_native_map(c.bytes.data(), c.bytes.size());
    // This must come before std::get, which would throw if the parser had accepted the bytes.
    ASSERT_TRUE(std::holds_alternative<NativeMapError>(r));
    EXPECT_EQ(std::get<NativeMapError>(r), c.error);
  }
}

TEST(NativeMapFile, NamesAndTrailingBytes) {
  // A 50-byte field without a zero is read whole; bytes after the tiles are ignored.
  const std::string fifty(50, 'n');
  // The 9 is the map's single tile; the four bytes after it are the surplus that must be ignored.
  auto bytes = header(1, 1, fifty, 3, 0, 0).u16(9).u32(0xDEADBEEF).data();
  NativeMapResult r = parse_native_map(bytes.data(), bytes.size());
  ASSERT_TRUE(std::holds_alternative<NativeMap>(r));
  EXPECT_EQ(std::get<NativeMap>(r).name, fifty);
  EXPECT_EQ(std::get<NativeMap>(r).tiles, std::vector<std::uint16_t>{9});

  // Saving keeps 49 characters and a terminating zero.
  NativeMap m = sample_map();
  m.name = fifty;
  const auto encoded = encode_native_map(m);
  // The name field starts at byte 4, after width and height. Index 48 is therefore the last
  // character kept, and index 49 holds the zero that replaces the fiftieth.
  EXPECT_EQ(encoded[4 + 48], 'n');
  EXPECT_EQ(encoded[4 + 49], 0);
  NativeMapResult back = parse_native_map(encoded.data(), encoded.size());
  EXPECT_EQ(std::get<NativeMap>(back).name, std::string(49, 'n'));
}

TEST(NativeMapFile, SaveRefusesInvalidDocumentsWithoutTouchingTheFile) {
  test::TempDir dir;
  struct Case {
    const char* name;
    NativeMap map;
    NativeMapError error;
  };
  NativeMap no_width = sample_map();
  no_width.width = 0;
  NativeMap short_tiles;
  short_tiles.width = 10;
  short_tiles.height = 10;
  short_tiles.tiles.assign(99, 0);
  NativeMap many_zones = sample_map();
  // The file stores counts in 16 bits, so 65,535 is the limit. One more would wrap to 0 and lose
  // every entry on loading.
  many_zones.zones.assign(65536, NativeMapZone{});
  NativeMap many_objects = sample_map();
  many_objects.objects.assign(65536, NativeMapObject{});
  const Case cases[] = {
      {"width 0", no_width, NativeMapError::invalid_map_dimensions},
      {"99 tiles for 10x10", short_tiles, NativeMapError::inconsistent_tile_count},
      {"65536 zones", many_zones, NativeMapError::too_many_entries},
      {"65536 objects", many_objects, NativeMapError::too_many_entries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused save runs twice, once for the result and once for the reason, and neither call
    // may leave a file behind.
    EXPECT_FALSE(save_map(c.map, dir / "new.map").ok);
    EXPECT_EQ(save_map(c.map, dir / "new.map").error, c.error);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.map"));
    // An existing file stays as it was.
    ASSERT_TRUE(save_map(sample_map(), dir / "old.map").ok);
    // The good file is written afresh for each case, so a save that truncated it before checking
    // the map would be caught by the load that follows.
    EXPECT_FALSE(save_map(c.map, dir / "old.map").ok);
    EXPECT_TRUE(std::holds_alternative<NativeMap>(load_map(dir / "old.map")));
  }
  // A value that matches no error still yields printable text, not a null pointer.
  EXPECT_STREQ(native_map_error_text(static_cast<NativeMapError>(9)), "?");
}

TEST(NativeMapFile, LoadErrors) {
  test::TempDir dir;
  EXPECT_EQ(std::get<NativeMapError>(load_map(dir / "missing.map")), NativeMapError::file_open_failed);
  EXPECT_EQ(std::get<NativeMapError>(load_map(dir.path())), NativeMapError::file_open_failed);
  // An empty file can be opened, so the complaint is about its contents. The DOS table readers
  // report such a file as one that cannot be opened.
  std::ofstream(dir / "empty.map").close();
  EXPECT_EQ(std::get<NativeMapError>(load_map(dir / "empty.map")), NativeMapError::truncated_data);
  // Saving does not create missing parent folders.
  EXPECT_EQ(save_map(sample_map(), dir / "no" / "such" / "folder.map").error, NativeMapError::file_open_failed);
}

TEST(NativeMapFile, SelfTestPassesAndCleansUp) {
  test::TempDir dir;
  // Pointing the temporary directory at a fresh folder makes leftovers visible: if the self-test
  // forgot a file, the emptiness check at the end would find it.
  setenv("TMPDIR", dir.path().c_str(), 1);
  test::LogCapture log;
  EXPECT_TRUE(run_map_selftest());
  unsetenv("TMPDIR");
  // Comparing the whole list also rules out extra log lines, such as warnings on the way to a
  // pass.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Map selftest passed (32x24, 2 zones, 2 objects)"});
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Tile drawing: a 2×1-tile atlas (tile 0 red, tile 1 green) on a 3×2 map, read back from a
// software renderer.
class MapDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The surface measures 64×48 while the map covers 48×32, which leaves a margin where nothing
    // should be drawn.
    surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    std::vector<std::uint8_t> rgba(32 * 16 * 4, 255);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Bytes go in as red, green, blue, alpha, which is how SDL lays out ABGR8888 on a
        // little-endian machine. Alpha keeps the 255 from the fill, so the tiles are opaque.
        std::uint8_t* p = &rgba[(y * 32 + x) * 4];
        p[0] = x < 16 ? 252 : 0;
        p[1] = x < 16 ? 0 : 252;
        p[2] = 0;
      }
    }
    palette.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 32, 16);
    SDL_UpdateTexture(palette.texture, nullptr, rgba.data(), 32 * 4);
    palette.columns = 2;
    palette.tile_count = 2;
  }
  // Order matters: the texture belongs to the renderer and the renderer draws into the surface, so
  // they go in that order. The palette member outlives this call, hence the pointer is cleared and
  // not left dangling.
  void TearDown() override {
    SDL_DestroyTexture(palette.texture);
    palette.texture = nullptr;
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  Uint32 at(int x, int y) {
    // SDL may batch draw calls, so presenting is needed to get them into the surface before its
    // pixels are read.
    SDL_RenderPresent(renderer);
    // A row is taken as exactly 64 pixels, and the mask drops alpha, leaving 0xRRGGBB.
    return static_cast<Uint32*>(surface->pixels)[y * 64 + x] & 0xFFFFFF;
  }
  void clear() {
    // Blue appears in neither tile, so a blue pixel means that nothing was drawn there.
    SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
    SDL_RenderClear(renderer);
  }
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  TerrainPalette palette;
};

TEST_F(MapDrawing, DrawsVisibleTilesModuloTheAtlas) {
  NativeMap m;
  m.width = 3;
  m.height = 2;
  m.tiles = {0, 1, 2, 3, 0, 1};  // 2 and 3 wrap to 0 and 1
  clear();
  draw_native_map_tiles(renderer, m, palette, {0, 0, 48, 32});
  EXPECT_EQ(at(8, 8), 0xFC0000u);
  EXPECT_EQ(at(24, 8), 0x00FC00u);
  EXPECT_EQ(at(40, 8), 0xFC0000u);
  // Tiles are 16 pixels wide and high, so this pixel is column 0 of row 1: cell 3, whose tile 3
  // wraps to 1, green.
  EXPECT_EQ(at(8, 24), 0x00FC00u);
  EXPECT_EQ(at(56, 8), 0x0000FFu);  // past the map's last column

  // A camera at negative coordinates starts at column and row 0, shifted on screen.
  clear();
  // The map's corner lands at screen position (8, 8). Pixel 26 is then map pixel 18, in column 1,
  // and pixel 60 is map pixel 52, in column 3, which does not exist.
  draw_native_map_tiles(renderer, m, palette, {-8, -8, 64, 48});
  EXPECT_EQ(at(4, 4), 0x0000FFu);
  EXPECT_EQ(at(10, 10), 0xFC0000u);
  EXPECT_EQ(at(26, 10), 0x00FC00u);
  EXPECT_EQ(at(60, 10), 0x0000FFu);  // no fourth column even though the camera reaches past

  // An atlas without tiles draws tile 0 everywhere; with no texture nothing is drawn.
  palette.tile_count = 0;
  clear();
  draw_native_map_tiles(renderer, m, palette, {0, 0, 48, 32});
  EXPECT_EQ(at(24, 8), 0xFC0000u);
  // The texture is set aside, not destroyed, and handed back at the end so that TearDown can free
  // it.
  SDL_Texture* t = std::exchange(palette.texture, nullptr);
  clear();
  draw_native_map_tiles(renderer, m, palette, {0, 0, 48, 32});
  EXPECT_EQ(at(8, 8), 0x0000FFu);
  palette.texture = t;
}

TEST(AnimatedTiles, CollectsCellsOfAnimatedTilesWithPhasesInThePeriod) {
  const std::vector<std::uint16_t> tiles = {1, 350, 394, 352, 454};
  // The stale entry checks that the list is replaced, not appended to.
  std::vector<AnimatedTile> found = {{99, 9.0}};
  collect_animated_tiles(found, tiles, 1, 2.0);
  ASSERT_EQ(found.size(), 3u);
  // A cell is an index into the tile list: 350, 394 and 454 sit at 1, 2 and 4. Tiles 1 and 352 are
  // not collected, so lying between two animated numbers is not enough.
  EXPECT_EQ(found[0].cell, 1u);
  EXPECT_EQ(found[1].cell, 2u);
  EXPECT_EQ(found[2].cell, 4u);
  for (const AnimatedTile& a : found) {
    // A phase may be 0 but must stay below the period of 2.0 passed in. The range is checked, not
    // exact values.
    EXPECT_GE(a.phase, 0.0);
    EXPECT_LT(a.phase, 2.0);
  }
  // The same tiles with 2 as the third argument have no animated ones, and the three earlier
  // entries must be gone as well.
  collect_animated_tiles(found, tiles, 2, 2.0);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace vorn
