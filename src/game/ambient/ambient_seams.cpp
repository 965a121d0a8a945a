#include "game/ambient/ambient_seams.hpp"

namespace vorn {

void update_vehicle_effect_slot(World& /*world*/, std::int16_t /*x*/, std::int16_t /*y*/) {}

}  // namespace vorn
