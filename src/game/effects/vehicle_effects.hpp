#pragma once
// Ground marks, smoke puffs and exhaust of vehicles. On a DOS map the end of a moving vehicle's turn
// fills the slot table `DosVehicleEffects` with draws from the cosmetic stream and the effects pass
// ages the slots and keeps one drawn sprite per slot; without DOS map data the exhaust pass emits
// puffs of its own on a 17.5 Hz clock. Nothing here changes the simulation.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ecs/entity.hpp"

namespace vorn {

struct World;
struct DosVehicleEffects;

// One draw of the cosmetic stream, traced under `call_site`; the new state.
std::uint16_t cosmetic_draw(World& world, std::uint32_t call_site);

// The slot table, made on first use.
DosVehicleEffects& vehicle_effects(World& world);

// What a puff needs of its vehicle: kind (above 6 read as 0), DOS direction and position.
struct VehicleEffectView {
  World& world;
  DosVehicleEffects& effects;
  std::uint8_t kind = 0;
  std::uint8_t direction = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The lowest free smoke slot (index into the whole table, 500..519).
std::optional<std::size_t> free_smoke_slot(const DosVehicleEffects& effects);
std::optional<std::size_t> spawn_smoke_puff(const VehicleEffectView& view, std::uint32_t type, std::uint32_t variant,
                                            bool pair);
void spawn_random_smoke_puff(const VehicleEffectView& view, std::uint32_t type, std::uint32_t call_site, bool pair);

// A type-0 puff at (x, y) facing direction 0 in the first free smoke slot (burning items).
void update_vehicle_effect_slot(World& world, std::int16_t x, std::int16_t y);

// The ground effects of a vehicle whose turn moved it from (start_x, start_y): drift and dust marks,
// burn marks and damage smoke, and its tread frame.
void emit_vehicle_ground_effects(World& world, Entity vehicle, std::int32_t start_x, std::int32_t start_y);

// Ages the ground slots (selector 1) or the smoke slots (selector 0) on alternate passes and keeps
// their sprites in the World's drawn registry.
void run_vehicle_effects_pass(World& world, std::uint32_t selector);

// The smoke slots on a DOS map; otherwise the native exhaust puffs.
void run_exhaust_pass(World& world, float elapsed);

// One native puff of a vehicle of `kind` at (x, y); nothing past 20 puffs or over water and lava.
void exhaust_step(World& world, std::uint8_t kind, std::uint8_t direction, std::int32_t x, std::int32_t y,
                  std::uint8_t type, std::uint8_t variant);

}  // namespace vorn
