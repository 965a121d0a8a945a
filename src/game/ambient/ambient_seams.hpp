#pragma once
// Calls the burning items make into vehicle effects that are built elsewhere. Each keeps its call
// point and does nothing until its owner fills it.
#include <cstdint>

namespace vorn {

struct World;

// Starts a smoke effect at the point.
void update_vehicle_effect_slot(World& world, std::int16_t x, std::int16_t y);

}  // namespace vorn
