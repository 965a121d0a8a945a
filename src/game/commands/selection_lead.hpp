#pragma once
// The lead of a team's current selection, as the simulation asks for it.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The entity leading the team's selection, null when none. Until the selection lists of the command
// path are built here, this is the live (not dying) entity of the team carrying SelectedLead; with
// several, the lowest entity value.
Entity selected_lead_of_team(const World& world, std::uint8_t team);

}  // namespace vorn
