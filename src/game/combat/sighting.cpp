#include "game/combat/sighting.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/hostility.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {

const std::array<std::array<std::int8_t, 9>, 8> sighting_fan = {{
    {0, -1, 1, -17, -16, -15, -32, -33, -31},
    {0, 1, 2, -16, -15, -14, -32, -31, -30},
    {0, -16, 16, 1, -15, 17, 2, -14, 18},
    {0, 1, 2, 16, 17, 18, 32, 33, 34},
    {0, -1, 1, 17, 16, 15, 32, 33, 31},
    {0, -1, -2, 16, 15, 14, 32, 31, 30},
    {0, -16, 16, -1, -17, 15, -2, -18, 14},
    {0, -1, -2, -16, -17, -18, -32, -33, -34},
}};


void SightCells::assign(std::span<const SightCandidate> ordered) {
  start.fill(0);
  for (const SightCandidate& c : ordered) {
    const std::int32_t n = sight_cell_of(c.x, c.y);
    if (n >= 0 && n < kSightCellCount) ++start[static_cast<std::size_t>(n) + 1];
  }
  for (std::size_t n = 0; n < kSightCellCount; ++n) start[n + 1] += start[n];
  entries.resize(start[kSightCellCount]);
  std::array<std::uint32_t, kSightCellCount> fill{};
  std::copy(start.begin(), start.end() - 1, fill.begin());
  for (const SightCandidate& c : ordered) {
    const std::int32_t n = sight_cell_of(c.x, c.y);
    if (n >= 0 && n < kSightCellCount) entries[fill[static_cast<std::size_t>(n)]++] = c;
  }
}

namespace {

constexpr std::int32_t kStowedX = 10000;  // x of a robot parked inside a vehicle

// What the scan is made from, and the answers it gave.
//
// The candidates (actors with a position that are not dying, not buildings, and not shielded by a
// factory exit) sorted by actor slot and bucketed by cell: the original rebuilt and sorted this
// list on every scan. Here it is kept and rebuilt only when something it was made from changed:
// any candidate component added or removed (listeners raise `generation`), or any position, slot,
// shield countdown, team or health value written. A value can only be written after an access that
// raises its storage's write count, so while the registry's layout and those five counts stay the
// same nothing needs to be looked at; when a count moved, the packed arrays are compared with the
// copies taken at the build. When only positions, teams or health values differ (units walking,
// taking hits), the candidates that changed are moved between their cells in place; anything else
// rebuilds.
//
// An answer depends on the candidates in the nine cells of its fan, on the terrain, on whether the
// robots parked in vehicles are still stowed, and on the looking unit's own position, team and
// kind. Answers are kept per (unit, facing) with the `stamp` of their moment; a rebuild or an
// in-place update raises the stamp and marks the cells whose candidates differ (for an update, the
// cells its walkers left and entered), a terrain or parking change marks everything.
// A kept answer is given only while its unit stands where it stood, in the same team and kind, and
// no cell of its fan is marked later than the answer.
struct SightingIndex {
  static constexpr std::size_t kWatched = 10;
  static constexpr std::size_t kValues = 5;  // the first five watched storages hold values we copy

  std::uint64_t generation = 1;
  std::uint64_t built_generation = 0;
  std::array<StorageBase*, kWatched> storages{};
  // The registry's layout count and the value storages' write counts when last found current.
  std::uint64_t seen_layout = ~std::uint64_t{0};
  std::array<std::uint64_t, kValues> seen_writes{};
  std::vector<Transform> transforms;
  std::vector<DosActorSlot> slots;
  std::vector<DosExitShield> shields;
  std::vector<OwnerTeam> teams;
  std::vector<Health> healths;
  SightCells cells;
  SightCells previous;
  std::vector<SightCandidate> scratch;

  // Per entity index, the candidate it holds (null entity: none), with its sort key and the x and
  // cell it was last filed at (a cell outside 0..255 is in no bucket).
  struct Member {
    Entity entity = kNullEntity;
    std::uint64_t key = 0;
    std::int32_t x = 0;
    std::int32_t cell = -1;
  };
  std::vector<Member> members;
  // Entities whose values changed since the last look (scratch of the in-place update).
  std::vector<Entity> changed;

  // The terrain as last seen.
  std::uint64_t map_version = 0;
  const std::uint8_t* map_data = nullptr;
  std::size_t map_size = 0;
  std::uint32_t map_width = 0;
  std::uint32_t map_height = 0;
  std::vector<std::uint8_t> map_copy;  // only kept by builds that check the version (see below)

  // Candidates standing at the parking x, and whether each was stowed when last looked at.
  std::vector<std::pair<Entity, std::uint8_t>> parked;

  std::uint64_t stamp = 1;
  std::uint64_t everything_changed = 1;
  // Per cell: the stamp of the last change to its candidates. A kept answer reads the nine of its
  // fan; a change writes one. Cell n is at n + kPad: fans of homes near the square (within
  // kFanReach, the furthest fan offset) read never-marked entries instead of testing each cell.
  static constexpr std::int32_t kFanReach = 34;
  static constexpr std::int32_t kPad = 2 * kFanReach;
  std::array<std::uint64_t, kSightCellCount + 2 * kPad> cell_changed{};

  struct Answer {
    Entity unit = kNullEntity;
    std::uint64_t stamp = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t team = 0;
    std::uint8_t vehicle = 0;
    SightedEnemy seen;
  };
  std::vector<Answer> answers;  // entity index x 8 + facing
};

// Builds without NDEBUG (the test builds) check every shortcut against the long way and throw when
// they differ: a write through a component reference taken before a scan, or a terrain byte written
// without raising the map version, would make a kept answer stale.
#ifndef NDEBUG
constexpr bool kCheckShortcuts = true;
#else
constexpr bool kCheckShortcuts = false;
#endif

void on_candidate_change(void* index, Registry&, Entity) { ++static_cast<SightingIndex*>(index)->generation; }

template <typename T>
const Storage<T>* storage_at(const SightingIndex& index, std::size_t at) {
  return static_cast<const Storage<T>*>(index.storages[at]);
}

template <typename T>
bool same_values(const Storage<T>* s, const std::vector<T>& copy) {
  const std::size_t n = s == nullptr ? 0 : s->size();
  if (n != copy.size()) return false;
  return n == 0 || std::memcmp(s->components().data(), copy.data(), n * sizeof(T)) == 0;
}

template <typename T>
void copy_values(const Storage<T>* s, std::vector<T>& copy) {
  if (s == nullptr) {
    copy.clear();
  } else {
    copy.assign(s->components().begin(), s->components().end());
  }
}

template <typename T>
void watch(SightingIndex& index, Registry& r, std::size_t at) {
  Storage<T>* s = r.find_storage<T>();
  if (s != nullptr && index.storages[at] != s) {
    s->on_construct().connect(&on_candidate_change, &index);
    s->on_destroy().connect(&on_candidate_change, &index);
  }
  index.storages[at] = s;
}

template <typename T>
bool storage_unchanged(const SightingIndex& index, const Registry& r, std::size_t at) {
  return index.storages[at] == r.find_storage<T>();
}

bool same_membership(const SightingIndex& index, const Registry& r) {
  return index.built_generation == index.generation && storage_unchanged<Transform>(index, r, 0) &&
         storage_unchanged<DosActorSlot>(index, r, 1) && storage_unchanged<DosExitShield>(index, r, 2) &&
         storage_unchanged<OwnerTeam>(index, r, 3) && storage_unchanged<Health>(index, r, 4) &&
         storage_unchanged<Dying>(index, r, 5) && storage_unchanged<Building>(index, r, 6) &&
         storage_unchanged<Robot>(index, r, 7) && storage_unchanged<Vehicle>(index, r, 8) &&
         storage_unchanged<Cannon>(index, r, 9);
}

bool same_values(const SightingIndex& index) {
  return same_values(storage_at<Transform>(index, 0), index.transforms) &&
         same_values(storage_at<DosActorSlot>(index, 1), index.slots) &&
         same_values(storage_at<DosExitShield>(index, 2), index.shields) &&
         same_values(storage_at<OwnerTeam>(index, 3), index.teams) &&
         same_values(storage_at<Health>(index, 4), index.healths);
}

std::array<std::uint64_t, SightingIndex::kValues> write_counts(const SightingIndex& index) {
  std::array<std::uint64_t, SightingIndex::kValues> counts{};
  for (std::size_t i = 0; i < SightingIndex::kValues; ++i) {
    counts[i] = index.storages[i] != nullptr ? index.storages[i]->write_count() : 0;
  }
  return counts;
}

bool same_candidates(const SightCandidate& a, const SightCandidate& b) {
  return a.entity == b.entity && a.x == b.x && a.y == b.y && a.team == b.team && a.vehicle == b.vehicle &&
         a.alive == b.alive;
}

// Marks cell n (in 0..255) as changed at the current stamp.
void mark_cell(SightingIndex& index, std::int32_t n) {
  index.cell_changed[static_cast<std::size_t>(n + SightingIndex::kPad)] = index.stamp;
}

bool in_cells(std::int32_t n) { return n >= 0 && n < kSightCellCount; }

// Marks the cells whose candidates differ between the previous build and this one.
void mark_changed_cells(SightingIndex& index) {
  ++index.stamp;
  const SightCells& was = index.previous;
  const SightCells& now = index.cells;
  for (std::size_t n = 0; n < kSightCellCount; ++n) {
    const std::uint32_t count = now.start[n + 1] - now.start[n];
    bool same = count == was.start[n + 1] - was.start[n];
    for (std::uint32_t i = 0; same && i < count; ++i) {
      same = same_candidates(now.entries[now.start[n] + i], was.entries[was.start[n] + i]);
    }
    if (!same) mark_cell(index, static_cast<std::int32_t>(n));
  }
}

// The candidates of the registry as it is, sorted by key (slot, then entity value), each with its
// key; `parked` (when given) gets those standing at the parking x with their stowed flag.
void collect_candidates(const Registry& r, std::vector<std::pair<std::uint64_t, SightCandidate>>& sorted,
                        std::vector<std::pair<Entity, std::uint8_t>>* parked) {
  const Storage<Transform>* transforms = r.find_storage<Transform>();
  const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>();
  const Storage<DosExitShield>* shields = r.find_storage<DosExitShield>();
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const Storage<Building>* buildings = r.find_storage<Building>();
  const Storage<Robot>* robots = r.find_storage<Robot>();
  const Storage<Vehicle>* vehicles = r.find_storage<Vehicle>();
  const Storage<Cannon>* cannons = r.find_storage<Cannon>();
  const Storage<OwnerTeam>* teams = r.find_storage<OwnerTeam>();
  const Storage<Health>* healths = r.find_storage<Health>();
  auto has = [](const auto* s, Entity e) { return s != nullptr && s->contains(e); };
  sorted.clear();
  if (parked != nullptr) parked->clear();
  if (transforms == nullptr) return;
  const auto& packed = transforms->entities();
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const Entity e = packed[i];
    if (has(dying, e) || has(buildings, e)) continue;
    if (!has(robots, e) && !has(vehicles, e) && !has(cannons, e)) continue;
    if (const DosExitShield* shield = shields != nullptr ? shields->try_get(e) : nullptr;
        shield != nullptr && shield->countdown != 0) {
      continue;
    }
    const std::uint32_t key = has(slots, e) ? static_cast<std::uint32_t>(slots->get(e).slot) : to_integral(e);
    const Transform& t = transforms->components()[i];
    const OwnerTeam* team = teams != nullptr ? teams->try_get(e) : nullptr;
    const Health* health = healths != nullptr ? healths->try_get(e) : nullptr;
    // Slot first, then the entity value: equal slots must not fall to storage order.
    sorted.emplace_back((static_cast<std::uint64_t>(key) << 32) | to_integral(e),
                        SightCandidate{e, t.x, t.y, team != nullptr ? team->team : std::uint8_t{0},
                                       static_cast<std::uint8_t>(has(vehicles, e) ? 1 : 0),
                                       static_cast<std::uint8_t>(health != nullptr && health->current > 0)});
    if (parked != nullptr && t.x == kStowedX) {
      parked->emplace_back(e, static_cast<std::uint8_t>(is_infantry_stowed(r, e) ? 1 : 0));
    }
  }
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void watch_storages(SightingIndex& index, Registry& r) {
  watch<Transform>(index, r, 0);
  watch<DosActorSlot>(index, r, 1);
  watch<DosExitShield>(index, r, 2);
  watch<OwnerTeam>(index, r, 3);
  watch<Health>(index, r, 4);
  watch<Dying>(index, r, 5);
  watch<Building>(index, r, 6);
  watch<Robot>(index, r, 7);
  watch<Vehicle>(index, r, 8);
  watch<Cannon>(index, r, 9);
}

void copy_watched_values(SightingIndex& index, const Registry& r) {
  copy_values(r.find_storage<Transform>(), index.transforms);
  copy_values(r.find_storage<DosActorSlot>(), index.slots);
  copy_values(r.find_storage<DosExitShield>(), index.shields);
  copy_values(r.find_storage<OwnerTeam>(), index.teams);
  copy_values(r.find_storage<Health>(), index.healths);
}

void rebuild_index(SightingIndex& index, Registry& r) {
  watch_storages(index, r);
  const Registry& cr = r;  // reading only: the write counts stay as they are
  copy_watched_values(index, cr);
  std::vector<std::pair<std::uint64_t, SightCandidate>> sorted;
  collect_candidates(cr, sorted, &index.parked);
  index.scratch.clear();
  index.members.clear();
  for (const auto& [key, c] : sorted) {
    index.scratch.push_back(c);
    const std::uint32_t at = entity_index(c.entity);
    if (at >= index.members.size()) index.members.resize(std::size_t{at} + 1);
    index.members[at] = SightingIndex::Member{c.entity, key, c.x, sight_cell_of(c.x, c.y)};
  }
  std::swap(index.previous, index.cells);
  index.cells.assign(index.scratch);
  mark_changed_cells(index);
  index.built_generation = index.generation;
}

// Notes in `out` the entities whose value in `s` differs from the copy; false when the two are not
// laid out alike.
template <typename T>
bool note_changed(const Storage<T>* s, const std::vector<T>& copy, std::vector<Entity>& out) {
  const std::size_t n = s == nullptr ? 0 : s->size();
  if (n != copy.size()) return false;
  // Few values change between two looks: blocks that match as a whole are passed over.
  constexpr std::size_t kBlock = 32;
  for (std::size_t from = 0; from < n; from += kBlock) {
    const std::size_t to = std::min(n, from + kBlock);
    if (std::memcmp(&s->components()[from], &copy[from], (to - from) * sizeof(T)) == 0) continue;
    for (std::size_t i = from; i < to; ++i) {
      if (std::memcmp(&s->components()[i], &copy[i], sizeof(T)) != 0) out.push_back(s->entities()[i]);
    }
  }
  return true;
}

// The position in bucket n at which a candidate of key `key` belongs.
std::uint32_t bucket_place(const SightingIndex& index, std::int32_t n, std::uint64_t key) {
  const SightCells& cells = index.cells;
  std::uint32_t i = cells.start[static_cast<std::size_t>(n)];
  const std::uint32_t end = cells.start[static_cast<std::size_t>(n) + 1];
  while (i < end && index.members[entity_index(cells.entries[i].entity)].key < key) ++i;
  return i;
}

void take_out(SightCells& cells, std::int32_t n, std::uint32_t at) {
  cells.entries.erase(cells.entries.begin() + at);
  for (std::size_t k = static_cast<std::size_t>(n) + 1; k <= kSightCellCount; ++k) --cells.start[k];
}

void put_in(SightCells& cells, std::int32_t n, std::uint32_t at, const SightCandidate& c) {
  cells.entries.insert(cells.entries.begin() + at, c);
  for (std::size_t k = static_cast<std::size_t>(n) + 1; k <= kSightCellCount; ++k) ++cells.start[k];
}

// With the same candidates under the same keys, files again those whose position, team or health
// changed, and marks the cells they left and entered. False (and nothing touched) when a change
// needs a rebuild: a slot or shield value written, or a candidate parking or leaving the parking x.
bool update_in_place(SightingIndex& index, const Registry& r) {
  if (!same_values(storage_at<DosActorSlot>(index, 1), index.slots) ||
      !same_values(storage_at<DosExitShield>(index, 2), index.shields)) {
    return false;
  }
  const Storage<Transform>* transforms = storage_at<Transform>(index, 0);
  const Storage<OwnerTeam>* teams = storage_at<OwnerTeam>(index, 3);
  const Storage<Health>* healths = storage_at<Health>(index, 4);
  std::vector<Entity>& changed = index.changed;
  changed.clear();
  if (!note_changed(transforms, index.transforms, changed) || !note_changed(teams, index.teams, changed) ||
      !note_changed(healths, index.healths, changed)) {
    return false;
  }
  // Applied in entity order, so that the work never depends on storage order.
  std::sort(changed.begin(), changed.end(), [](Entity a, Entity b) { return to_integral(a) < to_integral(b); });
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  auto member_of = [&](Entity e) -> SightingIndex::Member* {
    const std::uint32_t at = entity_index(e);
    return at < index.members.size() && index.members[at].entity == e ? &index.members[at] : nullptr;
  };
  for (const Entity e : changed) {
    const SightingIndex::Member* m = member_of(e);
    if (m != nullptr && (m->x == kStowedX || transforms->get(e).x == kStowedX)) return false;
  }
  ++index.stamp;
  for (const Entity e : changed) {
    SightingIndex::Member* m = member_of(e);
    if (m == nullptr) continue;
    const Transform& t = transforms->get(e);
    const OwnerTeam* team = teams != nullptr ? teams->try_get(e) : nullptr;
    const Health* health = healths != nullptr ? healths->try_get(e) : nullptr;
    const auto team_now = team != nullptr ? team->team : std::uint8_t{0};
    const auto alive = static_cast<std::uint8_t>(health != nullptr && health->current > 0);
    const std::int32_t was = m->cell;
    const std::int32_t now = sight_cell_of(t.x, t.y);
    m->x = t.x;
    m->cell = now;
    SightCells& cells = index.cells;
    std::uint32_t at = 0;
    std::uint8_t vehicle = 0;
    if (in_cells(was)) {
      at = cells.start[static_cast<std::size_t>(was)];
      while (cells.entries[at].entity != e) ++at;
      vehicle = cells.entries[at].vehicle;
      mark_cell(index, was);
      if (now == was) {
        // Same cell, same key: its place among the others stays.
        cells.entries[at] = SightCandidate{e, t.x, t.y, team_now, vehicle, alive};
        continue;
      }
      take_out(cells, was, at);
    } else {
      vehicle = static_cast<std::uint8_t>(r.all_of<Vehicle>(e) ? 1 : 0);
    }
    if (in_cells(now)) {
      put_in(cells, now, bucket_place(index, now, m->key), SightCandidate{e, t.x, t.y, team_now, vehicle, alive});
      mark_cell(index, now);
    }
  }
  copy_values(transforms, index.transforms);
  copy_values(teams, index.teams);
  copy_values(healths, index.healths);
  if (kCheckShortcuts) {
    std::vector<std::pair<std::uint64_t, SightCandidate>> sorted;
    collect_candidates(r, sorted, nullptr);
    std::vector<SightCandidate> plain;
    for (const auto& [key, c] : sorted) plain.push_back(c);
    SightCells expected;
    expected.assign(plain);
    bool same = expected.start == index.cells.start && expected.entries.size() == index.cells.entries.size();
    for (std::size_t i = 0; same && i < expected.entries.size(); ++i) {
      same = same_candidates(expected.entries[i], index.cells.entries[i]);
    }
    if (!same) throw std::logic_error("sighting: the candidates filed in place differ from a rebuild");
  }
  return true;
}

// Brings the candidates up to date.
void refresh_candidates(SightingIndex& index, Registry& r) {
  const std::uint64_t layout = r.layout_changes();
  if (layout == index.seen_layout && write_counts(index) == index.seen_writes) {
    if (kCheckShortcuts && !same_values(index)) {
      throw std::logic_error("sighting: a position, slot, shield, team or health was written unseen");
    }
    return;
  }
  if (!same_membership(index, r)) {
    rebuild_index(index, r);
  } else if (!same_values(index) && !update_in_place(index, r)) {
    rebuild_index(index, r);
  }
  index.seen_layout = layout;
  index.seen_writes = write_counts(index);
}

// A kept answer asked the registry whether each parked robot in its fan was stowed: boarding or
// leaving changes everything. Looked at before a rebuild, which notes the flags afresh.
void refresh_parked(SightingIndex& index, const Registry& r) {
  for (auto& [e, stowed] : index.parked) {
    const auto now = static_cast<std::uint8_t>(is_infantry_stowed(r, e) ? 1 : 0);
    if (now != stowed) {
      stowed = now;
      index.everything_changed = ++index.stamp;
    }
  }
}

// A terrain change changes everything.
void refresh_map(SightingIndex& index, const World& world) {
  const bool same_map = world.dos_map_version == index.map_version && world.dos_map.data() == index.map_data &&
                        world.dos_map.size() == index.map_size && world.dos_map_width == index.map_width &&
                        world.dos_map_height == index.map_height;
  if (same_map) {
    if (kCheckShortcuts && world.dos_map != index.map_copy) {
      throw std::logic_error("sighting: a terrain byte was written without raising the map version");
    }
    return;
  }
  index.map_version = world.dos_map_version;
  index.map_data = world.dos_map.data();
  index.map_size = world.dos_map.size();
  index.map_width = world.dos_map_width;
  index.map_height = world.dos_map_height;
  if (kCheckShortcuts) index.map_copy = world.dos_map;
  index.everything_changed = ++index.stamp;
}

SightingIndex& current_index(World& world) {
  Registry& r = world.registry;
  SightingIndex* index = r.ctx().find<SightingIndex>();
  if (index == nullptr) index = &r.ctx().emplace<SightingIndex>();
  refresh_parked(*index, r);
  refresh_candidates(*index, r);
  refresh_map(*index, world);
  return *index;
}

// True while nothing a kept answer was made from has changed.
bool answer_is_current(const SightingIndex& index, const SightingIndex::Answer& a, std::uint8_t facing) {
  if (a.stamp == index.stamp) return true;  // nothing has changed since
  if (a.stamp < index.everything_changed) return false;
  const std::int32_t home = sight_cell_of(a.x, a.y);
  // Every offset lies within kFanReach: a home further out has no cell of the square in its fan.
  if (home < -SightingIndex::kFanReach || home >= kSightCellCount + SightingIndex::kFanReach) return true;
  const std::uint64_t* around = index.cell_changed.data() + home + SightingIndex::kPad;
  bool changed = false;
  for (const std::int8_t offset : sighting_fan[facing]) changed |= around[offset] > a.stamp;
  return !changed;
}

}  // namespace

namespace {

// Inline here: the kept-answer path of the scan costs little more than this test.
inline bool sight_blocked(const Registry& r, Entity u) {
  if (const DosInfantry* infantry = r.try_get<DosInfantry>(u); infantry != nullptr && (infantry->boarding & 1) != 0) {
    return true;
  }
  if (const DosExitShield* shield = r.try_get<DosExitShield>(u); shield != nullptr && shield->countdown != 0) {
    return true;
  }
  return r.all_of<DosGroupHidden>(group_leader_or_self(r, u));
}

}  // namespace

bool is_sight_blocked(const Registry& r, Entity u) { return sight_blocked(r, u); }

SightedEnemy find_sighted_enemy(World& world, Entity u, std::uint8_t facing) {
  const Registry& r = world.registry;  // reading only: a write count moved by the scan itself would undo what it keeps
  if (!r.valid(u) || sight_blocked(r, u)) return {};
  SightingIndex& index = current_index(world);
  // The index is current, so its storages are the registry's (one made since holds nothing).
  const Storage<Transform>* transforms = storage_at<Transform>(index, 0);
  const Storage<OwnerTeam>* teams = storage_at<OwnerTeam>(index, 3);
  const Storage<Vehicle>* vehicles = storage_at<Vehicle>(index, 8);
  const Transform* at = transforms != nullptr ? transforms->try_get(u) : nullptr;
  const OwnerTeam* team = teams != nullptr ? teams->try_get(u) : nullptr;
  // Nothing is hostile to a unit without a team.
  if (at == nullptr || team == nullptr || team->team == 0) return {};
  facing &= 7;
  const std::int32_t x = at->x;
  const std::int32_t y = at->y;
  const std::uint8_t own_team = team->team;
  const auto vehicle = static_cast<std::uint8_t>(vehicles != nullptr && vehicles->contains(u) ? 1 : 0);

  const std::size_t slot = std::size_t{entity_index(u)} * 8 + facing;
  if (slot >= index.answers.size()) index.answers.resize(slot + 8);
  SightingIndex::Answer& kept = index.answers[slot];
  const bool reuse = kept.unit == u && kept.x == x && kept.y == y && kept.team == own_team &&
                     kept.vehicle == vehicle && answer_is_current(index, kept, facing);
  if (reuse && !kCheckShortcuts) return kept.seen;

  const SightLineFrom sight(world, u);
  // is_hostile_target and line_of_sight from the candidate's record: the index is current, so the
  // candidate lives, is not dying, has a position, and its team, health and kind are as noted. Only
  // a robot parked off the map may be stowed; that is asked of the registry.
  auto hostile_in_sight = [&](const SightCandidate& c) {
    if (c.alive == 0) return false;
    if (c.x == kStowedX && is_infantry_stowed(r, c.entity)) return false;
    return sight.to_position(c.x, c.y, c.vehicle != 0);
  };
  const SightedEnemy seen = walk_sighting_fan(index.cells, x, y, facing, hostile_in_sight, own_team);
  if (reuse && (seen.enemy != kept.seen.enemy || seen.distance != kept.seen.distance)) {
    throw std::logic_error("sighting: a kept answer went stale");
  }
  kept = SightingIndex::Answer{u, index.stamp, x, y, own_team, vehicle, seen};
  return seen;
}

SightedEnemy scan_for_enemy(World& world, Entity robot, std::int32_t turn) {
  Registry& r = world.registry;
  if (!r.valid(robot)) return {};
  DosInfantry* infantry = r.try_get<DosInfantry>(robot);
  if (infantry == nullptr || is_sight_blocked(r, robot)) return {};
  const bool toggle_was_set = (infantry->scan_toggle & 1) != 0;
  infantry->scan_toggle ^= 1;
  std::uint8_t facing = 0;
  if (toggle_was_set) {
    const Heading* heading = r.try_get<Heading>(robot);
    facing = static_cast<std::uint8_t>(((heading != nullptr ? heading->direction : 0) + turn + 2) & 7);
  } else {
    infantry->sweep_direction = static_cast<std::uint8_t>((infantry->sweep_direction + 1) & 7);
    facing = infantry->sweep_direction;
  }
  return find_sighted_enemy(world, robot, facing);
}

}  // namespace vorn
