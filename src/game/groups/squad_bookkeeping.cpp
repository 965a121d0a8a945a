#include "game/groups/squad_bookkeeping.hpp"

namespace vorn {

void group_member_died(World& /*world*/, Entity /*entity*/) {}
void hand_over_selection(World& /*world*/, Entity /*entity*/) {}

}  // namespace vorn
