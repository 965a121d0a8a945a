#include "world/world.hpp"

#include "world/components/context_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_index_listener.hpp"
#include "world/dos_pools.hpp"

namespace vorn {

// Member initialisers give the defaults in declaration order; the registry's context is then
// filled in a fixed order, since context and storage order are part of what the simulation sees.
World::World() {
  registry.ctx().emplace<DosCosmeticRandom>(DosCosmeticRandom{0x1234, &rng_cosmetic, this});
  install_dos_pools(registry);
  registry.ctx().emplace<DosGroupRest>();
  registry.ctx().emplace<DosRetiredAiRecords>();
  registry.ctx().emplace<DosDeadActorRecords>();
  registry.on_destroy<DosGroupIndex>().connect(&on_group_index_destroyed);
}

World::~World() = default;

std::int32_t terrain_index_of_set(std::uint32_t terrain_set) {
  static constexpr std::int32_t kOrder[5] = {0, 3, 1, 4, 2};
  return terrain_set < 5 ? kOrder[terrain_set] : 3;
}

}  // namespace vorn
