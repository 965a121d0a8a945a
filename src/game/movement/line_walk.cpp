/*
 * Starts a straight pixel walk: the goal goes into the waypoint, the unit's segment is cleared or
 * added and then filled with the terms of an integer line, and the vehicle state and heading are
 * set last. The entity needs a Waypoint and a Heading once the goal differs from its own pixel.
 */
#include "game/movement/line_walk.hpp"

#include <cstdlib>

#include "ecs/registry.hpp"
#include "game/movement/get_or_add.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

std::uint8_t dos_move_heading(std::int32_t dx, std::int32_t dy) {
  return heading_of_octant(octant_of(MapPoint{0, 0}, MapPoint{dx, dy}));
}

void restart_walk_segment(DosWalkSegment& s, MapPoint from, MapPoint to) {
  s.start_x = s.current_x = from.x;
  s.start_y = s.current_y = from.y;
  s.target_x = to.x;
  s.target_y = to.y;
  s.active = 1;
  const std::int32_t dx = to.x - from.x;
  const std::int32_t dy = to.y - from.y;
  // A zero dx steps -1 while a zero dy steps 1. From (10, 10) to (13, 5) the steps are 1 and -1, y
  // is major with 5 against 3, and the error starts at 2.
  s.step_x = dx <= 0 ? -1 : 1;
  s.step_y = dy < 0 ? -1 : 1;
  const std::int32_t ax = std::abs(dx);
  const std::int32_t ay = std::abs(dy);
  s.x_major = ax >= ay ? 1 : 0;
  s.major = ax >= ay ? ax : ay;
  s.minor = ax >= ay ? ay : ax;
  s.error = s.major >> 1;
  s.steps_left = s.major;
}

void vehicle_start_move(Registry& r, Entity e, std::int32_t sign) {
  if (!r.all_of<Vehicle>(e)) return;
  DosVehicleStand& stand = get_or_add<DosVehicleStand>(r, e);
  // A sign of zero stores 255, just as a negative one does.
  stand.vertical_step = sign >= 1 ? 1 : 255;
  r.remove<DosVehicleSlideFacing>(e);
  if (!r.any_of<Minion, ShellDodging>(e)) r.emplace_or_replace<DosVehicleGroupWalk>(e);
}

void start_line_walk(World& world, Entity e, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  const Transform t = r.get<Transform>(e);
  if (t.x == x && t.y == y) return;
  Waypoint& wp = r.get<Waypoint>(e);
  wp.x = x;
  wp.y = y;
  wp.active = 1;
  // Clearing an old segment keeps fields that the restart does not set from carrying over.
  if (DosWalkSegment* old = r.try_get<DosWalkSegment>(e)) {
    *old = DosWalkSegment{};
    r.patch<DosWalkSegment>(e);
  } else {
    r.emplace<DosWalkSegment>(e);
  }
  DosWalkSegment& s = r.get<DosWalkSegment>(e);
  restart_walk_segment(s, MapPoint{t.x, t.y}, MapPoint{x, y});
  vehicle_start_move(r, e, s.step_y);
  r.get<Heading>(e).direction = dos_move_heading(x - t.x, y - t.y);
}

}  // namespace vorn
