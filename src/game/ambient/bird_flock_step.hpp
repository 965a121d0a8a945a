#pragma once
// The birds of the flock fly over the battlefield at the highest effects detail: they circle, turn
// away from the map edges, climb and sink, land on open ground, walk and take off again, and call
// when in view. A falling bird bursts into feathers and a new one starts. A bird that swoops low
// makes the infantry under it start back. Every pass rebuilds the flock's draw list.
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

void run_bird_flock(World& world);

// The idle infantry (DOS action code below 2) within 16 pixels of a swooping bird at (x, y), in
// actor-slot order: they start back.
std::vector<Entity> swoop_targets(Registry& registry, std::int32_t x, std::int32_t y);

}  // namespace vorn
