#include "game/ai/zone_notes.hpp"

namespace vorn {

void ai_on_zone_captured(World& /*world*/, Entity /*zone*/) {}

}  // namespace vorn
