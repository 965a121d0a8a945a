/*
 * Keeps both tables as globals replaced together by one setter, so clearing is the same call with
 * empty values.
 */
#include "dos/tables/current_unit_tables.hpp"

#include <utility>

namespace vorn {

RobotsDat current_robots_dat;
std::vector<std::uint8_t> current_mult_dat;

void set_current_unit_tables(RobotsDat robots, std::vector<std::uint8_t> mult) {
  current_robots_dat = std::move(robots);
  current_mult_dat = std::move(mult);
}

void clear_current_unit_tables() { set_current_unit_tables({}, {}); }

}  // namespace vorn
