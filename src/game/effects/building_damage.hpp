#pragma once
// Fire and smoke on damaged and destroyed buildings, banded by the health lost, on the 17.5 Hz
// effect clock. The clock also moves every smoke puff and, on a world without DOS map data, drives
// the factory animation. The draws come from the clock's own generator, and they only choose
// drawn puffs: the fireballs follow from health alone.
#include <cstdint>

namespace vorn {

struct World;

// Where a burst lands: the building's Transform position and the generator it draws from.
struct BuildingBurst {
  World& world;
  std::int32_t x;
  std::int32_t y;
  std::uint32_t& generator;
};

// The fireball (a death effect 16, 26 px into the effect) and the smoke puff of one effect at
// (dx, dy) from the building; the puff is skipped while 150 puffs and demolition explosions exist.
void spawn_building_fx_burst(BuildingBurst& burst, std::int32_t dx, std::int32_t dy, bool fireball, bool puff);

// `legacy` (a world without DOS map data) also runs the factory smoke pass at each clock step.
void run_building_damage_fx_pass(World& world, float elapsed, bool legacy);

}  // namespace vorn
