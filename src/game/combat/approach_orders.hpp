#pragma once
// The orders that bring a unit towards something it means to attack or reach: a detour, a road
// trip and a fort assault. Attacks and halts drop them together.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;

void clear_detour_orders(Registry& registry, Entity unit);

}  // namespace vorn
