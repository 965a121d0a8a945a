#pragma once
// Terrain tiles of one terrain set (desert, volcanic, arctic, jungle, city: 0..4) as one texture
// atlas with a radar colour per tile, built from the original tileset in a PAC archive or, for
// maps without original data, from a loose BMP picture. Also the animation cycles of the lava and
// smoke tiles.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl.hpp"

namespace vorn {

class AssetManager;

inline constexpr std::uint32_t kNoRadarColour = 0xFF3C3C3C;
inline constexpr int kTileSize = 16;

struct TileAtlas {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t tile_count = 0;
  std::int32_t tile_size = kTileSize;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool ok = false;
};

// Flag of `build_tile_atlas`: convert colours through the DAC state instead of the plain widening.
inline constexpr int kAtlasUseDac = 1;

// The tileset stem of a terrain set ("DESERT", "VOLCAN", "ARCTIC", "JUNGLE", "CITY"; VOLCAN for
// any other number).
const char* terrain_tileset_stem(int terrain);
// The loose picture's name ("desert" … "city"; "?" for any other number).
const char* terrain_picture_name(int terrain);

// Reads the tiles (256 bytes each) and the 768-byte 6-bit palette from the archive. Columns of 0 or
// less mean 32. Not ok when the tiles are fewer than 256 bytes or the palette fewer than 768.
TileAtlas build_tile_atlas(const std::filesystem::path& pac_path, std::string_view tile_member,
                           std::string_view palette_member, int columns, int flags);
// The same over member bytes already read.
TileAtlas build_tile_atlas_from(const std::vector<std::uint8_t>& tiles, const std::vector<std::uint8_t>& palette,
                                int columns, int flags);
// The average of a tile's 256 pixels through the current DAC state, packed 0xFFBBGGRR.
std::uint32_t atlas_tile_colour(const TileAtlas& atlas, const std::vector<std::uint8_t>& rgba, int tile);

class TerrainPalette {
 public:
  TerrainPalette() = default;
  TerrainPalette(const TerrainPalette&) = delete;
  TerrainPalette& operator=(const TerrainPalette&) = delete;
  ~TerrainPalette();

  bool load_native_tileset(SDL_Renderer* renderer, const std::filesystem::path& pac_path, int terrain);
  bool load_palette(AssetManager& assets, int terrain);
  // The radar colour of a tile (taken modulo the number of colours); follows DAC changes lazily.
  std::uint32_t minimap_colour(int tile);

  SDL_Texture* texture = nullptr;         // the atlas in use (the cache's for the BMP form)
  SDL_Texture* native_texture = nullptr;  // owned
  std::int32_t terrain = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t tile_count = 0;
  std::vector<std::uint32_t> radar_colours;
  TileAtlas atlas;  // geometry and pixels of the native form
  int colours_level = -1;
  bool colours_rounding = false;

 private:
  void drop_native();
};

struct AnimatedTile {
  std::uint64_t cell = 0;
  double phase = 0.0;  // seconds
};

// The next tile of an animated tile's cycle, or 0 when the tile does not animate.
int is_animated_tile(int terrain, int tile);
// Every cell whose tile animates in the terrain, each with a random phase in [0, period) from the C
// library generator (never the simulation's random streams).
void collect_animated_tiles(std::vector<AnimatedTile>& out, const std::vector<std::uint16_t>& tiles, int terrain,
                            double period);

}  // namespace vorn
