#pragma once
// The original 16-bit random generator over the World's two streams, the parity trace line, and
// the process-wide generator for draws outside the parity state.
#include <cstdint>
#include <cstdio>

namespace vorn {

struct World;
struct DosCosmeticRandom;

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

// One draw of the cosmetic stream below n: n = 0 gives the raw new state, n = 1 gives 0; the stream
// advances either way.
std::uint32_t cosmetic_random_below(DosCosmeticRandom& stream, std::uint32_t n);
// The same on the World's own stream (creates the context variable if something removed it).
std::uint32_t cosmetic_random_below(World& world, std::uint32_t n);

// Match-start seeding: main takes the low half, cosmetic the high half.
void seed_dos_streams(World& world, std::uint32_t seed);

// Visual-effect draw 0..65535: a traced main-stream draw with a DOS map, else the process-wide
// generator scaled to 16 bits.
std::uint32_t dos_fx_random(World& world);

// The process-wide generator (initial state 0x00C0FFEE, never reset): a value in 0..1.
float effects_lcg_next();
std::uint32_t effects_lcg_state();
void effects_lcg_set_state(std::uint32_t state);

// Writes one trace line "%u %s %#x %d %#06x\n" to `file`; failures are ignored.
void write_trace_line(std::FILE* file, std::uint32_t pass, const char* stream, std::uint32_t call_site,
                      std::int32_t actor, std::uint16_t state);

}  // namespace vorn
