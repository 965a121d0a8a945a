// fuzz-links: vorn_dos
// The executable reader on any bytes: layout choice, linear address lookup, the object kind table,
// gun sites and the player's start groups (with LEVELS.DAT group slots taken from the input).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dos/level/exe_placement.hpp"
#include "dos/level/mission_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::DosExeImage image = vorn::open_dos_exe_bytes(std::vector<std::uint8_t>(data, data + size));
  (void)vorn::exe_unit_table_from(image);
  std::vector<std::uint8_t> levels(2 * vorn::kLevelsRowSize, 0xFF);
  std::copy_n(data, std::min<std::size_t>(size, 12), levels.begin() + vorn::kLevelsGroupSlotsAt);
  vorn::RobotsDat robots;
  robots.robots.resize(2);
  robots.robots[1].weapon = 1;
  robots.units.resize(3);
  robots.units[0].defined = robots.units[1].defined = 1;
  robots.units[0].members = {0};
  robots.units[1].members = {1};
  robots.weapons.resize(2);
  robots.weapons[0].defined = robots.weapons[1].defined = 1;
  robots.weapons[1].weapon_class = 2;  // the second unit stands at a gun site
  for (std::size_t row = 0; row < 2; ++row) {
    (void)vorn::dos_cpu_gun_sites_from(image, row);
    for (int side = -1; side <= 4; ++side) (void)vorn::dos_player_deploy_from(image, levels, row, robots, 640, 480, side);
  }
  return 0;
}
