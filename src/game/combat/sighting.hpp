#pragma once
// The DOS enemy scan: a fan of nine 128-pixel cells ahead of a unit, searched for the nearest
// hostile the unit can see, with its distance in 8-pixel steps.
#include <algorithm>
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

// A candidate of a fan walk and its position. Lists that keep them current also note its team (0
// when it has none: such a candidate is never hostile), whether it is a vehicle and whether it has
// health left.
struct SightCandidate {
  Entity entity = kNullEntity;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t team = 0;
  std::uint8_t vehicle = 0;
  std::uint8_t alive = 0;
};

// Candidates bucketed by sight cell: the candidates of cell n are entries[start[n] .. start[n + 1]),
// in the order the walk must meet them. Candidates outside the 256 cells are left out.
struct SightCells {
  std::array<std::uint32_t, kSightCellCount + 1> start{};
  std::vector<SightCandidate> entries;
  // Per cell, the teams of its candidates: the one team all those with a team share (0 when none
  // has one), and whether they have more than one. A walk for a team passes over a cell holding
  // only its own side without looking at each candidate. Until worked out every cell counts as
  // mixed, which passes over nothing.
  struct Teams {
    std::uint8_t team = 0;
    std::uint8_t mixed = 0;
    bool operator==(const Teams&) const = default;
  };
  std::array<Teams, kSightCellCount> teams{};
  // Fills the buckets from a list already in walk order, the teams left to work out.
  void assign(std::span<const SightCandidate> ordered);
  // Works out the teams of every cell, or of cell n after its candidates changed.
  void refresh_teams();
  void refresh_teams(std::int32_t n);
  // Whether a walk for `own_team` (non-zero) finds nothing to ask about in cell n.
  bool only_side_of(std::int32_t n, std::uint8_t own_team) const {
    const Teams& t = teams[static_cast<std::size_t>(n)];
    return t.mixed == 0 && (t.team == 0 || t.team == own_team);
  }
};

// The sight cell number of a point; it lies outside 0..255 for points off the 2048-pixel square
// (and a point past the right edge numbers into the next row, as the original counted).
constexpr std::int32_t sight_cell_of(std::int32_t x, std::int32_t y) { return ((y >> 7) * 16) + (x >> 7); }

// Files `ordered` cell by cell, keeping their order within a cell: cell n's elements are
// entries[start[n]] up to entries[start[n + 1]]; elements whose cell (`cell_of`) lies outside the
// square are left out.
template <typename T, typename CellOf>
void bucket_by_sight_cell(std::span<const T> ordered, CellOf&& cell_of,
                          std::array<std::uint32_t, kSightCellCount + 1>& start, std::vector<T>& entries) {
  start.fill(0);
  for (const T& c : ordered) {
    const std::int32_t n = cell_of(c);
    if (n >= 0 && n < kSightCellCount) ++start[static_cast<std::size_t>(n) + 1];
  }
  for (std::size_t n = 0; n < kSightCellCount; ++n) start[n + 1] += start[n];
  entries.resize(start[kSightCellCount]);
  std::array<std::uint32_t, kSightCellCount> fill{};
  std::copy(start.begin(), start.end() - 1, fill.begin());
  for (const T& c : ordered) {
    const std::int32_t n = cell_of(c);
    if (n >= 0 && n < kSightCellCount) entries[fill[static_cast<std::size_t>(n)]++] = c;
  }
}

// The fan walk shared by the enemy scan and the turret sweep: the nearest candidate in the fan of
// `facing` from (x, y) that `accept` (given the SightCandidate) takes; later candidates at the same
// distance win. `accept` must only read. With `own_team` non-zero the candidates' teams are current and a candidate of no team
// or of that team is passed over without asking `accept` (it would refuse it).
template <typename Accept>
SightedEnemy walk_sighting_fan(const SightCells& cells, std::int32_t x, std::int32_t y, std::uint8_t facing,
                               Accept&& accept, std::uint8_t own_team = 0);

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

inline constexpr std::int32_t kMaxSteps = 48;  // the distance of everything 256 pixels or more away

inline bool in_sector(std::uint8_t facing, std::int32_t dx, std::int32_t dy) {
  const std::int32_t ax = dx < 0 ? -dx : dx;
  const std::int32_t ay = dy < 0 ? -dy : dy;
  switch (facing) {
    case 0: return ax <= -dy;
    case 1: return dx >= 0 && dy < 0;
    case 2: return ay <= dx;
    case 3: return dx >= 0 && dy >= 0;
    case 4: return ax <= dy;
    case 5: return dx < 0 && dy >= 0;
    case 6: return ay <= -dx;
    default: return dx < 0 && dy < 0;
  }
}

// The smallest k >= 1 with k(k + 1) > s, for s below 1024.
inline constexpr std::array<std::uint8_t, 1024> kStepLadder = [] {
  std::array<std::uint8_t, 1024> table{};
  std::int32_t k = 1;
  for (std::int32_t s = 0; s < 1024; ++s) {
    while (k * (k + 1) <= s) ++k;
    table[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(k);
  }
  return table;
}();

// A term in 8-pixel units: its low 11 bits as a signed number, shifted down (so it rounds toward
// minus infinity and wraps beyond +-1024 pixels, as the original did).
constexpr std::int32_t eighths(std::int32_t term) { return ((((term & 0x7FF) ^ 0x400) - 0x400) >> 3); }

// The distance in 8-pixel steps of an offset inside the facing's sector.
inline std::int32_t step_distance(std::uint8_t facing, std::int32_t dx, std::int32_t dy) {
  std::int32_t x_term = dx;
  if (facing == 0 || facing == 4) {
    x_term = dx < 0 ? -dx : dx;
  } else if (facing == 6) {
    x_term = -dx;
  }
  const std::int32_t x8 = eighths(x_term);
  const std::int32_t y8 = eighths(dy);
  const std::int32_t s = x8 * x8 + y8 * y8;
  return s >= 1024 ? kMaxSteps : kStepLadder[static_cast<std::size_t>(s)];
}

// Measures the candidates of the fan of facing F: writes entry index << 8 | distance of those in
// the sector (and not of no team or `own_team` when it is non-zero) to `out` in walk order and
// returns how many there are, with in `nearest` the place in `out` of the nearest (the latest met
// among equals). One copy per facing, so that the sector and distance tests fold to the facing's
// own.
template <std::uint8_t F>
std::uint32_t measure_fan(const SightCells& cells, std::int32_t x, std::int32_t y, std::uint8_t own_team,
                          std::uint32_t* out, std::uint32_t& nearest) {
  const std::int32_t home = sight_cell_of(x, y);
  std::uint32_t n_out = 0;
  std::int32_t nearest_step = kMaxSteps;
  nearest = 0;
  for (const std::int8_t offset : sighting_fan[F]) {
    const std::int32_t n = home + offset;
    if (n < 0 || n >= kSightCellCount) continue;
    if (own_team != 0 && cells.only_side_of(n, own_team)) continue;
    const std::uint32_t end = cells.start[static_cast<std::size_t>(n) + 1];
    for (std::uint32_t i = cells.start[static_cast<std::size_t>(n)]; i < end; ++i) {
      const SightCandidate& c = cells.entries[i];
      if (own_team != 0 && (c.team == 0 || c.team == own_team)) continue;
      const auto dx = static_cast<std::int32_t>(static_cast<std::int16_t>(c.x - x));
      const auto dy = static_cast<std::int32_t>(static_cast<std::int16_t>(c.y - y));
      if (!in_sector(F, dx, dy)) continue;
      const std::int32_t k = step_distance(F, dx, dy);
      if (k <= nearest_step) {
        nearest_step = k;
        nearest = n_out;
      }
      out[n_out++] = (i << 8) | static_cast<std::uint32_t>(k);
    }
  }
  return n_out;
}

}  // namespace sighting_detail

// The walk measures every candidate in the fan first and then asks `accept` nearest first (the
// latest met among equals), so that the costly tests run only until the answer is known; the
// answer is the one of the original walk, which kept the nearest accepted and let later ones win
// ties.
template <typename Accept>
SightedEnemy walk_sighting_fan(const SightCells& cells, std::int32_t x, std::int32_t y, std::uint8_t facing,
                               Accept&& accept, std::uint8_t own_team) {
  facing &= 7;
  // Entry index << 8 | distance of every candidate in the sector, in walk order.
  thread_local std::vector<std::uint32_t> met;
  if (met.size() < cells.entries.size()) met.resize(cells.entries.size());
  std::uint32_t found = 0;
  std::uint32_t nearest = 0;
  switch (facing) {
    case 0: found = sighting_detail::measure_fan<0>(cells, x, y, own_team, met.data(), nearest); break;
    case 1: found = sighting_detail::measure_fan<1>(cells, x, y, own_team, met.data(), nearest); break;
    case 2: found = sighting_detail::measure_fan<2>(cells, x, y, own_team, met.data(), nearest); break;
    case 3: found = sighting_detail::measure_fan<3>(cells, x, y, own_team, met.data(), nearest); break;
    case 4: found = sighting_detail::measure_fan<4>(cells, x, y, own_team, met.data(), nearest); break;
    case 5: found = sighting_detail::measure_fan<5>(cells, x, y, own_team, met.data(), nearest); break;
    case 6: found = sighting_detail::measure_fan<6>(cells, x, y, own_team, met.data(), nearest); break;
    default: found = sighting_detail::measure_fan<7>(cells, x, y, own_team, met.data(), nearest); break;
  }
  // Most scans take the nearest or the next: the nearest (found by the measuring) is asked first,
  // then the nearest not yet refused is picked by a look over the list, a few times, and a refused
  // one gets a distance no candidate has. Only past that are the rest sorted by distance.
  constexpr std::uint32_t kRefused = 0xFF;
  constexpr int kPicks = 4;
  if (found == 0) return {};
  for (int pick = 0; pick < kPicks; ++pick) {
    std::uint32_t best = found;
    std::uint32_t best_step = kRefused - 1;
    if (pick == 0) {
      best = nearest;
      best_step = met[nearest] & 0xFF;
    } else {
      for (std::uint32_t j = 0; j < found; ++j) {
        const std::uint32_t k = met[j] & 0xFF;
        if (k <= best_step) {
          best_step = k;
          best = j;
        }
      }
    }
    if (best == found) return {};
    const SightCandidate& c = cells.entries[met[best] >> 8];
    if (accept(c)) return {static_cast<std::uint8_t>(best_step), c.entity};
    met[best] |= kRefused;
  }
  // Counting sort by distance of those not refused, keeping the walk order within a distance.
  std::array<std::uint32_t, sighting_detail::kMaxSteps + 2> count{};
  for (std::uint32_t j = 0; j < found; ++j) {
    if (const std::uint32_t k = met[j] & 0xFF; k != kRefused) ++count[k + 1];
  }
  for (std::size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
  thread_local std::vector<std::uint32_t> by_step;
  by_step.resize(found);
  std::array<std::uint32_t, sighting_detail::kMaxSteps + 2> fill = count;
  for (std::uint32_t j = 0; j < found; ++j) {
    if (const std::uint32_t k = met[j] & 0xFF; k != kRefused) by_step[fill[k]++] = met[j] >> 8;
  }
  for (std::size_t k = 0; k + 1 < count.size(); ++k) {
    for (std::uint32_t j = count[k + 1]; j-- > count[k];) {
      const SightCandidate& c = cells.entries[by_step[j]];
      if (accept(c)) return {static_cast<std::uint8_t>(k), c.entity};
    }
  }
  return {};
}

}  // namespace vorn
