#pragma once
// The original 16-bit random generator over the World's two streams, the parity trace line, and
// the World's 32-bit generators for draws outside the DOS streams.
#include <cstdint>
#include <cstdio>

namespace vorn {

struct World;
struct DosCosmeticRandom;
class Registry;

// One step of the original generator; a state of 0 stays 0. From 0x1234 the stream repeats after
// 16,383 steps.
constexpr std::uint16_t dos_rng_step(std::uint16_t s) {
  const std::uint32_t v = s;
  const std::uint32_t t = (v >> 8) ^ (v >> 9) ^ (v >> 11);
  const std::uint32_t high = t << 9;
  const std::uint32_t bit8 = (v << 1) & 0x100u;
  const std::uint32_t low = ((((v >> 9) << 7) | (v >> 11)) ^ (v << 1)) & 0xFEu;
  const std::uint32_t bit0 = (v >> 14) & 1u;
  return static_cast<std::uint16_t>((high | bit8 | low | bit0) & 0xFFFFu);
}

// One draw of the main stream: the trace line (when a trace file is attached) with the state before
// the step, then the step. The call-site number only names the caller in the trace.
std::uint16_t dos_rng_next(World& world, std::uint32_t call_site);

// The cosmetic stream of a registry: the World's own, or, in a registry that has none, a private
// stream from 0x1234 that never traces. Voices, the HUD and visual draws take from it; it differs
// between peers, so it stays out of the fingerprint.
DosCosmeticRandom& cosmetic_random(Registry& registry);
// One traced step of the cosmetic stream: the trace line names the caller's site and carries the
// state before the step. Returns the new state.
std::uint16_t cosmetic_random_raw(DosCosmeticRandom& stream, std::uint32_t call_site);
// One draw of the cosmetic stream below n (site 0x66bb9): the top part of the new state, not a
// remainder; n = 0 gives the raw new state, n = 1 gives 0; the stream advances either way.
std::uint32_t cosmetic_random_below(DosCosmeticRandom& stream, std::uint32_t n);
// The same on the World's own stream (creates the context variable if something removed it).
std::uint32_t cosmetic_random_below(World& world, std::uint32_t n);
std::uint32_t cosmetic_random_below(Registry& registry, std::uint32_t n);

// Match-start seeding: main takes the low half, cosmetic the high half.
void seed_dos_streams(World& world, std::uint32_t seed);

inline constexpr std::uint32_t kDosFxCallSite = 0x62d28;

// Effect draw 0..65535: a main-stream draw traced under `call_site` with a DOS map, else a draw
// value of the World's effects generator (untraced).
std::uint32_t dos_fx_random(World& world, std::uint32_t call_site = kDosFxCallSite);

// One step of the World's 32-bit generators: state x 1664525 + 1013904223, returned.
constexpr std::uint32_t lcg_step(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}
// A draw of such a generator as a value in 0..1 inclusive: (state >> 8) / 16777215, in single
// precision.
float lcg_unit(std::uint32_t& state);

// The World's generators, each a value in 0..1.
float effects_lcg_next(World& world);
float rock_chip_lcg_next(World& world);
float shared_lcg_next(World& world);
float idle_animation_next(World& world);
float legacy_random_next(World& world);
// The draw value of one effects-generator step: trunc(u x 65535), computed in single precision.
std::uint32_t effects_lcg_draw(World& world);
// A death style draw: the high bits of the next state, 0..15.
std::uint32_t death_style_draw(World& world);

// Writes one trace line "%u %s %#x %d %#06x\n" to `file`; failures are ignored.
void write_trace_line(std::FILE* file, std::uint32_t pass, const char* stream, std::uint32_t call_site,
                      std::int32_t actor, std::uint16_t state);

}  // namespace vorn
