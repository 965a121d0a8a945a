#pragma once
// A crane's rebuild job and the computer player's mark of a crane it sent to rebuild.
#include <cstdint>

namespace vorn {

// The job a crane carries: its site (ruin or collapsed bridge entity, -1 none), the state (0 driving
// to the site, 1 working, 2 driving away), the arm's frame and direction, the facing it works in and
// the side on which it leaves a bridge.
struct CraneWork {
  std::int32_t site = -1;
  std::uint8_t state = 0;
  std::uint8_t arm_frame = 0;
  std::uint8_t arm_falling = 0;
  std::uint32_t work_facing = 0;
  std::uint32_t side = 0;
};

// The computer player's mark on a crane it gave a job.
struct CraneJob {};

// A move the computer player has handed to a unit that has not started yet.
struct DosHandedMove {};

}  // namespace vorn
