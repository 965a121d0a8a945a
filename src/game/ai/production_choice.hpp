#pragma once
// The computer player's production choice and its own gun placement, as far as factories need them
// while the computer player's planner is not built: the choice is the producer's tier pick, and a
// finished computer gun is never placed.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/units/production_model.hpp"

namespace vorn {

struct World;
class DSprites;

// What a computer team's producer builds next. The strengths are handed on to the tier pick;
// `placement_failed` is non-zero after a gun of this producer found no site.
PackedProductionItem ai_choose_production(World& world, Entity producer, std::int32_t enemy_strength,
                                          std::int32_t own_strength, std::int32_t placement_failed);

// Places a computer team's finished gun at one of its gun sites; true when placed. Gun sites come
// with the planner; until then no site exists and the answer is false.
bool ai_place_cpu_guns(World& world, DSprites* bank, Entity producer, std::int32_t gun_kind);

}  // namespace vorn
