#pragma once
// What a blast does to the ground of a map with original data: it damages a bridge span, chips a
// rock column or cuts a crater into open ground or a road. Tiles are numbered row x 128 + column;
// a neighbour is n +- 1 or n +- 128, so a step left of column 0 lands on column 127 of the row above.
#include <cstdint>

namespace vorn {

struct World;

// The terrain step of a blast at tile n: returns the tile it settled on (the matching tile, else
// n + 128, the last one looked at). Does nothing on a map without original data.
std::int32_t blast_terrain_step(World& world, std::int32_t tile, std::int32_t damage, bool silent);

// The road crater: a road tile of ground kind 2 gets one of the four road crater pictures, once.
void blast_crater(World& world, std::int32_t column, std::int32_t row);

// The ground crater of an open-ground tile: a small crater, merged into a 2 x 2 big crater when
// three neighbours are small craters too.
void blast_ground_crater(World& world, std::int32_t column, std::int32_t row);

// The terrain class (low 7 bits) of a DOS map tile; 127 off the map or without original map data.
std::int32_t dos_map_class(const World& world, std::int32_t column, std::int32_t row);

// Ground kind of a tile picture in a terrain set: 0, 1 or 2 can take a crater, 255 cannot.
std::uint8_t crater_ground_kind(std::uint32_t terrain_set, std::uint16_t picture);
// Crater picture `entry` (0..35) of a terrain set: 0..15 small, 16..19 kind-2 and road, 20..35 big.
std::uint16_t crater_picture(std::uint32_t terrain_set, int entry);

}  // namespace vorn
