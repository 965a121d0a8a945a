#include "game/combat/combat_seams.hpp"

namespace vorn {

void infantry_flinch(World& /*world*/, Entity /*unit*/) {}

}  // namespace vorn
