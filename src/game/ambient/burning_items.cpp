/*
 * Animates the burning items and, each time a flame's cycle wraps, lets it harm what is around it.
 * run_burning_items takes a sorted list of the flames and calls flare, which fixes one strength
 * for the place, applies it to items, structures, ground, animals and units in turn, and then uses
 * up fuel. All of this works on the shared registry, and a flare can destroy entities that are
 * still on a list, the burning item among them. Entities are therefore checked again before use,
 * and values needed later are copied first.
 */
#include "game/ambient/burning_items.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/effects/vehicle_effects.hpp"
#include "game/combat/blast_structures.hpp"
#include "game/combat/blast_terrain.hpp"
#include "game/combat/blast_units.hpp"
#include "game/combat/projectile_impact.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/groups/group_orders.hpp"
#include "game/hulls/crewing.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/terrain/bridge_collapse.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Flames with this fuel skip the fuel step in flare and do not burn out.
constexpr std::uint8_t kFuelForever = 127;
constexpr std::uint8_t kBridgeClass = 23;
constexpr std::int32_t kPseudoFortBox = 160;
constexpr std::int32_t kSparkSprite = 250;
constexpr std::int32_t kSparkKind = 6;

// Item blast class of kinds 71 to 77.
constexpr std::array<std::int32_t, 7> kBlastClass{2, 1, 2, 2, 2, 2, 1};

// Width and height of the building areas of kinds 2 to 5: radar, repair bay, robot and vehicle factory.
constexpr std::array<std::array<std::int32_t, 2>, 4> kBuildingArea{{{64, 48}, {80, 64}, {64, 80}, {64, 80}}};

std::uint8_t flame_cycle(std::uint8_t kind) { return kind == 72 || kind == 76 || kind == 77 ? 6 : 4; }

// Kinds outside 71 to 77 get class 0, which also keeps the table index in range.
std::int32_t blast_class(std::uint8_t kind) {
  return kind >= 71 && kind <= 77 ? kBlastClass[static_cast<std::size_t>(kind - 71)] : 0;
}

// Both ends count, so a point exactly on the far edge is still inside: a bridge 2 tiles wide at
// tile 3 covers x from 48 to 80.
bool within(std::int32_t p, std::int32_t lo, std::int32_t hi) { return p >= lo && p <= hi; }

// Tries the three kinds of area in turn, and a miss in one falls through to the next. The entity
// must have Building and Transform, which the view in flare_strength_at guarantees.
bool point_in_building(const Registry& r, Entity b, std::int32_t x, std::int32_t y) {
  if (r.all_of<BridgeState, TileFootprint>(b)) {
    const TileFootprint& f = r.get<TileFootprint>(b);
    if (within(x, f.tile_x * 16, (f.tile_x + f.w) * 16) && within(y, f.tile_y * 16, (f.tile_y + f.h) * 16)) return true;
  }
  if (r.all_of<DosPseudoFort, DosProducer>(b)) {
    const DosPseudoFort& fort = r.get<DosPseudoFort>(b);
    const DosProducer& at = r.get<DosProducer>(b);
    if ((fort.flags & 1) == 0 && fort.health != 0 && within(x, at.x, at.x + kPseudoFortBox) &&
        within(y, at.y, at.y + kPseudoFortBox)) {
      return true;
    }
  }
  const std::uint8_t kind = r.get<Building>(b).kind;
  if (kind < 2 || kind > 5) return false;
  const Transform& t = r.get<Transform>(b);
  const auto& [w, h] = kBuildingArea[static_cast<std::size_t>(kind - 2)];
  return within(x, t.x, t.x + w) && within(y, t.y, t.y + h);
}

// The ground under a flare: a bridge tile takes the damage, a road tile gets a crater.
void burn_ground(World& world, std::int32_t x, std::int32_t y, std::int32_t strength) {
  Registry& r = world.registry;
  const auto px = static_cast<std::uint16_t>(x + 16);
  const auto py = static_cast<std::uint16_t>(y + 26);
  TerrainCell t = find_adjacent_terrain_cell(px, py, world, 0);
  if (t.terrain_class != kBridgeClass) {
    if (is_native_mode(world)) return;
    t = find_adjacent_terrain_cell(px, py, world, 1);
    if (t.y >= 0) return;  // a rock-like cell next to the fire: nothing to burn
    // The mask keeps the column within 0 to 127. A flare at (100, 200) gives column 112 >> 4 = 7
    // and row 232 >> 4 = 14.
    const std::int32_t cx = ((x + 12) & 0x7FF) >> 4;
    const std::int32_t cy = (y + 32) >> 4;
    const std::array<std::array<std::int32_t, 2>, 5> tiles{{{cx, cy}, {cx + 1, cy}, {cx - 1, cy}, {cx, cy - 1}, {cx, cy + 1}}};
    // The first tile of class 0 or 7 ends the search, so at most one crater is made. A tile off
    // the map ends it too: at column 0 the left neighbour stops the loop before the tiles above
    // and below are looked at.
    for (const auto& [c, l] : tiles) {
      if (c < 0 || l < 0 || c >= static_cast<std::int32_t>(world.dos_map_width) ||
          l >= static_cast<std::int32_t>(world.dos_map_height)) {
        return;
      }
      const std::uint8_t cls =
          world.dos_map[static_cast<std::size_t>(l) * world.dos_map_width + static_cast<std::size_t>(c)] & 0x7F;
      if (cls == 7) blast_crater(world, c, l);
      if (cls == 0 || cls == 7) return;
    }
    return;
  }
  std::vector<Entity> bridges;
  for (const Entity b : r.view<BridgeState, TileFootprint, Health>(exclude<Dying>)) bridges.push_back(b);
  // Only the first match is damaged, so the order decides which bridge is hit where footprints
  // overlap.
  std::sort(bridges.begin(), bridges.end(), [](Entity a, Entity b) { return to_integral(a) < to_integral(b); });
  for (const Entity b : bridges) {
    const TileFootprint& f = r.get<TileFootprint>(b);
    Health& health = r.get<Health>(b);
    if (t.x < f.tile_x || t.x >= f.tile_x + f.w || t.y < f.tile_y || t.y >= f.tile_y + f.h || health.current < 1) {
      continue;
    }
    health.current -= strength;
    break;
  }
  // Run after the loop has ended, so that a bridge brought down by this flare is handled at once
  // and not while its component references are in use.
  run_bridge_collapse_pass(world);
}

// The units standing in the flames, other than the flame's own team.
void burn_units(World& world, std::int32_t x, std::int32_t y, std::int32_t strength, std::uint8_t team) {
  Registry& r = world.registry;
  // Without the bucket record no units are looked up, and so none are burnt.
  if (!r.ctx().contains<DosRobotBuckets>()) return;
  for (const Entity e : robots_in_box(r, x, y, x + 24, y + 24)) {
    // Damage to an earlier unit in the list may have removed this one, so it is checked again.
    if (!r.valid(e) || r.any_of<Dying, DosItem>(e) || !r.all_of<Health, OwnerTeam>(e)) continue;
    if (r.get<Health>(e).current < 1 || r.get<OwnerTeam>(e).team == team) continue;
    if (const Transform* at = r.try_get<Transform>(e); at != nullptr && !r.all_of<Vehicle>(e)) {
      const Transform spot = *at;  // the sparks are new entities: the Transform storage may move
      for (int i = 0; i < 2; ++i) spawn_fx_particles(world, spot.x - 146, spot.y - 82, 1, kSparkSprite, kSparkKind, true);
    }
    // A shielded unit loses no health, but its group is still alerted, and the sparks above have
    // already been spawned.
    if (const DosExitShield* shield = r.try_get<DosExitShield>(e); shield != nullptr && shield->shielded == 1) {
      alert_group(r, e);
      continue;
    }
    if (r.any_of<Vehicle, Cannon>(e)) apply_damage_slowdown(r, e, strength);
    apply_health_damage(r, e, r.get<Health>(e).current, strength);
    // Alerted before the death test, while the entity still exists, so a killing flare alerts the
    // group as well.
    alert_group(r, e);
    if (r.get<Health>(e).current >= 1) continue;
    if (r.all_of<Robot>(e)) {
      // The mark goes on before kill_unit, so that it is present while the death is handled.
      r.emplace_or_replace<DosFlameDeath>(e);
      kill_unit(world, e);
    } else {
      destroy_with_fx(world, e, !r.all_of<Cannon>(e));
    }
  }
}

void flare(World& world, Entity item_entity) {
  Registry& r = world.registry;
  // A copy, because the blasts below may destroy the item or move its storage, while its position
  // and kind are needed to the end.
  const DosItem item = r.get<DosItem>(item_entity);
  const std::uint8_t team = r.get<DosFlame>(item_entity).team;
  const std::int32_t x = item.x;
  const std::int32_t y = item.y;
  // One value in eight passes; the draw is made on every flare.
  if ((dos_rng_next(world, 303043) & 7) == 7) {
    update_vehicle_effect_slot(world, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  }
  const DosFlameDamage* damage = r.ctx().find<DosFlameDamage>();
  // Measured before the blasts, so all of them use the same strength even if one destroys the
  // building around the flame.
  const std::int32_t s = flare_strength_at(world, x, y, damage != nullptr ? damage->damage : 0);
  const std::int32_t c = blast_class(item.kind);
  explode_items_at(world, x + 16, y + 26, s, team, c, false, false);
  blast_damage_buildings(world, x, y + 10, s, team, kNullEntity);
  blast_damage_forts(world, x + 16, y + 26, s, c, kNullEntity, true);
  blast_damage_animal_homes(world, x + 16, y + 26);
  burn_ground(world, x, y, s);
  blast_damage_animals(world, x + 26, y + 31, true);
  burn_units(world, x, y, s, team);
  // The blasts above may have taken the burning item with them; then there is no fuel left to burn.
  if (!r.valid(item_entity) || !r.all_of<DosFlame>(item_entity)) return;
  DosFlame& flame = r.get<DosFlame>(item_entity);
  if (flame.fuel == kFuelForever) return;
  // Fuel is read as a signed byte after the subtraction. Fuel 20 goes to 12, then 4, then -4, so
  // the item goes on its third flare; exactly 0 still burns once more.
  flame.fuel = static_cast<std::uint8_t>(flame.fuel - 8);
  if (static_cast<std::int8_t>(flame.fuel) >= 0) return;
  r.destroy(item_entity);
  update_vehicle_effect_slot(world, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

}  // namespace

// Every match gives the same result, so the view needs no sorting. Halving drops the fraction, 5
// becoming 2, and inside a building even a strength of 0 becomes 1.
std::int32_t flare_strength_at(World& world, std::int32_t x, std::int32_t y, std::int32_t strength) {
  Registry& r = world.registry;
  for (const Entity b : r.view<Building, Transform, Health>(exclude<Dying>)) {
    if (r.get<Health>(b).current < 1 || r.get<Building>(b).record >= 35) continue;
    if (point_in_building(r, b, x, y)) return strength < 4 ? 1 : strength / 2;
  }
  return strength;
}

void run_burning_items(World& world) {
  Registry& r = world.registry;
  const Storage<DosFlame>* flames = r.find_storage<DosFlame>();
  if (flames == nullptr || flames->empty()) return;
  // A list of its own is needed because flares destroy items and would disturb a view being
  // walked.
  std::vector<std::pair<std::int32_t, Entity>> order;
  for (const Entity e : r.view<DosItem, DosFlame>()) order.emplace_back(r.get<DosItem>(e).slot, e);
  // A fixed order matters since each flare draws from the world's generator and may remove later
  // items.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : to_integral(a.second) < to_integral(b.second);
  });
  for (const auto& [slot, e] : order) {
    // The flare of an earlier item may have blown this one up.
    if (!r.valid(e) || !r.all_of<DosItem, DosFlame>(e)) continue;
    const std::uint8_t kind = r.get<DosItem>(e).kind;
    DosFlame& flame = r.get<DosFlame>(e);
    const std::uint8_t cycle = flame_cycle(kind);
    // Kept apart from flame.frame, which is already back at 0 when the wrap is tested below. A
    // cycle of 4 so flares every fourth pass, one of 6 every sixth.
    const auto f = static_cast<std::uint8_t>(flame.frame + 1);
    flame.frame = f < cycle ? f : 0;
    if (Sprite* sprite = r.try_get<Sprite>(e)) sprite->texture = dos_sprite_index(kind, flame.frame);
    // Must stay the last step, since the flare may destroy the entity and leave the flame
    // reference dangling.
    if (f >= cycle) flare(world, e);
  }
}

}  // namespace vorn
