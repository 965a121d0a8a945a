#pragma once
// The per-step motion of one particle. Inline: the effect pass calls it for up to 2,000 bodies a
// step, and a call per body cost as much as the motion itself.
#include <cstdint>

#include "world/components/simulation_components.hpp"

namespace vorn {

// The frame after `next - 1` for a frame set outside its strip or a strip of no frames: a strip of
// 0 frames counts up without wrapping and a negative one stays on frame 0, rather than dividing by
// the count. Out of line: spawned particles never take it.
[[gnu::noinline]] inline std::int32_t blast_body_odd_frame(std::int32_t next, std::int32_t count) {
  if (count > 0) return next % count;
  return count == 0 ? next : 0;
}

// Advances a particle by one step; false when it has ended (its life ran out or it landed).
// Neighbouring bodies are at different points of their frame strips and gravity periods, so the
// frame wrap, the turning and the gravity countdown are written as selects, not branches, and the
// gravity tick is marked as a coin toss: laid out as a likely branch it missed about one body in
// five.
inline bool blast_body_step(BlastBody& b, bool visible) {
  const std::int32_t life = b.life;
  b.life = life - 1;
  if (life <= 0) return false;
  const std::int32_t delay = b.frame_delay_counter;
  if (visible) {
    if (delay == 0) {
      const std::int32_t next = b.frame + 1;
      const std::int32_t count = b.frame_count;
      if (count > 0 && static_cast<std::uint32_t>(next) <= static_cast<std::uint32_t>(count)) [[likely]] {
        b.frame = next == count ? 0 : next;
      } else {
        b.frame = blast_body_odd_frame(next, count);
      }
    }
    const std::int32_t angle = b.angle;
    const std::int32_t turned = (angle + b.spin) & 255;
    b.angle = b.turning == 1 ? turned : angle;
  }
  b.frame_delay_counter = delay <= 0 ? b.frame_delay : delay - 1;
  b.x += b.vx;
  b.y += b.vy;
  const std::int32_t z = b.z + b.vz;
  if (z >= 1) [[unlikely]] {
    b.z = 0;
    if (b.bounce == 0) return false;
    const std::int32_t old_vz = b.vz;
    b.vz = 1 - b.vz;
    if (old_vz == 1) return false;
  } else {
    b.z = z;
  }
  // Gravity and drag act once every gravity period.
  const std::int32_t countdown = b.gravity_countdown;
  const bool tick = __builtin_expect_with_probability(countdown <= 0, 1, 0.5);
  b.gravity_countdown = tick ? b.gravity_period : countdown - 1;
  const bool drag = tick & (b.friction != 0);
  const std::int32_t vx = b.vx;
  const std::int32_t vy = b.vy;
  const std::int32_t toward_zero_x = (vx < 0) - (vx > 0);
  const std::int32_t toward_zero_y = (vy < 0) - (vy > 0);
  b.vx = drag ? vx + toward_zero_x : vx;
  b.vy = drag ? vy + toward_zero_y : vy;
  b.vz += tick;
  return true;
}

}  // namespace vorn
