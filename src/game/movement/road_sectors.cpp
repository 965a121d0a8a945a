#include "game/movement/road_sectors.hpp"

#include <utility>
#include <vector>

#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kUnreached = 0xFFFFFFFFu;
constexpr std::uint32_t kDestinationStart = 0xFFFFFFu;

void rebuild_links(World& world) {
  world.state_records_work = world.state_records;
  auto& work = world.state_records_work;
  for (std::int32_t i = 0; i < kRoadSectorCount; ++i) {
    DosRoadSector& s = work[static_cast<std::size_t>(i)];
    auto hops = sector_next_hop(s);
    std::fill(hops.begin(), hops.end(), kNoRoadHop);
    auto neighbours = sector_neighbours(s);
    auto costs = sector_costs(s);
    std::size_t count = 0;
    if (sector_in_use(s)) {
      for (std::int32_t j = 0; j < kRoadSectorCount && count < kRoadMaxNeighbours; ++j) {
        const DosRoadSector& other = work[static_cast<std::size_t>(j)];
        if (j == i || !sector_in_use(other) || !road_sectors_linked(s, other)) continue;
        neighbours[count] = static_cast<std::uint8_t>(j);
        costs[count] = road_link_cost(sector_gateway_cell(s), sector_gateway_cell(other));
        ++count;
      }
    }
    neighbours[count] = kNoRoadHop;
  }
}

// The hops out of one source sector. Searches run per first neighbour, each a last-in first-out
// relaxation; a source whose neighbour list ran out reuses the labels of that search for the
// destinations after it.
class HopSearch {
 public:
  explicit HopSearch(const std::array<DosRoadSector, kRoadSectorCount>& table) : table_(table) {}

  std::uint8_t hop(std::int32_t s, std::int32_t d) {
    if (reuse_) return label_[static_cast<std::size_t>(d)];
    dist_.fill(kUnreached);
    label_.fill(kNoRoadHop);
    std::uint8_t best_hop = kNoRoadHop;
    std::uint32_t best = kUnreached;
    dist_[static_cast<std::size_t>(s)] = 0;
    dist_[static_cast<std::size_t>(d)] = kDestinationStart;
    const DosRoadSector& source = table_[static_cast<std::size_t>(s)];
    const auto neighbours = sector_neighbours(source);
    const auto costs = sector_costs(source);
    for (std::size_t k = 0; k < kRoadNeighbourSlots; ++k) {
      const std::uint8_t n = neighbours[k];
      if (n > 95) {
        reuse_ = true;
        return best_hop;
      }
      dist_[n] = costs[k];
      label_[n] = n;
      if (n == d) {
        reuse_ = false;
        return n;
      }
      stack_.clear();
      stack_.emplace_back(n, costs[k]);
      while (!stack_.empty()) {
        const auto [m, g] = stack_.back();
        stack_.pop_back();
        if (g > dist_[m]) continue;
        const DosRoadSector& node = table_[m];
        const auto next = sector_neighbours(node);
        const auto next_costs = sector_costs(node);
        for (std::size_t j = 0; j < kRoadNeighbourSlots && next[j] <= 95; ++j) {
          const std::uint8_t t = next[j];
          const std::uint32_t reach = g + next_costs[j];
          if (reach < dist_[t]) {
            dist_[t] = reach;
            label_[t] = n;
            stack_.emplace_back(t, reach);
          }
        }
      }
      if (dist_[static_cast<std::size_t>(d)] < best) {
        best = dist_[static_cast<std::size_t>(d)];
        best_hop = n;
      }
    }
    reuse_ = false;
    return best_hop;
  }

 private:
  const std::array<DosRoadSector, kRoadSectorCount>& table_;
  std::array<std::uint32_t, kRoadSectorCount> dist_{};
  std::array<std::uint8_t, kRoadSectorCount> label_{};
  std::vector<std::pair<std::uint8_t, std::uint32_t>> stack_;
  bool reuse_ = false;
};

void compute_source(World& world, std::int32_t s) {
  auto& work = world.state_records_work;
  if (!sector_in_use(work[static_cast<std::size_t>(s)])) return;
  HopSearch search(work);
  for (std::int32_t d = 0; d < kRoadSectorCount; ++d) {
    if (d == s || !sector_in_use(work[static_cast<std::size_t>(d)])) continue;
    const std::uint8_t hop = search.hop(s, d);
    sector_next_hop(work[static_cast<std::size_t>(s)])[static_cast<std::size_t>(d)] = hop;
  }
}

}  // namespace

bool road_sectors_linked(const DosRoadSector& a, const DosRoadSector& b) {
  const std::int32_t ax0 = sector_x0(a), ay0 = sector_y0(a), ax1 = sector_x1(a), ay1 = sector_y1(a);
  const std::int32_t bx0 = sector_x0(b), by0 = sector_y0(b), bx1 = sector_x1(b), by1 = sector_y1(b);
  if (ax0 == bx0 || ax1 == bx1) return ay0 == by1 || ay1 == by0;
  if (ax1 == bx0 || ax0 == bx1) return ay1 >= by0 && ay0 <= by1;
  return ay0 != by0 && ay1 != by1 && (ay1 == by0 || ay0 == by1) && ax1 >= bx0 && ax0 <= bx1;
}

std::uint8_t road_link_cost(std::uint16_t gateway_a, std::uint16_t gateway_b) {
  const std::int32_t dx = ((gateway_a & 0x7F) - (gateway_b & 0x7F)) >> 1;
  const std::int32_t dy = ((gateway_a >> 7) - (gateway_b >> 7)) >> 1;
  std::int32_t q = dx * dx + dy * dy;
  if (q >= 1023) q = 1023;
  std::int32_t k = 1;
  while (k * (k + 1) <= q) ++k;
  return static_cast<std::uint8_t>(k);
}

void road_sector_routes(World& world) {
  const std::int32_t step = world.table_rebuild_cursor;
  if (step == -1) return;
  if (step == -2) {
    rebuild_links(world);
    world.table_rebuild_cursor = 0;
    return;
  }
  if (step >= 0 && step < kRoadSectorCount) {
    world.table_rebuild_cursor = step + 1;
    compute_source(world, step);
    return;
  }
  if (step >= kRoadSectorCount) {
    world.state_records = world.state_records_work;
    world.table_rebuild_cursor = -1;
    world.table_rebuild_done = 1;
  }
}

}  // namespace vorn
