#pragma once
// What a unit may enter: its movement class, its terrain table over the 67 DOS terrain classes,
// the leg table of one walking direction, the path-search grid built for it, and the DOS movement
// cadence that turns a speed class into whole pixel steps per pass.
#include <algorithm>
#include <array>
#include <cstdint>

#include "ecs/entity.hpp"
#include "world/nav/nav_grid.hpp"

namespace vorn {

struct World;
struct Vehicle;
struct OwnerTeam;

inline constexpr int kTerrainClassCount = 67;
// One byte per terrain class: 0 the class may be entered, 255 it may not.
using PassTable = std::array<std::uint8_t, kTerrainClassCount>;

// 0 without Vehicle; 2 tanks, missile launcher and an APC whose crew state is 3; 3 jeep and APC;
// 4 crane.
std::int32_t vehicle_move_class(const World& world, Entity unit);

// The built-in table of a movement class (classes above 4 use the class 4 table); the terrain
// switch closes 9, 38, 39 and 42 to class 0.
PassTable base_passability_table(std::int32_t move_class, std::uint8_t terrain_switch);
// The unit's table; with exceptions also the team roads, class 28 and class 66 rules.
PassTable unit_passability_table(const World& world, Entity unit, bool with_exceptions);
// The table with exceptions from the unit's records as the caller holds them: its movement class,
// vehicle, team and whether it is a robot.
PassTable unit_passability_table(const World& world, Entity unit, std::int32_t move_class, const Vehicle* vehicle,
                                 const OwnerTeam* team, bool robot);
// The unit's grid: without DOS data a copy of the World grid (the rock-breaking one when rock_aware
// and the unit carries grenades); with DOS data 100/0 cells from the unit's table, rocks closed.
NavGrid unit_nav_grid(const World& world, Entity unit, bool rock_aware);

// The leg table of one walking direction (octant code: 0 north, clockwise to 7), for a team index
// 0..3 (-1 none), the terrain class the unit stands on, the terrain switch and the gate flags (bit
// k closes team gate k).
void build_leg_passability(PassTable& out, std::int32_t move_class, std::int32_t team_index, std::int32_t direction,
                           std::int32_t stand_class, std::uint8_t terrain_switch, std::uint8_t gate_flags);
// The gate flags of the World: the gate of the mission end's beaten side, else none.
std::uint8_t dos_gate_flags(const World& world);

// The DOS movement cadence: per speed class 0..12 up to five pixel steps and the step count.
struct DosCadence {
  std::array<std::uint8_t, 5> steps;
  std::int32_t count;
};
inline constexpr std::int32_t kMoveClassCount = 13;
inline constexpr std::array<DosCadence, kMoveClassCount> kDosCadences{{
    {{1, 0, 0, 0, 0}, 5}, {{1, 0, 0, 0, 0}, 4}, {{1, 0, 0, 0, 0}, 3}, {{1, 0, 0, 1, 0}, 5}, {{1, 0, 0, 0, 0}, 2},
    {{1, 1, 0, 0, 0}, 3}, {{1, 1, 1, 1, 0}, 5}, {{1, 0, 0, 0, 0}, 1}, {{2, 1, 1, 0, 0}, 3}, {{2, 1, 0, 0, 0}, 2},
    {{2, 0, 0, 0, 0}, 1}, {{3, 2, 2, 0, 0}, 3}, {{3, 2, 0, 0, 0}, 2},
}};
// Pixels per second of each speed class: the sum of its steps / count x 17.5.
inline constexpr std::array<float, kMoveClassCount> kDosCadenceSpeeds = [] {
  std::array<float, kMoveClassCount> speeds{};
  for (std::size_t c = 0; c < speeds.size(); ++c) {
    std::int32_t sum = 0;
    for (const std::uint8_t step : kDosCadences[c].steps) sum += step;
    speeds[c] = static_cast<float>(sum) / static_cast<float>(kDosCadences[c].count) * 17.5f;
  }
  return speeds;
}();

// A speed class's cadence and speed; a class outside 0..12 takes the nearest. Inline, as every
// mover asks at every turn.
inline const DosCadence& dos_cadence(std::int32_t move_class) {
  return kDosCadences[static_cast<std::size_t>(std::clamp(move_class, 0, kMoveClassCount - 1))];
}
inline float dos_cadence_speed(std::int32_t move_class) {
  return kDosCadenceSpeeds[static_cast<std::size_t>(std::clamp(move_class, 0, kMoveClassCount - 1))];
}

}  // namespace vorn
