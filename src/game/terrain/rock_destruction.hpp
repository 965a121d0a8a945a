#pragma once
// Rock columns whose health is spent: the ground they blocked opens for path search, their cells
// turn to rubble in the DOS terrain, their sprite parts go, the shatter effects play and the rock
// entity is removed. Rocks never pass through the death system.
#include <cstdint>

namespace vorn {

struct World;
struct DosRockTerrain;

// Every rock with health below 1 shatters. `quiet` (blast damage) leaves out the built-in boulder
// particles, though their draws are still taken.
void run_rock_destruction_pass(World& world, bool quiet);

// Whether rock record `index` (below 20) covers the tile: the tile lies within the record's 32 x 32
// area and its coverage bit is set.
bool rock_record_covers(const DosRockTerrain& terrain, std::uint32_t index, std::int32_t column, std::int32_t row);

// Repaints a rock record's cells in the terrain planes. The level editor owns this; until it is
// built this seam keeps the call point and paints nothing.
void paint_rock_column(DosRockTerrain& terrain, std::int32_t record);

}  // namespace vorn
