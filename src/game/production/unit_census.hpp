#pragma once
// Read-only walks over the units for what several passes gather every pass: the figures the
// production and the factory smoke count, and the lists of units by position and team.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {

// Calls fn(entity, robot, vehicle, gun) once for each entity with a Robot, Vehicle or Cannon, with
// exactly one of the three records set: an entity in more than one storage is taken as the first
// of robot, vehicle and gun. It only reads; fn must not add or remove components.
template <typename Fn>
void for_each_unit_once(const Registry& r, Fn&& fn) {
  const Storage<Robot>* robots = r.find_storage<Robot>();
  const Storage<Vehicle>* vehicles = r.find_storage<Vehicle>();
  const Storage<Cannon>* cannons = r.find_storage<Cannon>();
  const auto holds = [](const StorageBase* s, Entity e) { return s != nullptr && s->contains(e); };
  const StorageBase* const kinds[] = {robots, vehicles, cannons};
  // One call site, so that fn is inlined into the walk.
  for (std::size_t k = 0; k < 3; ++k) {
    if (kinds[k] == nullptr) continue;
    const std::vector<Entity>& entities = kinds[k]->entities();
    for (std::size_t i = 0; i < entities.size(); ++i) {
      const Entity e = entities[i];
      if ((k > 0 && holds(robots, e)) || (k > 1 && holds(vehicles, e))) continue;
      fn(e, k == 0 ? &robots->components()[i] : nullptr, k == 1 ? &vehicles->components()[i] : nullptr,
         k == 2 ? &cannons->components()[i] : nullptr);
    }
  }
}

// Calls fn(entity, team, position) for each entity with a Transform and an OwnerTeam whose team
// passes keep(team), in the order of the registry's view of the two: the smaller storage leads
// (Transform among equals), walked from its last element. Callers that keep the first of a list
// depend on that order. The team is tested before any other look-up. It only reads; fn must not add
// or remove components.
template <typename Keep, typename Fn>
void for_each_team_member(const Registry& r, Keep&& keep, Fn&& fn) {
  const Storage<Transform>* transforms = r.find_storage<Transform>();
  const Storage<OwnerTeam>* owners = r.find_storage<OwnerTeam>();
  if (transforms == nullptr || owners == nullptr) return;
  if (transforms->size() <= owners->size()) {
    for (std::size_t i = transforms->size(); i-- > 0;) {
      const Entity e = transforms->entities()[i];
      const OwnerTeam* owner = owners->try_get(e);
      if (owner != nullptr && keep(owner->team)) fn(e, owner->team, transforms->components()[i]);
    }
    return;
  }
  for (std::size_t i = owners->size(); i-- > 0;) {
    const std::uint8_t team = owners->components()[i].team;
    if (!keep(team)) continue;
    const Entity e = owners->entities()[i];
    if (const Transform* at = transforms->try_get(e)) fn(e, team, *at);
  }
}

}  // namespace vorn
