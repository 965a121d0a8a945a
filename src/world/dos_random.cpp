/*
 * Steps the random streams and shapes their states into the ranges callers ask for. The two 16-bit
 * streams can write a trace line before each step, while the 32-bit generators are never traced.
 * Each generator has its own state word, so a draw from one does not shift the sequence of
 * another, and the order of draws within one stream decides its results.
 */
#include "world/dos_random.hpp"

#include <cstdio>

#include "world/components/context_records.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kCosmeticCallSite = 0x66bb9;

}  // namespace

void write_trace_line(std::FILE* file, std::uint32_t pass, const char* stream, std::uint32_t call_site,
                      std::int32_t actor, std::uint16_t state) {
  if (file == nullptr) return;
  // The width of 6 counts the 0x prefix, so state 0x12 prints as 0x0012.
  std::fprintf(file, "%u %s %#x %d %#06x\n", static_cast<unsigned>(pass), stream, static_cast<unsigned>(call_site),
               static_cast<int>(actor), static_cast<unsigned>(state));
}

std::uint16_t dos_rng_next(World& world, std::uint32_t call_site) {
  if (world.trace_file != nullptr) {
    write_trace_line(world.trace_file, world.trace_pass, "main", call_site, world.trace_actor, world.rng_main);
  }
  world.rng_main = dos_rng_step(world.rng_main);
  return world.rng_main;
}

DosCosmeticRandom& cosmetic_random(Registry& registry) { return registry.ctx().emplace<DosCosmeticRandom>(); }

std::uint16_t cosmetic_random_raw(DosCosmeticRandom& stream, std::uint32_t call_site) {
  // This must stay a reference, so that the step is stored in whichever word the stream uses.
  std::uint16_t& state = stream.state_ref != nullptr ? *stream.state_ref : stream.state;
  if (stream.trace_ref != nullptr && stream.trace_ref->trace_file != nullptr) {
    write_trace_line(stream.trace_ref->trace_file, stream.trace_ref->trace_pass, "cosmetic", call_site,
                     stream.trace_ref->trace_actor, state);
  }
  state = dos_rng_step(state);
  return state;
}

std::uint32_t cosmetic_random_below(DosCosmeticRandom& stream, std::uint32_t n) {
  const std::uint16_t state = cosmetic_random_raw(stream, kCosmeticCallSite);
  if (n == 0) return state;
  // The divisor is just above 65535 / n, which keeps the result below n: for n = 10 it is 6554,
  // and state 65535 gives 9. For n = 1 it would be 65536, which the 16-bit cast turns into 0,
  // hence the test before dividing.
  const auto d = static_cast<std::uint16_t>(0xFFFFu / n + 1u);
  if (d == 0) return 0;
  return state / d;
}

std::uint32_t cosmetic_random_below(World& world, std::uint32_t n) {
  return cosmetic_random_below(cosmetic_random(world.registry), n);
}

std::uint32_t cosmetic_random_below(Registry& registry, std::uint32_t n) {
  return cosmetic_random_below(cosmetic_random(registry), n);
}

void seed_dos_streams(World& world, std::uint32_t seed) {
  world.rng_main = static_cast<std::uint16_t>(seed & 0xFFFFu);
  world.rng_cosmetic = static_cast<std::uint16_t>(seed >> 16);
}

std::uint32_t dos_fx_random(World& world, std::uint32_t call_site) {
  // Without a DOS map the main stream stays where it is and call_site goes unused.
  if (!is_native_mode(world)) return dos_rng_next(world, call_site);
  return effects_lcg_draw(world);
}

// The shift leaves 24 bits, which a float holds exactly, so the largest value gives exactly 1.0;
// code that scales a draw to an index must allow for that.
float lcg_unit(std::uint32_t& state) { return static_cast<float>(lcg_step(state) >> 8) / 16777215.0f; }

float effects_lcg_next(World& world) { return lcg_unit(world.effects_lcg); }
float rock_chip_lcg_next(World& world) { return lcg_unit(world.rock_chip_lcg); }
float shared_lcg_next(World& world) { return lcg_unit(world.shared_lcg); }
float idle_animation_next(World& world) { return lcg_unit(world.idle_animation_rng); }
float legacy_random_next(World& world) { return lcg_unit(world.legacy_rng); }

std::uint32_t effects_lcg_draw(World& world) {
  // Single precision throughout, as the original computed it: a float product can round up where a
  // double one would not (about one value in 770).
  const float scaled = effects_lcg_next(world) * 65535.0f;
  return static_cast<std::uint32_t>(scaled);
}

// Takes bits 16 to 19: a new state of 0x123A5678 gives 10.
std::uint32_t death_style_draw(World& world) { return (lcg_step(world.death_style_rng) >> 16) & 15u; }

}  // namespace vorn
