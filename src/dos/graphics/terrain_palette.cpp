/*
 * Turns the tiles of a terrain set into one texture and a radar colour per tile, along two routes.
 * The native route decodes archive bytes into an RGBA atlas, creates a texture that the object
 * owns, and keeps the pixels so radar colours can be worked out again. The picture route borrows
 * its texture from the asset manager and averages the BMP once, at load. A non-null native_texture
 * marks the native route, and both the clean-up and the lazy radar refresh depend on it. The
 * animation functions at the end use none of this state.
 */
#include "dos/graphics/terrain_palette.hpp"

#include <cstdlib>

#include "core/asset_manager.hpp"
#include "core/log.hpp"
#include "dos/files/install.hpp"
#include "dos/files/pac_archive.hpp"
#include "dos/graphics/palette_source.hpp"
#include "platform/texture_properties.hpp"

namespace vorn {

namespace {

// Red sits in the lowest byte and alpha is full: 60, 60, 60 packs to 0xFF3C3C3C, the value of
// kNoRadarColour.
std::uint32_t pack_colour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (b << 16) | (g << 8) | r;
}

}  // namespace

const char* terrain_tileset_stem(int terrain) {
  static const char* const kStems[] = {"DESERT", "VOLCAN", "ARCTIC", "JUNGLE", "CITY"};
  return terrain >= 0 && terrain <= 4 ? kStems[terrain] : "VOLCAN";
}

const char* terrain_picture_name(int terrain) {
  static const char* const kNames[] = {"desert", "volcanic", "arctic", "jungle", "city"};
  return terrain >= 0 && terrain <= 4 ? kNames[terrain] : "?";
}

TileAtlas build_tile_atlas_from(const std::vector<std::uint8_t>& tiles, const std::vector<std::uint8_t>& palette,
                                int columns, int flags) {
  TileAtlas atlas;
  if (tiles.size() < 256 || palette.size() < 768) return atlas;
  // Member sizes are u32 at most, so the tile count and the atlas fit comfortably in 64 bits.
  const std::uint64_t n = tiles.size() / 256;
  const std::uint64_t c = columns <= 0 ? 32 : static_cast<std::uint64_t>(columns);
  // Rounds up so that a part-filled last row still gets its space: 33 tiles in 32 columns make 2
  // rows.
  const std::uint64_t r = (n + c - 1) / c;
  const std::uint64_t width = c * 16, height = r * 16;
  // Must come before the narrowing to 32 bits and the allocation below, since both trust these
  // limits.
  if (width > 65536 || height > 65536 || n > 0x7FFFFFFF) return atlas;  // no texture could hold it
  atlas.columns = static_cast<std::int32_t>(c);
  atlas.rows = static_cast<std::int32_t>(r);
  atlas.tile_count = static_cast<std::int32_t>(n);
  atlas.width = static_cast<std::int32_t>(width);
  atlas.height = static_cast<std::int32_t>(height);
  // The zero fill leaves cells after the last tile fully transparent.
  atlas.rgba.assign(width * height * 4, 0);
  std::uint8_t colours[256][3];
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int v = palette[static_cast<std::size_t>(i) * 3 + k];
      colours[i][k] = (flags & kAtlasUseDac) ? dac_convert(v) : dac_widen(v);
    }
  }
  for (std::uint64_t t = 0; t < n; ++t) {
    const std::uint8_t* tile = tiles.data() + t * 256;
    int keyed = 0;
    // Counts the pixels with palette index 43 to 45. Transparency is decided for the tile as a
    // whole: 41 such pixels hide all 256, while 40 leave every one opaque, key colours included.
    for (int p = 0; p < 256; ++p) keyed += (tile[p] >= 43 && tile[p] <= 45) ? 1 : 0;
    // Tiles mostly of the key colours are the see-through ones.
    const std::uint8_t alpha = keyed >= 41 ? 0 : 255;
    // Tiles run left to right, then down: with 32 columns, tile 33 starts at pixel 16, 16.
    const std::uint64_t ox = 16 * (t % c), oy = 16 * (t / c);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const std::uint8_t index = tile[y * 16 + x];
        std::uint8_t* px = &atlas.rgba[((oy + y) * width + ox + x) * 4];
        px[0] = colours[index][0];
        px[1] = colours[index][1];
        px[2] = colours[index][2];
        px[3] = alpha;
      }
    }
  }
  atlas.ok = true;
  return atlas;
}

TileAtlas build_tile_atlas(const std::filesystem::path& pac_path, std::string_view tile_member,
                           std::string_view palette_member, int columns, int flags) {
  const PacArchive archive = open_pac(pac_path);
  if (!archive.valid) return {};
  return build_tile_atlas_from(read_pac_member(archive, tile_member), read_pac_member(archive, palette_member),
                               columns, flags);
}

// Geometry comes from the atlas but pixels from a separate buffer, hence the size check before any
// read. Alpha is ignored, so a see-through tile still gets the average of its colours.
std::uint32_t atlas_tile_colour(const TileAtlas& atlas, const std::vector<std::uint8_t>& rgba, int tile) {
  if (tile < 0 || tile >= atlas.tile_count || atlas.columns <= 0) return kNoRadarColour;
  const std::uint64_t ox = 16 * static_cast<std::uint64_t>(tile % atlas.columns);
  const std::uint64_t oy = 16 * static_cast<std::uint64_t>(tile / atlas.columns);
  const std::uint64_t width = static_cast<std::uint64_t>(atlas.width);
  if ((oy + 16) * width * 4 > rgba.size()) return kNoRadarColour;
  std::uint32_t sum[3] = {0, 0, 0};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t* px = &rgba[((oy + y) * width + ox + x) * 4];
      // Scales each 8-bit channel back to 0..63 with rounding before the DAC conversion, so 255
      // becomes 63 and 130 becomes 32.
      for (int k = 0; k < 3; ++k) sum[k] += dac_convert((px[k] * 63 + 127) / 255);
    }
  }
  return pack_colour(sum[0] / 256, sum[1] / 256, sum[2] / 256);
}

TerrainPalette::~TerrainPalette() { drop_native(); }

// Clears texture only when it is the owned one; a texture borrowed from the asset manager is
// neither reset nor destroyed here.
void TerrainPalette::drop_native() {
  if (native_texture) {
    if (texture == native_texture) texture = nullptr;
    destroy_texture(native_texture);
    native_texture = nullptr;
  }
}

// The new atlas and texture are both complete before the old ones are dropped, so every failure
// return leaves the previous tileset in use. Flags of 0 keep the DAC state out of the stored
// pixels; atlas_tile_colour applies it later.
bool TerrainPalette::load_native_tileset(SDL_Renderer* renderer, const std::filesystem::path& pac_path,
                                         int terrain_set) {
  if (!renderer) return false;
  const std::string stem = terrain_tileset_stem(terrain_set);
  TileAtlas built = build_tile_atlas(pac_path, stem + ".BLK", stem + ".PAL", 32, 0);
  if (!built.ok) {
    log(kLogWarning, "TerrainPalette: no DOS tileset {}.BLK in {}", stem, pac_path.string());
    return false;
  }
  SDL_Texture* tex =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, built.width, built.height);
  if (!tex) {
    log(kLogWarning, "TerrainPalette: SDL_CreateTexture failed: {}", SDL_GetError());
    return false;
  }
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  // Needs the pixels while built still holds them, so it must stay ahead of the move into atlas.
  attach_palette_source(tex, built.rgba.data(), built.rgba.size(), built.width, built.height);
  drop_native();
  texture = tex;
  native_texture = tex;
  terrain = terrain_set;
  columns = built.columns;
  rows = built.rows;
  tile_count = built.tile_count;
  // Records the DAC state the radar colours below are computed under, which minimap_colour
  // compares with the current one.
  colours_level = dac_level();
  colours_rounding = dac_fade_rounding;
  atlas = std::move(built);
  radar_colours.assign(static_cast<std::size_t>(tile_count), kNoRadarColour);
  for (int t = 0; t < tile_count; ++t) radar_colours[static_cast<std::size_t>(t)] = atlas_tile_colour(atlas, atlas.rgba, t);
  log(kLogInfo, "TerrainPalette: native DOS tileset {} ({} tiles, {}x{} atlas)", stem, tile_count, atlas.width,
      atlas.height);
  return true;
}

// Assumes a fixed sheet of 20 by 24 tiles. The native tileset goes first, so unlike the native
// loader a missing picture leaves no texture at all, with every radar colour at the default.
bool TerrainPalette::load_palette(AssetManager& assets, int terrain_set) {
  drop_native();
  atlas = TileAtlas{};
  columns = 20;
  rows = 24;
  tile_count = 480;
  radar_colours.assign(480, kNoRadarColour);
  const std::string name = terrain_picture_name(terrain_set);
  const std::string relative = "planets/" + name + ".bmp";
  SDL_Texture* tex = assets.texture(relative, false);
  if (!tex) {
    log(kLogWarning, "TerrainPalette: no palette for terrain '{}'", name);
    texture = nullptr;
    return false;
  }
  texture = tex;
  terrain = terrain_set;
  const std::filesystem::path path = asset_path(relative);
  // The picture is read again as a surface because averaging needs its pixels. If that fails the
  // texture is still usable, so the result stays true and the radar colours keep their default.
  SDL_Surface* loaded = SDL_LoadBMP(path.string().c_str());
  SDL_Surface* surface = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
  if (loaded) SDL_FreeSurface(loaded);
  if (!surface) {
    log(kLogWarning, "TerrainPalette: SDL_LoadBMP('{}') failed: {}", path.string(), SDL_GetError());
    return true;
  }
  SDL_LockSurface(surface);
  const auto* pixels = static_cast<const std::uint8_t*>(surface->pixels);
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 20; ++c) {
      std::uint64_t sum[3] = {0, 0, 0}, count = 0;
      // The extra bounds clip tiles that reach past a picture smaller than 320 by 384; a tile
      // wholly outside counts no pixels and keeps the default colour.
      for (int y = r * 16; y < r * 16 + 16 && y < surface->h; ++y) {
        for (int x = c * 16; x < c * 16 + 16 && x < surface->w; ++x) {
          const std::uint8_t* px = pixels + static_cast<std::size_t>(y) * surface->pitch + static_cast<std::size_t>(x) * 4;
          // Fully transparent pixels would drag the average towards their hidden colour.
          if (px[3] == 0) continue;
          sum[0] += px[0];
          sum[1] += px[1];
          sum[2] += px[2];
          ++count;
        }
      }
      if (count > 0) {
        radar_colours[static_cast<std::size_t>(c + 20 * r)] = pack_colour(
            static_cast<std::uint32_t>(sum[0] / count), static_cast<std::uint32_t>(sum[1] / count),
            static_cast<std::uint32_t>(sum[2] / count));
      }
    }
  }
  SDL_UnlockSurface(surface);
  SDL_FreeSurface(surface);
  return true;
}

std::uint32_t TerrainPalette::minimap_colour(int tile) {
  if (radar_colours.empty()) return kNoRadarColour;
  // Only native colours follow the DAC; those averaged from a picture stay as loaded. A change
  // recomputes the whole table once, then the new state is stored so later calls go straight to
  // the look-up.
  if (native_texture && (dac_level() != colours_level || dac_fade_rounding != colours_rounding)) {
    for (std::size_t t = 0; t < radar_colours.size(); ++t) {
      radar_colours[t] = atlas_tile_colour(atlas, atlas.rgba, static_cast<int>(t));
    }
    colours_level = dac_level();
    colours_rounding = dac_fade_rounding;
  }
  // The unsigned cast keeps a negative tile inside the table: with 480 colours, -1 reads entry 255
  // and 500 reads entry 20.
  return radar_colours[static_cast<std::uint32_t>(tile) % radar_colours.size()];
}

// Only terrain 1 animates. Some chains close on their first tile, such as 350, 370, 390, 350.
// Others have a lead-in: 392 goes to 393, after which 393 and 394 alternate and 392 does not
// return.
int is_animated_tile(int terrain, int tile) {
  if (terrain != 1) return 0;
  switch (tile) {
    case 350: return 370;
    case 370: return 390;
    case 390: return 350;
    case 351: return 371;
    case 371: return 391;
    case 391: return 351;
    case 392: return 393;
    case 393: return 394;
    case 394: return 393;
    case 412: return 413;
    case 413: return 414;
    case 414: return 413;
    case 432: return 433;
    case 433: return 434;
    case 434: return 433;
    case 452: return 453;
    case 453: return 454;
    case 454: return 452;
    default: return 0;
  }
}

void collect_animated_tiles(std::vector<AnimatedTile>& out, const std::vector<std::uint16_t>& tiles, int terrain,
                            double period) {
  out.clear();
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // The cell number is the position in the tile list, so skipped cells leave gaps in the
    // numbering. A draw of 250 with a period of 2 seconds gives a phase of 0.5.
    if (is_animated_tile(terrain, tiles[i]) == 0) continue;
    // The C library generator on purpose: phases are cosmetic and must not touch the simulation.
    out.push_back({static_cast<std::uint64_t>(i), static_cast<double>(std::rand() % 1000) / 1000.0 * period});
  }
}

}  // namespace vorn
