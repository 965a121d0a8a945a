#pragma once
// Items set on fire burn in place. Every even DOS pass each flame's animation moves on; a flame
// whose cycle completes flares: it may smoke, hurts the items, structures, ground, animals and
// units of other teams at the item, and burns fuel until the item is gone.
#include <cstdint>

namespace vorn {

struct World;

// One even pass of every burning item, in item-slot order.
void run_burning_items(World& world);

// The strength of a flare at (x, y): a flare inside a live building (a bridge, a standing pseudo
// fort or a building of kind 2 to 5) is weakened to 1 below 4 and halved from 4.
std::int32_t flare_strength_at(World& world, std::int32_t x, std::int32_t y, std::int32_t strength);

}  // namespace vorn
