/*
 * Turns a few numbers into ready entities in the given Registry, so that a test can lay out a map
 * in a handful of lines. Zones and buildings are placed in tiles and robots and vehicles in
 * pixels, at 16 pixels to a tile. Each builder returns its entity, and a test adds further
 * records, such as a Waypoint, to it afterwards.
 */
#pragma once
// Builders for the territory tests: zones with their flags, buildings with footprints, and units,
// each with only the records the capture, fort and mission-end code read.
#include <cstdint>

#include "ecs/registry.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn::test {

// The bounds are bytes in tiles, so 255 is the largest edge a zone can have.
struct ZoneSpec {
  std::uint8_t id = 1;
  std::uint8_t x0 = 0, y0 = 0, x1 = 8, y1 = 8;
  std::uint8_t owner = 0;
  std::int32_t flag_x = -1;  // -1: no standing flag (no footprint)
  std::int32_t flag_y = -1;
};

inline Entity make_zone(Registry& r, const ZoneSpec& s) {
  const Entity e = r.create();
  Flag f;
  f.x0 = s.x0;
  f.y0 = s.y0;
  f.x1 = s.x1;
  f.y1 = s.y1;
  r.emplace<Flag>(e, f);
  r.emplace<DosZone>(e).id = s.id;
  r.emplace<OwnerTeam>(e, OwnerTeam{s.owner});
  // Only flag_x decides whether the flag stands; a spec that sets it must set flag_y too, or -1 is
  // cast to 65535.
  if (s.flag_x >= 0) {
    r.emplace<TileFootprint>(e, TileFootprint{static_cast<std::uint16_t>(s.flag_x), static_cast<std::uint16_t>(s.flag_y), 1, 1});
    r.emplace<Transform>(e, Transform{s.flag_x * 16, s.flag_y * 16});
  }
  return e;
}

// The maximum health stays 100 whatever is passed, so a fort made with 900 starts above its
// maximum.
inline Entity make_building(Registry& r, std::uint8_t kind, std::uint8_t team, std::uint16_t tx, std::uint16_t ty,
                            std::uint16_t w, std::uint16_t h, std::int32_t health = 100) {
  const Entity e = r.create();
  Building b;
  b.kind = kind;
  r.emplace<Building>(e, b);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<TileFootprint>(e, TileFootprint{tx, ty, w, h});
  r.emplace<Transform>(e, Transform{tx * 16, ty * 16});
  r.emplace<Health>(e, Health{health, 100});
  return e;
}

// A negative slot leaves DosActorSlot off altogether, while slot 0 is a real slot.
inline Entity make_robot(Registry& r, std::uint8_t team, std::int32_t x, std::int32_t y, std::int32_t slot = -1,
                         std::int32_t health = 10) {
  const Entity e = r.create();
  r.emplace<Robot>(e);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Health>(e, Health{health, 10});
  if (slot >= 0) r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  return e;
}

inline Entity make_vehicle(Registry& r, std::uint8_t team, std::int32_t x, std::int32_t y, std::int32_t slot = -1) {
  const Entity e = r.create();
  r.emplace<Vehicle>(e);
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Health>(e, Health{50, 50});
  if (slot >= 0) r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  return e;
}

}  // namespace vorn::test
