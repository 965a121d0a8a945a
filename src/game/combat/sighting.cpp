#include "game/combat/sighting.hpp"

#include <algorithm>
#include <cstring>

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

// The scan's candidates (actors with a position that are not dying, not buildings, and not
// shielded by a factory exit) sorted by actor slot, bucketed by cell. The original rebuilt and
// sorted this list on every scan; a scan runs several times per actor turn, so the list is kept
// and rebuilt only when something it was made from has changed: any candidate component added or
// removed (listeners raise `generation`) or any position, slot or shield countdown written (the
// packed arrays are compared with the copies taken at the build). Every scan therefore sees what a
// rebuild at that moment would give. Teams and health are kept the same way, so that the walk can
// test a candidate without asking the registry.
struct SightingIndex {
  std::uint64_t generation = 1;
  std::uint64_t built_generation = 0;
  std::array<const void*, 10> storages{};
  std::vector<Transform> transforms;
  std::vector<DosActorSlot> slots;
  std::vector<DosExitShield> shields;
  std::vector<OwnerTeam> teams;
  std::vector<Health> healths;
  SightCells cells;
  std::vector<SightCandidate> scratch;
  std::vector<std::uint64_t> keys;
};

void on_candidate_change(void* index, Registry&, Entity) { ++static_cast<SightingIndex*>(index)->generation; }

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

bool index_is_current(const SightingIndex& index, const Registry& r) {
  if (index.built_generation != index.generation) return false;
  if (!storage_unchanged<Transform>(index, r, 0) || !storage_unchanged<DosActorSlot>(index, r, 1) ||
      !storage_unchanged<DosExitShield>(index, r, 2) || !storage_unchanged<Dying>(index, r, 3) ||
      !storage_unchanged<Building>(index, r, 4) || !storage_unchanged<Robot>(index, r, 5) ||
      !storage_unchanged<Vehicle>(index, r, 6) || !storage_unchanged<Cannon>(index, r, 7) ||
      !storage_unchanged<OwnerTeam>(index, r, 8) || !storage_unchanged<Health>(index, r, 9)) {
    return false;
  }
  return same_values(r.find_storage<Transform>(), index.transforms) &&
         same_values(r.find_storage<DosActorSlot>(), index.slots) &&
         same_values(r.find_storage<DosExitShield>(), index.shields) &&
         same_values(r.find_storage<OwnerTeam>(), index.teams) &&
         same_values(r.find_storage<Health>(), index.healths);
}

void rebuild_index(SightingIndex& index, Registry& r) {
  watch<Transform>(index, r, 0);
  watch<DosActorSlot>(index, r, 1);
  watch<DosExitShield>(index, r, 2);
  watch<Dying>(index, r, 3);
  watch<Building>(index, r, 4);
  watch<Robot>(index, r, 5);
  watch<Vehicle>(index, r, 6);
  watch<Cannon>(index, r, 7);
  watch<OwnerTeam>(index, r, 8);
  watch<Health>(index, r, 9);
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
  copy_values(transforms, index.transforms);
  copy_values(teams, index.teams);
  copy_values(healths, index.healths);
  copy_values(slots, index.slots);
  copy_values(shields, index.shields);

  auto has = [](const auto* s, Entity e) { return s != nullptr && s->contains(e); };
  index.scratch.clear();
  index.keys.clear();
  if (transforms != nullptr) {
    const auto& packed = transforms->entities();
    for (std::size_t i = 0; i < packed.size(); ++i) {
      const Entity e = packed[i];
      if (has(dying, e) || has(buildings, e)) continue;
      if (!has(robots, e) && !has(vehicles, e) && !has(cannons, e)) continue;
      if (const DosExitShield* shield = shields != nullptr ? shields->try_get(e) : nullptr;
          shield != nullptr && shield->countdown != 0) {
        continue;
      }
      const std::uint32_t key =
          has(slots, e) ? static_cast<std::uint32_t>(slots->get(e).slot) : to_integral(e);
      // Slot first, then the entity value: equal slots must not fall to storage order.
      index.keys.push_back((static_cast<std::uint64_t>(key) << 32) | to_integral(e));
      const Transform& t = transforms->components()[i];
      const OwnerTeam* team = teams != nullptr ? teams->try_get(e) : nullptr;
      const Health* health = healths != nullptr ? healths->try_get(e) : nullptr;
      index.scratch.push_back(SightCandidate{e, t.x, t.y, team != nullptr ? team->team : std::uint8_t{0},
                                             static_cast<std::uint8_t>(has(vehicles, e) ? 1 : 0),
                                             static_cast<std::uint8_t>(health != nullptr && health->current > 0)});
    }
  }
  std::vector<std::uint32_t> order(index.scratch.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return index.keys[a] < index.keys[b]; });
  std::vector<SightCandidate> sorted;
  sorted.reserve(order.size());
  for (const std::uint32_t i : order) sorted.push_back(index.scratch[i]);
  index.cells.assign(sorted);
  index.built_generation = index.generation;
}

const SightCells& current_sight_cells(Registry& r) {
  SightingIndex* index = r.ctx().find<SightingIndex>();
  if (index == nullptr) index = &r.ctx().emplace<SightingIndex>();
  if (!index_is_current(*index, r)) rebuild_index(*index, r);
  return index->cells;
}

}  // namespace

bool is_sight_blocked(const Registry& r, Entity u) {
  if (const DosInfantry* infantry = r.try_get<DosInfantry>(u); infantry != nullptr && (infantry->boarding & 1) != 0) {
    return true;
  }
  if (const DosExitShield* shield = r.try_get<DosExitShield>(u); shield != nullptr && shield->countdown != 0) {
    return true;
  }
  return r.all_of<DosGroupHidden>(group_leader_or_self(r, u));
}

SightedEnemy find_sighted_enemy(World& world, Entity u, std::uint8_t facing) {
  Registry& r = world.registry;
  if (!r.valid(u) || is_sight_blocked(r, u)) return {};
  const Transform* at = r.try_get<Transform>(u);
  const OwnerTeam* team = r.try_get<OwnerTeam>(u);
  // Nothing is hostile to a unit without a team.
  if (at == nullptr || team == nullptr || team->team == 0) return {};
  const std::int32_t x = at->x;
  const std::int32_t y = at->y;
  const std::uint8_t own_team = team->team;
  const SightCells& cells = current_sight_cells(r);
  const SightLineFrom sight(world, u);
  // is_hostile_target and line_of_sight from the candidate's record: the index is current, so the
  // candidate lives, is not dying, has a position, and its team, health and kind are as noted. Only
  // a robot parked off the map may be stowed; that is asked of the registry.
  auto hostile_in_sight = [&](const SightCandidate& c) {
    if (c.alive == 0) return false;
    if (c.x == kStowedX && is_infantry_stowed(r, c.entity)) return false;
    return sight.to_position(c.x, c.y, c.vehicle != 0);
  };
  return walk_sighting_fan(cells, x, y, facing, hostile_in_sight, own_team);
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
