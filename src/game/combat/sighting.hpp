#pragma once
// The DOS enemy scan: a fan of nine 128-pixel cells ahead of a unit, searched for the nearest
// hostile the unit can see, with its distance in 8-pixel steps.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// The battlefield in 16 x 16 cells of 128 pixels; the cell of a point is (y >> 7) x 16 + (x >> 7).
inline constexpr std::int32_t kSightCellCount = 256;
// Per facing (0 north, clockwise) the nine cell offsets in the order they are searched. Offsets do
// not stop at row ends: a fan at the right edge goes on at the left edge of the next row.
extern const std::array<std::array<std::int8_t, 9>, 8> sighting_fan;

struct SightedEnemy {
  std::uint8_t distance = 255;  // in 8-pixel steps; 255 with no enemy
  Entity enemy = kNullEntity;
};

// A candidate of a fan walk and its position.
struct SightCandidate {
  Entity entity = kNullEntity;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Candidates bucketed by sight cell: the candidates of cell n are entries[start[n] .. start[n + 1]),
// in the order the walk must meet them. Candidates outside the 256 cells are left out.
struct SightCells {
  std::array<std::uint32_t, kSightCellCount + 1> start{};
  std::vector<SightCandidate> entries;
  // Fills the buckets from a list already in walk order.
  void assign(std::span<const SightCandidate> ordered);
};

// The sight cell number of a point; it lies outside 0..255 for points off the 2048-pixel square
// (and a point past the right edge numbers into the next row, as the original counted).
constexpr std::int32_t sight_cell_of(std::int32_t x, std::int32_t y) { return ((y >> 7) * 16) + (x >> 7); }

// The fan walk shared by the enemy scan and the turret sweep: the nearest candidate in the fan of
// `facing` from (x, y) that `accept` takes; later candidates at the same distance win.
template <typename Accept>
SightedEnemy walk_sighting_fan(const SightCells& cells, std::int32_t x, std::int32_t y, std::uint8_t facing,
                               Accept&& accept);

// True while a unit cannot sight enemies: it is boarding, leaving a factory, or its group is hidden.
bool is_sight_blocked(const Registry& registry, Entity unit);

// The nearest visible hostile in the fan of `facing` (0..7, compass): its distance in 8-pixel steps
// (48 beyond 256 pixels) and the entity; (255, null) when none.
SightedEnemy find_sighted_enemy(World& world, Entity unit, std::uint8_t facing);

// One scan step of an infantry robot: every other call looks where it faces (plus `turn`), the
// others sweep one direction further round.
SightedEnemy scan_for_enemy(World& world, Entity robot, std::int32_t turn);

// --- the fan walk ---

namespace sighting_detail {
bool in_sector(std::uint8_t facing, std::int32_t dx, std::int32_t dy);
std::int32_t step_distance(std::uint8_t facing, std::int32_t dx, std::int32_t dy);
}  // namespace sighting_detail

template <typename Accept>
SightedEnemy walk_sighting_fan(const SightCells& cells, std::int32_t x, std::int32_t y, std::uint8_t facing,
                               Accept&& accept) {
  facing &= 7;
  const std::int32_t home = sight_cell_of(x, y);
  std::int32_t best = 255;
  Entity found = kNullEntity;
  for (const std::int8_t offset : sighting_fan[facing]) {
    const std::int32_t n = home + offset;
    if (n < 0 || n >= kSightCellCount) continue;
    const std::uint32_t end = cells.start[static_cast<std::size_t>(n) + 1];
    for (std::uint32_t i = cells.start[static_cast<std::size_t>(n)]; i < end; ++i) {
      const SightCandidate& c = cells.entries[i];
      const auto dx = static_cast<std::int32_t>(static_cast<std::int16_t>(c.x - x));
      const auto dy = static_cast<std::int32_t>(static_cast<std::int16_t>(c.y - y));
      if (!sighting_detail::in_sector(facing, dx, dy)) continue;
      const std::int32_t k = sighting_detail::step_distance(facing, dx, dy);
      if (k > best || !accept(c.entity)) continue;
      best = k;
      found = c.entity;
    }
  }
  if (found == kNullEntity) return {};
  return {static_cast<std::uint8_t>(best), found};
}

}  // namespace vorn
