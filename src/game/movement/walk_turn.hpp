#pragma once
// What the walking steps of one actor turn share among themselves.
#include <cstdint>
#include <utility>
#include <vector>

#include "ecs/entity.hpp"
#include "ecs/registry.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/movement/passability.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

struct Waypoint;
struct NavGrid;

// The registry's layout count less the churn (see LayoutChurn): while it stands, no storage but the
// watched ones gained or lost an element.
inline std::uint64_t held_layout(const Registry& r, const LayoutChurn& churn) { return r.layout_changes() - churn.count; }

// Puts `on_add` and `on_remove` (with instance) on the adds and removals of T's elements once T has a
// storage, kept in `watched`; false while it has none (never made here: the order storages are made
// in decides outcomes). Taking one up moves `count`: what was worked out while it was missing may not
// stand once it holds something.
template <typename T>
bool watch_storage_changes(Registry& r, const StorageBase*& watched, std::uint64_t& count, Signal::BoundFn on_add,
                           Signal::BoundFn on_remove, void* instance) {
  if (watched != nullptr) return true;
  Storage<T>* s = r.find_storage<T>();
  if (s == nullptr) return false;
  s->on_construct().connect(on_add, instance);
  s->on_destroy().connect(on_remove, instance);
  watched = s;
  ++count;
  return true;
}

// The same with one function for adds and removals.
template <typename T>
bool watch_storage_changes(Registry& r, const StorageBase*& watched, std::uint64_t& count, Signal::BoundFn fn,
                           void* instance) {
  return watch_storage_changes<T>(r, watched, count, fn, fn, instance);
}

// True while the turn's component pointers are known good: no component they point into was added or
// removed since they were last found.
bool turn_components_current_after_churn(const ActorTurn& turn);
inline bool turn_components_current(const ActorTurn& turn) {
  if (turn.components_checked_at == turn.registry.layout_changes()) [[likely]] return true;
  return turn_components_current_after_churn(turn);
}

// Looks the actor's turn components up again, whether or not they moved; false when the actor is
// gone or lost one of them.
bool refetch_turn_components(ActorTurn& turn);
// Looks the actor's turn components up again after a step that may have moved storages; false
// when the actor is gone or lost one of them. Inline: the plain count nearly always says they stand.
inline bool refresh_turn_components(ActorTurn& turn) {
  return turn_components_current(turn) || refetch_turn_components(turn);
}

// Notes the turn's component pointers as just found.
inline void note_turn_components_found(ActorTurn& turn) {
  turn.components_checked_at = turn.registry.layout_changes();
  turn.components_held_at = held_layout(turn.registry, *turn.churn);
}

// Read-only look-ups through a storage taken earlier (null when nothing ever held the type): they
// count no write, so readers that keep something worked out from the values (the sighting index)
// are not sent to compare them again for a mere read.
template <typename T>
const T* read_stored(const Storage<T>* s, Entity e) {
  return s == nullptr ? nullptr : s->try_get(e);
}
template <typename T>
bool held_by(const Storage<T>* s, Entity e) {
  return s != nullptr && s->contains(e);
}

// The actor's turn facts: the held answer while no component was added or removed anywhere since
// it was found, else a fresh look-up (a step may have given or taken the component). The look-ups
// only read, so they count no write for the readers that watch write counts.
inline const Vehicle* turn_vehicle(const ActorTurn& turn) {
  return turn_components_current(turn) ? turn.vehicle : std::as_const(turn.registry).try_get<Vehicle>(turn.actor);
}
inline const Minion* turn_minion(const ActorTurn& turn) {
  return turn_components_current(turn) ? turn.minion : std::as_const(turn.registry).try_get<Minion>(turn.actor);
}
inline const DosInfantry* turn_infantry(const ActorTurn& turn) {
  return turn_components_current(turn) ? turn.infantry : std::as_const(turn.registry).try_get<DosInfantry>(turn.actor);
}
inline const OwnerTeam* turn_team(const ActorTurn& turn) {
  return turn_components_current(turn) ? turn.team : std::as_const(turn.registry).try_get<OwnerTeam>(turn.actor);
}
inline bool turn_robot(const ActorTurn& turn) {
  return turn_components_current(turn) ? turn.robot : turn.registry.all_of<Robot>(turn.actor);
}
// The actor's group leader, or the actor itself (group_leader_or_self on the held Minion).
inline Entity turn_leader(const ActorTurn& turn) {
  const Minion* link = turn_minion(turn);
  return link != nullptr && turn.registry.valid(link->leader) ? link->leader : turn.actor;
}

// apply_route_bonus for the turn's actor where it stands, its leader and vehicle record as the turn
// holds them: the kept answer (turn.route_bonus) while it stands on the same tile, else worked out
// afresh and kept (but for vehicles, whose answer reads their target's values, and maps without DOS
// data).
std::int32_t find_turn_route_bonus(ActorTurn& turn);
// Test builds: throws when the kept answer differs from a fresh one.
void check_kept_route_bonus(const ActorTurn& turn);

// Whether what a kept route bonus was worked out from, but for the actor's position, still stands:
// the map, its leader, whether the actor or the leader holds a route record, and whether the
// leader's hold runs. The held layout covers the records (none of them churns) and keeps the Minion
// and timer pointers good.
inline bool route_bonus_stands(const ActorTurn& turn, const RouteBonusAnswer& kept) {
  const World& world = turn.world;
  return kept.held && kept.layout == held_layout(turn.registry, *turn.churn) &&
         kept.map_version == world.dos_map_version && kept.map_data == world.dos_map.data() &&
         (kept.hold_timers == nullptr || (kept.hold_timers->hold > 0.0f) == kept.hold_on) &&
         (kept.minion == nullptr ||
          (kept.minion->leader == kept.named && turn.registry.valid(kept.named) == kept.named_valid));
}

// The same, the kept answer at once while the actor has not moved since.
inline std::int32_t turn_route_bonus(ActorTurn& turn) {
  const RouteBonusAnswer& kept = *turn.route_bonus;
  if (kept.held && kept.x == turn.fine->x && kept.y == turn.fine->y && route_bonus_stands(turn, kept)) {
#ifndef NDEBUG
    check_kept_route_bonus(turn);
#endif
    return kept.bonus + turn.waypoint->mode;
  }
  return find_turn_route_bonus(turn);
}

// The unit's grid for this pass: one per key (team, movement class, APC), made once per DOS pass
// and shared; the World grid on a map without DOS data.
const NavGrid& unit_grid_for_pass(World& world, Entity unit);

// The cells of that grid on a DOS map, answered without building it: most passes only test a few
// tiles ahead of each unit.
struct UnitCells {
  const World* world = nullptr;
  PassTable table{};
  const std::vector<std::uint8_t>* rocks = nullptr;  // tiles closed by rocks, null when none
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool inside(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  bool open(std::int32_t x, std::int32_t y) const;
  // open() of a tile on the map whose class (map byte & 0x7F) the caller has read already.
  bool open_of_class(std::int32_t x, std::int32_t y, std::int32_t cls) const {
    return inside(x, y) && cls < kTerrainClassCount && table[static_cast<std::size_t>(cls)] == 0 &&
           (rocks == nullptr ||
            (*rocks)[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] == 0);
  }
};
UnitCells unit_cells_for_pass(World& world, Entity unit);
// The same with the unit's terrain table (unit_passability_table with exceptions) already made.
UnitCells unit_cells_for_pass(World& world, const PassTable& table);

// What the unit does next on reaching its waypoint (next point, detour, route node, fort assault,
// end of route, group move order, side step).
void arrive_at_waypoint(ActorTurn& turn);

struct BumpContext {
  World& world;
  Registry& registry;
  float chase_block_s = 0.0f;
  float path_block_s = 0.0f;
};
// A grid route to the goal (or the nearest free cell of a ring around it) for a unit that bumped;
// without one the unit gives up its walk. Tiles are 16 pixels; n is the footprint in tiles.
void bump_reroute(const BumpContext& context, Entity unit, Waypoint& waypoint, std::int32_t goal_x,
                  std::int32_t goal_y, std::int32_t n, std::int32_t start_tile_x, std::int32_t start_tile_y);

}  // namespace vorn
