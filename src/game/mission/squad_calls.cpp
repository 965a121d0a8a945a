#include "game/mission/squad_calls.hpp"

namespace vorn {

void walk_to_formation_slot(World& /*world*/, Entity /*member*/) {}
void group_halt(World& /*world*/, Entity /*entity*/, std::uint8_t /*flag*/) {}

}  // namespace vorn
