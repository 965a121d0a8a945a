// Terrain tile atlases from any member bytes: the first 768 bytes are the palette, the rest the
// tiles (kept to 64 KiB so each input stays quick). Never crashes; an ok atlas has the geometry the
// tile count asks for.
// fuzz-links: vorn_dos
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dos/graphics/terrain_palette.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t split = std::min<std::size_t>(size, 768);
  const std::vector<std::uint8_t> palette(data, data + split);
  const std::vector<std::uint8_t> tiles(data + split, data + split + std::min<std::size_t>(size - split, 65536));
  const int columns = size > 0 ? static_cast<int>(data[0] % 40) - 2 : 0;
  const vorn::TileAtlas atlas = vorn::build_tile_atlas_from(tiles, palette, columns, size > 1 ? data[1] & 1 : 0);
  if (atlas.ok) {
    if (atlas.tile_count != static_cast<int>(tiles.size() / 256)) std::abort();
    if (atlas.rgba.size() != static_cast<std::size_t>(atlas.width) * atlas.height * 4) std::abort();
    for (int t = 0; t < atlas.tile_count; t += 7) (void)vorn::atlas_tile_colour(atlas, atlas.rgba, t);
  }
  return 0;
}
