#pragma once
// The level's road sectors: rectangles whose touching edges link them into a coarse road graph,
// each with a gateway tile and a next-hop table toward every other sector. They live in the
// World's state records; the table is rebuilt one source sector per pass into the work copy and
// published at once.
#include <cstdint>
#include <span>

#include "world/dos_state.hpp"

namespace vorn {

struct World;

using DosRoadSector = DosStateRecord;

inline constexpr std::int32_t kRoadSectorCount = 96;
inline constexpr std::size_t kRoadNeighbourSlots = 15;
inline constexpr std::size_t kRoadMaxNeighbours = 14;
inline constexpr std::uint8_t kNoRoadHop = 255;

// Rectangle edges in pixels, inclusive; x0 = 0 marks a free record.
inline std::int32_t sector_x0(const DosRoadSector& s) { return static_cast<std::int32_t>(s.word_0); }
inline std::int32_t sector_y0(const DosRoadSector& s) { return static_cast<std::int32_t>(s.word_2); }
inline std::int32_t sector_x1(const DosRoadSector& s) { return static_cast<std::int32_t>(s.word_4); }
inline std::int32_t sector_y1(const DosRoadSector& s) { return static_cast<std::int32_t>(s.word_6); }
inline bool sector_in_use(const DosRoadSector& s) { return s.word_0 != 0; }
// The gateway tile: column + row x 128.
inline std::uint16_t sector_gateway_cell(const DosRoadSector& s) { return s.word_8; }
// Linked sectors, ended by the first value above 95; their link costs beside them; and for every
// destination sector the neighbour to go to first (255 none).
inline std::span<std::uint8_t, kRoadNeighbourSlots> sector_neighbours(DosRoadSector& s) {
  return std::span<std::uint8_t, kRoadNeighbourSlots>(s.rest.data(), kRoadNeighbourSlots);
}
inline std::span<const std::uint8_t, kRoadNeighbourSlots> sector_neighbours(const DosRoadSector& s) {
  return std::span<const std::uint8_t, kRoadNeighbourSlots>(s.rest.data(), kRoadNeighbourSlots);
}
inline std::span<std::uint8_t, kRoadNeighbourSlots> sector_costs(DosRoadSector& s) {
  return std::span<std::uint8_t, kRoadNeighbourSlots>(s.rest.data() + kRoadNeighbourSlots, kRoadNeighbourSlots);
}
inline std::span<const std::uint8_t, kRoadNeighbourSlots> sector_costs(const DosRoadSector& s) {
  return std::span<const std::uint8_t, kRoadNeighbourSlots>(s.rest.data() + kRoadNeighbourSlots, kRoadNeighbourSlots);
}
inline std::span<std::uint8_t, kRoadSectorCount> sector_next_hop(DosRoadSector& s) {
  return std::span<std::uint8_t, kRoadSectorCount>(s.rest.data() + 2 * kRoadNeighbourSlots, kRoadSectorCount);
}
inline std::span<const std::uint8_t, kRoadSectorCount> sector_next_hop(const DosRoadSector& s) {
  return std::span<const std::uint8_t, kRoadSectorCount>(s.rest.data() + 2 * kRoadNeighbourSlots, kRoadSectorCount);
}
static_assert(2 * kRoadNeighbourSlots + kRoadSectorCount == sizeof(DosRoadSector::rest));

// Whether two sectors in use touch along an edge.
bool road_sectors_linked(const DosRoadSector& a, const DosRoadSector& b);
// The link cost from two gateway cells: about the square root of a quarter of their squared tile
// distance, 1 to 32.
std::uint8_t road_link_cost(std::uint16_t gateway_a, std::uint16_t gateway_b);

// One step of the table rebuild (the route step: -1 idle, -2 rebuild requested, 0..95 the next
// source sector, 96 publish).
void road_sector_routes(World& world);

}  // namespace vorn
