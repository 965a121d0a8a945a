#include "game/combat/combat_seams.hpp"

namespace vorn {

void acquire_infantry_target(World& /*world*/, Entity /*robot*/, Entity /*building*/) {}

}  // namespace vorn
