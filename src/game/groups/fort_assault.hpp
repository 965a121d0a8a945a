#pragma once
// The computer player's order to storm a fort: the unit walks to a point in front of the fort and
// carries a DosFortAssault record while it is on that errand.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The assault point lies 72 pixels right of and 64 below the fort's position, moved down by the
// unit's own y offset (negative: up). Units without a Waypoint are left alone.
inline constexpr std::int32_t kFortAssaultDx = 72;
inline constexpr std::int32_t kFortAssaultDy = 64;
void order_fort_assault(World& world, Entity unit, std::int32_t fort_x, std::int32_t fort_y, std::int32_t y_offset);

}  // namespace vorn
