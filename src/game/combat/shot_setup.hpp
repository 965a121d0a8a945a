#pragma once
// The DOS arc walk of a shot and the height it starts at.
#include <array>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;
struct Projectile;

// Arc steps per arc class and the profile of each (height above the launch height as 16 - value,
// halved).
inline constexpr std::array<std::int32_t, 5> kArcStepCount = {1, 3, 5, 7, 9};
inline constexpr std::array<std::array<std::int32_t, 9>, 5> kArcProfile = {{
    {16, 0, 0, 0, 0, 0, 0, 0, 0},
    {16, 12, 16, 0, 0, 0, 0, 0, 0},
    {16, 12, 8, 12, 16, 0, 0, 0, 0},
    {16, 12, 8, 4, 8, 12, 16, 0, 0},
    {16, 12, 8, 4, 0, 4, 8, 12, 16},
}};
// Terrain height by terrain class 0..66.
extern const std::array<std::uint8_t, 67> kTerrainHeight;

// The arc class of a shot from (a, b) to (c, d): 0 for a flat shot, else by the squared distance
// in 128-pixel squares.
std::int32_t arc_class_of(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, bool lobbed);

// Sets up the arc walk from (a, b) to (c, d) at `speed` pixels per tick, range class f, launch
// height g; flags non-zero makes a flat, accelerating shot.
void setup_arc_walk(Projectile& p, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::uint8_t speed,
                    std::int32_t range_class, std::uint8_t launch_height, std::uint8_t flags, std::uint8_t lobbed);

// The height a shot of the entity starts at: 1 (2 for a vehicle or gun) plus the terrain height of
// its DOS map cell when it stands on the grid.
std::int32_t entity_map_cell(const World& world, Entity entity);

}  // namespace vorn
