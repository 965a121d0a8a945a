#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "game/movement/passability.hpp"
#include "game/movement/walk_turn.hpp"
#include "game/mission/mission_start.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Truncates toward zero; positions far outside any map (or not numbers) give a value no map holds.
std::int64_t truncate_position(float v) {
  if (!(std::fabs(v) < 1e9f)) return INT32_MIN;
  return static_cast<std::int64_t>(v);
}

// The tile whose ground gives the route bonus at a position.
std::int64_t route_tile(float v) { return (truncate_position(v) + 8) / 16; }

}  // namespace

void collect_dos_random_sites(World& world) {
  DosRandomSites& sites = world.registry.ctx().insert_or_assign<DosRandomSites>(DosRandomSites{});
  if (is_native_mode(world)) return;
  const NavGrid& grid = world.nav_grid;
  for (std::int64_t y = static_cast<std::int64_t>(grid.height) - 1; y >= 0; --y) {
    if (sites.tiles.size() >= kMaxRandomSites) return;
    for (std::int64_t x = static_cast<std::int64_t>(grid.width) - 1; x >= 0; --x) {
      if (sites.tiles.size() >= kMaxRandomSites) return;
      if (x >= world.dos_map_width || y >= world.dos_map_height) continue;
      const std::size_t at = static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x);
      if (at >= world.dos_map.size()) continue;
      const std::uint8_t c = world.dos_map[at];
      if (c == 9 || c == 39 || c == 42) sites.tiles.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
    }
  }
}

void stamp_dos_map_cell(Registry& registry, Entity entity, std::int16_t tile_x, std::int16_t tile_y) {
  // Every mover is stamped every pass and nothing listens for the change: write the held cell in
  // place and make one only the first time. A mover stays on its cell for most passes, and a cell
  // left as it was is not counted as written.
  if (const DosMapCell* held = std::as_const(registry).try_get<DosMapCell>(entity)) {
    if (held->x != tile_x || held->y != tile_y) registry.get<DosMapCell>(entity) = DosMapCell{tile_x, tile_y};
    return;
  }
  registry.emplace<DosMapCell>(entity, DosMapCell{tile_x, tile_y});
}

std::int32_t apply_route_bonus(World& world, Entity entity, std::uint8_t base, float x, float y) {
  const Registry& r = world.registry;
  return apply_route_bonus(world, entity, group_leader_or_self(r, entity), r.all_of<Vehicle>(entity), base, x, y);
}

namespace {

// The bonus from the actor's route state and the ground under (x, y): apply_route_bonus less the
// leader's hold and the base. Inline: the cadence step of every mover works it out.
[[gnu::always_inline]] inline std::int32_t route_ground_bonus(const World& world, Entity entity, Entity leader, bool leader_valid, bool vehicle,
                                float x, float y) {
  const Registry& r = world.registry;
  const bool native = is_native_mode(world);
  bool routed = false;
  if (native) {
    if (const PathFollow* path = r.try_get<PathFollow>(entity); path != nullptr && path->next < path->nodes.size()) routed = true;
  } else if (r.all_of<DosRouteBonus>(entity)) {
    routed = true;
  } else if (vehicle) {
    const CombatTarget* target = r.try_get<CombatTarget>(entity);
    routed = target != nullptr && target->active == 1 && (target->held & 1) != 0;
  } else {
    routed = leader_valid && r.all_of<DosGroupRoute>(leader);
  }
  if (routed) return 1;
  const std::int64_t tx = route_tile(x);
  const std::int64_t ty = route_tile(y);
  if (tx < 0 || ty < 0) return 0;
  if (!native && tx < world.dos_map_width && ty < world.dos_map_height) {
    const std::size_t at = static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx);
    return at < world.dos_map.size() ? dos_route_terrain_bonus(world.dos_map[at]) : 0;
  }
  const NavGrid& grid = world.nav_grid;
  const bool road = tx < grid.width && ty < grid.height &&
                    grid.cost[static_cast<std::size_t>(ty) * grid.width + static_cast<std::size_t>(tx)] == kNavRoad;
  return road ? 2 : 0;
}

// The bonus of a leader's squad timers (null for none) while its hold runs.
std::int32_t squad_hold_bonus(const SquadTimers* timers) { return timers != nullptr && timers->hold > 0.0f ? 3 : 0; }

}  // namespace

std::int32_t apply_route_bonus(World& world, Entity entity, Entity leader, bool vehicle, std::uint8_t base, float x,
                               float y) {
  // Every mover asks this twice a pass: the leader's validity is tested once and its two records
  // are looked up read-only.
  const bool leader_valid = world.registry.valid(leader);
  return route_ground_bonus(world, entity, leader, leader_valid, vehicle, x, y) +
         squad_hold_bonus(leader_valid ? std::as_const(world.registry).try_get<SquadTimers>(leader) : nullptr) + base;
}

void check_kept_route_bonus(const ActorTurn& turn) {
  const RouteBonusAnswer& kept = *turn.route_bonus;
  const std::int32_t fresh = apply_route_bonus(turn.world, turn.actor, turn_leader(turn), turn_vehicle(turn) != nullptr,
                                               0, turn.fine->x, turn.fine->y);
  if (kept.bonus != fresh) throw std::logic_error("route bonus: kept answer went stale");
}

std::int32_t find_turn_route_bonus(ActorTurn& turn) {
  const World& world = turn.world;
  const Registry& r = turn.registry;
  const float x = turn.fine->x;
  const float y = turn.fine->y;
  RouteBonusAnswer& kept = *turn.route_bonus;
  // The ground bonus reads only the tile: a walker that moved within it keeps its answer.
  const std::int64_t tile_x = route_tile(x);
  const std::int64_t tile_y = route_tile(y);
  if (kept.held && kept.tile_x == tile_x && kept.tile_y == tile_y && route_bonus_stands(turn, kept)) {
    kept.x = x;
    kept.y = y;
#ifndef NDEBUG
    check_kept_route_bonus(turn);
#endif
    return kept.bonus + turn.waypoint->mode;
  }
  // turn_leader written out: the Minion record and the named leader's validity are kept.
  const Minion* minion = turn_minion(turn);
  const bool named_valid = minion != nullptr && r.valid(minion->leader);
  const Entity leader = named_valid ? minion->leader : turn.actor;
  const bool leader_valid = named_valid || r.valid(leader);
  const bool vehicle = turn_vehicle(turn) != nullptr;
  const SquadTimers* hold = leader_valid ? read_stored(r.find_storage<SquadTimers>(), leader) : nullptr;
  const std::int32_t bonus = route_ground_bonus(world, turn.actor, leader, leader_valid, vehicle, x, y) +
                             squad_hold_bonus(hold);
  // A vehicle's answer reads its target's values, one off a DOS map a churning record, and one
  // past the map's edge the nav grid, which has no count of its writes.
  const bool inside = tile_x < 0 || tile_y < 0 || (tile_x < world.dos_map_width && tile_y < world.dos_map_height);
  kept.held = !vehicle && !is_native_mode(world) && inside;
  kept.named_valid = named_valid;
  kept.hold_on = squad_hold_bonus(hold) != 0;
  kept.minion = minion;
  kept.named = minion != nullptr ? minion->leader : kNullEntity;
  kept.hold_timers = hold;
  kept.layout = held_layout(r, *turn.churn);
  kept.map_version = world.dos_map_version;
  kept.map_data = world.dos_map.data();
  kept.x = x;
  kept.y = y;
  kept.tile_x = tile_x;
  kept.tile_y = tile_y;
  kept.bonus = bonus;
  return bonus + turn.waypoint->mode;
}

void init_actor_map_cells(World& world) {
  Registry& r = world.registry;
  const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>();
  if (slots == nullptr) return;
  std::vector<Entity> actors;
  for (std::size_t i = slots->size(); i-- > 0;) {
    const Entity e = slots->entities()[i];
    if (r.all_of<MoveSpeed, FineLocation, Waypoint>(e)) actors.push_back(e);
  }
  for (const Entity e : actors) {
    const Transform* t = r.try_get<Transform>(e);
    const std::int32_t px = t != nullptr ? t->x : 0;
    const std::int32_t py = t != nullptr ? t->y : 0;
    // Unsigned shifts as the original did them.
    stamp_dos_map_cell(r, e, static_cast<std::int16_t>((static_cast<std::uint32_t>(px) + 8u) >> 4),
                       static_cast<std::int16_t>((static_cast<std::uint32_t>(py) + 8u) >> 4));
    std::int64_t c = 0;
    if (!r.all_of<Vehicle>(e)) {
      const FineLocation fine = r.get<FineLocation>(e);
      c = apply_route_bonus(world, e, r.get<Waypoint>(e).mode, fine.x, fine.y) + r.get<MoveSpeed>(e).dos_speed / 10;
    }
    const auto move_class = static_cast<std::int32_t>(std::clamp<std::int64_t>(c, 0, 12));
    if (!r.all_of<DosMoveCycle>(e)) r.emplace<DosMoveCycle>(e);
    advance_move_cycle(r.get<DosMoveCycle>(e), move_class);
  }
}

std::int32_t dos_route_terrain_bonus(std::int32_t map_byte) {
  switch (map_byte) {
    case 7: case 17: case 23: return 2;
    case 8: case 22: case 39: case 59: return -2;
    case 9: case 40: return -1;
    case 31: return 9;
    case 42: return -3;
    default: return 0;
  }
}

void advance_move_cycle(DosMoveCycle& cycle, std::int32_t move_class) {
  const std::int32_t period = dos_cadence(move_class).count;
  if (cycle.move_class == move_class) {
    cycle.phase = static_cast<std::int32_t>((static_cast<std::int64_t>(cycle.phase) + 1) % period);
  } else {
    cycle.move_class = move_class;
    cycle.timer = 0.0;
    cycle.phase = 1 % period;
  }
}

}  // namespace vorn
