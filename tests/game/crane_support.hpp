#pragma once
// A crane as the crane tests and scenarios use it: a vehicle of the crane kind with what its job
// reads (position, waypoint, heading, team, DOS actor slot).
#include <cstdint>

#include "ecs/registry.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn::test {

inline Entity make_crane(World& w, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot) {
  Registry& r = w.registry;
  const Entity c = r.create();
  r.emplace<Vehicle>(c, Vehicle{6});
  r.emplace<OwnerTeam>(c, OwnerTeam{team});
  r.emplace<Transform>(c, Transform{x, y});
  r.emplace<Waypoint>(c);
  r.emplace<Heading>(c);
  r.emplace<DosActorSlot>(c, DosActorSlot{slot});
  return c;
}

}  // namespace vorn::test
