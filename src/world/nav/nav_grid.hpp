#pragma once
// The tile grid paths are searched on: one movement cost per tile (0 blocked, 46 road, 100
// passable) and, for road tiles, the distance from the road's edge.
#include <cstdint>
#include <span>
#include <vector>

#include "dos/level/dos_level.hpp"
#include "dos/level/dos_map.hpp"

namespace vorn {

inline constexpr std::int16_t kNavBlocked = 0;
inline constexpr std::int16_t kNavRoad = 46;
inline constexpr std::int16_t kNavOpen = 100;
inline constexpr std::size_t kDosGridStride = 128;

struct NavGrid {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::int16_t> cost;
  std::vector<std::uint8_t> road_depth;

  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::int16_t cost_at(int x, int y) const { return cost[static_cast<std::size_t>(y) * width + x]; }
};

// What the grid builder needs of a level map: its size, the 128-byte-stride terrain grid and the
// rock tiles.
struct DosNavSource {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::span<const std::uint8_t> class_grid;
  std::span<const DosRockTile> rock_tiles;
};

// Passable terrain classes 0..66 of the original; class 7 is road.
bool dos_class_passable(std::uint8_t terrain_class);

NavGrid build_nav_grid_from_dos_map(const DosNavSource& level);
NavGrid build_nav_grid_from_dos_map(const DosLevel& level);
// A map without original data: its size and row-major tile numbers, and the tile information of
// its terrain set (tile numbers wrap at 480).
NavGrid build_nav_grid_from_tileinfo(std::uint16_t width, std::uint16_t height, std::span<const std::uint16_t> tiles,
                                     const TileInfoTable& tile_info);
void compute_road_depth(NavGrid& grid);

}  // namespace vorn
