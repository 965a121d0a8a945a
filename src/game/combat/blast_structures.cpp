/*
 * Applies a blast at a world point to buildings, forts and animal huts by changing their
 * components in the registry. The three entry points do not call each other. The two damage
 * functions scan the candidates first and then hurt a single winner, chosen by lowest key or
 * lowest entity. A winner at zero health goes to run_death_system, except that the building
 * function keeps a DosPseudoFort as an entity and only flags it as fallen. Removing a hut also
 * updates the map byte, the nav grids and the item slot, so that its ground is open again.
 */
#include "game/combat/blast_structures.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "audio/speech/speech_clock.hpp"
#include "audio/speech/unit_speech.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/combat/structure_seams.hpp"
#include "game/death/death_system.hpp"
#include "game/mission/building_hits.hpp"
#include "game/mission/zone_capture.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/tile_terrain.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kPseudoFortBox = 160;
constexpr std::int32_t kLastPseudoFort = 34;
constexpr std::int32_t kVoiceBuildingFell = 6;
constexpr std::uint32_t kHutBurstSite = 0x62911;
constexpr std::int32_t kFreeHut = 0xFFFF;
// Hit boxes of radar, repair bay, robot factory and vehicle factory (kinds 2..5).
constexpr std::array<std::int32_t, 4> kBoxWidth = {64, 80, 64, 64};
constexpr std::array<std::int32_t, 4> kBoxHeight = {48, 64, 80, 80};
// Hut burst sprites by terrain set: demo layout, full-game layout.
constexpr std::array<std::int32_t, 5> kHutBurstDemo = {2435, 2429, 2432, 2441, 2438};
constexpr std::array<std::int32_t, 5> kHutBurstFull = {2951, 2945, 2948, 2957, 2954};

// Speaks only for a blast that has both a team and a source entity that still exists; otherwise
// the fall is silent.
void building_fell_voice(Registry& r, std::int32_t team, Entity source) {
  if (team != 0 && r.valid(source)) unit_voice_event(r, source, kVoiceBuildingFell, kSpeechNow);
}

// Best candidate so far, ordered by sign and then by key. Real signs are 0 or 1, so the starting
// value 2 loses to the first building found.
struct BuildingHit {
  Entity entity = kNullEntity;
  std::uint32_t sign = 2;
  std::uint32_t key = 0;
};

}  // namespace

// Hit boxes can overlap, yet one blast hurts at most one building here: those with a record come
// before those without, and the lowest number wins within each group.
void blast_damage_buildings(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t team,
                            Entity source) {
  Registry& r = world.registry;
  BuildingHit best;
  for (const Entity e : r.view<Building, Transform, Health>(exclude<Dying, BridgeState>)) {
    const Building& b = r.get<Building>(e);
    if (r.get<Health>(e).current < 1 || b.record > kLastPseudoFort) continue;
    std::uint32_t key = 0;
    if (const DosPseudoFort* pf = r.try_get<DosPseudoFort>(e)) {
      const DosProducer* p = r.try_get<DosProducer>(e);
      if (p == nullptr || (pf->flags & 1) != 0 || pf->health == 0) continue;
      // Both edges are inclusive and y is tested 10 higher than the blast point. With p->y at 200,
      // blasts from y 210 to 370 hit.
      if (!(p->x <= x && x <= p->x + kPseudoFortBox && p->y <= y - 10 && y - 10 <= p->y + kPseudoFortBox)) continue;
      key = pf->number >= 0 ? static_cast<std::uint32_t>(pf->number) : to_integral(e);
    } else {
      if (b.kind < 2 || b.kind > 5) continue;
      const Transform& t = r.get<Transform>(e);
      // Kinds 2..5 map to table slots 0..3; the kind test above keeps the index in range.
      const std::size_t k = b.kind - 2u;
      if (!(t.x <= x && x <= t.x + kBoxWidth[k] && t.y <= y - 10 && y - 10 <= t.y + kBoxHeight[k])) continue;
      key = b.record >= 0 ? static_cast<std::uint32_t>(b.record) : to_integral(e);
    }
    const std::uint32_t sign = b.record >= 0 ? 0u : 1u;
    if (sign < best.sign || (sign == best.sign && key < best.key)) best = BuildingHit{e, sign, key};
  }
  if (best.entity == kNullEntity) return;
  const Entity winner = best.entity;
  // Only the low byte of the damage counts here, so 300 acts as 44.
  const std::int32_t d = damage & 0xFF;
  // A pseudo fort loses health from its own component. Its Health component is not lowered,
  // although the scan still requires it to be at least 1.
  if (DosPseudoFort* pf = r.try_get<DosPseudoFort>(winner)) {
    const std::int32_t left = std::max<std::int32_t>(static_cast<std::int32_t>(pf->health) - d, 0);
    pf->health = static_cast<std::uint16_t>(left);
    if (left > 0) return;
    building_fell_voice(r, team, source);
    // Bit 0 marks the building as fallen, and the scan above skips it from then on. Production is
    // cleared and the selection dropped because the entity lives on and would otherwise keep both.
    pf->flags |= 1;
    pf->health = 0;
    if (Production* p = r.try_get<Production>(winner)) {
      p->active = 0;
      p->remaining = 0.0f;
      p->total = 0.0f;
      p->under_way = 0;
    }
    r.remove<Selected>(winner);
    return;
  }
  Health& health = r.get<Health>(winner);
  health.current = std::max<std::int32_t>(health.current - d, 0);
  if (health.current > 0) return;
  building_fell_voice(r, team, source);
  run_death_system(world, winner);
}

// Two separate steps: the first records an attack on an AI team's pseudo fort in its zone, using a
// wider box, and the second deals the damage. A blast without a team does neither.
void blast_damage_forts(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::int32_t team,
                        Entity source, bool own_forts_too) {
  if (team == 0) return;
  Registry& r = world.registry;
  if (r.valid(source)) {
    for (const Entity e : r.view<Building, Transform, OwnerTeam, DosPseudoFort>(exclude<Dying>)) {
      const Building& b = r.get<Building>(e);
      if (b.kind > 1 || !is_ai_team(r, r.get<OwnerTeam>(e).team)) continue;
      const Transform& t = r.get<Transform>(e);
      // Overlap of a 12 x 22 box at the blast point with the enlarged fort area. With the fort at
      // x 100, blast x from 72 to 264 passes.
      if (!(x + 12 >= t.x - 16 && x <= t.x + 164 && y + 22 >= t.y - 16 && y <= t.y + 154)) continue;
      const DosPseudoFort& pf = r.get<DosPseudoFort>(e);
      const DosProducer* p = r.try_get<DosProducer>(e);
      if ((pf.flags & 1) != 0 || pf.health == 0 || p == nullptr) continue;
      const Entity zone = zone_at(r, p->x / 16, p->y / 16);
      if (zone != kNullEntity && r.all_of<DosZone>(zone)) fill_actor_slot_record(r, r.get<DosZone>(zone), source);
      // The first fort that passes ends the search, even when no zone was found under it.
      break;
    }
  }
  // Counts teams that own a fort, not the forts themselves: two halves of one team set the same
  // flag. Dying forts still count here.
  std::array<bool, 5> owns{};
  for (const Entity e : r.view<Building, OwnerTeam>()) {
    const std::uint8_t owner = r.get<OwnerTeam>(e).team;
    if (r.get<Building>(e).kind <= 1 && owner >= 1 && owner <= 4) owns[owner] = true;
  }
  const int forts = owns[1] + owns[2] + owns[3] + owns[4];
  const std::int32_t other = team == 2 ? 1 : 2;
  Entity hit = kNullEntity;
  for (const Entity e : r.view<Building, Transform, Health, OwnerTeam>(exclude<Dying>)) {
    if (r.get<Building>(e).kind > 1 || r.get<Health>(e).current < 1) continue;
    const std::int32_t owner = r.get<OwnerTeam>(e).team;
    // With at most two owning teams only the fixed opponent can be hit, and own_forts_too has no
    // effect. With three or four, any owned fort qualifies, and the blast's own team only if
    // own_forts_too is set.
    if (forts <= 2 ? owner != other : (owner == 0 || (owner == team && !own_forts_too))) continue;
    const Transform& t = r.get<Transform>(e);
    const std::int32_t ty = owner == 2 ? t.y - 16 : t.y;
    if (!(t.x <= x - 4 && x - 4 <= t.x + 160 && ty <= y - 2 && y - 2 <= ty + 160)) continue;
    if (hit == kNullEntity || e < hit) hit = e;
  }
  if (hit == kNullEntity) return;
  Health& health = r.get<Health>(hit);
  // The extra 1 makes exactly zero health count as dead through bit 15. Health 100 with damage 30
  // gives 69 and is stored as 70; health 30 with damage 30 gives -1 and dies. This holds for
  // health up to 32768.
  const std::int32_t v = health.current - (damage & 0xFF) - 1;
  const bool dead = (v & 0x8000) != 0;
  health.current = dead ? 0 : (v & 0xFFFF) + 1;
  if (dead) run_death_system(world, hit);
}

void blast_damage_animal_homes(World& world, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  DosAnimalHomes* homes = r.ctx().find<DosAnimalHomes>();
  if (homes == nullptr || homes->count < 1) return;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(homes->count), homes->homes.size());
  DosAnimalHome* hut = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    DosAnimalHome& h = homes->homes[i];
    if (h.x == kFreeHut) continue;
    const std::int32_t dx = static_cast<std::int16_t>(x - h.x);
    const std::int32_t dy = static_cast<std::int16_t>((y - 2) - h.y);
    // Squared distance, so a hut 8 away on one axis (64) is hit, while 8 and 1 (65) is not. The
    // first hut in range is taken, not the nearest.
    if (dx * dx + dy * dy < 65) {
      hut = &h;
      break;
    }
  }
  if (hut == nullptr) return;
  // Copied before the slot is freed below, because the map update and the bursts still need the
  // position.
  const std::int32_t hx = hut->x;
  const std::int32_t hy = hut->y;
  const std::int32_t index = hut->key;

  // Entities are collected first and destroyed after the loops, so the views are not changed while
  // they are walked. The valid test there also covers an entity listed twice.
  std::vector<Entity> doomed;
  for (const Entity e : r.view<Animal, DosAnimalMotion, Transform>()) {
    const Animal& a = r.get<Animal>(e);
    DosAnimalMotion& m = r.get<DosAnimalMotion>(e);
    // Animals store the tile corner of their home, so the hut position is rounded down to 16: x
    // 325 matches home_x 320.
    const bool ours = r.get<Transform>(e).x != 0xFFFF && a.home_x == (hx & 0xFFF0) && a.home_y == (hy & 0xFFF0) &&
                      m.walking != 0;
    if (ours) {
      m.alarm_delay = -1;
      m.move_flags = static_cast<std::uint8_t>(m.move_flags & ~0x81);
      if (m.wait != 0) {
        m.walking = 0;
        doomed.push_back(e);
      }
    } else if ((m.walking & 1) == 0) {
      doomed.push_back(e);
    }
  }
  for (const Entity e : r.view<DosAnimalHutItem>()) {
    if (r.get<DosAnimalHutItem>(e).hut == index) doomed.push_back(e);
  }
  for (const Entity e : doomed)
    if (r.valid(e)) r.destroy(e);

  // A negative index would write before the table: only real slots are cleared.
  if (DosItemSlots* slots = r.ctx().find<DosItemSlots>(); slots != nullptr && index >= 0 && index <= 199) {
    slots->reserved[static_cast<std::size_t>(index)] = 0;
  }
  const std::int32_t column = hx >> 4;
  const std::int32_t row = hy >> 4;
  if (!is_native_mode(world) && column >= 0 && row >= 0 && static_cast<std::uint32_t>(column) < world.dos_map_width &&
      static_cast<std::uint32_t>(row) < world.dos_map_height) {
    const std::size_t at = static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column);
    // Sets the terrain class to 0, open ground, and keeps the top bit, which is not part of the
    // class. Both nav grids are opened with it, or path finding would still treat the tile as
    // occupied.
    write_dos_map_byte(world, at, static_cast<std::uint8_t>(world.dos_map[at] & 0x80));
    for (NavGrid* grid : {&world.nav_grid, &world.nav_grid_rock}) {
      if (grid->inside(column, row)) grid->cost[static_cast<std::size_t>(row) * grid->width + column] = kNavOpen;
    }
  }
  hut->x = kFreeHut;

  // An unknown terrain index falls back to set 3, which keeps the table lookup in range.
  const std::size_t set = world.terrain_index >= 0 && world.terrain_index < 5 ? static_cast<std::size_t>(world.terrain_index) : 3;
  const DSprites* bank = native_sprite_bank();
  const bool full = bank != nullptr && bank->layout == kSpriteLayoutFull;
  const std::int32_t base = full ? kHutBurstFull[set] : kHutBurstDemo[set];
  // Three bursts with consecutive sprites: set 0 in the full layout uses 2951, 2952 and 2953.
  for (std::int32_t i = 0; i < 3; ++i) {
    std::int32_t sprite = base + i;
    if (full && sprite >= 0) sprite |= kRawSpriteIndexBase;
    if (!full && sprite < 0) sprite = -1;
    spawn_particle_burst(world, hx, hy, sprite, kHutBurstSite);
  }
}

}  // namespace vorn
