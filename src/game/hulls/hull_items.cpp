/*
 * Turns vehicles and guns without a team into DosItem records and lets explosions wear those items
 * down and blow them up. register_abandoned_hulls matches the records to the owners' teams;
 * explode_items_at calls it first, so that its search runs over current items, then picks one
 * victim and hands it to blow_up_item. That step edits the ground, may set off a blast or kill
 * riders, and removes the entity. write_tile changes map byte and navigation cost together, so the
 * two stay in step.
 */
#include "game/hulls/hull_items.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/combat/blast_damage.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/item_slots.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/hulls/crewing.hpp"
#include "game/movement/tile_terrain.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn {

std::int32_t dos_tile_byte(const World& world, std::int32_t tile_x, std::int32_t tile_y) {
  if (is_native_mode(world) || tile_x < 0 || tile_y < 0) return -1;
  if (static_cast<std::uint32_t>(tile_x) >= world.dos_map_width ||
      static_cast<std::uint32_t>(tile_y) >= world.dos_map_height) {
    return -1;
  }
  const std::uint8_t byte =
      world.dos_map[static_cast<std::size_t>(tile_y) * world.dos_map_width + static_cast<std::size_t>(tile_x)];
  // A flag pole stands on its footprint's origin tile: no hull may be left there.
  const Storage<Flag>* flags = world.registry.find_storage<Flag>();
  const Storage<TileFootprint>* prints = world.registry.find_storage<TileFootprint>();
  const Storage<Dying>* dying = world.registry.find_storage<Dying>();
  if (flags != nullptr && prints != nullptr) {
    for (const Entity e : flags->entities()) {
      if (!prints->contains(e) || (dying != nullptr && dying->contains(e))) continue;
      const TileFootprint& f = prints->get(e);
      // Class 35 fails passes_hull_spot_test, which is how a pole blocks a hull: a byte of 0x80
      // there reads as 0xA3. A pole that carries Dying no longer blocks.
      if (f.tile_x == tile_x && f.tile_y == tile_y) return (byte & 0x80) | 35;
    }
  }
  return byte;
}

bool passes_hull_spot_test(std::int32_t byte) {
  if (byte == -1) return true;
  // Bit 7 never counts here. The first mask also drops bit 3, so 0 and 8 both pass, and the last
  // one drops bit 0, so 22 and 23 do. Class 28 fails, because 28 & 0x77 is 20.
  return (byte & 0x77) == 0 || (byte & 0x7F) == 7 || (byte & 0x7F) == 10 || (byte & 0x7F) == 59 ||
         (byte & 0x7E) == 22;
}

std::uint8_t hull_hit_points(const Registry& r, Entity hull) {
  const Health* health = r.try_get<Health>(hull);
  if (health == nullptr) return 1;
  // The quotient is cut to a byte before the test for 0: health 100 gives 4, 24 gives 0 and so 1,
  // and 6400 gives 256, which is cut to 0 and also ends as 1.
  const auto points = static_cast<std::uint8_t>(static_cast<std::uint16_t>(health->current) / 25);
  return points == 0 ? 1 : points;
}

bool hull_spot_fits(const World& world, std::int32_t tile_x, std::int32_t tile_y) {
  return passes_hull_spot_test(dos_tile_byte(world, tile_x, tile_y)) &&
         passes_hull_spot_test(dos_tile_byte(world, tile_x + 1, tile_y)) &&
         passes_hull_spot_test(dos_tile_byte(world, tile_x, tile_y + 1)) &&
         passes_hull_spot_test(dos_tile_byte(world, tile_x + 1, tile_y + 1));
}

std::uint8_t team_item_colour(std::uint8_t team) {
  return team >= 1 && team <= 4 ? static_cast<std::uint8_t>(112 + 2 * (team - 1)) : std::uint8_t{112};
}

std::int32_t dos_item_hit_size(std::int32_t type_code) {
  static constexpr std::int32_t kSizes[4] = {8, 16, 24, 0};
  const std::optional<DosObjectKindRow> row = dos_unit_frame_row(type_code);
  // The low two bits of the flags pick the size. Index 3 gives 0, and since item_at_probe includes
  // both edges, such an item can still be hit at its corner point.
  return row ? kSizes[row->flags & 3] : 8;
}

namespace {

// Item type and offset from the hull's Transform, by vehicle kind and by gun kind; kinds past the
// tables use the last row.
constexpr std::array<HullItemRow, 8> kVehicleItems{{
    {33, -4, -7}, {29, -11, -7}, {8, -8, -6}, {26, -6, -4}, {31, -2, -6}, {24, -4, 0}, {35, -4, 0}, {33, -4, 0}}};
constexpr std::array<HullItemRow, 5> kGunItems{{{23, -1, -6}, {22, -4, -1}, {5, -4, 0}, {21, 0, 0}, {5, -4, 0}}};

// The hull must carry Vehicle or Cannon, as the gun branch reads Cannon without a check. Vehicle
// wins when both are there.
HullItemRow hull_item_row(const Registry& r, Entity hull) {
  if (const Vehicle* v = r.try_get<Vehicle>(hull)) return kVehicleItems[std::min<std::size_t>(v->kind, 7)];
  return gun_item_row(r.get<Cannon>(hull).kind);
}

bool on_map(const World& world, std::int32_t tx, std::int32_t ty) {
  return !is_native_mode(world) && tx >= 0 && ty >= 0 && static_cast<std::uint32_t>(tx) < world.dos_map_width &&
         static_cast<std::uint32_t>(ty) < world.dos_map_height;
}

std::size_t map_index(const World& world, std::int32_t tx, std::int32_t ty) {
  return static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx);
}

// Rewrites a tile's class, keeping bit 7 of the byte there now, and its cost in both grids.
void write_tile(World& world, std::int32_t tx, std::int32_t ty, std::uint8_t terrain_class, std::int16_t cost) {
  if (!on_map(world, tx, ty)) return;
  const std::size_t at = map_index(world, tx, ty);
  // Bit 7 comes from the byte as it stands at this moment: 0x9C with class 22 becomes 0x96.
  write_dos_map_byte(world, at, static_cast<std::uint8_t>((world.dos_map[at] & 0x80) | (terrain_class & 0x7F)));
  set_tile_nav_cost(world, tx, ty, cost);
}

// Burnt ground where an item blew up.
void scorch_tile(World& world, std::int32_t tx, std::int32_t ty) { write_tile(world, tx, ty, 22, kNavOpen); }

int burst_count(const World& world) {
  switch (world.fx_detail) {
    case 0:
      return 8;
    case 1:
      return 16;
    case 2:
      return 32;
    default:
      return 64;
  }
}

struct SlotEntity {
  std::int32_t slot;
  Entity entity;
};

// The first live item, in (slot, entity) order, that takes hits and whose box holds the point.
Entity item_at_probe(const Registry& r, const std::vector<SlotEntity>& items, std::int32_t px, std::int32_t py) {
  for (const SlotEntity& candidate : items) {
    const DosItem& item = r.get<DosItem>(candidate.entity);
    // One of the two bits is enough; hulls registered by register_abandoned_hulls have team_code
    // 0x70 and so pass.
    if ((item.team_code & 0x50) == 0) continue;
    const std::int32_t side = dos_item_hit_size(item.kind);
    if (px >= item.x && px <= item.x + side && py >= item.y && py <= item.y + side) return candidate.entity;
  }
  return kNullEntity;
}

// Burning bodies a blowing-up fuel item flings about.
void fling_item_bodies(World& world, std::int32_t ix, std::int32_t iy, int count) {
  static constexpr std::uint32_t kSites[5] = {0x623C0, 0x623D5, 0x63171, 0x6318E, 0x6319A};
  for (int i = 0; i < count; ++i) {
    // Room is tested before the draws, so a refusal ends the loop without moving the random stream
    // any further.
    if (!particle_room(world)) return;
    std::uint32_t d[5];
    for (int k = 0; k < 5; ++k) d[k] = dos_fx_random(world, kSites[k]);
    BlastBody b;
    b.base_x = ix - 176;
    b.base_y = iy - 108;
    // The masks set the ranges: vz is -5 to -8, spin -32 to 31 and vy -3 to 4. Mask 6 leaves vx
    // only -3, -1, 1 or 3, so it never starts at 0.
    b.vz = -5 - static_cast<std::int32_t>(d[1] & 3);
    b.spin = static_cast<std::int32_t>(d[2] & 63) - 32;
    b.vx = static_cast<std::int32_t>(d[3] & 6) - 3;
    b.vy = static_cast<std::int32_t>(d[4] & 7) - 3;
    b.gravity_countdown = 4;
    b.life = 400;
    b.frame = 0;
    b.sprite_base = 1213;
    b.frame_count = 1;
    b.gravity_period = 4;
    b.frame_delay = 0;
    b.frame_delay_counter = 0;
    b.angle = 0;
    b.friction = 0;
    b.turning = 1;
    b.kind = 9;
    b.team = 1;
    spawn_blast_body(world.registry, b, 0);
  }
}

bool restores_terrain(std::uint8_t code) {
  switch (code) {
    case 6:
    case 24:
    case 25:
    case 27:
    case 30:
    case 32:
    case 34:
    case 36:
    case 38:
      return true;
    default:
      return false;
  }
}

// Robots inside the carrier of this item slot, or climbing into it, die with it.
void kill_carrier_riders(World& world, std::int32_t slot) {
  Registry& r = world.registry;
  const Storage<DosInfantry>* infantry = r.find_storage<DosInfantry>();
  if (infantry == nullptr) return;
  // The riders are gathered and sorted before the first kill, so the walk does not depend on what
  // a kill does to the pool, and the deaths come in actor slot order.
  std::vector<std::pair<std::uint32_t, Entity>> riders;
  for (std::size_t i = 0; i < infantry->size(); ++i) {
    const Entity e = infantry->entities()[i];
    const DosInfantry& inf = infantry->components()[i];
    if (!r.all_of<DosActorSlot>(e) || r.all_of<Dying>(e)) continue;
    if (inf.action_code != 62 && inf.stowed != 1) continue;
    if (inf.seat != static_cast<std::uint8_t>(slot)) continue;
    riders.emplace_back(static_cast<std::uint32_t>(r.get<DosActorSlot>(e).slot), e);
  }
  std::sort(riders.begin(), riders.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : to_integral(a.second) < to_integral(b.second);
  });
  for (const auto& rider : riders) kill_unit(world, rider.second);
}

// `hit` must carry DosItem. The ground, blast and rider steps work from a copy of the item, and
// the entity goes last, after its linked decor and its flames, which can be found only through its
// own records.
void blow_up_item(World& world, Entity hit, std::int32_t x, std::int32_t y, int n, std::int32_t debris_team,
                  std::int32_t blast_team, bool keep_terrain) {
  Registry& r = world.registry;
  const DosItem item = r.get<DosItem>(hit);
  const std::int32_t ix = item.x;
  const std::int32_t iy = item.y;
  const std::optional<DosObjectKindRow> row = dos_unit_frame_row(item.kind);
  const std::int32_t sprite = row ? row->sprite : kNoUnitFrameSprite;
  const std::uint8_t flags = row ? row->flags : 0;
  const std::int32_t tx = ix >> 4;
  const std::int32_t ty = iy >> 4;

  spawn_debris_burst(world, x - 16, y - 26, n, debris_team);
  if (sprite == 334 || sprite == 335) {
    scorch_tile(world, tx, ty);
    BlastArgs blast;
    blast.x = ix;
    blast.y = iy + 10;
    blast.damage = 127;
    blast.team = blast_team;
    blast.items = false;
    blast_damage(world, blast);
    fling_item_bodies(world, ix, iy, sprite == 334 ? 10 : 20);
  }
  // One way is taken per item: scorch a single tile, put back the saved ground, or kill the
  // riders. With flag 2 the scorched tile is the one 16 pixels lower.
  if ((flags & 4) != 0) {
    scorch_tile(world, tx, (flags & 2) != 0 ? (iy + 16) >> 4 : ty);
    if ((flags & 8) != 0) spawn_particle_burst(world, ix, iy, sprite, 0x628CE);
  } else if (restores_terrain(item.kind)) {
    if (!keep_terrain && (item.map_occupied & 1) != 0) {
      // Bit 0 of i is the column and bit 1 the row, so saved_map[2] belongs to (tx, ty + 1). A
      // saved class 28 would leave the ground blocked after the hull is gone, so it becomes 22.
      for (std::int32_t i = 0; i < 4; ++i) {
        std::uint8_t terrain_class = item.saved_map[i] & 0x7F;
        if (terrain_class == 28) terrain_class = 22;
        write_tile(world, tx + (i & 1), ty + (i >> 1), terrain_class, nav_cost_of_class(terrain_class));
      }
    }
  } else if (item.kind == 31) {
    kill_carrier_riders(world, item.slot);
  }
  // The hull's own blocking class never outlives it, whatever was restored above.
  for (std::int32_t i = 0; i < 4; ++i) {
    // This sweep also runs with keep_terrain, which only holds back the saved ground. It reads the
    // map again, so tiles already rewritten above are left alone.
    const std::int32_t cx = tx + (i & 1);
    const std::int32_t cy = ty + (i >> 1);
    if (on_map(world, cx, cy) && (world.dos_map[map_index(world, cx, cy)] & 0x7F) == 28) scorch_tile(world, cx, cy);
  }
  if (!r.valid(hit)) return;
  if (const Decor* decor = r.try_get<Decor>(hit); decor != nullptr && r.valid(decor->linked)) r.destroy(decor->linked);
  destroy_wreck_effects(r, hit);
  r.destroy(hit);
}

}  // namespace

HullItemRow gun_item_row(std::uint8_t gun_kind) { return kGunItems[std::min<std::size_t>(gun_kind, 4)]; }

// Hulls that have a team again lose their item first, then new crewless hulls get one. A second
// call with no change in between finds both lists empty and returns before it touches anything.
void register_abandoned_hulls(World& world) {
  Registry& r = world.registry;
  const Storage<OwnerTeam>* teams = r.find_storage<OwnerTeam>();
  const Storage<Transform>* places = r.find_storage<Transform>();
  if (teams == nullptr || places == nullptr) return;
  const Storage<Vehicle>* vehicles = r.find_storage<Vehicle>();
  const Storage<Cannon>* guns = r.find_storage<Cannon>();
  if (vehicles == nullptr && guns == nullptr) return;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const Storage<DosItem>* items = r.find_storage<DosItem>();

  // Only vehicles and guns can be hulls, so their pools are walked rather than the whole view; the
  // hulls that have a crew again are then put in the order the view's walk meets them (the smaller of
  // the two pools, last entry first), since their items are released in that order. Candidates are
  // sorted by entity below anyway.
  const bool teams_lead = teams->size() <= places->size();
  const StorageBase& lead = teams_lead ? static_cast<const StorageBase&>(*teams) : *places;
  std::vector<Entity> candidates;
  std::vector<Entity> crewed;
  // The team and item come first: a crewed vehicle without an item, nearly every one, is then let
  // go after two look-ups.
  const auto consider = [&](Entity e) {
    const OwnerTeam* owner = teams->try_get(e);
    if (owner == nullptr) return;
    const bool item = items != nullptr && items->contains(e);
    // Equal answers mean nothing to do: team 0 with an item is already registered, and another
    // team without one has nothing to lose. Only the two mixed cases go on.
    if ((owner->team == 0) == item) return;
    if (!places->contains(e) || (dying != nullptr && dying->contains(e))) return;
    (item ? crewed : candidates).push_back(e);
  };
  if (vehicles != nullptr) {
    for (const Entity e : vehicles->entities()) consider(e);
  }
  if (guns != nullptr) {
    for (const Entity e : guns->entities()) {
      if (vehicles == nullptr || !vehicles->contains(e)) consider(e);
    }
  }
  std::sort(crewed.begin(), crewed.end(),
            [&lead](Entity a, Entity b) { return lead.index_of(a) > lead.index_of(b); });
  if (candidates.empty() && crewed.empty()) return;

  for (const Entity e : crewed) {
    // The wreck record goes with the item, so a hull with a new crew stops counting down to its
    // explosion.
    r.remove<DosItem>(e);
    r.remove<DosWreck>(e);
  }
  // Entity order makes the handing out of slots independent of the order of the pools.
  std::sort(candidates.begin(), candidates.end(),
            [](Entity a, Entity b) { return to_integral(a) < to_integral(b); });
  const bool dos = !is_native_mode(world);
  std::vector<Entity> misplaced;
  for (const Entity e : candidates) {
    const HullItemRow row = hull_item_row(r, e);
    const Transform at = r.get<Transform>(e);
    std::int32_t x = at.x + row.dx;
    std::int32_t y = at.y + row.dy;
    if (dos && r.all_of<Vehicle, DosHullAbandoned>(e)) {
      r.remove<DosHullAbandoned>(e);
      // Adding 7 before the shift rounds to the nearest tile, with a tie going down: x 104 gives
      // tile 6 and x 105 gives tile 7. The tested tile is the one the snap below lands on, at 96
      // or 112.
      const std::int32_t tx = (x + 7) >> 4;
      const std::int32_t ty = (y + 7) >> 4;
      const bool fits = hull_spot_fits(world, tx, ty);
      x = (x + 7) & ~15;
      y = (y + 7) & ~15;
      if (!fits) {
        misplaced.push_back(e);
        continue;
      }
    }
    DosItem item;
    // The slot is looked up for each hull after the item before it was stored, so that the search
    // can see the slots handed out in this loop.
    item.slot = find_free_dos_item_slot(r);
    item.kind = row.code;
    item.x = x;
    item.y = y;
    item.hull_health = hull_hit_points(r, e);
    item.team_code = 0x70;
    r.emplace_or_replace<DosItem>(e, item);
    r.remove<DosGroupIndex>(e);
    if (dos) r.remove<DosActorSlot>(e);
  }
  for (const Entity e : misplaced) {
    if (r.valid(e)) r.destroy(e);
  }
}

void explode_items_at(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t debris_team,
                      std::int32_t blast_team, bool force, bool keep_terrain) {
  register_abandoned_hulls(world);
  Registry& r = world.registry;
  const Storage<DosItem>* storage = r.find_storage<DosItem>();
  if (storage == nullptr || storage->size() == 0) return;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  std::vector<SlotEntity> items;
  items.reserve(storage->size());
  for (std::size_t i = 0; i < storage->size(); ++i) {
    const Entity e = storage->entities()[i];
    if (dying != nullptr && dying->contains(e)) continue;
    items.push_back({storage->components()[i].slot, e});
  }
  // The slot decides which of several overlapping items is hit; the entity value only settles
  // equal slots and is compared as a signed number.
  std::sort(items.begin(), items.end(), [](const SlotEntity& a, const SlotEntity& b) {
    if (a.slot != b.slot) return a.slot < b.slot;
    return static_cast<std::int32_t>(to_integral(a.entity)) < static_cast<std::int32_t>(to_integral(b.entity));
  });
  static constexpr std::array<std::array<std::int32_t, 2>, 4> kProbes{{{4, 16}, {20, 16}, {4, 32}, {20, 32}}};
  Entity hit = kNullEntity;
  // The first probe that finds an item wins, even over a lower slot at a later probe. An explosion
  // at (117, 127) first tests (105, 117), which lies in a 24-pixel item at (100, 100).
  for (const auto& probe : kProbes) {
    const std::int32_t px = static_cast<std::int16_t>(x - 16 + probe[0]);
    const std::int32_t py = static_cast<std::int16_t>(y - 26 + probe[1]);
    hit = item_at_probe(r, items, px, py);
    if (hit != kNullEntity) break;
  }
  if (hit == kNullEntity) return;

  const int n = burst_count(world);
  for (int i = 0; i < n; ++i) spawn_fx_particles(world, x - 170, y - 106, 1, 250, kFxSparks, false);
  if (!force) {
    DosItem& item = r.get<DosItem>(hit);
    // The byte is read as signed after the subtraction: 4 less 1 leaves 3 and the item stays,
    // while 4 less 80 wraps to 180, reads as -76 and the item blows up. With force the points are
    // not looked at.
    item.hull_health = static_cast<std::uint8_t>(item.hull_health - damage);
    if (static_cast<std::int8_t>(item.hull_health) >= 1) return;
  }
  blow_up_item(world, hit, x, y, n, debris_team, blast_team, keep_terrain);
}

void destroy_wreck_effects(Registry& registry, Entity entity) {
  const DosWreck* wreck = registry.try_get<DosWreck>(entity);
  if (wreck == nullptr) return;
  const std::array<Entity, 5> effects = wreck->effects;
  for (const Entity effect : effects) {
    // Entries may be empty or name an effect that is already gone; both are skipped, so a second
    // call does no harm.
    if (effect != kNullEntity && registry.valid(effect)) registry.destroy(effect);
  }
}

FactorySteam& emplace_factory_steam(Registry& registry, Entity entity, std::int32_t x, std::int32_t y,
                                    std::int32_t variant) {
  return registry.emplace_or_replace<FactorySteam>(entity, FactorySteam{x, y, variant, 0, 1, 1, 0, x, y});
}

}  // namespace vorn
