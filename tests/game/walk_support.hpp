/*
 * Creates the units and maps the movement tests run on: a test sets up a world, places walkers in
 * it, then gives them targets. Unit positions and targets are in pixels, map edits in tiles.
 */
#pragma once
// Walking units on small synthetic maps for the movement tests.
#include <cstddef>
#include <cstdint>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "world/components/unit_components.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn::test {

inline Entity make_walker(World& world, std::int32_t x, std::int32_t y, std::uint8_t dos_speed, bool vehicle = false,
                          std::uint8_t team = 1, std::int32_t slot = -1) {
  Registry& r = world.registry;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<FineLocation>(e, FineLocation{static_cast<float>(x), static_cast<float>(y)});
  r.emplace<Velocity>(e);
  r.emplace<MoveSpeed>(e, MoveSpeed{48.0f, dos_speed});
  r.emplace<Heading>(e);
  r.emplace<Animation>(e);
  r.emplace<Waypoint>(e);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  if (vehicle) {
    // Tests that need another vehicle kind overwrite this one after the call.
    r.emplace<Vehicle>(e, Vehicle{2});
  } else {
    r.emplace<Robot>(e);
  }
  if (slot >= 0) r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  return e;
}

// Needs the Waypoint that make_walker adds. The bump count and any stored route are left as they
// were.
inline void send_to(World& world, Entity e, std::int32_t x, std::int32_t y) {
  Waypoint& wp = world.registry.get<Waypoint>(e);
  wp.x = x;
  wp.y = y;
  wp.active = 1;
}

// A legacy map (no DOS data): a square of open grid cells, no roads.
inline void make_legacy_grid(World& world, std::uint16_t size) {
  world.nav_grid.width = size;
  world.nav_grid.height = size;
  // Widening size first keeps the product out of int, which 65535 x 65535 would overflow.
  world.nav_grid.cost.assign(std::size_t{size} * size, kNavOpen);
  world.nav_grid.road_depth.assign(std::size_t{size} * size, 0);
}

// Sets one DOS map tile's byte.
inline void set_tile(World& world, std::int32_t column, std::int32_t row, std::uint8_t value) {
  // Tile (7, 7) on a map 128 wide is byte 7 * 128 + 7 = 903.
  write_dos_map_byte(world, static_cast<std::size_t>(row) * world.dos_map_width + static_cast<std::size_t>(column), value);
}

}  // namespace vorn::test
