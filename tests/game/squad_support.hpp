#pragma once
// Infantry squads on a small DOS map for the formation, walk and halt tests.
#include <cstdint>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn::test {

inline Entity make_infantry(World& world, std::int32_t x, std::int32_t y, std::uint8_t team = 1) {
  Registry& r = world.registry;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<FineLocation>(e, FineLocation{static_cast<float>(x), static_cast<float>(y)});
  r.emplace<Heading>(e);
  r.emplace<Waypoint>(e);
  r.emplace<DosInfantry>(e);
  r.emplace<Robot>(e);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  return e;
}

// A leader with a formation record (countdown 0, so turns and legs act at once).
inline Entity make_squad_leader(World& world, std::int32_t x, std::int32_t y, std::uint8_t kind = 0) {
  const Entity e = make_infantry(world, x, y);
  DosGroupFormation f;
  f.kind = kind;
  f.reform_countdown = 0;
  world.registry.emplace<DosGroupFormation>(e, f);
  return e;
}

inline Entity make_member(World& world, Entity leader, std::uint8_t member, std::int32_t x, std::int32_t y) {
  const Entity e = make_infantry(world, x, y);
  world.registry.emplace<Minion>(e, Minion{leader, 0, 0, member});
  return e;
}

}  // namespace vorn::test
