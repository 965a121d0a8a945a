#pragma once
// Small operations of the DOS pass: a squad-target release, the free-for-orders test, two DOS map
// probes, a bounded random draw, an 8-way angle and the end-of-pass reset of DosActorTurns.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

void release_squad_target(Registry& registry, Entity entity);
bool is_free_for_orders(const Registry& registry, Entity entity);

struct TerrainCell {
  std::int32_t x = 0;
  std::int32_t y = -1;  // -1: no cell matched
  std::int32_t terrain_class = 0;
};
// Mode 1 matches classes 1..6, 18 and 23; mode 0 only class 23. Tests the cell of (x - 4, y + 6),
// then left, right, up and down in DOS linear addressing (a column past 127 spills into the next row).
TerrainCell find_adjacent_terrain_cell(std::uint16_t x, std::uint16_t y, const World& world, int mode);
// The terrain class at a pixel in DOS linear addressing; 0 off the map or without one.
std::uint8_t dos_terrain_class_at(const World& world, std::uint16_t x, std::uint16_t y);
// One traced main-stream draw scaled into low..20 (low above 20 counts as 20).
std::uint16_t dos_random_upto20(World& world, std::uint32_t trace_id, std::uint16_t low);
// 0 north, 64 east, 128 south, 192 west, diagonals between.
std::uint8_t heading256_of(std::int32_t dx, std::int32_t dy);
void reset_dos_actor_turns(Registry& registry);
// Puts an infantry unit back in its standing pose: first frame, one frame, one DOS tick a frame.
void rest_pose(Registry& registry, Entity entity);
// No route, or every node of it walked.
bool route_finished(const Registry& registry, Entity entity);

}  // namespace vorn
