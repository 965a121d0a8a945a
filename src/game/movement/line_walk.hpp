#pragma once
// Straight pixel lines walked with a Bresenham-style integer walk: starting a walk toward a point,
// restarting a unit's line from a given pixel, and the vehicle's start-of-move state.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/groups/group_records.hpp"

namespace vorn {

class Registry;
struct World;
struct DosWalkSegment;

// The stored heading (0 east, clockwise) of a move by (dx, dy). Not symmetric: a one-pixel step
// straight down faces south-west, as the original's rule did.
std::uint8_t dos_move_heading(std::int32_t dx, std::int32_t dy);

// A new waypoint and a fresh line toward (x, y); a walk to the unit's own pixel changes nothing.
void start_line_walk(World& world, Entity unit, std::int32_t x, std::int32_t y);
// Fills an existing segment for the line from `from` to `to`; the waypoint is left alone.
void restart_walk_segment(DosWalkSegment& segment, MapPoint from, MapPoint to);
// A vehicle's vertical walk direction, slide facing dropped, and (outside a group and a shell
// dodge) the tag of a vehicle walking its own line. Nothing for any other entity.
void vehicle_start_move(Registry& registry, Entity unit, std::int32_t vertical_sign);

}  // namespace vorn
