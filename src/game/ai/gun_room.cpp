/*
 * Sums a zone's guns from three sources, standing cannons, factory production and gun items on the
 * ground, and compares the total with the limit. The count is taken afresh on each call, so no
 * tally has to be kept in step when a gun is built or lost. Objects belong to the zone that
 * zone_at gives for their tile.
 */
#include "game/ai/gun_room.hpp"

#include "ecs/registry.hpp"
#include "game/mission/zone_capture.hpp"
#include "world/components/death_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Tile of a pixel position, as the zone tests take it.
Entity zone_of_pixel(const Registry& r, std::int32_t x, std::int32_t y) { return zone_at(r, x >> 4, y >> 4); }

// A building's tile: the top-left tile of its footprint, else its Transform's.
Entity zone_of_building(const Registry& r, Entity building) {
  if (const TileFootprint* fp = r.try_get<TileFootprint>(building)) return zone_at(r, fp->tile_x, fp->tile_y);
  if (const Transform* t = r.try_get<Transform>(building)) return zone_of_pixel(r, t->x, t->y);
  return kNullEntity;
}

bool is_gun_item_kind(std::uint8_t kind) { return kind == 5 || kind == 21 || kind == 22 || kind == 23; }

}  // namespace

// A null zone has no owner to match, so standing guns are skipped, while factories and items whose
// own lookup also gives null are still counted.
std::int32_t count_zone_guns(Registry& registry, Entity zone, Entity building) {
  Registry& r = registry;
  std::int32_t count = 0;
  const OwnerTeam* zone_owner = zone != kNullEntity ? r.try_get<OwnerTeam>(zone) : nullptr;
  if (zone_owner != nullptr) {
    for (const Entity e : r.view<Cannon, OwnerTeam, Transform, Health, DosActorSlot>(exclude<Dying>)) {
      if (r.get<OwnerTeam>(e).team != zone_owner->team || r.get<Health>(e).current <= 0) continue;
      const Transform& t = r.get<Transform>(e);
      if (zone_of_pixel(r, t.x, t.y) == zone) ++count;
    }
  }
  for (const Entity e : r.view<Building, Production, Health>(exclude<Dying>)) {
    if (r.get<Health>(e).current <= 0) continue;
    if (const DosPseudoFort* pf = r.try_get<DosPseudoFort>(e); pf != nullptr && (pf->flags & 1) != 0) continue;
    if (zone_of_building(r, e) != zone) continue;
    const Production& p = r.get<Production>(e);
    // Value 255 marks an empty queue slot. The asking building's queue counts too; only its active
    // item is left out below. With two queued guns and an active item whose cannon value is 1, it
    // adds 2 when it asks itself and 3 when another building asks.
    for (const std::uint8_t slot : p.gun_queue) count += slot != 255 ? 1 : 0;
    if (e != building && p.active != 0) count += p.item.cannon;
  }
  for (const Entity e : r.view<DosItem>()) {
    const DosItem& item = r.get<DosItem>(e);
    if (is_gun_item_kind(item.kind) && zone_of_pixel(r, item.x, item.y) == zone) ++count;
  }
  return count;
}

bool zone_has_gun_room(World& world, Entity building) {
  Registry& r = world.registry;
  if (!r.valid(building)) return false;
  const Entity zone = zone_of_building(r, building);
  // Refused before counting, as a null zone would match everything that stands outside the zones.
  if (zone == kNullEntity) return false;
  return count_zone_guns(r, zone, building) < kZoneGunLimit;
}

}  // namespace vorn
