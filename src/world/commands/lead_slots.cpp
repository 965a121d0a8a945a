#include "world/commands/lead_slots.hpp"

namespace vorn {

void hand_over_lead_slot(World& /*world*/, Entity /*dying*/, std::int32_t /*successor*/) {}

}  // namespace vorn
