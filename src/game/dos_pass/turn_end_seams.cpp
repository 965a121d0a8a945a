// Stand-ins for the vehicle turret step and the vehicle and crew weapons: they fire nothing yet.
// The passenger list is the one the carrier's side ports need and is complete.
#include "game/dos_pass/turn_end_seams.hpp"

#include <algorithm>

#include "ecs/registry.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {

void dos_turret_fire_step(World&, Entity) {}

void fire_vehicle_at_point(World&, Entity, std::int32_t, std::int32_t) {}

void fire_crew_weapon(World&, Entity, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

std::vector<Entity> vehicle_and_passengers(Registry& r, Entity vehicle) {
  std::vector<Entity> list{vehicle};
  const Storage<Minion>* minions = r.find_storage<Minion>();
  if (minions == nullptr) return list;
  std::vector<std::pair<std::uint8_t, Entity>> riders;
  for (std::size_t i = 0; i < minions->size(); ++i) {
    const Entity e = minions->entities()[i];
    if (minions->components()[i].leader == vehicle && !r.all_of<Dying>(e)) {
      riders.emplace_back(minions->components()[i].member, e);
    }
  }
  std::sort(riders.begin(), riders.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : to_integral(a.second) < to_integral(b.second);
  });
  for (const auto& rider : riders) list.push_back(rider.second);
  return list;
}

}  // namespace vorn
