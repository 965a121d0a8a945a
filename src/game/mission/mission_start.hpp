#pragma once
// The mission start after spawning: the original program's random initialisation (its draws in its
// order, so the main stream reaches the first DOS pass in the same state), the random sites, the
// actor map cells and move cycles, and the resting bird flock that infantry can startle.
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
// Walks the border of each rectangle (top, left, right, bottom edges) and makes one draw per tile
// whose terrain class needs one; `terrain_class` gives the class of a tile.
void dos_ring_scan(World& world, std::span<const TileRect> rects,
                   const std::function<int(std::int32_t x, std::int32_t y)>& terrain_class);

// The first free slot of the flock's 32, filled; -1 when all are taken.
std::int32_t alloc_dos_effect_slot(DosBirdFlock& flock, std::int16_t x, std::int16_t y, std::uint8_t z,
                                   std::uint8_t kind, const DosEffectSprites& sprites, bool flag);

// The tiles of classes 9, 39 and 42, from the bottom-right corner, at most 16,383.
void collect_dos_random_sites(World& world);
// Every moving actor's map cell and first move-cycle state.
void init_actor_map_cells(World& world);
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

// An idle infantry unit turns to the next even facing and looks around (DOS state 70).
void infantry_start_look(World& world, Entity entity);

}  // namespace vorn
