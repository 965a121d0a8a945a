#include "game/movement/road_sectors.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kUnreached = 0xFFFFFFFFu;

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

// The hops out of one source sector. The table's rule: for each destination a search explores
// the source's neighbours in list order, each neighbour relaxing the graph from itself (cost of its
// link first) and labelling what it improves; the hop is the neighbour whose exploration left the
// destination cheapest (the first on ties, the first neighbour when nothing reaches it), or the
// destination itself the moment it turns up in the list. A search that ran through the whole list
// lets every later destination of this source read its labels instead.
//
// The explorations do not depend on the destination (its starting distance 0xFFFFFF only makes an
// unreached destination go to the first neighbour), so they run once per source. A destination's
// distance only falls from one exploration to the next, so the neighbour whose exploration left it
// cheapest is the last one that lowered it: its label. And since the relaxation converges to the
// same distances and labels in any order, it runs cheapest first.
class SourceHops {
 public:
  SourceHops(const std::array<DosRoadSector, kRoadSectorCount>& table, std::int32_t source) {
    // The links as flat lists, read many times over below.
    std::size_t links = 0;
    for (std::size_t i = 0; i < kRoadSectorCount; ++i) {
      begin_[i] = static_cast<std::uint16_t>(links);
      const auto next = sector_neighbours(table[i]);
      const auto next_costs = sector_costs(table[i]);
      for (std::size_t j = 0; j < kRoadNeighbourSlots && next[j] <= 95; ++j) {
        to_[links] = next[j];
        cost_[links] = next_costs[j];
        ++links;
      }
    }
    begin_[kRoadSectorCount] = static_cast<std::uint16_t>(links);
    const DosRoadSector& s = table[static_cast<std::size_t>(source)];
    const auto neighbours = sector_neighbours(s);
    const auto costs = sector_costs(s);
    dist_.fill(kUnreached);
    labels_.fill(kNoRoadHop);
    dist_[static_cast<std::size_t>(source)] = 0;
    for (std::size_t k = 0; k < kRoadNeighbourSlots; ++k) {
      const std::uint8_t n = neighbours[k];
      if (n > 95) {
        ended_ = true;
        break;
      }
      order_[count_++] = n;
      dist_[n] = costs[k];
      labels_[n] = n;
      explore(n, costs[k]);
    }
  }

  std::uint8_t hop(std::int32_t d) {
    const std::uint8_t label = labels_[static_cast<std::size_t>(d)];
    if (reuse_) return label;
    for (std::size_t k = 0; k < count_; ++k) {
      if (order_[k] == d) {
        reuse_ = false;
        return static_cast<std::uint8_t>(d);
      }
    }
    reuse_ = ended_;
    if (label != kNoRoadHop) return label;
    return count_ > 0 ? order_[0] : kNoRoadHop;
  }

 private:
  // Cheapest first, with a ring of buckets by distance: a link costs 1 to 32, so every distance
  // waiting lies within 32 of the one being settled and owns its own bucket of the ring.
  void explore(std::uint8_t from, std::uint32_t start) {
    head_.fill(-1);
    used_ = 0;
    std::size_t waiting = 0;
    auto push = [&](std::uint32_t g, std::uint8_t node) {
      const std::size_t b = g % kRing;
      entries_[used_] = Entry{g, static_cast<std::int16_t>(head_[b]), node};
      head_[b] = static_cast<std::int16_t>(used_++);
      ++waiting;
    };
    push(start, from);
    for (std::uint32_t current = start; waiting > 0; ++current) {
      std::int16_t& bucket = head_[current % kRing];
      while (bucket >= 0) {
        const Entry e = entries_[static_cast<std::size_t>(bucket)];
        bucket = e.next;
        --waiting;
        if (e.g > dist_[e.node]) continue;
        for (std::size_t j = begin_[e.node]; j < begin_[e.node + 1u]; ++j) {
          const std::uint8_t t = to_[j];
          const std::uint32_t reach = e.g + cost_[j];
          if (reach < dist_[t]) {
            dist_[t] = reach;
            labels_[t] = from;
            push(reach, t);
          }
        }
      }
    }
  }

  struct Entry {
    std::uint32_t g;
    std::int16_t next;
    std::uint8_t node;
  };
  // Link costs are 1..32 (road_link_cost); each sector is queued at most once per link into it.
  static constexpr std::size_t kRing = 64;
  static constexpr std::size_t kMaxQueued = kRoadSectorCount * kRoadNeighbourSlots + 1;
  std::array<std::int16_t, kRing> head_{};
  std::array<Entry, kMaxQueued> entries_;
  std::size_t used_ = 0;

  std::array<std::uint16_t, kRoadSectorCount + 1> begin_;
  std::array<std::uint8_t, kRoadSectorCount * kRoadNeighbourSlots> to_;
  std::array<std::uint8_t, kRoadSectorCount * kRoadNeighbourSlots> cost_;
  std::array<std::uint32_t, kRoadSectorCount> dist_{};
  std::array<std::uint8_t, kRoadSectorCount> labels_{};
  std::array<std::uint8_t, kRoadNeighbourSlots> order_{};
  std::size_t count_ = 0;
  bool ended_ = false;
  bool reuse_ = false;
};

void compute_source(World& world, std::int32_t s) {
  auto& work = world.state_records_work;
  if (!sector_in_use(work[static_cast<std::size_t>(s)])) return;
  SourceHops hops(work, s);
  auto row = sector_next_hop(work[static_cast<std::size_t>(s)]);
  for (std::int32_t d = 0; d < kRoadSectorCount; ++d) {
    if (d == s || !sector_in_use(work[static_cast<std::size_t>(d)])) continue;
    row[static_cast<std::size_t>(d)] = hops.hop(d);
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
