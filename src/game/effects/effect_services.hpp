#pragma once
// Small services the effect code shares: the projection of an effect body onto the battlefield,
// the sound viewport test, the one-sound-per-class gates of a DOS pass, the level's effect sounds
// and the particle spawner behind every burst. The effect generators are the World's (dos_random).
#include <cstddef>
#include <cstdint>

#include "ecs/entity.hpp"
#include "world/components/simulation_components.hpp"

namespace vorn {

class Registry;
struct World;

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The battlefield point of an effect body: origin + (160, 100) + its perspective offset. Inline:
// the particle walk projects every particle on every pass.
inline ScreenPoint dos_fx_project(const BlastBody& body) {
  // The original's fixed-point camera: 493/1024 and -898/1024 are its cosine and sine.
  const std::int32_t b = body.y - 471;
  const std::int32_t c = body.z + 256;
  const std::int32_t depth = ((493 * c) >> 10) + ((-898 * b) >> 10);
  const std::int32_t lateral = ((493 * b) >> 10) - ((-898 * c) >> 10);
  const std::int32_t d = (depth == 0 || depth == 1) ? 1 : depth;
  const std::int64_t nx = 256 * static_cast<std::int64_t>(body.x) - 256;
  const std::int64_t ny = 256 * static_cast<std::int64_t>(lateral);
  const auto fits = [](std::int64_t v) { return v > INT32_MIN && v <= INT32_MAX; };
  std::int64_t sx;
  std::int64_t sy;
  // Integer division is the slowest step here. While the numerators fit in 31 bits (always, for
  // particles on a map) a double division truncates to the very same quotient: an exact quotient is
  // computed exactly, and an inexact one lies at least 1/|d| from the next integer while the
  // rounding error stays below 2^-22/|d|. Both quotients share the divisor, so they are one
  // two-lane division, which costs what a lone one does and rounds each lane the same way.
  if (fits(nx) && fits(ny)) {
    using DoublePair [[gnu::vector_size(2 * sizeof(double))]] = double;
    const double dd = d;
    const DoublePair q = DoublePair{static_cast<double>(nx), static_cast<double>(ny)} / DoublePair{dd, dd};
    sx = static_cast<std::int64_t>(q[0]);
    sy = static_cast<std::int64_t>(q[1]);
  } else {
    sx = nx / d;
    sy = ny / d;
  }
  return {static_cast<std::int32_t>(body.base_x + 160 + sx), static_cast<std::int32_t>(body.base_y + 100 + sy)};
}

// Whether a point is near enough to the view to be heard (48 px before, 32 px past the edges).
bool in_sound_viewport(const Registry& registry, std::int32_t x, std::int32_t y);

// True when the gate (0 explosions, 1 gunfire) is still open in this DOS pass; `claim` closes it.
// Always true without original map data.
bool claim_dos_sound_gate(World& world, int gate, bool claim);

// Plays entry `index` of the level's effect sound list as a DOS sample (the simulation's sound
// requests); silent without the list or the entry's name.
void play_dos_fx_sound(Registry& registry, int index);

// The live particle cap of the World's detail level: 500 x (detail + 1).
std::size_t particle_cap(const World& world);
std::size_t live_particle_count(const Registry& registry);
// Whether a spawner may make one more particle: below the cap and bit 0 of the World's particle
// suppression flag clear. Every spawner refuses exactly where this is false.
bool particle_room(const World& world);

// One particle: the record as its BlastBody, a Transform at its projected point and a Sprite of
// (sprite base + frame) in the colour set. The caller has checked the cap.
Entity spawn_blast_body(Registry& registry, const BlastBody& body, int colour_set);

}  // namespace vorn
