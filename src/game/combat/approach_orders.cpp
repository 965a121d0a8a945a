/*
 * Drops a unit's detour, road and fort-assault records in one go; an invalid unit is left as it
 * is.
 */
#include "game/combat/approach_orders.hpp"

#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"

namespace vorn {

void clear_detour_orders(Registry& registry, Entity unit) {
  if (!registry.valid(unit)) return;
  registry.remove<DosDetour>(unit);
  registry.remove<DosRoadOrder>(unit);
  registry.remove<DosFortAssault>(unit);
}

}  // namespace vorn
