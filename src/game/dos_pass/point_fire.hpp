#pragma once
// The weapons of a DosInfantryTerrainFire record: what a unit fires at a map point.
#include <cstdint>

namespace vorn {

inline constexpr std::int32_t kTerrainFireGrenade = 0;
inline constexpr std::int32_t kTerrainFireRocket = 1;
inline constexpr std::int32_t kTerrainFireFlamer = 2;
inline constexpr std::int32_t kTerrainFireLaser = 3;

}  // namespace vorn
