/*
 * Answers whether the robot parked in a crewed gun or carrier can step out, and splits a gun and
 * its robot back into an abandoned hull item and a unit on the map. can_let_crew_out judges
 * terrain, items and a free side; unload_gun repeats the checks it needs before it changes
 * anything. The two sides are linked by the robot's DosParkedCrew record, which names the hull and
 * keeps the kind and team to restore. In the handover the actor slot is copied to the robot, then
 * taken off the gun, and only after that is the turn list corrected.
 */
#include "game/hulls/crew_exit.hpp"

#include <array>

#include "core/log.hpp"
#include "ecs/registry.hpp"
#include "game/effects/item_slots.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/halting.hpp"
#include "game/hulls/crewing.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/movement/passability.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

namespace {

// The terrain class of a tile when it lies on the DOS map, else -1.
std::int32_t map_class(const World& world, std::int32_t x, std::int32_t y) {
  // Negative coordinates are ruled out before the casts to unsigned, so the index below stays
  // inside the map.
  if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= world.dos_map_width ||
      static_cast<std::uint32_t>(y) >= world.dos_map_height) {
    return -1;
  }
  // Rows lie one after another and bit 7 is masked off: on a map 64 wide, tile (3, 2) is byte 131,
  // and a byte of 0x90 gives class 16.
  return world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)] & 0x7F;
}

// The raw map byte for the hull-spot test: -1 without map data or off the map.
std::int32_t raw_map_byte(const World& world, std::int32_t x, std::int32_t y) {
  // map_class serves as the bounds check, since a tile on the map gives 0 to 127. The byte
  // returned below keeps bit 7, which map_class drops.
  if (is_native_mode(world) || map_class(world, x, y) < 0) return -1;
  return world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)];
}

struct Tile {
  std::int32_t x;
  std::int32_t y;
};

// Prefers the recorded map cell; otherwise rounds the pixel position to the nearest tile, so x 23
// gives tile 1 and x 24 gives tile 2. The entity must have one of the two components, which the
// callers check beforehand.
Tile own_tile(const Registry& r, Entity e) {
  if (const DosMapCell* cell = r.try_get<DosMapCell>(e)) return {cell->x, cell->y};
  const Transform& at = r.get<Transform>(e);
  return {(at.x + 8) >> 4, (at.y + 8) >> 4};
}

bool tile_is_class_16(const World& world, Tile t) {
  return !is_native_mode(world) && map_class(world, t.x, t.y) == 16;
}

}  // namespace

// Walks from the back and stops at the first record that names the hull. If that robot is no
// longer valid the answer is null, even when an older record names the same hull.
Entity parked_crew_of(const Registry& registry, Entity hull) {
  const Storage<DosParkedCrew>* crews = registry.find_storage<DosParkedCrew>();
  if (crews == nullptr) return kNullEntity;
  for (std::size_t i = crews->size(); i-- > 0;) {
    if (crews->components()[i].hull != hull) continue;
    const Entity robot = crews->entities()[i];
    return registry.valid(robot) ? robot : kNullEntity;
  }
  return kNullEntity;
}

// An entity without any position also counts as free, so callers that need a position must test
// for it themselves.
bool gun_exit_cell_free(World& world, Entity entity) {
  const Registry& r = world.registry;
  if (!r.valid(entity) || (!r.all_of<DosMapCell>(entity) && !r.all_of<Transform>(entity))) return true;
  return !tile_is_class_16(world, own_tile(r, entity));
}

// Team 0 means unowned here: clear_hull_crew_marks sets it on an emptied hull, which then fails
// this test.
bool is_apc_slot_actor(const Registry& registry, Entity entity) {
  if (!registry.valid(entity) || registry.all_of<Dying>(entity)) return false;
  const Vehicle* vehicle = registry.try_get<Vehicle>(entity);
  const OwnerTeam* owner = registry.try_get<OwnerTeam>(entity);
  return vehicle != nullptr && vehicle->kind == 4 && registry.all_of<DosActorSlot>(entity) && owner != nullptr &&
         owner->team != 0;
}

// Only terrain is tested, not units or items. Offsets are in tiles from the hull's tile to the
// corner with the lowest x and y of the square tested.
std::int32_t free_hull_side(World& world, std::int32_t tile_x, std::int32_t tile_y, std::int32_t first_side) {
  if (is_native_mode(world)) return -1;
  static constexpr std::array<Tile, 8> kSides = {
      {{0, 2}, {-2, 2}, {-2, 0}, {-2, -2}, {0, -2}, {2, -2}, {2, 0}, {2, 2}}};
  const PassTable table = base_passability_table(0, world.volcanic_terrain);
  const auto allowed = [&](std::int32_t x, std::int32_t y) {
    const std::int32_t cls = map_class(world, x, y);
    return cls >= 0 && cls < kTerrainClassCount && table[static_cast<std::size_t>(cls)] == 0;
  };
  for (std::int32_t i = 0; i < 8; ++i) {
    // Wraps round after side 7: with first_side 6 the order is 6, 7, 0, 1 and so on to 5.
    const std::int32_t d = (first_side + i) & 7;
    const std::int32_t x = tile_x + kSides[static_cast<std::size_t>(d)].x;
    const std::int32_t y = tile_y + kSides[static_cast<std::size_t>(d)].y;
    // For a hull at tile (10, 10), side 1 tests x 8 to 9 and y 12 to 13, and then also the column
    // x 10. A tile off the map has class -1 and closes the side.
    if (!allowed(x, y) || !allowed(x + 1, y) || !allowed(x, y + 1) || !allowed(x + 1, y + 1)) continue;
    // A diagonal side also needs the column beside the square.
    if ((d & 1) != 0 && (!allowed(x + 2, y) || !allowed(x + 2, y + 1))) continue;
    return d;
  }
  return -1;
}

std::int32_t apc_exit_facing(World& world, Entity vehicle) {
  const Registry& r = world.registry;
  if (is_native_mode(world) || !r.valid(vehicle) || !r.all_of<Transform>(vehicle)) return -1;
  const Transform& at = r.get<Transform>(vehicle);
  const Heading* heading = r.try_get<Heading>(vehicle);
  // The search starts two steps on from the heading, so heading 7 starts at side 1; a carrier
  // without a heading counts as 0. The tile is cut down, not rounded: x 31 is still tile 1.
  return free_hull_side(world, at.x >> 4, at.y >> 4, ((heading != nullptr ? heading->direction : 0) + 2) & 7);
}

bool dos_item_at(const Registry& registry, std::int32_t x, std::int32_t y) {
  const Storage<DosItem>* items = registry.find_storage<DosItem>();
  if (items == nullptr) return false;
  const Storage<Dying>* dying = registry.find_storage<Dying>();
  for (std::size_t i = items->size(); i-- > 0;) {
    if (dying != nullptr && dying->contains(items->entities()[i])) continue;
    const DosItem& item = items->components()[i];
    if ((item.team_code & 0x50) == 0) continue;
    const std::int32_t s = dos_item_hit_size(item.kind);
    // Both edges count, so with a hit size of 16 an item at x 100 covers x 100 to 116.
    if (item.x <= x && x <= item.x + s && item.y <= y && y <= item.y + s) return true;
  }
  return false;
}

// Guns and carriers take separate paths. A gun needs a parked robot and no class 16 on two tiles;
// a carrier needs a clear hull spot, no item in the way and an open side.
int can_let_crew_out(World& world, Entity unit) {
  Registry& r = world.registry;
  if (!r.valid(unit)) return kCrewExitNone;
  if (r.all_of<Cannon, DosGunState, DosActorSlot>(unit)) {
    if (parked_crew_of(r, unit) == kNullEntity) return kCrewExitNone;
    if (!r.all_of<DosMapCell>(unit) && !r.all_of<Transform>(unit)) return kCrewExitNone;
    const Tile t = own_tile(r, unit);
    // Besides the gun's own tile, the tile one further along both axes must not be of class 16
    // either.
    if (tile_is_class_16(world, Tile{t.x + 1, t.y + 1})) return kCrewExitNone;
    return gun_exit_cell_free(world, unit) ? kCrewExitReady : kCrewExitNone;
  }
  if (!is_apc_slot_actor(r, unit) || !r.all_of<Transform>(unit)) return kCrewExitNone;
  if (parked_crew_of(r, unit) == kNullEntity) return kCrewExitNone;
  const Transform at = r.get<Transform>(unit);
  // Adding 7 instead of 8 rounds an exact half down: x 24 gives tile 1 here, while own_tile gives
  // 2. The four tiles from this one on must all pass the spot test.
  const std::int32_t tx = (at.x + 7) >> 4;
  const std::int32_t ty = (at.y + 7) >> 4;
  for (const Tile t : {Tile{tx, ty}, Tile{tx + 1, ty}, Tile{tx, ty + 1}, Tile{tx + 1, ty + 1}}) {
    if (!passes_hull_spot_test(raw_map_byte(world, t.x, t.y))) return kCrewExitNone;
  }
  if (const Storage<DosItem>* items = r.find_storage<DosItem>()) {
    const Storage<Dying>* dying = r.find_storage<Dying>();
    // The corners and the centre of a 32-pixel square at the carrier's position stand in for its
    // whole area.
    const std::array<Tile, 5> points = {
        {{at.x, at.y}, {at.x + 32, at.y}, {at.x, at.y + 32}, {at.x + 32, at.y + 32}, {at.x + 16, at.y + 16}}};
    for (std::size_t i = items->size(); i-- > 0;) {
      if (dying != nullptr && dying->contains(items->entities()[i])) continue;
      const DosItem& item = items->components()[i];
      // Kinds 13 to 16 and 28 have footprint 0, but the inclusive comparison below would still
      // match a point exactly on them, so they have to be skipped by kind.
      if (item.kind >= 55 || (item.kind >= 13 && item.kind <= 16) || item.kind == 28) continue;
      const std::int32_t s = item_footprint_size(item.kind);
      for (const Tile p : points) {
        if (item.x <= p.x && p.x <= item.x + s && item.y <= p.y && p.y <= item.y + s) return kCrewExitNone;
      }
    }
  }
  if (apc_exit_facing(world, unit) < 0) return kCrewExitNone;
  // Asked last, so kCrewExitItemHere means that the other conditions are met. It can still find an
  // item here, because the loop above skips some kinds and uses the footprint, not the hit size.
  return dos_item_at(r, at.x, at.y) ? kCrewExitItemHere : kCrewExitReady;
}

// Needs a DosParkedCrew on the robot and a DosActorSlot on the hull. It puts back the Robot,
// OwnerTeam and Selectable that park_crew_robot took away, then moves the group.
void crew_takes_over_hull(World& world, Entity hull, Entity robot) {
  Registry& r = world.registry;
  const DosParkedCrew crew = r.get<DosParkedCrew>(robot);
  r.emplace_or_replace<DosActorSlot>(robot, r.get<DosActorSlot>(hull));
  r.emplace_or_replace<Robot>(robot, Robot{crew.kind});
  r.emplace_or_replace<OwnerTeam>(robot, OwnerTeam{crew.team});
  r.emplace_or_replace<Selectable>(robot);
  r.remove<DosParkedCrew>(robot);
  transfer_group(world, hull, robot);
}

// The components stay and only their values are cleared, because enter_hull needs an OwnerTeam on
// the hull to crew it again.
void clear_hull_crew_marks(Registry& registry, Entity hull) {
  if (OwnerTeam* owner = registry.try_get<OwnerTeam>(hull)) owner->team = 0;
  if (Driver* driver = registry.try_get<Driver>(hull)) driver->crew_flag = 0;
  if (CombatTarget* target = registry.try_get<CombatTarget>(hull)) {
    target->active = 0;
    target->held = 0;
    target->engaged = 0;
  }
}

Entity unload_gun(World& world, Entity gun) {
  Registry& r = world.registry;
  if (!r.valid(gun)) return kNullEntity;
  const Entity robot = parked_crew_of(r, gun);
  if (robot == kNullEntity) return kNullEntity;
  if (!r.all_of<Cannon, DosActorSlot, Transform>(gun) || !gun_exit_cell_free(world, gun)) return kNullEntity;
  if (!r.all_of<Transform>(robot)) return kNullEntity;
  const std::int32_t slot = find_free_dos_item_slot(r);
  // A hull item without a slot could never be boarded again: the crew stays inside instead.
  if (slot < 0) return kNullEntity;
  // Copied now, because crew_takes_over_hull removes the record while the team is still needed for
  // the item colour.
  const DosParkedCrew crew = r.get<DosParkedCrew>(robot);
  const Transform at = r.get<Transform>(gun);
  const HullItemRow kind = gun_item_row(r.get<Cannon>(gun).kind);
  DosItem item;
  item.slot = slot;
  item.kind = kind.code;
  item.x = at.x + kind.dx;
  item.y = at.y + kind.dy;
  item.hull_health = hull_hit_points(r, gun);
  item.team_code = team_item_colour(crew.team);
  r.emplace_or_replace<DosItem>(gun, item);

  // Must run before the gun loses its DosActorSlot below, since the robot's slot is copied from
  // it.
  crew_takes_over_hull(world, gun, robot);
  r.remove<DosGroupOrder, AiSquad>(gun);
  // Selection follows the crew, so a player who had the gun selected now has the robot selected.
  if (r.all_of<Selected>(gun)) {
    r.emplace_or_replace<Selected>(robot);
    if (r.all_of<SelectedLead>(gun)) {
      r.remove<SelectedLead>(gun);
      r.emplace_or_replace<SelectedLead>(robot);
    }
  }
  r.remove<DosActorSlot, Selected, SelectedLead, DosGunState>(gun);
  clear_hull_crew_marks(r, gun);
  // Sets both coordinates, which also brings the robot back from the parked x position.
  place_at(r, robot, at.x, at.y + 10);
  cancel_move_orders(world, robot);
  if (Waypoint* waypoint = r.try_get<Waypoint>(robot)) {
    waypoint->active = 0;
    waypoint->order_code = 0;
  }
  if (Combat* combat = r.try_get<Combat>(robot)) combat->second_timer = 0.0f;
  // The robot remembers the item slot of the hull it has just left.
  if (DosInfantry* infantry = r.try_get<DosInfantry>(robot)) infantry->claimed_item = static_cast<std::uint8_t>(slot);
  infantry_halt(world, robot);
  // Comes after the slot has moved: requeue_actor_turn recognises a handed-over turn by the old
  // actor no longer having a slot.
  requeue_actor_turn(world, gun, robot);
  log(kLogInfo, "gun: {} lets robot {} out", to_integral(gun), to_integral(robot));
  return robot;
}

// Codes 0 to 4, 7 and 9 to 11 match no case and get 16.
std::int32_t item_footprint_size(std::uint8_t code) {
  if (code == 5) return 24;
  if (code == 6 || code == 8) return 32;
  if (code >= 13 && code <= 16) return 0;
  if (code == 12 || (code >= 17 && code <= 20)) return 10;
  if (code >= 21 && code <= 27) return 32;
  if (code == 28) return 0;
  if (code >= 29) return 32;
  return 16;
}

}  // namespace vorn
