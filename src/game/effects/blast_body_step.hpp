#pragma once
// The per-step motion of one particle. Inline: the effect pass calls it for up to 2,000 bodies a
// step, and a call per body cost as much as the motion itself.
#include <cstdint>

#include "world/components/simulation_components.hpp"

namespace vorn {

// Advances a particle by one step; false when it has ended (its life ran out or it landed).
inline bool blast_body_step(BlastBody& b, bool visible) {
  if (b.life-- <= 0) return false;
  if (visible) {
    if (b.frame_delay_counter == 0) {
      // A strip of 0 frames counts up without wrapping and a negative one stays on frame 0, rather
      // than dividing by the count.
      if (b.frame_count > 0) {
        // A frame inside its strip moves on or wraps to the start without the division; only a
        // frame set outside the strip needs it.
        const std::int32_t next = b.frame + 1;
        if (next > 0 && next < b.frame_count) {
          b.frame = next;
        } else if (next == b.frame_count) {
          b.frame = 0;
        } else {
          b.frame = next % b.frame_count;
        }
      } else if (b.frame_count == 0) {
        ++b.frame;
      } else {
        b.frame = 0;
      }
    }
    if (b.turning == 1) b.angle = (b.angle + b.spin) & 255;
  }
  if (b.frame_delay_counter-- <= 0) b.frame_delay_counter = b.frame_delay;
  b.x += b.vx;
  b.y += b.vy;
  b.z += b.vz;
  if (b.z >= 1) {
    b.z = 0;
    if (b.bounce == 0) return false;
    const std::int32_t old_vz = b.vz;
    b.vz = 1 - b.vz;
    if (old_vz == 1) return false;
  }
  if (b.gravity_countdown-- > 0) return true;
  b.gravity_countdown = b.gravity_period;
  if (b.friction != 0) {
    b.vx += b.vx > 0 ? -1 : b.vx < 0 ? 1 : 0;
    b.vy += b.vy > 0 ? -1 : b.vy < 0 ? 1 : 0;
  }
  b.vz += 1;
  return true;
}

}  // namespace vorn
