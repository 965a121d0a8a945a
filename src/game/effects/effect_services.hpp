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
  // Integer division is the slowest step here. While the numerators 256 (x - 1) and 256 lateral
  // fit in 31 bits (always, for particles on a map) a double division truncates to the very same
  // quotient: an exact quotient is computed exactly, and an inexact one lies at least 1/|d| from the
  // next integer while the rounding error stays below 2^-22/|d|. The two quotients share the
  // divisor, so the numerators, the division, the truncation and the adding of the origin each work
  // on both coordinates at once. The tests below are 256 x - 256 > INT32_MIN, 256 x - 256 <=
  // INT32_MAX and the same for 256 lateral, written without 64-bit products.
  const bool fits = static_cast<std::uint32_t>(body.x) + 8388606u <= 16777214u &&
                    static_cast<std::uint32_t>(lateral) + 8388607u <= 16777214u;
  if (fits) [[likely]] {
    using IntPair [[gnu::vector_size(2 * sizeof(std::int32_t))]] = std::int32_t;
    using WordPair [[gnu::vector_size(2 * sizeof(std::uint32_t))]] = std::uint32_t;
    using DoublePair [[gnu::vector_size(2 * sizeof(double))]] = double;
    const IntPair numerators{(body.x - 1) * 256, lateral * 256};
    const double dd = d;
    const DoublePair q = __builtin_convertvector(numerators, DoublePair) / DoublePair{dd, dd};
    // |quotient| <= |numerator|, so it fits; the origin is added modulo 2^32 as the 32-bit result
    // of the 64-bit sum below.
    const WordPair at = __builtin_convertvector(__builtin_convertvector(q, IntPair), WordPair) +
                        WordPair{static_cast<std::uint32_t>(body.base_x + 160), static_cast<std::uint32_t>(body.base_y + 100)};
    return {static_cast<std::int32_t>(at[0]), static_cast<std::int32_t>(at[1])};
  }
  const std::int64_t sx = (256 * static_cast<std::int64_t>(body.x) - 256) / d;
  const std::int64_t sy = (256 * static_cast<std::int64_t>(lateral)) / d;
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
