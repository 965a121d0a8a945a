/*
 * Gives order and movement code its shared view of units: who leads whom, who belongs to a group
 * and in which order, and small look-ups that hide the component types. Member lists come by two
 * routes. A const registry is walked afresh for each request, while a writable one answers from a
 * sorted copy in the registry context, which is rebuilt when the Minion or Dying storage has
 * changed in a way that matters. Builds with assertions enabled compare both routes. Many of the
 * look-ups return null or -1 when a record is absent, and callers have to handle that.
 */
#include "game/groups/group_records.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/storage_writes.hpp"
#include "world/world.hpp"

namespace vorn {

// Octants run clockwise from 0 for up, with 2 right, 4 down and 6 left, as y grows downward. A
// straight direction is chosen when the smaller difference is under about half the larger: (10,
// -30) gives 0, because 10 is below 15, and (20, -30) gives 1. Two equal points fall through to 5.
std::uint8_t octant_of(MapPoint from, MapPoint to) {
  const std::int32_t dx = to.x - from.x;
  const std::int32_t dy = to.y - from.y;
  const std::int32_t ax = std::abs(dx);
  const std::int32_t ay = std::abs(dy);
  if (ax < ay) {
    // The shift rounds down before abs, so up and down differ slightly: dy = -31 gives 16 and dy =
    // 31 gives 15. With dx = 15 the first is straight up and the second diagonal.
    const std::int32_t h = std::abs(dy >> 1);
    if (ax < h) return dy < 0 ? 0 : 4;
    if (dx > 0) return dy < 0 ? 1 : 3;
    return dy < 0 ? 7 : 5;
  }
  if (dx > 0) {
    // An exact half counts as straight here but as diagonal on the left side below: (10, 5) gives
    // 2 while (-10, 5) gives 5. Making both comparisons alike would change headings.
    if (ay <= (ax >> 1)) return 2;
    return dy < 0 ? 1 : 3;
  }
  if (ay < (ax >> 1)) return 6;
  return dy < 0 ? 7 : 5;
}

bool is_minion(const Registry& registry, Entity entity) { return registry.all_of<Minion>(entity); }

Entity group_leader_of(const Registry& registry, Entity entity) {
  return group_leader_of(registry, entity, registry.try_get<Minion>(entity));
}

// A unit without a Minion record leads itself and is returned without a validity check. A minion
// whose leader is gone yields null, which callers must tell apart from a unit that leads itself.
Entity group_leader_of(const Registry& registry, Entity entity, const Minion* minion) {
  if (minion == nullptr) return entity;
  return registry.valid(minion->leader) ? minion->leader : kNullEntity;
}

// The leader is not in the result. Equal member numbers are settled by entity value, so the order
// does not depend on how the storage is packed.
std::vector<Entity> group_minions_sorted(const Registry& registry, Entity leader) {
  std::vector<Entity> out;
  const Storage<Minion>* minions = registry.find_storage<Minion>();
  if (minions == nullptr) return out;
  const Storage<Dying>* dying = registry.find_storage<Dying>();
  // The leader test reads the packed records in a row and rules out most minions before the
  // Dying look-up; the member number rides along so the sort looks nothing up.
  struct Ranked {
    std::uint8_t member;
    Entity entity;
  };
  // Plain pointers: the byte stores of the list could otherwise alias the storage's arrays and
  // make the walk fetch them again for every record.
  std::vector<Ranked> ranked;
  const Entity* const entities = minions->entities().data();
  const Minion* const records = minions->components().data();
  for (std::size_t i = minions->size(); i-- > 0;) {
    if (records[i].leader != leader) continue;
    const Entity e = entities[i];
    if (dying != nullptr && dying->contains(e)) continue;
    ranked.push_back(Ranked{records[i].member, e});
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.member != b.member) return a.member < b.member;
    return to_integral(a.entity) < to_integral(b.entity);
  });
  out.reserve(ranked.size());
  for (const Ranked& m : ranked) out.push_back(m.entity);
  return out;
}

namespace {

// Every living minion by leader, then member number, then entity value: one leader's run is the
// answer of the walk above. Spreading a squad's attack asks for the members many times a pass,
// and each walk of the whole Minion storage cost more than the attack it served.
struct KeptGroupMembers {
  struct Row {
    std::uint32_t leader;
    std::uint8_t member;
    Entity entity;
  };
  // Holds the state of both storages at the last reading, with Minion at index 0 and Dying at
  // index 1. The order must match the array built in kept_group_members.
  StorageWrites<2> read;
  // Every Minion record (dying or not) by its packed position when last read: a writable look-up
  // that left leader and member as they were keeps the rows.
  std::vector<Row> packed;
  // The living minions out of packed, in sorted order.
  std::vector<Row> rows;
  // The rows split in two, so that a leader's run is handed out as a span of its members.
  std::vector<std::uint32_t> leaders;
  // Runs parallel to leaders: entry i is a minion of leaders[i]. A search in one gives the
  // position in the other.
  std::vector<Entity> members;
};

// Builds without NDEBUG (the test builds) check every kept answer against a fresh walk.
#ifndef NDEBUG
constexpr bool kCheckKeptMembers = true;
#else
// The check costs a full walk for each request, so it is left out when NDEBUG is defined.
constexpr bool kCheckKeptMembers = false;
#endif

// True when only Minion records were handed out for writing since the rows were taken, none was
// added or removed, and each one handed out still shows the leader and member it had.
bool kept_rows_hold(const KeptGroupMembers& kept, const Storage<Minion>* minions, const Storage<Dying>* dying) {
  // Any write to the Dying storage forces a rebuild, since rows leaves dying minions out. The size
  // test comes before the walk below, which indexes packed by storage position and needs both to
  // be equally long.
  if (!kept.read.taken || minions == nullptr || kept.read.storages[0] != minions ||
      kept.read.storages[1] != dying || kept.read.writes[1] != (dying != nullptr ? dying->write_count() : 0) ||
      minions->size() != kept.packed.size()) {
    return false;
  }
  const Entity* const entities = minions->entities().data();
  const Minion* const records = minions->components().data();
  bool same = true;
  // Compares just the records handed out for writing. A false result from this walk counts as a
  // change, even if the records it visited matched.
  const bool told = minions->for_each_written_since(kept.read.writes[0], [&](std::uint32_t pos) {
    const KeptGroupMembers::Row& was = kept.packed[pos];
    same = same && was.entity == entities[pos] && was.leader == to_integral(records[pos].leader) &&
           was.member == records[pos].member;
  });
  return told && same;
}

// Tries the cheapest answer first: untouched storages, then writes that changed neither leader nor
// member number, then a full rebuild. The reference points into the registry context, and a later
// call may refill the vectors behind it.
const KeptGroupMembers& kept_group_members(Registry& r) {
  KeptGroupMembers* kept = r.ctx().find<KeptGroupMembers>();
  if (kept == nullptr) kept = &r.ctx().emplace<KeptGroupMembers>();
  const Registry& cr = r;  // reading only: the write counts stay as they are
  const Storage<Minion>* minions = cr.find_storage<Minion>();
  const Storage<Dying>* dying = cr.find_storage<Dying>();
  const std::array<const StorageBase*, 2> storages{minions, dying};
  if (kept->read.unchanged(storages)) return *kept;
  if (kept_rows_hold(*kept, minions, dying)) {
    // Takes over the new write counts, so the same harmless writes are not compared again on the
    // next call.
    kept->read.take(storages);
    return *kept;
  }
  kept->rows.clear();
  kept->packed.clear();
  if (minions != nullptr) {
    const Entity* const entities = minions->entities().data();
    const Minion* const records = minions->components().data();
    for (std::size_t i = 0; i < minions->size(); ++i) {
      // Stored before the Dying test, because entry i of packed has to describe storage position
      // i. Skipping dying minions here would shift each later entry.
      kept->packed.push_back({to_integral(records[i].leader), records[i].member, entities[i]});
      if (dying != nullptr && dying->contains(entities[i])) continue;
      kept->rows.push_back(kept->packed.back());
    }
  }
  using Row = KeptGroupMembers::Row;
  // Sorting by leader first puts each group's minions side by side and leaves leaders in ascending
  // order, which the binary search in kept_group_minions requires.
  std::sort(kept->rows.begin(), kept->rows.end(), [](const Row& a, const Row& b) {
    if (a.leader != b.leader) return a.leader < b.leader;
    if (a.member != b.member) return a.member < b.member;
    return to_integral(a.entity) < to_integral(b.entity);
  });
  kept->leaders.clear();
  kept->members.clear();
  for (const Row& row : kept->rows) {
    kept->leaders.push_back(row.leader);
    kept->members.push_back(row.entity);
  }
  kept->read.take(storages);
  return *kept;
}

}  // namespace

// The span borrows from the kept rows and must not be held across another call that could rebuild
// them. With leaders 4, 4, 9 a request for 4 returns the first two members, and a request for 5
// returns an empty span.
std::span<const Entity> kept_group_minions(Registry& registry, Entity leader) {
  const KeptGroupMembers& kept = kept_group_members(registry);
  const std::uint32_t key = to_integral(leader);
  const auto [first, last] = std::equal_range(kept.leaders.begin(), kept.leaders.end(), key);
  const std::span<const Entity> out(kept.members.data() + (first - kept.leaders.begin()),
                                    static_cast<std::size_t>(last - first));
  if (kCheckKeptMembers) {
    // The const view selects the overload that walks the storage. With the writable registry this
    // would call back into the function being checked.
    const std::vector<Entity> walked = group_minions_sorted(std::as_const(registry), leader);
    if (!std::equal(out.begin(), out.end(), walked.begin(), walked.end())) {
      throw std::logic_error("kept group members are stale");
    }
  }
  return out;
}

// Copies the kept members, so the result outlasts a later rebuild; kept_group_minions saves the
// copy for callers that just read briefly.
std::vector<Entity> group_minions_sorted(Registry& registry, Entity leader) {
  const std::span<const Entity> kept = kept_group_minions(registry, leader);
  return std::vector<Entity>(kept.begin(), kept.end());
}

// A minion whose leader is gone forms a list of its own. The leader comes first even when it is
// dying, unlike its minions, which are left out in that state.
std::vector<Entity> group_list(const Registry& registry, Entity entity) {
  const Entity leader = group_leader_of(registry, entity);
  if (leader == kNullEntity) return {entity};
  std::vector<Entity> out{leader};
  const std::vector<Entity> minions = group_minions_sorted(registry, leader);
  out.insert(out.end(), minions.begin(), minions.end());
  return out;
}

Waypoint* waypoint_of(Registry& registry, Entity entity) { return registry.try_get<Waypoint>(entity); }
Heading* heading_of(Registry& registry, Entity entity) { return registry.try_get<Heading>(entity); }
DosGroupFormation* formation_of(Registry& registry, Entity entity) {
  return registry.try_get<DosGroupFormation>(entity);
}
Combat* combat_of(Registry& registry, Entity entity) { return registry.try_get<Combat>(entity); }
FineLocation* fine_location_of(Registry& registry, Entity entity) { return registry.try_get<FineLocation>(entity); }

// Null has two causes here: the leader is gone, or it carries no formation.
DosGroupFormation* leader_formation_of(Registry& registry, Entity entity) {
  const Entity leader = group_leader_of(registry, entity);
  return leader == kNullEntity ? nullptr : registry.try_get<DosGroupFormation>(leader);
}

bool has_walk_components(const Registry& registry, Entity entity) {
  return registry.all_of<Waypoint, Transform, Heading>(entity);
}
bool is_infantry_walker(const Registry& registry, Entity entity) {
  return registry.all_of<DosInfantry, Waypoint, Transform, Heading>(entity);
}
bool is_walker(const Registry& registry, Entity entity) { return registry.all_of<Waypoint, Transform>(entity); }
// Names the orders under which a unit keeps its walk mode. DosFactoryExit and DosItemOrder are
// removed by cancel_move_orders, so ask before cancelling.
bool keeps_walk_mode(const Registry& registry, Entity entity) {
  return registry.any_of<DosItemOrder, DosFactoryExit, DosForcedHurry>(entity);
}

bool has_item_order(const Registry& registry, Entity entity) { return registry.all_of<DosItemOrder>(entity); }
void set_item_order(Registry& registry, Entity entity, Entity target) {
  registry.emplace_or_replace<DosItemOrder>(entity, DosItemOrder{target});
}
bool drop_item_order(Registry& registry, Entity entity) { return registry.remove<DosItemOrder>(entity) != 0; }
void set_attack_order(Registry& registry, Entity entity, std::int32_t target) {
  registry.emplace_or_replace<DosAttackOrder>(entity, DosAttackOrder{target});
}
void set_pending_dispatch(Registry& registry, Entity entity, std::uint8_t route_kind, std::uint8_t move_now) {
  registry.emplace_or_replace<DosPendingDispatch>(entity, DosPendingDispatch{route_kind, move_now});
}
void mark_stale_formation_turn(Registry& registry, Entity entity) {
  registry.emplace_or_replace<DosStaleFormationTurn>(entity);
}
// Returns whether the unit was firing, which lets the caller clean up its combat state just in
// that case.
bool stop_infantry_fire(Registry& registry, Entity entity) { return registry.remove<DosInfantryFire>(entity) != 0; }

std::int32_t weapon_reach(const Registry& registry, Entity entity) {
  const Combat* combat = registry.try_get<Combat>(entity);
  if (combat == nullptr) return 0;
  // The range is cut down to whole eights before doubling: 100 and 103 both give 24, and a range
  // below 8 gives 0. Multiplying first would give other values.
  return 2 * (static_cast<std::int32_t>(combat->range) >> 3);
}

std::int32_t item_slot_of(const Registry& registry, Entity entity) {
  if (!registry.valid(entity)) return -1;
  const DosItem* item = registry.try_get<DosItem>(entity);
  return item != nullptr ? item->slot : -1;
}

// Returns -1 in native mode, without a position or outside the map, so a result of 0 is a real
// terrain class.
std::int32_t unit_terrain_class(const World& world, Entity entity) {
  if (is_native_mode(world)) return -1;
  const Transform* t = world.registry.try_get<Transform>(entity);
  if (t == nullptr) return -1;
  // The sampled point lies 5 right of and 11 below the unit's position: a unit at (20, 20) is
  // tested at (25, 31), which is column 1, row 1. The pickup code rounds with 8 and 8, so the two
  // can name different tiles.
  const std::int32_t column = (t->x + 5) >> 4;
  const std::int32_t row = (t->y + 11) >> 4;
  if (column < 0 || row < 0 || static_cast<std::uint32_t>(column) >= world.dos_map_width ||
      static_cast<std::uint32_t>(row) >= world.dos_map_height) {
    return -1;
  }
  return world.dos_map[static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column)] & 0x7F;
}

// Expects a class without the map byte's top bit, as unit_terrain_class returns it. The -1 for no
// class blocks nothing.
bool blocks_pose(std::int32_t terrain_class) {
  return terrain_class == 9 || terrain_class == 38 || terrain_class == 39 || terrain_class == 42;
}

// Adds a default record when there is none, so merely asking changes the registry;
// has_combat_target tests without that effect.
CombatTarget& combat_target_of(Registry& registry, Entity entity) {
  if (CombatTarget* target = registry.try_get<CombatTarget>(entity)) return *target;
  return registry.emplace<CombatTarget>(entity);
}
bool has_combat_target(const Registry& registry, Entity entity) {
  return registry.all_of<Combat, CombatTarget>(entity);
}
bool is_infantry(const Registry& registry, Entity entity) { return registry.all_of<DosInfantry>(entity); }
bool is_infantry_or_vehicle(const Registry& registry, Entity entity) {
  return registry.any_of<DosInfantry, Vehicle>(entity);
}
void set_resume_order(Registry& registry, Entity unit, std::int32_t x, std::int32_t y) {
  registry.emplace_or_replace<ResumeOrder>(unit, ResumeOrder{x, y});
}

Entity group_leader_by_index(const Registry& registry, std::uint8_t n) {
  const Storage<DosGroupIndex>* groups = registry.find_storage<DosGroupIndex>();
  if (groups == nullptr) return kNullEntity;
  Entity best = kNullEntity;
  for (std::size_t i = 0; i < groups->size(); ++i) {
    const Entity e = groups->entities()[i];
    // Followers can carry the same group number, so minions are passed over to find the leader,
    // and a dying leader no longer counts.
    if (groups->components()[i].group != n || registry.any_of<Minion, Dying>(e)) continue;
    // The lowest entity value wins if several leaders share the number, which keeps the answer
    // independent of storage order.
    if (best == kNullEntity || to_integral(e) < to_integral(best)) best = e;
  }
  return best;
}

// The control record decides for the teams it covers, and there just the value 1 means a computer
// player. Without a record, or for a team number outside it, team 2 is taken as the computer.
bool is_ai_team(const Registry& registry, int team) {
  const DosTeamControl* control = registry.ctx().find<DosTeamControl>();
  if (control != nullptr && team >= 0 && team < static_cast<int>(control->computer.size())) {
    return control->computer[static_cast<std::size_t>(team)] == 1;
  }
  return team == 2;
}

bool is_dying_or_item(const Registry& registry, Entity entity) {
  return registry.any_of<Dying, DosItem>(entity);
}

}  // namespace vorn
