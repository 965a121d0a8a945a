#pragma once
// The mission start after spawning: the original program's random initialisation (its draws in its
// order, so the main stream reaches the first DOS pass in the same state), the random sites, the
// actor map cells and move cycles, and the resting bird flock that infantry can startle.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ecs/entity.hpp"
#include "game/spawn/spawners.hpp"

namespace vorn {

class Registry;
struct World;
struct DosMap;
struct DosTerritoryRecord;
struct DosBirdFlock;
struct DosMoveCycle;
struct DosEffectSprites;

struct DecorPhase {
  Entity entity = kNullEntity;
  float period = 0.0f;
};

// What the match set-up hands to the random initialisation; only read.
struct DosMissionInitInputs {
  const DosMap* map = nullptr;
  std::span<const DosTerritoryRecord> territories;
  std::span<const AnimalHut> animal_huts;
  std::span<const DecorPhase> decor_phases;
};

// Makes the mission start's main-stream draws; returns the number of animals spawned at huts.
std::int32_t dos_mission_init_random(World& world, const DosMissionInitInputs& inputs);

struct TileRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Ring-scan value of each terrain class: 0 no hit, 1 a hit without a draw, above 1 a hit with one.
constexpr std::array<std::uint8_t, 128> make_ring_scan_table() {
  std::array<std::uint8_t, 128> t{};
  for (int c : {0, 7, 8, 10, 22, 38, 40, 41, 45, 52, 53, 54, 55, 66}) t[static_cast<std::size_t>(c)] = 1;
  t[9] = 2;
  t[39] = 2;
  t[42] = 2;
  t[76] = 7;
  t[105] = 4;
  t[106] = 11;
  t[109] = 16;
  return t;
}
inline constexpr std::array<std::uint8_t, 128> kRingScanTable = make_ring_scan_table();
// Hits one scan counts at most; later tiles are neither counted nor drawn for.
inline constexpr std::int32_t kRingScanHitLimit = 4096;

// The scan's `count` discarded main-stream draws: one traced draw each while a trace is attached,
// else the stream moved ahead in one jump (the same state either way).
void make_ring_scan_draws(World& world, std::int32_t count);

// Walks the border of each rectangle (top, left, right, bottom edges) and makes one draw per tile
// whose terrain class needs one; `terrain_class(x, y)` gives the class of a tile. The visitor only
// reads the terrain, so the walk counts first, ends at the hit limit, and the draws follow it.
template <typename TerrainClass>
void dos_ring_scan(World& world, std::span<const TileRect> rects, TerrainClass&& terrain_class) {
  std::int32_t hits = 0;
  std::int32_t draws = 0;
  // One tile of the map; false once the limit is reached.
  const auto visit = [&](std::int64_t x, std::int64_t y) {
    const int c = terrain_class(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    const std::uint8_t h = kRingScanTable[static_cast<std::size_t>(c & 0x7F)];
    if (h == 0) return true;
    ++hits;
    draws += h > 1 ? 1 : 0;
    return hits < kRingScanHitLimit;
  };
  // Tiles outside 0..127 are skipped without asking the visitor, so each edge is clipped to the
  // map; 64-bit bounds, as a rectangle from the data can span the whole i32 range.
  const auto row = [&](std::int64_t x0, std::int64_t x1, std::int64_t y) {
    if (y < 0 || y > 127) return true;
    for (std::int64_t x = std::max<std::int64_t>(x0, 0), end = std::min<std::int64_t>(x1, 128); x < end; ++x) {
      if (!visit(x, y)) return false;
    }
    return true;
  };
  const auto column = [&](std::int64_t x, std::int64_t y0, std::int64_t y1) {
    if (x < 0 || x > 127) return true;
    for (std::int64_t y = std::max<std::int64_t>(y0, 0), end = std::min<std::int64_t>(y1, 128); y < end; ++y) {
      if (!visit(x, y)) return false;
    }
    return true;
  };
  for (const TileRect& r : rects) {
    const std::int64_t x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    const bool wide = x1 - x0 >= 1;
    const bool tall = y1 - y0 >= 1;
    if (wide && !row(x0, x1, y0)) break;
    if (tall && (!column(x0, y0, y1) || !column(x1, y0, y1))) break;
    if (wide && !row(x0, x1, y1)) break;
  }
  make_ring_scan_draws(world, draws);
}

// The sprites of the birds of a terrain (0..4, others as 3): the full game's bank has its own per
// terrain; any other bank has one set for every terrain.
DosEffectSprites dos_bird_sprites(int terrain_index, bool full_bank);

// The first free slot of the flock's 32, filled; -1 when all are taken.
std::int32_t alloc_dos_effect_slot(DosBirdFlock& flock, std::int16_t x, std::int16_t y, std::uint8_t z,
                                   std::uint8_t kind, const DosEffectSprites& sprites, bool flag);

// The tiles of classes 9, 39 and 42, from the bottom-right corner, at most 16,383.
void collect_dos_random_sites(World& world);
// Every moving actor's map cell and first move-cycle state.
void init_actor_map_cells(World& world);
// The movement class change a DOS map byte gives a walker standing on it (roads and tracks faster,
// rough ground slower); any other byte, and -1 for off the map, gives 0.
std::int32_t dos_route_terrain_bonus(std::int32_t map_byte);
// One step of an actor's move cycle at `move_class` (0..12): the step counter moves on within the
// class's cadence, or a new class starts its counter at 1.
void advance_move_cycle(DosMoveCycle& cycle, std::int32_t move_class);
void stamp_dos_map_cell(Registry& registry, Entity entity, std::int16_t tile_x, std::int16_t tile_y);
// The movement class adjustment of an actor from its route state and the terrain under (x, y).
std::int32_t apply_route_bonus(World& world, Entity entity, std::uint8_t base, float x, float y);
// The same for a caller that already knows the actor's group leader (or the actor itself) and
// whether it is a vehicle: the walking steps ask it twice a turn.
std::int32_t apply_route_bonus(World& world, Entity entity, Entity leader, bool vehicle, std::uint8_t base, float x,
                               float y);

// An infantry unit near resting birds: they take off, throw particles, the unit looks up and,
// on screen, the birds are heard.
void start_bird_flock(World& world, Entity entity);

}  // namespace vorn
