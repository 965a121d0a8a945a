#pragma once
// What the group-order and vehicle steps of a mover's turn decide outside the turn itself.
#include <cstdint>

namespace vorn {

// A light or medium tank's crew fires inside the DOS turn only while the kind's own hatch and crew
// frame times are unset and the shared hatch and crew frame times keep their original 1/17.5 s;
// any change hands the crew to the time-based animation.
bool tank_crew_fires_in_dos_turn(std::uint8_t vehicle_kind);

}  // namespace vorn
