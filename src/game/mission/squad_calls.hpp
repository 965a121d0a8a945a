#pragma once
// Calls the territory and mission-end code makes into infantry squad behaviour that is built with
// the squads themselves. Until it lands each is a seam that does nothing.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// Sends a group member back to its place in the formation.
void walk_to_formation_slot(World& world, Entity member);
// Halts the entity's group: each member in a haltable state gets the infantry halt.
void group_halt(World& world, Entity entity, std::uint8_t flag);

}  // namespace vorn
