// fuzz-links: vorn_dos
// ROBOTS.DAT on any bytes (MULT.DAT is kept as raw bytes and has no decoder of its own).
#include <cstdint>
#include <cstdlib>

#include "dos/tables/unit_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vorn::RobotsDat dat = vorn::parse_robots_dat({data, size});
  if (dat.units.size() > vorn::kUnitSlots || dat.weapons.size() > vorn::kWeaponSlots) std::abort();
  for (const auto& unit : dat.units)
    if (unit.members.size() > 21) std::abort();
  return 0;
}
