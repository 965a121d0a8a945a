// Seam into the computer player's dispatch; see squad_seams.hpp.
#include "game/combat/squad_seams.hpp"

namespace vorn {

void ai_drop_dispatch_entries(World&, Entity) {}

}  // namespace vorn
