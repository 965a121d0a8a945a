#include "game/mission/mission_statistics.hpp"

namespace vorn {

void statistics_note_death(Registry& /*registry*/, Entity /*entity*/) {}

}  // namespace vorn
