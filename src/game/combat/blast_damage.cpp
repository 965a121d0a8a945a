/*
 * Carries out one explosion. It hits items, buildings, forts and animal homes, then lets the
 * terrain react, then hits what stands under tile footprints, and returns the terrain class left
 * at the spot. With a fireball, units are not hurt here: the blast's team, box and source go onto
 * the effect entity. Without one, animals and units are hit at once. The order matters, because
 * the terrain step can change the class that later choices read.
 */
#include "game/combat/blast_damage.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "dos/graphics/native_sprite_bank.hpp"
#include "ecs/registry.hpp"
#include "game/combat/blast_structures.hpp"
#include "game/combat/blast_terrain.hpp"
#include "game/combat/blast_units.hpp"
#include "game/death/blast_death.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/group_orders.hpp"
#include "game/hulls/hull_items.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Also stands in as the class under every blast in native mode, where the DOS map is not
// consulted.
constexpr std::int32_t kOffMapClass = 127;
constexpr int kSampleRate = 11025;
constexpr std::uint8_t kSplashBodyKind = 14;
constexpr std::array<std::uint32_t, 4> kSplashSites = {0x633C9, 0x633D3, 0x633F4, 0x6341D};
constexpr std::array<BlastSample, 5> kSamples = {
    BlastSample{"EXP1", 95}, BlastSample{"EXP2", 95}, BlastSample{"KOLTEXPLO3", 115}, BlastSample{"KOLTEXPLO4", 115},
    BlastSample{"KOLTEXPLO5", 115}};
// Numbers counted from 1 into kSamples. Eight positions share five samples, so the first three
// come round twice per cycle.
constexpr std::array<std::uint8_t, 8> kSampleCycle = {1, 2, 3, 4, 5, 1, 2, 3};

bool splash_class(std::int32_t c) { return c == 9 || c == 29 || c == 38 || c == 39 || c == 40 || c == 42; }

// A tile number holds x in its low seven bits and y above them: 390 is 3 * 128 + 6, so x = 6 and y
// = 3.
std::int32_t class_of_tile(const World& world, std::int32_t tile) { return dos_map_class(world, tile & 127, tile >> 7); }

// Buildings and rocks (and fort halves of a teamless blast) hit under their tile footprint.
void damage_footprints(World& world, const BlastArgs& a, std::int32_t resolved_team) {
  Registry& r = world.registry;
  std::vector<Entity> hit;
  // Only an entity with a building, a rock or a footprint can be hit, or is even looked at past its
  // three look-ups: the walk visits just those, in the order of a walk over the view (the smaller
  // of its two storages, from the last element to the first), and does for each what that walk did.
  const auto view = r.view<Transform, Health>(exclude<Dying, Projectile, Flag, BridgeState>);
  const StorageBase& transforms = r.storage<Transform>();
  const StorageBase& healths = r.storage<Health>();
  const StorageBase& lead = healths.size() < transforms.size() ? healths : transforms;
  std::vector<std::pair<std::size_t, Entity>> visits;
  const auto gather = [&](const StorageBase* s) {
    if (s == nullptr) return;
    for (const Entity e : s->entities()) {
      if (view.contains(e)) visits.emplace_back(lead.index_of(e), e);
    }
  };
  gather(r.find_storage<Building>());
  gather(r.find_storage<Rock>());
  gather(r.find_storage<TileFootprint>());
  std::sort(visits.begin(), visits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // An entity with both a building and a footprint was gathered twice. Its two entries are equal
  // and adjacent after the sort, so one remains.
  visits.erase(std::unique(visits.begin(), visits.end()), visits.end());
  for (const auto& [at, e] : visits) {
    const Building* b = r.try_get<Building>(e);
    if (b != nullptr && b->kind >= 2 && b->kind <= 5) continue;
    if (b != nullptr && b->kind <= 1 && resolved_team != 0) continue;
    const Rock* rock = r.try_get<Rock>(e);
    // Of the rocks, just those with a negative record number are hit here.
    if (rock != nullptr && rock->record >= 0) continue;
    const TileFootprint* f = r.try_get<TileFootprint>(e);
    if (f == nullptr || (b == nullptr && rock == nullptr)) continue;
    // The margin around the footprint is 16 pixels for a building and 4 for a rock, edges
    // included. A building at tile_x 10 with width 2 is hit for x from 144 to 208.
    const std::int32_t m = b != nullptr ? 16 : 4;
    if (16 * f->tile_x - m <= a.x && a.x <= 16 * (f->tile_x + f->w) + m && 16 * f->tile_y - m <= a.y &&
        a.y <= 16 * (f->tile_y + f->h) + m)
      hit.push_back(e);
  }
  // Damage waits until all hits are gathered, and each entity is checked again, since handling an
  // earlier one may have removed it.
  for (const Entity e : hit) {
    if (!r.valid(e) || !r.all_of<Health>(e)) continue;
    const std::int32_t d = blast_hull_damage(world, e, a.damage);
    Health& health = r.get<Health>(e);
    health.current -= d;
    if (health.current <= 0 && r.all_of<Robot>(e)) set_blast_death(r, e);
    alert_group(r, e);
  }
}

void spawn_splash(World& world, std::int32_t x, std::int32_t y) {
  TerrainFxRow row{};
  terrain_fx_row(row, world.terrain_index);
  const int detail = std::clamp(world.fx_detail, 0, 3);
  // Bodies per sprite: 2 at detail 0 and 8 at detail 3, so up to 16 for the two sprites.
  const int count = 2 * (detail + 1);
  const std::uint8_t blast_flag = world.particles_blocked;
  // Lifted for the splash and put back at the end, so the caller's setting survives.
  world.particles_blocked = 0;
  for (const std::int32_t sprite : {row[4], row[5]}) {
    for (int i = 0; i < count; ++i) {
      // Tested before the draws, so a body that finds no room uses up no random numbers.
      if (live_particle_count(world.registry) >= particle_cap(world)) break;
      std::array<std::uint16_t, 4> draw{};
      // Four draws are made for each body in a fixed order. Adding, dropping or reordering one
      // would change the random numbers that follow.
      for (std::size_t k = 0; k < draw.size(); ++k) draw[k] = dos_rng_next(world, kSplashSites[k]);
      BlastBody body;
      body.base_x = x - 164;
      body.base_y = y - 94;
      const std::int32_t ax = draw[1] & 31;
      const std::int32_t ay = (draw[1] >> 8) & 31;
      // Five random bits, 0 to 31, are stretched by a quarter and shifted: 0 gives -20 and 31
      // gives 31 + 7 - 20 = 18.
      body.vx = ax + ax / 4 - 20;
      body.vy = ay + ay / 4 - 20;
      // The low four bits are raised to at least 6, so vz lies between -12 and -3.
      body.vz = 3 - std::max(draw[2] & 15, 6);
      body.gravity_countdown = 3;
      body.gravity_period = 1;
      body.life = 500;
      body.frame = draw[0] & 3;
      body.sprite_base = sprite;
      body.frame_count = 7;
      body.frame_delay = (draw[3] & 63) - 32;
      body.frame_delay_counter = 0;
      body.spin = 0;
      body.angle = 0;
      body.friction = 1;
      body.turning = 1;
      body.kind = kSplashBodyKind;
      body.team = 0;
      body.bounce = 0;
      body.pool_slot = -1;
      body.step_accumulator = 0.0;
      spawn_blast_body(world.registry, body, 0);
    }
  }
  world.particles_blocked = blast_flag;
}

void blast_sound(World& world, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  // A blast outside the sound viewport returns before claiming the gate, and a refused claim
  // returns before the cycle moves, so neither uses up a sample.
  if (!in_sound_viewport(r, x - 16, y - 26)) return;
  if (!claim_dos_sound_gate(world, 0, true)) return;
  DosBlastSound& cycle = r.ctx().emplace<DosBlastSound>();
  const std::uint8_t p = cycle.position & 7;
  cycle.position = static_cast<std::uint8_t>((p + 1) & 7);
  const BlastSample sample = blast_sample(p);
  simulation_sounds().play_dos_sample(sample.name, sample.volume, kSampleRate);
}

}  // namespace

BlastSample blast_sample(std::uint8_t position) { return kSamples[kSampleCycle[position & 7] - 1u]; }

std::int32_t blast_damage(World& world, const BlastArgs& a) {
  Registry& r = world.registry;
  // The low byte is read as signed, so 0xFF becomes -1. Team 0 is replaced by the fallback team in
  // `resolved`, while buildings and units still get the unreplaced value.
  const std::int32_t team = static_cast<std::int8_t>(a.team & 0xFF);
  const std::int32_t resolved = team != 0 ? team : static_cast<std::int32_t>(a.fallback_team);
  if (a.items) explode_items_at(world, a.x, a.y, a.damage, team, resolved, false, false);
  blast_damage_buildings(world, a.x, a.y, a.damage, team, a.source);
  blast_damage_forts(world, a.x, a.y, a.damage, resolved, a.source, false);
  blast_damage_animal_homes(world, a.x, a.y);

  // The same as 128 * ((y + 6) >> 4) + ((x - 4) >> 4) for points on the map. At (100, 50), 448
  // masks to 384 and 96 >> 4 is 6, giving tile 390.
  const std::int32_t tile = static_cast<std::int32_t>(
      ((static_cast<std::uint32_t>(8 * a.y + 48)) & 0x7FF80u) + ((static_cast<std::uint32_t>(a.x - 4) & 0xFFFFu) >> 4));
  const bool dos = !is_native_mode(world);
  if (dos && (a.damage & 0xFF) != 0) {
    // Read before the terrain step, so the spray matches the ground as it was when the blast
    // struck.
    const std::int32_t c = class_of_tile(world, tile);
    spawn_blast_spray(world, a.x - 160, a.y - 102, c == kOffMapClass ? 0 : c, 1);
  }
  std::int32_t settled = tile;
  if (dos) settled = blast_terrain_step(world, tile, a.damage, a.silent);
  damage_footprints(world, a, resolved);
  // Read again after the terrain step: the splash choice and the return value go by the settled
  // tile.
  const std::int32_t k = dos ? class_of_tile(world, settled) : kOffMapClass;

  if (a.fireball) {
    const bool splash = splash_class(k);
    const Entity e = spawn_death_effect(r, a.x, a.y, a.damage, splash, world.terrain_index);
    // Without an effect entity there is nothing to carry the damage record, and no splash follows.
    if (e != kNullEntity) {
      r.emplace<BlastDamage>(e, BlastDamage{static_cast<std::uint8_t>(team & 0xFF), a.box_width, a.box_height, a.source});
      if (splash && dos) spawn_splash(world, a.x, a.y);
    }
  } else {
    blast_damage_animals(world, a.x, a.y, true);
    // With robot buckets in the context, units are sought without the box size; otherwise the
    // blast's box width and height bound the search.
    if (r.ctx().contains<DosRobotBuckets>()) {
      blast_damage_units(world, a.x, a.y, a.damage, static_cast<std::uint8_t>(team & 0xFF), true, kNullEntity);
    } else {
      blast_damage_units_box(world, a.x, a.y, a.damage, static_cast<std::uint8_t>(team & 0xFF), a.box_width, a.box_height);
    }
  }
  if (!a.silent && !a.quiet) blast_sound(world, a.x, a.y);
  return k;
}

}  // namespace vorn
