/*
 * Rebuilds the picture of taken slots on each request, laying the slots of live DosItem records
 * over the stored reservations, then takes the lowest gap.
 */
#include "game/effects/item_slots.hpp"

#include <array>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"

namespace vorn {

std::int32_t find_free_dos_item_slot(Registry& registry) {
  // A copy, so marking the live items below leaves the stored reservations unchanged.
  std::array<std::uint8_t, kDosItemSlotCount> taken = registry.ctx().emplace<DosItemSlots>().reserved;
  if (const Storage<DosItem>* items = registry.find_storage<DosItem>()) {
    for (const DosItem& item : items->components()) {
      // Read unsigned, a slot of -1 lies past the table like any slot of 200 or more.
      const auto slot = static_cast<std::uint32_t>(item.slot);
      if (slot < kDosItemSlotCount) taken[slot] = 1;
    }
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (taken[i] != 1) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t allocate_dos_item_slot(Registry& registry) {
  const std::int32_t slot = find_free_dos_item_slot(registry);
  // The search has already created the table, so get finds it.
  if (slot >= 0) registry.ctx().get<DosItemSlots>().reserved[static_cast<std::size_t>(slot)] = 1;
  return slot;
}

}  // namespace vorn
