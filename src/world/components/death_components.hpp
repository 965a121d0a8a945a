#pragma once
// The marks a hit and a death leave on an entity, the demolition records of buildings and forts,
// and the wreck record of a hull item. Plain records in the original's field order.
#include <array>
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

// Killed by a blast. Bit 0: the caller throws the blown-apart body itself.
struct BlastDeath {
  std::uint8_t flags = 0;
};

// The DOS hit point counter stands at exactly 0 while Health.current is kept at 1: still alive.
struct DosHealthZero {};

// The destruction burst of this entity has been thrown; the death system throws no second one.
struct DosDestroyedFx {};

// Killed by flame; the DOS pass sets it, the death system reads it.
struct DosFlameDeath {};

// The crew of this vehicle was shot and the hull left on the field; the hull registration takes it.
struct DosHullAbandoned {};

// Shots of this shooter stopped by terrain since one last hit a unit (wraps at 256).
struct DosTerrainMisses {
  std::uint8_t count = 0;
};

// The demolition of a fallen fort, run by the fort destruction pass. `builtin_sequence` 1: the DOS
// fireball hail; 0: the death profile's fireballs were thrown at death.
struct FortDestruction {
  std::int32_t phase = 1;
  std::uint8_t builtin_sequence = 1;
  std::uint8_t builtin_debris = 1;
  double tick_fraction = 0.0;  // the part of a DOS tick not yet counted into `phase`
};

// One explosion of a building's demolition; the blast pass steps it (y rises 2 px a frame) and
// destroys it after its last frame. Drawn at scale 1 + size / 16.
struct BuildingExplosion {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t sprite = 457;
  std::int32_t frames = 7;
  std::int32_t frame = 0;
  std::int32_t size = 16;
  std::int32_t ticks_per_frame = 2;
  std::int32_t tick_countdown = 2;
  std::uint8_t finished = 0;
  double tick_accumulator = 0.0;
};

// The rubble rectangle a destroyed building was painted with and the DOS map bytes it replaced,
// row by row (0 for a cell outside the map or without map data).
struct NativeBuildingRuin {
  std::uint32_t tile_x = 0;
  std::uint32_t tile_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> saved;
};

struct BuildingFxState {
  std::int32_t frame = 0;
  std::int32_t countdown = 0;
  std::uint8_t running = 0;
  std::uint8_t finished = 0;
};

struct BuildingFxSprite {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t sprite = 0;
};

inline constexpr std::size_t kBuildingFxSlots = 34;

// Fire and smoke of a damaged or destroyed building, driven by the building damage effects.
struct BuildingDamageFx {
  std::uint8_t kind = 4;
  std::int32_t health_reference = 1;
  std::int32_t previous_health = 1;
  std::int32_t sprite_count = 0;
  std::uint8_t destroyed = 0;
  std::array<BuildingFxState, kBuildingFxSlots> states{};
  std::array<BuildingFxSprite, kBuildingFxSlots> sprites{};
};

// The hit points a fort had when it fell, less one (0 for 1 or less).
struct FortBurnHealth {
  std::int32_t health = 0;
};

// A hull item that burns and blows up when its countdown runs out. The five effect entities are
// its flames (null: none; a first flame of null means the wreck does not smoke).
struct DosWreck {
  std::int32_t countdown = 288;
  std::uint64_t reserved = 0;
  std::int32_t burn_variant = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::array<Entity, 5> effects = {kNullEntity, kNullEntity, kNullEntity, kNullEntity, kNullEntity};
  std::uint32_t generator = 23063;
};

// The flame frame all wrecks share (0..5) and the wreck ticks owed (17.5 per second). Context
// variable, made on first use.
struct DosWreckClock {
  std::int32_t phase = 0;
  double accumulator = 0.0;
};

// One smoke puff of a wreck or a factory chimney. Only drawn: it lives in the World's drawn
// registry, where the building-effects pass moves it and removes it once `done` is set.
struct FactorySteam {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t variant = 0;  // 0..3, the puff's sprite
  std::int32_t stage = 0;    // 0..2
  std::int32_t frame_counter = 1;
  std::int32_t start_delay = 1;  // in passes
  std::uint8_t done = 0;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
};

struct FactoryLayer {
  std::int32_t sprite = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t palette = 0;
};

inline constexpr std::size_t kFactoryLayers = 18;

// The animation of a factory: counters, the working phase and the layers the entity drawing shows
// at the factory's Transform plus (dx, dy).
struct FactoryAnimation {
  std::int32_t frame = 0;
  std::int32_t counter_a = 0;
  std::int32_t counter_b = 0;
  std::int32_t counter_c = 0;
  std::int32_t running_bit = 1;
  std::uint32_t random_bits = 0;
  std::int32_t working_phase = 0;
  std::uint8_t smoke_shown = 0;
  std::int32_t layer_count = 0;
  std::array<FactoryLayer, kFactoryLayers> layers{};
};

}  // namespace vorn
