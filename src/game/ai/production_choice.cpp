/*
 * Answers a factory's question of what to build from the building's kind and level, through the
 * tier pick. Gun placement ignores its arguments and reports that nothing was placed.
 */
#include "game/ai/production_choice.hpp"

#include "ecs/registry.hpp"
#include "world/components/structure_components.hpp"
#include "world/world.hpp"

namespace vorn {

PackedProductionItem ai_choose_production(World& world, Entity producer, std::int32_t enemy_strength,
                                          std::int32_t own_strength, std::int32_t placement_failed) {
  (void)placement_failed;
  const Registry& r = world.registry;
  const Building* b = r.valid(producer) ? r.try_get<Building>(producer) : nullptr;
  // An invalid producer, or one without a Building, gets this fixed item and never reaches the
  // tier pick.
  if (b == nullptr) return pack_production_item(0, 255, 0);
  // The level is read as a signed byte: 2 gives tier 3, and 255 reads as -1 and gives tier 0.
  const int tier = static_cast<std::int8_t>(b->level) + 1;
  return pick_unit_record_for_tier(b->kind, tier, enemy_strength, own_strength);
}

bool ai_place_cpu_guns(World& world, DSprites* bank, Entity producer, std::int32_t gun_kind) {
  (void)world;
  (void)bank;
  (void)producer;
  (void)gun_kind;
  return false;
}

}  // namespace vorn
