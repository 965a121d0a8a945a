#pragma once
// Carries a reloaded configuration over to the buildings of a running match: every building gets its
// current sprite again, hit points are rescaled when a kind's `hp` setting changed, and a changed
// footprint is reported once per kind in use (a footprint needs a level reload: the navigation grid
// still describes the old one). A newly composed fort texture refreshes the sprites alone.
#include <array>
#include <cstdint>

#include "core/config/buildings_config.hpp"

namespace vorn {

struct World;

// What the refresh saw last; made zero-filled on first use and kept for the World's life.
struct BuildingRefreshState {
  std::int32_t generation = 0;
  std::int32_t fort_compositions = 0;
  std::uint8_t initialised = 0;
  std::array<std::int32_t, kBuildingKindCount> hp{};
  std::array<std::int32_t, kBuildingKindCount> tile_w{};
  std::array<std::int32_t, kBuildingKindCount> tile_h{};
};

void run_building_refresh_system(World& world);

}  // namespace vorn
