#include "game/pickups/infantry_pickups.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/sighting.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/groups/squad_attack.hpp"
#include "game/hulls/boarding.hpp"
#include "game/hulls/crew_exit.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/movement/tile_helpers.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/storage_writes.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kMaxTerrainClass = 66;
constexpr std::uint8_t kWalkMode = 3;
constexpr std::uint8_t kWalkingState = 2;
constexpr std::uint8_t kToughRobotKind = 3;
constexpr std::int32_t kFlagSlotBase = 256;  // flags sort before every item slot

// The values the walk treats alike.
constexpr std::int32_t kHullValueA = 3190;
constexpr std::int32_t kHullValueB = 3197;
constexpr std::int32_t kHullValueC = 3239;
constexpr std::int32_t kMineValue = 1456;
constexpr std::int32_t kCrateValue = 336;

bool odd_pass(const World& world) { return (world.dos_pass & 1u) != 0; }

bool is_dying(const Registry& r, Entity e) { return r.all_of<Dying>(e); }


bool item_box_holds(const DosItem& item, std::int32_t px, std::int32_t py) {
  const std::int32_t size = item_footprint_size(item.kind);
  return item.x <= px && px <= item.x + size && item.y <= py && py <= item.y + size;
}

bool hold_timer_running(const Registry& r, Entity leader) {
  if (leader == kNullEntity || !r.valid(leader)) return false;
  const SquadTimers* timers = r.try_get<SquadTimers>(leader);
  return timers != nullptr && timers->hold > 0.0f;
}

// An item or flag as the search meets it.
struct Candidate {
  Entity entity = kNullEntity;
  std::int32_t slot = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t cell = 0;
  std::uint8_t kind = 0;          // an item's kind
  std::uint8_t colour_mask = 0;   // a flag's team bits
  bool flag = false;

  bool operator==(const Candidate&) const = default;
};

bool open_to(const Candidate& c, std::uint8_t team_bit) {
  return c.flag ? (c.colour_mask & team_bit) != 0 : item_kind_open_to(c.kind, team_bit);
}

std::int32_t value_of(const Candidate& c) { return c.flag ? kFlagPickupValue : pickup_value_of_kind(c.kind); }

// Every live item and flag as stored: items from the last stored to the first, then flags from the
// first.
void gather_candidates(const Registry& r, std::vector<Candidate>& out) {
  out.clear();
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const auto dying_now = [dying](Entity e) { return dying != nullptr && dying->contains(e); };
  if (const Storage<DosItem>* items = r.find_storage<DosItem>()) {
    for (std::size_t i = items->size(); i-- > 0;) {
      const DosItem& item = items->components()[i];
      const Entity e = items->entities()[i];
      if (dying_now(e)) continue;
      out.push_back({e, item.slot, item.x, item.y, sight_cell_of(item.x, item.y), item.kind, 0, false});
    }
  }
  const Storage<Flag>* flags = r.find_storage<Flag>();
  const Storage<TileFootprint>* tiles = r.find_storage<TileFootprint>();
  const Storage<DosZone>* zones = r.find_storage<DosZone>();
  if (flags != nullptr && tiles != nullptr && zones != nullptr) {
    for (std::size_t i = 0; i < flags->size(); ++i) {
      const Entity e = flags->entities()[i];
      const TileFootprint* tile = tiles->try_get(e);
      const DosZone* zone = zones->try_get(e);
      if (tile == nullptr || zone == nullptr || dying_now(e)) continue;
      const std::int32_t x = tile->tile_x * 16;
      const std::int32_t y = tile->tile_y * 16;
      out.push_back({e, zone->id - kFlagSlotBase, x, y, sight_cell_of(x, y), 0, flags->components()[i].colour_mask, true});
    }
  }
}

// The gathered candidates in the order the search takes them within a cell: stably sorted by slot
// (flags before every item).
void sort_by_slot(std::vector<Candidate>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.slot < b.slot; });
}

void collect_candidates(const Registry& r, std::vector<Candidate>& out) {
  gather_candidates(r, out);
  sort_by_slot(out);
}

// Builds without NDEBUG (the test builds) check every kept answer against a fresh list.
#ifndef NDEBUG
constexpr bool kCheckPickupCandidates = true;
#else
constexpr bool kCheckPickupCandidates = false;
#endif

// The candidates bucketed by sight cell, kept in the World while no item, flag, footprint, zone or
// Dying mark was added, removed or handed out for writing (each bumps its storage's write count):
// every searching robot would otherwise walk every item and flag of the level. The pass recolours
// the flags first, so the list is looked at about once a pass; the buckets are filed again only
// when it came out different.
struct PickupCandidates {
  StorageWrites<5> read;
  std::array<std::uint32_t, kSightCellCount + 1> start{};
  std::vector<Candidate> entries;
  std::vector<Candidate> ordered;   // the list the buckets were filed from
  std::vector<Candidate> gathered;  // the list `ordered` was sorted from
  std::vector<Candidate> fresh;    // scratch of the look
  // One bit per cell that holds a candidate.
  std::array<std::uint64_t, kSightCellCount / 64> filled{};
  // Per facing, one bit per home cell whose fan holds a cell that holds a candidate.
  std::array<std::array<std::uint64_t, kSightCellCount / 64>, 8> fan_filled{};

  bool cell_filled(std::int32_t cell) const {
    const auto n = static_cast<std::uint32_t>(cell);
    return ((filled[n >> 6] >> (n & 63)) & 1) != 0;
  }
  // Whether the fan of `facing` from cell `home` may hold a candidate (a home off the cells may).
  bool fan_may_hold(std::uint8_t facing, std::int32_t home) const {
    if (home < 0 || home >= kSightCellCount) return true;
    const auto n = static_cast<std::uint32_t>(home);
    return ((fan_filled[facing & 7][n >> 6] >> (n & 63)) & 1) != 0;
  }
  // Takes `filled` and `fan_filled` from the buckets: home h's fan holds cell h + offset, so a fan's
  // bits are those of `filled` shifted down by each of its offsets.
  void note_filled() {
    using Bits = std::array<std::uint64_t, kSightCellCount / 64>;
    filled.fill(0);
    for (std::size_t n = 0; n < kSightCellCount; ++n) {
      if (start[n + 1] != start[n]) filled[n >> 6] |= std::uint64_t{1} << (n & 63);
    }
    const auto shifted_down = [this](std::int32_t by) {
      Bits out{};
      const bool down = by >= 0;
      const auto count = static_cast<std::uint32_t>(down ? by : -by);
      const std::uint32_t words = count >> 6;
      const std::uint32_t bits = count & 63;
      for (std::uint32_t w = 0; w < out.size(); ++w) {
        // Word w of the result takes its bits from words w + words (down) or w - words (up).
        const std::int64_t from = down ? std::int64_t{w} + words : std::int64_t{w} - words;
        const auto word = [this](std::int64_t i) {
          return i >= 0 && i < static_cast<std::int64_t>(filled.size()) ? filled[static_cast<std::size_t>(i)] : 0;
        };
        if (bits == 0) {
          out[w] = word(from);
        } else if (down) {
          out[w] = (word(from) >> bits) | (word(from + 1) << (64 - bits));
        } else {
          out[w] = (word(from) << bits) | (word(from - 1) >> (64 - bits));
        }
      }
      return out;
    };
    for (std::size_t facing = 0; facing < 8; ++facing) {
      Bits& fan = fan_filled[facing];
      fan.fill(0);
      for (const std::int8_t offset : sighting_fan[facing]) {
        const Bits part = shifted_down(offset);
        for (std::size_t w = 0; w < fan.size(); ++w) fan[w] |= part[w];
      }
    }
    if constexpr (kCheckPickupCandidates) {
      for (std::int32_t home = 0; home < kSightCellCount; ++home) {
        for (std::uint8_t facing = 0; facing < 8; ++facing) {
          bool holds = false;
          for (const std::int8_t offset : sighting_fan[facing]) {
            const std::int32_t cell = home + offset;
            holds = holds || (cell >= 0 && cell < kSightCellCount && cell_filled(cell));
          }
          if (holds != fan_may_hold(facing, home)) {
            throw std::logic_error("pickup search: the kept fan bits differ from the filled cells");
          }
        }
      }
    }
  }
};

const PickupCandidates& current_candidates(Registry& r) {
  PickupCandidates* kept = r.ctx().find<PickupCandidates>();
  if (kept == nullptr) kept = &r.ctx().emplace<PickupCandidates>();
  // The storages a registry has stay with it: once all five were there, their counts alone tell.
  if (kept->read.unchanged_as_taken()) return *kept;
  const Registry& cr = r;  // reading only: the write counts stay as they are
  const std::array<const StorageBase*, 5> storages{cr.find_storage<DosItem>(), cr.find_storage<Flag>(),
                                                   cr.find_storage<TileFootprint>(), cr.find_storage<DosZone>(),
                                                   cr.find_storage<Dying>()};
  if (kept->read.unchanged(storages)) return *kept;
  gather_candidates(cr, kept->fresh);
  // The order depends on nothing but the list: one gathered as last time sorts as last time.
  if (kept->fresh != kept->gathered) {
    kept->gathered = kept->fresh;
    sort_by_slot(kept->fresh);
    if (kept->fresh != kept->ordered) {
      kept->ordered.swap(kept->fresh);
      bucket_by_sight_cell(std::span<const Candidate>(kept->ordered), [](const Candidate& c) { return c.cell; },
                           kept->start, kept->entries);
      kept->note_filled();
    }
  } else if constexpr (kCheckPickupCandidates) {
    sort_by_slot(kept->fresh);
    if (kept->fresh != kept->ordered) {
      throw std::logic_error("pickup search: a list gathered as before sorted otherwise");
    }
  }
  kept->read.take(storages);
  return *kept;
}

// Every candidate is an item or a flag: without either record there is none. Flags first, as a
// level with pickups mostly has them.
bool no_items_or_flags(const Registry& r) {
  const Storage<Flag>* flags = r.find_storage<Flag>();
  if (flags != nullptr && !flags->empty()) return false;
  const Storage<DosItem>* items = r.find_storage<DosItem>();
  return items == nullptr || items->empty();
}

// Walks the robot toward the item's approach point, put in front of what is left of its path.
bool walk_for_item(World& world, Entity e, const PickupSighting& c, std::uint8_t kind, std::int32_t ox,
                   std::int32_t oy) {
  Registry& r = world.registry;
  if (!r.all_of<Waypoint, Transform, DosInfantry, Heading>(e)) return false;
  set_item_order(r, e, c.entity);
  DosInfantry& inf = r.get<DosInfantry>(e);
  if (kind != 0) inf.pickup_kind = kind;
  inf.pickup_target = static_cast<std::int32_t>(to_integral(c.entity));
  PathFollow& path = get_or_add<PathFollow>(r, e);
  const std::size_t drop = std::min<std::size_t>(path.next, path.nodes.size());
  path.nodes.erase(path.nodes.begin(), path.nodes.begin() + static_cast<std::ptrdiff_t>(drop));
  path.next = 0;
  const PathNode p{c.x + ox, c.y + oy};
  path.nodes.insert(path.nodes.begin(), p);
  r.remove<DosDetour>(e);
  infantry_walk_to(world, e, p.x, p.y, kWalkMode, kWalkingState);
  if (DosInfantry* after = r.try_get<DosInfantry>(e)) after->moving = 0;
  return true;
}

// Odd passes of both seekers: the search, then the walk when it lies within reach and may be taken.
// True when something was found.
bool seek_on_odd_pass(World& world, Entity e, const HeldRobot& held) {
  const PickupSighting c = find_pickup(world, e, 0, held);
  if (c.entity == kNullEntity) return false;
  if (weapon_reach(world.registry, e) >= 2 * c.distance && may_take_pickup(world, e, c.entity)) {
    go_for_pickup(world, e, c);
  }
  return true;
}

}  // namespace

std::int32_t pickup_value_of_kind(std::uint8_t kind) {
  const auto row = dos_unit_frame_row(kind);
  return row.has_value() ? row->sprite : kNoUnitFrameSprite;
}

bool item_kind_open_to(std::uint8_t kind, std::uint8_t team_bit) {
  switch (kind) {
    case 5: case 8: case 9: case 10: case 21: case 22: case 23: case 24: case 26: case 29: case 31: case 33:
    case 35: case 37:
      return true;
    case 11: case 12: case 17:
      return false;
    default:
      return team_bit == 1;
  }
}

PickupSighting find_pickup(World& world, Entity e, std::int32_t b) { return find_pickup(world, e, b, HeldRobot{}); }

PickupSighting find_pickup(World& world, Entity e, std::int32_t b, const HeldRobot& held) {
  Registry& r = world.registry;
  DosInfantry* inf = r.try_get<DosInfantry>(e);
  if (inf == nullptr || inf->boarding == 1) return {};
  inf->pickup_toggle ^= 1;
  std::uint8_t d = 0;
  if (inf->scan_toggle == 1) {
    inf->pickup_sweep = static_cast<std::uint8_t>((inf->pickup_sweep + 1) & 7);
    d = inf->pickup_sweep;
  }
  // With no item or flag on the field (most fights) there is nothing to find, and the kept list need
  // not be looked at; builds that check the kept list look the long way.
  const bool none_on_field = no_items_or_flags(r);
  if (none_on_field && !kCheckPickupCandidates) return {};
  const PickupCandidates& kept = current_candidates(r);
  if (kCheckPickupCandidates && none_on_field && !kept.entries.empty()) {
    throw std::logic_error("pickup search: candidates kept with no item or flag on the field");
  }
  if (kept.entries.empty() && !kCheckPickupCandidates) return {};
  if (inf->scan_toggle != 1) {
    const Heading* heading = held_or_find(held.heading, r, e);
    d = static_cast<std::uint8_t>(((heading != nullptr ? heading->direction : 0) + b + 2) & 7);
  }
  // Read-only: a write access would send the sighting index to compare every position and team.
  const OwnerTeam* owner = held_or_find(held.team, r, e);
  const Transform* at = held_or_find(held.transform, r, e);
  if (owner == nullptr || at == nullptr || (owner->team != 1 && owner->team != 2)) return {};
  const auto team_bit = static_cast<std::uint8_t>(owner->team);

  // Nothing is seen from off the grid or from blocked ground. Most searches meet no candidate near
  // enough to look at, so the robot's own ground is read when the first one is: nothing is found
  // without one either way.
  const std::int32_t own_tx = (at->x + 8) >> 4;
  const std::int32_t own_ty = (at->y + 8) >> 4;
  const auto ground_blocked = [](std::int32_t own_class) { return own_class < 0 || own_class > kMaxTerrainClass; };
  std::optional<SightLineFrom::End> own;
  const auto own_end = [&]() -> const SightLineFrom::End* {
    if (!own) {
      const std::int32_t own_class = dos_tile_class(world, own_tx, own_ty);
      if (ground_blocked(own_class)) return nullptr;
      const std::int32_t h = kTerrainHeight[static_cast<std::size_t>(own_class)];
      own = SightLineFrom::End{own_tx, own_ty, h != 0 ? h + 1 : 0};
    }
    return &*own;
  };

  const std::int32_t home = sight_cell_of(at->x, at->y);
  // Most searches have no candidate in any cell of their fan: one bit says so.
  const bool fan_empty = !kept.fan_may_hold(d, home);
  if (fan_empty && !kCheckPickupCandidates) return {};
  // Later candidates at the same distance win. `cell_range(cell)` gives the candidates to look at
  // for a cell as a first and past-the-end pointer.
  const auto nearest = [&](const auto& cell_range) {
    PickupSighting best;
    for (const std::int8_t offset : sighting_fan[d]) {
      const std::int32_t cell = home + offset;
      if (static_cast<std::uint32_t>(cell) >= static_cast<std::uint32_t>(kSightCellCount)) continue;
      const auto [first, last] = cell_range(cell);
      for (const Candidate* c = first; c != last; ++c) {
        if (c->cell != cell || !open_to(*c, team_bit)) continue;
        const auto dx = static_cast<std::int32_t>(static_cast<std::int16_t>(c->x - at->x));
        const auto dy = static_cast<std::int32_t>(static_cast<std::int16_t>(c->y - at->y));
        if (!sighting_detail::in_sector(d, dx, dy)) continue;
        const std::int32_t dist = sighting_detail::step_distance(d, dx, dy);
        if (dist > best.distance) continue;
        const SightLineFrom::End* from = own_end();
        if (from == nullptr) return PickupSighting{};
        const std::int32_t tx = (c->x + 8) >> 4;
        const std::int32_t ty = (c->y + 8) >> 4;
        const std::int32_t k = dos_tile_class(world, tx, ty);
        if (k < 0 || k > kMaxTerrainClass || kTerrainHeight[static_cast<std::size_t>(k)] != 0) continue;
        const SightLineFrom::End there{tx, ty, 0};
        const bool clear =
            from->x < there.x ? sight_line_clear(world, *from, there) : sight_line_clear(world, there, *from);
        if (!clear) continue;
        best = {c->entity, c->x, c->y, value_of(*c), dist};
      }
    }
    return best;
  };
  const Candidate* entries = kept.entries.data();
  const std::uint32_t* start = kept.start.data();
  const PickupSighting best = nearest([&kept, entries, start](std::int32_t cell) {
    // Most cells of a fan hold nothing: one bit says so.
    if (!kept.cell_filled(cell)) return std::pair{entries, entries};
    const auto n = static_cast<std::size_t>(cell);
    return std::pair{entries + start[n], entries + start[n + 1]};
  });
  if constexpr (kCheckPickupCandidates) {
    thread_local std::vector<Candidate> fresh;
    collect_candidates(std::as_const(r), fresh);
    const PickupSighting plain = nearest([](std::int32_t) { return std::pair{fresh.data(), fresh.data() + fresh.size()}; });
    if (plain.entity != best.entity || plain.distance != best.distance) {
      throw std::logic_error("pickup search: the kept candidates differ from the items and flags");
    }
    if (fan_empty && plain.entity != kNullEntity) {
      throw std::logic_error("pickup search: found something in a fan kept as empty");
    }
    if (ground_blocked(dos_tile_class(world, own_tx, own_ty)) && best.entity != kNullEntity) {
      throw std::logic_error("pickup search: found something from blocked ground");
    }
  }
  return best;
}

bool may_take_pickup(World& world, Entity e, Entity target) {
  // Reading only: a writable look-up of an item, flag, footprint or zone would send the kept pickup
  // candidates to be gathered again.
  const Registry& r = world.registry;
  if (is_minion(r, e)) return true;
  const DosInfantry* inf = r.try_get<DosInfantry>(e);
  const DosItem* item = r.valid(target) ? r.try_get<DosItem>(target) : nullptr;
  const bool claimed = inf != nullptr && item != nullptr && item->slot == inf->claimed_item;
  const DosGroupOrder* order = r.try_get<DosGroupOrder>(e);
  if (order == nullptr || order->kind != 1) return !claimed;
  const std::int32_t ox = order->x;
  const std::int32_t oy = order->y;
  if (item != nullptr && (item->team_code & 0x50) != 0 && is_orderable_kind(item->kind) &&
      item_box_holds(*item, ox + 8, oy + 8)) {
    return true;
  }
  if (claimed) return false;
  // A flag at the order point is only run to when it is team 1's.
  const Storage<Flag>* flags = r.find_storage<Flag>();
  if (flags == nullptr) return true;
  Entity winner = kNullEntity;
  std::int32_t winner_zone = 0;
  for (std::size_t i = 0; i < flags->size(); ++i) {
    const Entity f = flags->entities()[i];
    const TileFootprint* tile = r.try_get<TileFootprint>(f);
    const DosZone* zone = r.try_get<DosZone>(f);
    if (tile == nullptr || zone == nullptr || !r.all_of<OwnerTeam>(f) || is_dying(r, f)) continue;
    const std::int32_t fx = tile->tile_x * 16;
    const std::int32_t fy = tile->tile_y * 16;
    if (ox < fx - 12 || ox > fx + 4 || oy < fy - 8 || oy > fy + 8) continue;
    if (winner == kNullEntity || zone->id < winner_zone) {
      winner = f;
      winner_zone = zone->id;
    }
  }
  return winner == kNullEntity || r.get<OwnerTeam>(winner).team == 1;
}

bool go_for_pickup(World& world, Entity e, const PickupSighting& c) {
  Registry& r = world.registry;
  if (c.entity == kNullEntity || !r.valid(c.entity) || !r.all_of<DosInfantry>(e)) return false;
  if (r.any_of<PathPending, DosItemOrder, DosDetour>(e)) return false;
  if (const Storage<DosItemOrder>* orders = r.find_storage<DosItemOrder>()) {
    for (const DosItemOrder& o : orders->components()) {
      if (o.target == c.entity) return false;
    }
  }
  switch (c.value) {
    case kHullValueA:
    case kHullValueB:
    case kHullValueC:
      return walk_for_item(world, e, c, 3, 0, -12);
    case kMineValue:
      return walk_for_item(world, e, c, 1, 4, 4);
    case kGrenadeCrateValueA:
    case kGrenadeCrateValueB: {
      const Robot* robot = std::as_const(r).try_get<Robot>(e);
      if ((robot != nullptr && robot->kind == kToughRobotKind) || group_grenade_count(world, e) != 0) return false;
      return walk_for_item(world, e, c, 0, -8, -8);
    }
    case kCrateValue:
      return walk_for_item(world, e, c, 1, 0, -12);
    case kFlagPickupValue: {
      const Flag* flag = std::as_const(r).try_get<Flag>(c.entity);
      if ((flag != nullptr && flag->countdown != 0) || !r.all_of<Waypoint, Transform, Heading>(e)) return false;
      set_item_order(r, e, c.entity);
      infantry_walk_to(world, e, c.x, c.y, kWalkMode, kWalkingState);
      DosInfantry& inf = r.get<DosInfantry>(e);
      inf.pickup_kind = 5;
      inf.pickup_target = static_cast<std::int32_t>(to_integral(c.entity));
      return true;
    }
    default:
      break;
  }
  const DosItem* item = std::as_const(r).try_get<DosItem>(c.entity);
  if (item == nullptr || dos_unit_frame_table.empty() || item->kind > 37) return false;
  switch (item->kind) {
    case 24: case 26: case 35: case 37:
      return walk_for_item(world, e, c, 3, 0, -12);
    case 21: case 23:
      return walk_for_item(world, e, c, 1, 4, 4);
    case kBoardableHullKind:
      if (c.entity != item_at_group_order(world, e)) return false;
      return walk_for_item(world, e, c, 3, 4, -8);
    default:
      return false;
  }
}

bool seek_pickup_now(World& world, Entity e, std::int32_t b) { return seek_pickup_now(world, e, b, HeldRobot{}); }

bool seek_pickup_now(World& world, Entity e, std::int32_t b, const HeldRobot& held) {
  const PickupSighting c = find_pickup(world, e, b, held);
  if (c.entity == kNullEntity || weapon_reach(world.registry, e) < 2 * c.distance) return false;
  return may_take_pickup(world, e, c.entity) && go_for_pickup(world, e, c);
}

bool engage_sighted_enemy(World& world, Entity e, std::int32_t b) {
  const SightedEnemy t = scan_for_enemy(world, e, b);
  if (t.enemy == kNullEntity || weapon_reach(world.registry, e) < 2 * static_cast<std::int32_t>(t.distance)) {
    return false;
  }
  start_attack(world, e, t.enemy);
  return true;
}

void infantry_seek_pickup(World& world, Entity e) { infantry_seek_pickup(world, e, HeldRobot{}); }

void infantry_seek_pickup(World& world, Entity e, const HeldRobot& held) {
  Registry& r = world.registry;
  // Read-only: the search below takes the record for writing itself.
  const DosInfantry* inf = held_or_find(held.infantry, std::as_const(r), e);
  if (inf == nullptr || inf->pickup_kind != 0) return;
  if (odd_pass(world)) {
    if (seek_on_odd_pass(world, e, held)) return;
    // Nothing in sight any more: an item order from an earlier search is stale.
    if (r.all_of<DosItemOrder>(e) && std::as_const(r).get<DosInfantry>(e).pickup_toggle == 1) {
      drop_item_order(r, e);
      if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->mode = 0;
    }
    return;
  }
  const Minion* minion = held.minion_held ? held.minion : std::as_const(r).try_get<Minion>(e);
  const Entity leader = group_leader_of(r, e, minion);
#ifndef NDEBUG
  if (inf != std::as_const(r).try_get<DosInfantry>(e) || leader != group_leader_of(r, e)) {
    throw std::logic_error("pickup step: the held infantry or Minion record went stale");
  }
#endif
  if (hold_timer_running(r, leader)) return;
  if (inf->engage_cooldown == 0) engage_sighted_enemy(world, e, 0);
}

void infantry_seek_pickup_or_target(World& world, Entity e) {
  const Registry& r = world.registry;
  const DosInfantry* inf = r.try_get<DosInfantry>(e);
  if (inf == nullptr) return;
  if (odd_pass(world)) {
    seek_on_odd_pass(world, e, HeldRobot{});
    return;
  }
  const SightedEnemy t = scan_for_enemy(world, e, 0);
  if (t.enemy == kNullEntity) return;
  const Entity leader = group_leader_of(r, e);
  if (leader != kNullEntity) {
    const SquadCombat* squad = r.try_get<SquadCombat>(leader);
    if (squad != nullptr && squad->target == t.enemy) return;
  }
  if (weapon_reach(r, e) < 2 * static_cast<std::int32_t>(t.distance)) return;
  start_attack(world, e, t.enemy);
}

}  // namespace vorn
