#pragma once
// Factory animation and chimney smoke. Purely what is drawn: the animation's draws come from the
// cosmetic stream (DOS maps) or the effect clock's generator, and the puffs are drawn-only
// entities, so whether a factory is in view never changes the simulation.
#include <cstdint>
#include <functional>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// A random draw for the animation: takes the trace site id, gives a 16-bit value.
using FactoryDraw = std::function<std::uint16_t(std::uint32_t)>;
// Asked for one puff of this factory's chimney.
using FactoryChimney = std::function<void(Entity)>;

// One step of the 17.5 Hz effect clock: chimneys are matched with their factories (orphans
// removed), then every factory animates; `half` is set on every second step.
void run_factory_smoke_pass(World& world, bool half);

// Rebuilds every factory's layer list and steps its counters; draws through `draw`, puffs through
// `chimney`. Empties the production pass's records afterwards.
void run_factory_animation(World& world, bool half, const FactoryDraw& draw, const FactoryChimney& chimney);

// What the pass driver does on a DOS map: half on even DOS passes, and the trace's pass number
// one ahead of the DOS pass counter while the pass runs. Nothing on a world without DOS map data,
// where the building damage effects drive the pass.
void drive_factory_smoke_pass(World& world);

}  // namespace vorn
