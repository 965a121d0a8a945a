#include "world/dos_random.hpp"

#include <cstdio>

#include "world/components/context_records.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

std::uint32_t g_effects_lcg = 0x00C0FFEEu;

constexpr std::uint32_t kCosmeticCallSite = 0x66bb9;
constexpr std::uint32_t kFxCallSite = 0x62d28;

}  // namespace

void write_trace_line(std::FILE* file, std::uint32_t pass, const char* stream, std::uint32_t call_site,
                      std::int32_t actor, std::uint16_t state) {
  if (file == nullptr) return;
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

std::uint32_t cosmetic_random_below(DosCosmeticRandom& stream, std::uint32_t n) {
  std::uint16_t& state = stream.state_ref != nullptr ? *stream.state_ref : stream.state;
  if (stream.trace_ref != nullptr && stream.trace_ref->trace_file != nullptr) {
    write_trace_line(stream.trace_ref->trace_file, stream.trace_ref->trace_pass, "cosmetic", kCosmeticCallSite,
                     stream.trace_ref->trace_actor, state);
  }
  state = dos_rng_step(state);
  if (n == 0) return state;
  const auto d = static_cast<std::uint16_t>(0xFFFFu / n + 1u);
  if (d == 0) return 0;
  return state / d;
}

std::uint32_t cosmetic_random_below(World& world, std::uint32_t n) {
  return cosmetic_random_below(world.registry.ctx().emplace<DosCosmeticRandom>(), n);
}

void seed_dos_streams(World& world, std::uint32_t seed) {
  world.rng_main = static_cast<std::uint16_t>(seed & 0xFFFFu);
  world.rng_cosmetic = static_cast<std::uint16_t>(seed >> 16);
}

std::uint32_t dos_fx_random(World& world) {
  if (!is_native_mode(world)) return dos_rng_next(world, kFxCallSite);
  return static_cast<std::uint32_t>(static_cast<double>(effects_lcg_next()) * 65535.0);
}

float effects_lcg_next() {
  g_effects_lcg = g_effects_lcg * 1664525u + 1013904223u;
  return static_cast<float>(g_effects_lcg >> 8) / 16777215.0f;
}

std::uint32_t effects_lcg_state() { return g_effects_lcg; }
void effects_lcg_set_state(std::uint32_t state) { g_effects_lcg = state; }

}  // namespace vorn
