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

// `yes` when `take`, else `no`, worked out with a mask. Neighbouring bodies sit at different points
// of their frame delays, gravity periods and turning, so a branch on any of these misses often;
// written as a plain `?:` the compiler still chose branches for them.
inline std::int32_t blast_body_pick(bool take, std::int32_t yes, std::int32_t no) {
  const std::uint32_t mask = 0u - static_cast<std::uint32_t>(take);
  const auto n = static_cast<std::uint32_t>(no);
  return static_cast<std::int32_t>(n ^ ((n ^ static_cast<std::uint32_t>(yes)) & mask));
}

// Advances a particle by one step; false when it has ended (its life ran out or it landed).
// Only the end of a life, a landing and a frame outside its strip branch: all three are rare. The
// two horizontal coordinates and speeds move as one pair.
inline bool blast_body_step(BlastBody& b, bool visible) {
  using IntPair [[gnu::vector_size(2 * sizeof(std::int32_t))]] = std::int32_t;
  const std::int32_t life = b.life;
  b.life = life - 1;
  if (life <= 0) return false;
  const std::int32_t delay = b.frame_delay_counter;
  if (visible) {
    const std::int32_t frame = b.frame;
    const std::int32_t next = frame + 1;
    const std::int32_t count = b.frame_count;
    std::int32_t wrapped = next == count ? 0 : next;
    if (!(count > 0 && static_cast<std::uint32_t>(next) <= static_cast<std::uint32_t>(count))) [[unlikely]] {
      wrapped = delay == 0 ? blast_body_odd_frame(next, count) : frame;
    }
    b.frame = blast_body_pick(delay == 0, wrapped, frame);
    const std::int32_t angle = b.angle;
    b.angle = blast_body_pick(b.turning == 1, (angle + b.spin) & 255, angle);
  }
  b.frame_delay_counter = blast_body_pick(delay <= 0, b.frame_delay, delay - 1);
  // Plain field reads and writes, not byte copies: the compiler then knows they touch only ints,
  // and keeps the caller's own state (its loop bounds and table pointers) in registers.
  IntPair speed{b.vx, b.vy};
  const IntPair at = IntPair{b.x, b.y} + speed;
  b.x = at[0];
  b.y = at[1];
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
  // Gravity and drag act once every gravity period; drag takes one off each speed toward zero.
  const std::int32_t countdown = b.gravity_countdown;
  const bool tick = countdown <= 0;
  b.gravity_countdown = blast_body_pick(tick, b.gravity_period, countdown - 1);
  const std::int32_t drag = -static_cast<std::int32_t>(tick & (b.friction != 0));
  const IntPair toward_zero = (speed > 0) - (speed < 0);
  speed += toward_zero & IntPair{drag, drag};
  b.vx = speed[0];
  b.vy = speed[1];
  b.vz += tick;
  return true;
}

}  // namespace vorn
