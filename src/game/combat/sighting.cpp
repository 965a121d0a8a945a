#include "game/combat/sighting.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/hostility.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/movement/walk_turn.hpp"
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
  bucket_by_sight_cell(ordered, [](const SightCandidate& c) { return sight_cell_of(c.x, c.y); }, start, entries);
  teams.fill(Teams{0, 1});
}

void SightCells::refresh_teams() {
  for (std::int32_t n = 0; n < kSightCellCount; ++n) refresh_teams(n);
}

void SightCells::refresh_teams(std::int32_t n) {
  Teams t;
  const std::uint32_t end = start[static_cast<std::size_t>(n) + 1];
  for (std::uint32_t i = start[static_cast<std::size_t>(n)]; i < end; ++i) {
    const std::uint8_t team = entries[i].team;
    if (team == 0 || team == t.team) continue;
    if (t.team != 0) {
      t.mixed = 1;
      break;
    }
    t.team = team;
  }
  teams[static_cast<std::size_t>(n)] = t;
}

namespace {

constexpr std::int32_t kStowedX = 10000;  // x of a robot parked inside a vehicle

// What the scan is made from, and the answers it gave.
//
// The candidates (actors with a position that are not dying, not buildings, and not shielded by a
// factory exit) sorted by actor slot and bucketed by cell: the original rebuilt and sorted this
// list on every scan. Here it is kept and brought up to date only where something it was made from
// changed. A value can only be written, and an element added or removed, after an access that
// raises its storage's write count, so while the counts of the ten storages that decide a candidate
// and the registry's layout count (which sees a storage made since) stay the same, nothing needs to
// be looked at. For a storage whose count moved, its packed entities (and for the five whose values
// a candidate reads, the values) are compared with the copies taken at the last look: only at the
// positions its write ring names, or everywhere when the ring cannot say. Every actor
// found at a place that differs (added, removed, moved by a removal, or rewritten) is filed again:
// rewritten where it stands when it keeps its cell and key, otherwise taken out of its cell when it
// was a candidate and put back in key order when it is one now. Shots, blasts and particles have
// positions too, but they are no candidates: making, moving or dropping one files nothing. Only a
// candidate parking in a vehicle or leaving it, or a storage made since, rebuilds the whole list.
//
// An answer depends on the candidates in the nine cells of its fan, on the terrain, on whether the
// robots parked in vehicles are still stowed, and on the looking unit's own position, team and
// kind. Answers are kept per (unit, facing) with the `stamp` of their moment; a rebuild or an
// update raises the stamp and marks the cells whose candidates differ (for an update, the cells its
// changed candidates left and entered), a terrain or parking change marks everything.
// A kept answer is given only while its unit stands where it stood, in the same team and kind, and
// no cell of its fan is marked later than the answer by a change of a candidate of another team.
// The fan walk passes over candidates of the looking unit's own team and of no team without looking
// at them, so a squad taking its slots around a robot leaves the robot's answers standing; a mark
// therefore names the team of the candidate that changed (both teams when one changed its team),
// and changes of candidates of no team mark nothing.
struct SightingIndex {
  static constexpr std::size_t kWatched = 10;
  static constexpr std::size_t kValues = 5;  // the first five watched storages hold values we copy

  bool built = false;
  std::array<const StorageBase*, kWatched> storages{};
  // The layout count (candidate_layout) and the watched storages' write counts when last found
  // current: an element added or removed, or a value written, raises its storage's count (and a
  // storage made since is seen by the layout count).
  std::uint64_t seen_layout = ~std::uint64_t{0};
  const LayoutChurn* churn = nullptr;  // the movement pass's count, once it has made one
  std::array<std::uint64_t, kWatched> seen_writes{};
  // The packed entities of each watched storage, and the values of the first five, at the last look.
  std::array<std::vector<Entity>, kWatched> packed;
  std::vector<Transform> transforms;
  std::vector<DosActorSlot> slots;
  std::vector<DosExitShield> shields;
  std::vector<OwnerTeam> teams;
  std::vector<Health> healths;
  SightCells cells;
  SightCells previous;
  std::vector<SightCandidate> scratch;

  // Per entity index, the candidate it holds (null entity: none), with its sort key, the place and
  // cell it was last filed at (a cell outside 0..255 is in no bucket) and the rest of its record.
  struct Member {
    Entity entity = kNullEntity;
    std::uint64_t key = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t cell = -1;
    std::uint8_t team = 0;
    std::uint8_t vehicle = 0;
    std::uint8_t alive = 0;

    static Member of(const SightCandidate& c, std::uint64_t key, std::int32_t cell) {
      return Member{c.entity, key, c.x, c.y, cell, c.team, c.vehicle, c.alive};
    }
    SightCandidate at(std::int32_t now_x, std::int32_t now_y) const {
      return SightCandidate{entity, now_x, now_y, team, vehicle, alive};
    }
  };
  std::vector<Member> members;
  // The record of e, null when e holds no candidate.
  const Member* member_of(Entity e) const {
    const std::uint32_t at = entity_index(e);
    return at < members.size() && members[at].entity == e ? &members[at] : nullptr;
  }
  Member* member_of(Entity e) { return const_cast<Member*>(std::as_const(*this).member_of(e)); }
  // Entities found at changed places since the last look (scratch of the update).
  std::vector<Entity> changed;
  // Of those, the ones noted by a storage other than the positions, sorted (scratch of the update).
  std::vector<Entity> noted_elsewhere;
  // Packed places of positions written since the last look that differ from the copy (scratch of
  // refile_moved).
  std::vector<std::uint32_t> moved;
  // What each changed entity is now (scratch of the update).
  struct Refile {
    bool candidate = false;
    bool filed = false;  // already filed where it belongs
    std::uint64_t key = 0;
    std::int32_t cell = -1;
    SightCandidate now;
  };
  std::vector<Refile> refile;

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
  // Per cell: the stamp of the last change to a candidate, the team of that candidate, and the stamp
  // of the last change by a candidate of any other team, so that the last change by a team other
  // than a given one is one of the two stamps. A kept answer reads the nine of its fan; a change
  // writes one. Cell n is at n + kPad: fans of homes near the square (within kFanReach, the furthest
  // fan offset) read never-marked entries instead of testing each cell.
  struct CellMarks {
    std::uint64_t last = 0;
    std::uint64_t other = 0;  // the last change by a team other than `team`
    std::uint8_t team = 0;
    // The stamp of the last change that an answer of `own_team` can see.
    std::uint64_t seen_by(std::uint8_t own_team) const { return team != own_team ? last : other; }
  };
  static constexpr std::int32_t kFanReach = 34;
  static constexpr std::int32_t kPad = 2 * kFanReach;
  std::array<CellMarks, kSightCellCount + 2 * kPad> cell_changed{};
  // Per cell (at n + kPad), the teams of its candidates as bits (side_bits), so that a fan with no
  // candidate of another team is known from nine reads, without a walk.
  std::array<std::uint32_t, kSightCellCount + 2 * kPad> sides{};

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

template <typename T>
const Storage<T>* storage_at(const SightingIndex& index, std::size_t at) {
  return static_cast<const Storage<T>*>(index.storages[at]);
}

// The watched storages in their fixed order: the five whose values a candidate reads, then the five
// that only decide whether an entity is one.
template <typename Fn>
void for_each_watched(Fn&& fn) {
  fn.template operator()<Transform>(0);
  fn.template operator()<DosActorSlot>(1);
  fn.template operator()<DosExitShield>(2);
  fn.template operator()<OwnerTeam>(3);
  fn.template operator()<Health>(4);
  fn.template operator()<Dying>(5);
  fn.template operator()<Building>(6);
  fn.template operator()<Robot>(7);
  fn.template operator()<Vehicle>(8);
  fn.template operator()<Cannon>(9);
}

template <typename T>
std::vector<T>* value_copy(SightingIndex& index) {
  if constexpr (std::is_same_v<T, Transform>) return &index.transforms;
  if constexpr (std::is_same_v<T, DosActorSlot>) return &index.slots;
  if constexpr (std::is_same_v<T, DosExitShield>) return &index.shields;
  if constexpr (std::is_same_v<T, OwnerTeam>) return &index.teams;
  if constexpr (std::is_same_v<T, Health>) return &index.healths;
  return nullptr;
}

template <typename T>
bool same_as_copy(const std::vector<T>& now, const std::vector<T>& copy) {
  return now.size() == copy.size() &&
         (now.empty() || std::memcmp(now.data(), copy.data(), now.size() * sizeof(T)) == 0);
}

// True when every watched storage is the one the index was made from.
bool same_storages(const SightingIndex& index, const Registry& r) {
  bool same = true;
  for_each_watched([&]<typename T>(std::size_t at) { same = same && index.storages[at] == r.find_storage<T>(); });
  return same;
}

// True when the packed entities and values are those of the copies.
bool same_values(SightingIndex& index) {
  bool same = true;
  for_each_watched([&]<typename T>(std::size_t at) {
    const auto* s = storage_at<T>(index, at);
    static const std::vector<Entity> no_entities;
    same = same && same_as_copy(s != nullptr ? s->entities() : no_entities, index.packed[at]);
    if (const std::vector<T>* copy = value_copy<T>(index); copy != nullptr) {
      static const std::vector<T> no_values;
      same = same && same_as_copy(s != nullptr ? s->components() : no_values, *copy);
    }
  });
  return same;
}

std::array<std::uint64_t, SightingIndex::kWatched> write_counts(const SightingIndex& index) {
  std::array<std::uint64_t, SightingIndex::kWatched> counts{};
  for (std::size_t i = 0; i < SightingIndex::kWatched; ++i) {
    counts[i] = index.storages[i] != nullptr ? index.storages[i]->write_count() : 0;
  }
  return counts;
}

// True when none of the five storages whose values a candidate reads was written since the last
// look, the positions aside (see refile_moved). With the layout unchanged that is all there
// is to know: the other five only say who has the component.
bool same_value_writes_but_positions(const SightingIndex& index) {
  for (std::size_t i = 1; i < SightingIndex::kValues; ++i) {
    const StorageBase* s = index.storages[i];
    if ((s != nullptr ? s->write_count() : 0) != index.seen_writes[i]) return false;
  }
  return true;
}

bool same_candidates(const SightCandidate& a, const SightCandidate& b) {
  return a.entity == b.entity && a.x == b.x && a.y == b.y && a.team == b.team && a.vehicle == b.vehicle &&
         a.alive == b.alive;
}

// Marks cell n (in 0..255) as changed at the current stamp by a candidate of `team`.
void mark_cell(SightingIndex& index, std::int32_t n, std::uint8_t team) {
  if (team == 0) return;  // no answer looks at a candidate of no team
  SightingIndex::CellMarks& marks = index.cell_changed[static_cast<std::size_t>(n + SightingIndex::kPad)];
  if (team != marks.team) {
    marks.other = marks.last;
    marks.team = team;
  }
  marks.last = index.stamp;
}

// Marks cell n for a candidate that was `was` and is `now` there.
void mark_cell(SightingIndex& index, std::int32_t n, const SightCandidate& was, const SightCandidate& now) {
  mark_cell(index, n, was.team);
  if (now.team != was.team) mark_cell(index, n, now.team);
}

bool in_cells(std::int32_t n) { return n >= 0 && n < kSightCellCount; }

// The side bits of a cell's team summary: a bit per team (teams from 31 share the last), all of
// them for a cell of several teams.
std::uint32_t side_bits(const SightCells::Teams& t) {
  if (t.mixed != 0) return ~std::uint32_t{0};
  return t.team == 0 ? 0 : std::uint32_t{1} << std::min<std::uint32_t>(t.team, 31);
}

// Takes cell n's side bits from its team summary.
void note_sides(SightingIndex& index, std::int32_t n) {
  index.sides[static_cast<std::size_t>(n + SightingIndex::kPad)] = side_bits(index.cells.teams[static_cast<std::size_t>(n)]);
}

// Works out the teams of cell n again after its candidates changed.
void refresh_cell(SightingIndex& index, std::int32_t n) {
  index.cells.refresh_teams(n);
  note_sides(index, n);
}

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
    if (same) continue;
    // Every team with a candidate there then or now.
    const auto cell = static_cast<std::int32_t>(n);
    for (std::uint32_t i = was.start[n]; i < was.start[n + 1]; ++i) mark_cell(index, cell, was.entries[i].team);
    for (std::uint32_t i = now.start[n]; i < now.start[n + 1]; ++i) mark_cell(index, cell, now.entries[i].team);
  }
}

// The storages a candidate is read from.
struct CandidateStorages {
  const Storage<Transform>* transforms;
  const Storage<DosActorSlot>* slots;
  const Storage<DosExitShield>* shields;
  const Storage<Dying>* dying;
  const Storage<Building>* buildings;
  const Storage<Robot>* robots;
  const Storage<Vehicle>* vehicles;
  const Storage<Cannon>* cannons;
  const Storage<OwnerTeam>* teams;
  const Storage<Health>* healths;

  // The storages the index was made from (an update runs only while they are the registry's).
  explicit CandidateStorages(const SightingIndex& index)
      : transforms(storage_at<Transform>(index, 0)),
        slots(storage_at<DosActorSlot>(index, 1)),
        shields(storage_at<DosExitShield>(index, 2)),
        dying(storage_at<Dying>(index, 5)),
        buildings(storage_at<Building>(index, 6)),
        robots(storage_at<Robot>(index, 7)),
        vehicles(storage_at<Vehicle>(index, 8)),
        cannons(storage_at<Cannon>(index, 9)),
        teams(storage_at<OwnerTeam>(index, 3)),
        healths(storage_at<Health>(index, 4)) {}

  explicit CandidateStorages(const Registry& r)
      : transforms(r.find_storage<Transform>()),
        slots(r.find_storage<DosActorSlot>()),
        shields(r.find_storage<DosExitShield>()),
        dying(r.find_storage<Dying>()),
        buildings(r.find_storage<Building>()),
        robots(r.find_storage<Robot>()),
        vehicles(r.find_storage<Vehicle>()),
        cannons(r.find_storage<Cannon>()),
        teams(r.find_storage<OwnerTeam>()),
        healths(r.find_storage<Health>()) {}

  // Whether e is a candidate now; when it is, its record and its key (slot first, then the entity
  // value: equal slots must not fall to storage order).
  bool candidate(Entity e, std::uint64_t& key, SightCandidate& out) const {
    auto has = [](const auto* s, Entity x) { return s != nullptr && s->contains(x); };
    const Transform* t = transforms != nullptr ? transforms->try_get(e) : nullptr;
    if (t == nullptr || has(dying, e) || has(buildings, e)) return false;
    if (!has(robots, e) && !has(vehicles, e) && !has(cannons, e)) return false;
    if (const DosExitShield* shield = shields != nullptr ? shields->try_get(e) : nullptr;
        shield != nullptr && shield->countdown != 0) {
      return false;
    }
    const DosActorSlot* slot = slots != nullptr ? slots->try_get(e) : nullptr;
    const std::uint32_t k = slot != nullptr ? static_cast<std::uint32_t>(slot->slot) : to_integral(e);
    const OwnerTeam* team = teams != nullptr ? teams->try_get(e) : nullptr;
    const Health* health = healths != nullptr ? healths->try_get(e) : nullptr;
    key = (static_cast<std::uint64_t>(k) << 32) | to_integral(e);
    out = SightCandidate{e,
                         t->x,
                         t->y,
                         team != nullptr ? team->team : std::uint8_t{0},
                         static_cast<std::uint8_t>(has(vehicles, e) ? 1 : 0),
                         static_cast<std::uint8_t>(health != nullptr && health->current > 0)};
    return true;
  }
};

// The candidates of the registry as it is, sorted by key, each with its key; `parked` (when given)
// gets those standing at the parking x with their stowed flag.
void collect_candidates(const Registry& r, std::vector<std::pair<std::uint64_t, SightCandidate>>& sorted,
                        std::vector<std::pair<Entity, std::uint8_t>>* parked) {
  const CandidateStorages from(r);
  sorted.clear();
  if (parked != nullptr) parked->clear();
  if (from.transforms == nullptr) return;
  std::uint64_t key = 0;
  SightCandidate c;
  // Only actors are candidates: walking their storages passes over the shots and particles. An
  // entity of two kinds is taken from the first that holds it; the sort below sets the order.
  auto take = [&](const StorageBase* kind, const StorageBase* before, const StorageBase* before2) {
    if (kind == nullptr) return;
    for (const Entity e : kind->entities()) {
      if ((before != nullptr && before->contains(e)) || (before2 != nullptr && before2->contains(e))) continue;
      if (!from.candidate(e, key, c)) continue;
      sorted.emplace_back(key, c);
      if (parked != nullptr && c.x == kStowedX) {
        parked->emplace_back(e, static_cast<std::uint8_t>(is_infantry_stowed(r, e) ? 1 : 0));
      }
    }
  };
  take(from.robots, nullptr, nullptr);
  take(from.vehicles, from.robots, nullptr);
  take(from.cannons, from.robots, from.vehicles);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Takes copies of the watched storages' packed entities and values.
void copy_watched(SightingIndex& index) {
  for_each_watched([&]<typename T>(std::size_t at) {
    const auto* s = storage_at<T>(index, at);
    if (s == nullptr) {
      index.packed[at].clear();
    } else {
      index.packed[at].assign(s->entities().begin(), s->entities().end());
    }
    if (std::vector<T>* copy = value_copy<T>(index); copy != nullptr) {
      if (s == nullptr) {
        copy->clear();
      } else {
        copy->assign(s->components().begin(), s->components().end());
      }
    }
  });
}

void rebuild_index(SightingIndex& index, const Registry& r) {
  for_each_watched([&]<typename T>(std::size_t at) { index.storages[at] = r.find_storage<T>(); });
  copy_watched(index);
  std::vector<std::pair<std::uint64_t, SightCandidate>> sorted;
  collect_candidates(r, sorted, &index.parked);
  index.scratch.clear();
  index.members.clear();
  for (const auto& [key, c] : sorted) {
    index.scratch.push_back(c);
    const std::uint32_t at = entity_index(c.entity);
    if (at >= index.members.size()) index.members.resize(std::size_t{at} + 1);
    index.members[at] = SightingIndex::Member::of(c, key, sight_cell_of(c.x, c.y));
  }
  std::swap(index.previous, index.cells);
  index.cells.assign(index.scratch);
  index.cells.refresh_teams();
  for (std::int32_t n = 0; n < kSightCellCount; ++n) note_sides(index, n);
  mark_changed_cells(index);
  index.built = true;
}

// The part of note_changed past the shorter of `now` and `was`: every entity there was added or
// removed (or moved by a removal).
template <typename T>
void note_tail(const Storage<T>* s, const std::vector<Entity>& now, std::vector<Entity>& was, std::vector<T>* values,
               std::vector<Entity>& out) {
  if (now.size() == was.size()) return;
  const std::size_t common = std::min(now.size(), was.size());
  for (std::size_t i = common; i < was.size(); ++i) out.push_back(was[i]);
  for (std::size_t i = common; i < now.size(); ++i) out.push_back(now[i]);
  was.resize(common);
  was.insert(was.end(), now.begin() + static_cast<std::ptrdiff_t>(common), now.end());
  if (values != nullptr) {
    values->resize(common);
    if (s != nullptr) {
      values->insert(values->end(), s->components().begin() + static_cast<std::ptrdiff_t>(common),
                     s->components().end());
    }
  }
}

// Notes in `out` every entity at a place of `s` whose entity or value (when `values` is given)
// differs from the copies, with the entity the copy held there, and brings the copies up to date.
// Between them these are every entity added, removed, moved by a removal or rewritten since. With
// `same_layout` (no storage gained or lost an element since) the entities are known to be in place.
template <typename T>
void note_changed(const Storage<T>* s, std::vector<Entity>& was, std::vector<T>* values, bool same_layout,
                  std::vector<Entity>& out) {
  static const std::vector<Entity> no_entities;
  const std::vector<Entity>& now = s != nullptr ? s->entities() : no_entities;
  const std::size_t common = std::min(now.size(), was.size());
  const auto same_range = [&](std::size_t from, std::size_t to) {
    return (same_layout || std::memcmp(&now[from], &was[from], (to - from) * sizeof(Entity)) == 0) &&
           (values == nullptr || std::memcmp(&s->components()[from], &(*values)[from], (to - from) * sizeof(T)) == 0);
  };
  // Few places change between two looks: spans that match as a whole are passed over, wide ones
  // first (one compare each for most of a storage), then the blocks of a wide span that differs.
  constexpr std::size_t kWide = 256;
  constexpr std::size_t kBlock = 32;
  for (std::size_t wide = 0; wide < common; wide += kWide) {
    const std::size_t wide_end = std::min(common, wide + kWide);
    if (same_range(wide, wide_end)) continue;
    for (std::size_t from = wide; from < wide_end; from += kBlock) {
      const std::size_t to = std::min(wide_end, from + kBlock);
      if (same_range(from, to)) continue;
      for (std::size_t i = from; i < to; ++i) {
        if (now[i] != was[i]) {
          out.push_back(now[i]);
          out.push_back(was[i]);
        } else if (values != nullptr && std::memcmp(&s->components()[i], &(*values)[i], sizeof(T)) != 0) {
          out.push_back(now[i]);
        }
      }
      std::copy(now.begin() + static_cast<std::ptrdiff_t>(from), now.begin() + static_cast<std::ptrdiff_t>(to),
                was.begin() + static_cast<std::ptrdiff_t>(from));
      if (values != nullptr) {
        std::copy(s->components().begin() + static_cast<std::ptrdiff_t>(from),
                  s->components().begin() + static_cast<std::ptrdiff_t>(to),
                  values->begin() + static_cast<std::ptrdiff_t>(from));
      }
    }
  }
  note_tail(s, now, was, values, out);
}

// note_changed for the positions the storage names as written since the count `since` (the
// others still match their copies); false, having done nothing, when it cannot name them.
template <typename T>
bool note_written(const Storage<T>& s, std::uint64_t since, std::vector<Entity>& was, std::vector<T>* values,
                  std::vector<Entity>& out) {
  // Past a few writes per element, comparing everything costs less than the named positions.
  if (s.write_count() - since > s.size() / 8 + 8) return false;
  const std::vector<Entity>& now = s.entities();
  const std::size_t common = std::min(now.size(), was.size());
  const bool named = s.for_each_written_since(since, [&](std::uint32_t i) {
    // Positions past either end are the tail's.
    if (i >= common) return;
    if (now[i] != was[i]) {
      out.push_back(now[i]);
      out.push_back(was[i]);
      was[i] = now[i];
    } else if (values == nullptr || std::memcmp(&s.components()[i], &(*values)[i], sizeof(T)) == 0) {
      return;
    } else {
      out.push_back(now[i]);
    }
    if (values != nullptr) (*values)[i] = s.components()[i];
  });
  if (named && now.size() != was.size()) note_tail(&s, now, was, values, out);
  return named;
}

// The positions when their write ring cannot name the places written (shots and particles made,
// moved and dropped write far more of them than it holds): of the entities whose position may
// decide a candidate, only the members that moved or lost their position and the actors that are
// no members but have one (one that gained its position is among them) are noted, instead of every
// place that differs, which are mostly particles. An actor that is no member with a position is
// none for another reason, whose change the other storages note. The copies are taken afresh for
// the next look that the ring can name.
void note_positions(SightingIndex& index, const Storage<Transform>& transforms, std::vector<Entity>& out) {
  for (const SightingIndex::Member& m : index.members) {
    if (m.entity == kNullEntity) continue;
    const Transform* t = transforms.try_get(m.entity);
    if (t == nullptr || t->x != m.x || t->y != m.y) out.push_back(m.entity);
  }
  // The actor storages are the registry's: an update runs only while every watched one is.
  for (const std::size_t kind_at : {std::size_t{7}, std::size_t{8}, std::size_t{9}}) {
    const StorageBase* kind = index.storages[kind_at];
    if (kind == nullptr) continue;
    for (const Entity e : kind->entities()) {
      if (index.member_of(e) == nullptr && transforms.contains(e)) out.push_back(e);
    }
  }
  index.packed[0].assign(transforms.entities().begin(), transforms.entities().end());
  index.transforms.assign(transforms.components().begin(), transforms.components().end());
}

// The position in bucket n at which a candidate of key `key` belongs.
std::uint32_t bucket_place(const SightingIndex& index, std::int32_t n, std::uint64_t key) {
  const SightCells& cells = index.cells;
  std::uint32_t i = cells.start[static_cast<std::size_t>(n)];
  const std::uint32_t end = cells.start[static_cast<std::size_t>(n) + 1];
  while (i < end && index.members[entity_index(cells.entries[i].entity)].key < key) ++i;
  return i;
}

void take_out(SightingIndex& index, std::int32_t n, std::uint32_t at) {
  SightCells& cells = index.cells;
  cells.entries.erase(cells.entries.begin() + at);
  for (std::size_t k = static_cast<std::size_t>(n) + 1; k <= kSightCellCount; ++k) --cells.start[k];
  refresh_cell(index, n);
}

void put_in(SightingIndex& index, std::int32_t n, std::uint32_t at, const SightCandidate& c) {
  SightCells& cells = index.cells;
  cells.entries.insert(cells.entries.begin() + at, c);
  for (std::size_t k = static_cast<std::size_t>(n) + 1; k <= kSightCellCount; ++k) ++cells.start[k];
  refresh_cell(index, n);
}

// Builds that check their shortcuts compare the candidates as filed with a rebuild's.
void check_filed(const SightingIndex& index, const Registry& r) {
  if (!kCheckShortcuts) return;
  std::vector<std::pair<std::uint64_t, SightCandidate>> sorted;
  collect_candidates(r, sorted, nullptr);
  std::vector<SightCandidate> plain;
  for (const auto& [k, candidate] : sorted) plain.push_back(candidate);
  SightCells expected;
  expected.assign(plain);
  expected.refresh_teams();
  bool same = expected.start == index.cells.start && expected.teams == index.cells.teams &&
              expected.entries.size() == index.cells.entries.size();
  for (std::int32_t n = 0; same && n < kSightCellCount; ++n) {
    same = index.sides[static_cast<std::size_t>(n + SightingIndex::kPad)] == side_bits(expected.teams[static_cast<std::size_t>(n)]);
  }
  for (std::size_t i = 0; same && i < expected.entries.size(); ++i) {
    same = same_candidates(expected.entries[i], index.cells.entries[i]);
  }
  if (!same) throw std::logic_error("sighting: the candidates filed in place differ from a rebuild");
}

// The registry's layout count less the adds and removals of the walking records the movement pass
// counts (see LayoutChurn): none of those is a storage the candidates are made from, and group
// members walking leg after leg make and drop them many times a pass.
// The count lives in the registry context beside the index and lasts as long as it, once made.
std::uint64_t candidate_layout(SightingIndex& index, const Registry& r) {
  if (index.churn == nullptr) index.churn = r.ctx().find<LayoutChurn>();
  return held_layout(r, index.churn != nullptr ? *index.churn : kNoChurn);
}

// Files again every entity found at a changed place: a candidate that keeps its cell and key is
// rewritten where it stands, the others that were candidates are taken out of their cells, and
// those that are candidates now are put in in key order; the cells whose candidates differ are
// marked. False when a candidate parks in a vehicle or leaves it, or when so many changed that a
// rebuild costs less: the caller then rebuilds, copies and all.
bool update_in_place(SightingIndex& index, const Registry& r) {
  std::vector<Entity>& changed = index.changed;
  changed.clear();
  const std::uint64_t layout = candidate_layout(index, r);
  const bool same_layout = layout == index.seen_layout;
  const std::size_t many = index.cells.entries.size() / 2 + 16;
  // Most candidates gone (a field laid anew, a save loaded): rebuild without comparing first. Each
  // candidate gone took at least its position and its kind away, so only past twice that many
  // elements added or removed is it worth counting them.
  if (layout - index.seen_layout > 2 * many) {
    const Storage<Transform>* transforms = r.find_storage<Transform>();
    std::size_t gone = 0;
    for (const SightCandidate& c : index.cells.entries) {
      gone += transforms == nullptr || !transforms->contains(c.entity) ? 1 : 0;
    }
    if (gone > many) return false;
  }
  // The positions are noted first: the count of entities noted by then tells whether the others
  // noted any.
  std::size_t noted_by_positions = 0;
  for_each_watched([&]<typename T>(std::size_t at) {
    if (at == 1) noted_by_positions = changed.size();
    const Storage<T>* s = storage_at<T>(index, at);
    // A storage whose count stayed the same had nothing added, removed or written.
    if ((s != nullptr ? s->write_count() : 0) == index.seen_writes[at]) return;
    // Of the storages that only say who has the component, only an element added or removed counts.
    if (same_layout && value_copy<T>(index) == nullptr) return;
    if (!note_written(*s, index.seen_writes[at], index.packed[at], value_copy<T>(index), changed)) {
      // Walking the members costs more a member than comparing costs a place: worth it only when
      // most places are shots and particles.
      if constexpr (std::is_same_v<T, Transform>) {
        if (s->size() > 4 * index.members.size() + 64) {
          note_positions(index, *s, changed);
        } else {
          note_changed(s, index.packed[at], value_copy<T>(index), same_layout, changed);
        }
      } else {
        note_changed(s, index.packed[at], value_copy<T>(index), same_layout, changed);
      }
      return;
    }
    if (kCheckShortcuts) {
      const std::vector<T>* copy = value_copy<T>(index);
      if (!same_as_copy(s->entities(), index.packed[at]) || (copy != nullptr && !same_as_copy(s->components(), *copy))) {
        throw std::logic_error("sighting: a component was written where its storage's write ring did not name");
      }
    }
  });
  // A member that only the positions noted is still a candidate with the same record but for its
  // place: a change to anything else that decides a candidate (a kind, a mark, a slot, a shield, a
  // team, health) would have been noted by that record's storage.
  std::vector<Entity>& elsewhere = index.noted_elsewhere;
  elsewhere.assign(changed.begin() + static_cast<std::ptrdiff_t>(noted_by_positions), changed.end());
  const auto by_value = [](Entity a, Entity b) { return to_integral(a) < to_integral(b); };
  std::sort(elsewhere.begin(), elsewhere.end(), by_value);
  const auto only_moved = [&elsewhere, &by_value](Entity e) {
    return elsewhere.empty() || !std::binary_search(elsewhere.begin(), elsewhere.end(), e, by_value);
  };
  const CandidateStorages from(index);
  // Only members and actors can be candidates: shots and particles moving or coming and going are
  // passed over here.
  std::erase_if(changed, [&](Entity e) {
    auto has = [e](const auto* s) { return s != nullptr && s->contains(e); };
    return index.member_of(e) == nullptr && !has(from.robots) && !has(from.vehicles) && !has(from.cannons);
  });
  // Most looks follow a turn that wrote its actor's records back as they were: with nothing that
  // differs, no answer is any older than before.
  if (changed.empty()) {
    check_filed(index, r);
    return true;
  }
  // Past about as many as there are candidates, filing one by one costs more than a rebuild, which
  // sorts the candidates once and copies every watched storage. (Walkers moving inside their cells
  // change up to half of them between the last look of a pass and the first of the next.)
  if (changed.size() > 2 * many) return false;
  // Applied in entity order, so that the work never depends on storage order. Most looks find the
  // one or two actors whose turns came between: an insertion sort is all they need.
  const auto before = [](Entity a, Entity b) { return to_integral(a) < to_integral(b); };
  if (changed.size() <= 16) {
    for (std::size_t i = 1; i < changed.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(changed[j], changed[j - 1]); --j) std::swap(changed[j], changed[j - 1]);
    }
  } else {
    std::sort(changed.begin(), changed.end(), before);
  }
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

  std::vector<SightingIndex::Refile>& refile = index.refile;
  refile.assign(changed.size(), SightingIndex::Refile{});
  for (std::size_t i = 0; i < changed.size(); ++i) {
    SightingIndex::Refile& f = refile[i];
    const SightingIndex::Member* m = index.member_of(changed[i]);
    const Transform* t = m != nullptr && only_moved(changed[i]) ? from.transforms->try_get(changed[i]) : nullptr;
    if (t != nullptr) {
      f.candidate = true;
      f.key = m->key;
      f.now = m->at(t->x, t->y);
    } else {
      f.candidate = from.candidate(changed[i], f.key, f.now);
    }
    f.cell = f.candidate ? sight_cell_of(f.now.x, f.now.y) : -1;
    if ((m != nullptr && m->x == kStowedX) != (f.candidate && f.now.x == kStowedX)) return false;
  }

  ++index.stamp;
  SightCells& cells = index.cells;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    SightingIndex::Member* m = index.member_of(changed[i]);
    if (m == nullptr) continue;
    SightingIndex::Refile& f = refile[i];
    std::uint32_t at = 0;
    if (in_cells(m->cell)) {
      at = cells.start[static_cast<std::size_t>(m->cell)];
      while (cells.entries[at].entity != changed[i]) ++at;
    }
    if (f.candidate && f.cell == m->cell && f.key == m->key) {
      // Same cell, same key: its place among the others stays.
      *m = SightingIndex::Member::of(f.now, f.key, f.cell);
      f.filed = true;
      if (in_cells(f.cell) && !same_candidates(cells.entries[at], f.now)) {
        mark_cell(index, f.cell, cells.entries[at], f.now);
        const bool team_changed = cells.entries[at].team != f.now.team;
        cells.entries[at] = f.now;
        if (team_changed) refresh_cell(index, f.cell);
      }
      continue;
    }
    if (in_cells(m->cell)) {
      mark_cell(index, m->cell, cells.entries[at].team);
      take_out(index, m->cell, at);
    }
    *m = SightingIndex::Member{};
  }
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const SightingIndex::Refile& f = refile[i];
    if (!f.candidate || f.filed) continue;
    const std::uint32_t at = entity_index(changed[i]);
    if (at >= index.members.size()) index.members.resize(std::size_t{at} + 1);
    index.members[at] = SightingIndex::Member::of(f.now, f.key, f.cell);
    if (in_cells(f.cell)) {
      put_in(index, f.cell, bucket_place(index, f.cell, f.key), f.now);
      mark_cell(index, f.cell, f.now.team);
    }
  }

  check_filed(index, r);
  return true;
}

// Moves the filed entry of cell `from` at `at` into cell `to` at the place bucket_place gave
// (`place`, found with the entry still where it was), keeping the other entries in order.
void move_between(SightingIndex& index, std::int32_t from, std::uint32_t at, std::int32_t to, std::uint32_t place) {
  SightCells& cells = index.cells;
  const auto first = cells.entries.begin();
  if (from < to) {
    std::rotate(first + at, first + at + 1, first + place);
    for (auto k = static_cast<std::size_t>(from) + 1; k <= static_cast<std::size_t>(to); ++k) --cells.start[k];
  } else {
    std::rotate(first + place, first + at, first + at + 1);
    for (auto k = static_cast<std::size_t>(to) + 1; k <= static_cast<std::size_t>(from); ++k) ++cells.start[k];
  }
  refresh_cell(index, from);
  refresh_cell(index, to);
}

// Files member m again at its new position (x, y), marking the cells it left and entered.
void move_member(SightingIndex& index, SightingIndex::Member& m, std::int32_t x, std::int32_t y) {
  SightCells& cells = index.cells;
  const SightCandidate now = m.at(x, y);
  const std::int32_t cell = sight_cell_of(x, y);
  if (in_cells(m.cell)) {
    std::uint32_t at = cells.start[static_cast<std::size_t>(m.cell)];
    while (cells.entries[at].entity != m.entity) {
      ++at;
      if (kCheckShortcuts && at >= cells.start[static_cast<std::size_t>(m.cell) + 1]) {
        throw std::logic_error("sighting: a moved member is not filed in the cell it was in");
      }
    }
    mark_cell(index, m.cell, now.team);
    cells.entries[at] = now;
    if (cell != m.cell) {
      if (in_cells(cell)) {
        move_between(index, m.cell, at, cell, bucket_place(index, cell, m.key));
      } else {
        take_out(index, m.cell, at);
      }
    }
  } else if (in_cells(cell)) {
    put_in(index, cell, bucket_place(index, cell, m.key), now);
  }
  if (cell != m.cell && in_cells(cell)) mark_cell(index, cell, now.team);
  m.x = x;
  m.y = y;
  m.cell = cell;
}

// With the layout and every watched value but the positions as at the last look: files again the
// members whose position changed, and takes the new positions into the copies. Nothing else can
// differ: with no element added or removed and the other values the same, an entity is a
// candidate exactly when it was, with the same key, team and kind. The places written are those
// the ring names, or when it cannot say, those that differ from the copy. False, having changed
// nothing, when a member parks in a vehicle or leaves it (the update then rebuilds).
bool refile_moved(SightingIndex& index) {
  const Storage<Transform>* s = storage_at<Transform>(index, 0);
  const std::uint64_t since = index.seen_writes[0];
  if ((s != nullptr ? s->write_count() : 0) == since) return true;
  if (s == nullptr) return false;
  const std::vector<Transform>& now = s->components();
  std::vector<Transform>& was = index.transforms;
  if (now.size() != was.size()) return false;
  std::vector<std::uint32_t>& moved = index.moved;
  moved.clear();
  const std::vector<Entity>& entities = s->entities();
  // A member parking in a vehicle or leaving it is seen as its place is noted.
  bool parking = false;
  const auto note = [&](std::uint32_t i) {
    if (std::memcmp(&now[i], &was[i], sizeof(Transform)) == 0) return;
    moved.push_back(i);
    const SightingIndex::Member* m = index.member_of(entities[i]);
    if (m != nullptr && (m->x == kStowedX) != (now[i].x == kStowedX)) parking = true;
  };
  bool named = s->write_count() - since <= s->size() / 8 + 8 && s->for_each_written_since(since, note);
  if (!named) {
    // Few places change between two looks: blocks that match as a whole are passed over.
    moved.clear();
    parking = false;
    constexpr std::size_t kBlock = 32;
    for (std::size_t from = 0; from < now.size(); from += kBlock) {
      const std::size_t to = std::min(now.size(), from + kBlock);
      if (std::memcmp(&now[from], &was[from], (to - from) * sizeof(Transform)) == 0) continue;
      for (std::size_t i = from; i < to; ++i) note(static_cast<std::uint32_t>(i));
    }
  }
  if (parking) return false;
  bool stamped = false;
  for (const std::uint32_t i : moved) {
    // The ring may name a place twice.
    if (std::memcmp(&now[i], &was[i], sizeof(Transform)) == 0) continue;
    was[i] = now[i];
    SightingIndex::Member* m = index.member_of(entities[i]);
    if (m == nullptr || (m->x == now[i].x && m->y == now[i].y)) continue;
    if (!stamped) {
      ++index.stamp;
      stamped = true;
    }
    move_member(index, *m, now[i].x, now[i].y);
  }
  return true;
}

// Brings the candidates up to date.
void refresh_candidates(SightingIndex& index, const Registry& r) {
  const std::uint64_t layout = candidate_layout(index, r);
  const std::uint64_t stamp = index.stamp;
  if (index.built && layout == index.seen_layout && same_value_writes_but_positions(index) && refile_moved(index)) {
    if (kCheckShortcuts && !same_values(index)) {
      throw std::logic_error("sighting: a position, slot, shield, team or health was written unseen");
    }
    if (index.stamp != stamp) check_filed(index, r);
    index.seen_writes[0] = index.storages[0] != nullptr ? index.storages[0]->write_count() : 0;
    return;
  }
  if (!index.built || !same_storages(index, r) || !update_in_place(index, r)) rebuild_index(index, r);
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
  const SightingIndex::CellMarks* around = index.cell_changed.data() + home + SightingIndex::kPad;
  bool changed = false;
  for (const std::int8_t offset : sighting_fan[facing]) changed |= around[offset].seen_by(a.team) > a.stamp;
  return !changed;
}

// True when no cell of the fan of `facing` from (x, y) holds a candidate of a team other than
// `own_team` (1..30): the walk would find nothing, wherever in its home cell the unit stands.
bool fan_of_one_side(const SightingIndex& index, std::int32_t x, std::int32_t y, std::uint8_t facing,
                     std::uint8_t own_team) {
  const std::int32_t home = sight_cell_of(x, y);
  if (home < -SightingIndex::kFanReach || home >= kSightCellCount + SightingIndex::kFanReach) return true;
  const std::uint32_t* around = index.sides.data() + home + SightingIndex::kPad;
  // One copy per facing, so that the nine offsets are constants.
  auto sides_of = [around]<std::uint8_t F>() {
    std::uint32_t bits = 0;
    for (const std::int8_t offset : sighting_fan[F]) bits |= around[offset];
    return bits;
  };
  std::uint32_t bits = 0;
  switch (facing & 7) {
    case 0: bits = sides_of.template operator()<0>(); break;
    case 1: bits = sides_of.template operator()<1>(); break;
    case 2: bits = sides_of.template operator()<2>(); break;
    case 3: bits = sides_of.template operator()<3>(); break;
    case 4: bits = sides_of.template operator()<4>(); break;
    case 5: bits = sides_of.template operator()<5>(); break;
    case 6: bits = sides_of.template operator()<6>(); break;
    default: bits = sides_of.template operator()<7>(); break;
  }
  return (bits & ~(std::uint32_t{1} << own_team)) == 0;
}

}  // namespace

namespace {

// Inline here: the kept-answer path of the scan costs little more than this test. `infantry` is
// u's DosInfantry record (null when it has none).
inline bool sight_blocked(const Registry& r, Entity u, const DosInfantry* infantry) {
  if (infantry != nullptr && (infantry->boarding & 1) != 0) return true;
  if (const DosExitShield* shield = r.try_get<DosExitShield>(u); shield != nullptr && shield->countdown != 0) {
    return true;
  }
  // Hidden groups are rare: with none, the leader need not be looked up.
  const Storage<DosGroupHidden>* hidden = r.find_storage<DosGroupHidden>();
  return hidden != nullptr && hidden->size() != 0 && hidden->contains(group_leader_or_self(r, u));
}

inline bool sight_blocked(const Registry& r, Entity u) { return sight_blocked(r, u, r.try_get<DosInfantry>(u)); }

// find_sighted_enemy for a valid unit whose sight is not blocked.
SightedEnemy sighted_enemy(World& world, Entity u, std::uint8_t facing) {
  const Registry& r = world.registry;  // reading only: a write count moved by the scan itself would undo what it keeps
  SightingIndex& index = current_index(world);
  // The index is current, so its storages are the registry's (one made since holds nothing).
  const Storage<Transform>* transforms = storage_at<Transform>(index, 0);
  const Storage<OwnerTeam>* teams = storage_at<OwnerTeam>(index, 3);
  const Storage<Vehicle>* vehicles = storage_at<Vehicle>(index, 8);
  // The looking unit is mostly a candidate itself: while the index is current its member record
  // holds its position, team and kind, and only a unit that is none is looked up.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t own_team = 0;
  std::uint8_t vehicle = 0;
  if (const SightingIndex::Member* member = index.member_of(u)) {
    const SightingIndex::Member& m = *member;
    x = m.x;
    y = m.y;
    own_team = m.team;
    vehicle = m.vehicle;
    if constexpr (kCheckShortcuts) {
      const Transform* at = transforms != nullptr ? transforms->try_get(u) : nullptr;
      const OwnerTeam* team = teams != nullptr ? teams->try_get(u) : nullptr;
      if (at == nullptr || at->x != x || at->y != y || (team != nullptr ? team->team : 0) != own_team ||
          (vehicles != nullptr && vehicles->contains(u)) != (vehicle != 0)) {
        throw std::logic_error("sighting: the looking unit's member record differs from its records");
      }
    }
  } else {
    const Transform* at = transforms != nullptr ? transforms->try_get(u) : nullptr;
    const OwnerTeam* team = teams != nullptr ? teams->try_get(u) : nullptr;
    if (at == nullptr || team == nullptr) return {};
    x = at->x;
    y = at->y;
    own_team = team->team;
    vehicle = static_cast<std::uint8_t>(vehicles != nullptr && vehicles->contains(u) ? 1 : 0);
  }
  // Nothing is hostile to a unit without a team.
  if (own_team == 0) return {};
  facing &= 7;

  // Squads of one side walking together mostly look into fans of their own side only.
  const bool one_side = own_team < 31 && fan_of_one_side(index, x, y, facing, own_team);
  if (one_side && !kCheckShortcuts) return {};

  const std::size_t slot = std::size_t{entity_index(u)} * 8 + facing;
  if (slot >= index.answers.size()) index.answers.resize(slot + 8);
  SightingIndex::Answer& kept = index.answers[slot];
  const bool reuse = kept.unit == u && kept.x == x && kept.y == y && kept.team == own_team && kept.vehicle == vehicle &&
                     answer_is_current(index, kept, facing);
  if (reuse && !kCheckShortcuts) return kept.seen;

  // The unit's end of the lines, found when the first candidate needs it: most fans hold no live
  // hostile.
  std::optional<SightLineFrom> sight;
  // is_hostile_target and line_of_sight from the candidate's record: the index is current, so the
  // candidate lives, is not dying, has a position, and its team, health and kind are as noted. Only
  // a robot parked off the map may be stowed; that is asked of the registry.
  auto hostile_in_sight = [&](const SightCandidate& c) {
    if (c.alive == 0) return false;
    if (c.x == kStowedX && is_infantry_stowed(r, c.entity)) return false;
    if (!sight) sight.emplace(world, u);
    return sight->to_position(c.x, c.y, c.vehicle != 0);
  };
  const SightedEnemy seen = walk_sighting_fan(index.cells, x, y, facing, hostile_in_sight, own_team);
  if (reuse && (seen.enemy != kept.seen.enemy || seen.distance != kept.seen.distance)) {
    throw std::logic_error("sighting: a kept answer went stale");
  }
  if (one_side && (seen.enemy != kNullEntity || seen.distance != SightedEnemy{}.distance)) {
    throw std::logic_error("sighting: a fan of one side held a hostile");
  }
  kept = SightingIndex::Answer{u, index.stamp, x, y, own_team, vehicle, seen};
  return seen;
}

}  // namespace

bool is_sight_blocked(const Registry& r, Entity u) { return sight_blocked(r, u); }

SightedEnemy find_sighted_enemy(World& world, Entity u, std::uint8_t facing) {
  const Registry& r = world.registry;
  if (!r.valid(u) || sight_blocked(r, u)) return {};
  return sighted_enemy(world, u, facing);
}

SightedEnemy scan_for_enemy(World& world, Entity robot, std::int32_t turn) {
  Registry& r = world.registry;
  // A handle that is no longer valid holds no component: the record's look-up answers for both.
  DosInfantry* infantry = r.try_get<DosInfantry>(robot);
  if (kCheckShortcuts && infantry != nullptr && !r.valid(robot)) {
    throw std::logic_error("sighting: a stale handle still holds an infantry record");
  }
  if (infantry == nullptr || sight_blocked(r, robot, infantry)) return {};
  const bool toggle_was_set = (infantry->scan_toggle & 1) != 0;
  infantry->scan_toggle ^= 1;
  std::uint8_t facing = 0;
  if (toggle_was_set) {
    const Heading* heading = std::as_const(r).try_get<Heading>(robot);
    facing = static_cast<std::uint8_t>(((heading != nullptr ? heading->direction : 0) + turn + 2) & 7);
  } else {
    infantry->sweep_direction = static_cast<std::uint8_t>((infantry->sweep_direction + 1) & 7);
    facing = infantry->sweep_direction;
  }
  return sighted_enemy(world, robot, facing);
}

}  // namespace vorn
