#pragma once
// Stable entity ids: the same on every machine that runs the same mission. The top four bits give
// the class (1 actor slot, 2 building record, 3 item slot, 4 rock tile, 5 zone, 7 raw handle).
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;

// 0xFFFFFFFF for the null entity, one that is not alive, or a crew parked inside a hull.
std::uint32_t stable_id_of(const Registry& registry, Entity entity);
// The entity an id names, or the null entity. Classes 1..5 are found by searching their storage
// from the last element; the result is not checked for life (callers check `valid`). An actor slot
// held by a dying actor and by the new actor that took it resolves to the new one.
// A raw handle id (class 7) matches the low 8 bits of the index's current version, so a stale id
// can name a later entity on the same index 256 versions on.
Entity entity_of_stable_id(const Registry& registry, std::uint32_t id);

}  // namespace vorn
