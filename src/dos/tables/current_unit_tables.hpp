#pragma once
// The unit tables of the running match: ROBOTS.DAT and the MULT.DAT bytes. The match set-up
// replaces both at every mission start; the unit statistics, the production cost model and the
// computer player read them. Empty when no original install is in use.
#include <cstdint>
#include <vector>

#include "dos/tables/unit_tables.hpp"

namespace vorn {

extern RobotsDat current_robots_dat;
extern std::vector<std::uint8_t> current_mult_dat;

// Moves both tables in, replacing the previous ones.
void set_current_unit_tables(RobotsDat robots, std::vector<std::uint8_t> mult);
// Empties both (tests, leaving a match without an install).
void clear_current_unit_tables();

}  // namespace vorn
