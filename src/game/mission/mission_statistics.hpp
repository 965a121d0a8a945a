#pragma once
// The mission statistics the outcome screens show: groups and units lost and killed.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// Counts the entity's mission group as lost once no member has health left. The statistics are not
// kept yet, so this records nothing; the death system already calls it where the count belongs.
void statistics_note_death(Registry& registry, Entity entity);

}  // namespace vorn
