// Speed goal of the DOS enemy scan: in a 240-actor battle of two teams in contact, one
// find_sighted_enemy call per actor, each in a different facing (240 calls), in at most 20 us, one
// core, Release, so that sighting fits the 57 us budget of a DOS pass.
#include <benchmark/benchmark.h>

#include "ecs/registry.hpp"
#include "fixtures/battle_scenario.hpp"
#include "game/combat/sighting.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void scan_every_actor(benchmark::State& state, bool one_mover) {
  World world;
  const fixtures::BattleScenario scenario = fixtures::build_battle_scenario(world, 240);
  std::size_t found = 0;
  std::int32_t nudge = 1;
  for (auto _ : state) {
    for (std::size_t i = 0; i < scenario.actors.size(); ++i) {
      const SightedEnemy seen =
          find_sighted_enemy(world, scenario.actors[i], static_cast<std::uint8_t>((i + state.iterations()) & 7));
      found += seen.enemy != kNullEntity ? 1 : 0;
    }
    if (one_mover) {
      // A pass where one unit walked a pixel: the scan sees the new position.
      world.registry.get<Transform>(scenario.actors[17]).x += nudge;
      nudge = -nudge;
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["found_per_round"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

// Nothing changes between rounds: after the first eight rounds every call is a kept answer.
void BM_FindSightedEnemy240Calls(benchmark::State& state) { scan_every_actor(state, false); }
BENCHMARK(BM_FindSightedEnemy240Calls)->Unit(benchmark::kMicrosecond);

// One unit moves a pixel each round: the candidates are rebuilt and every fan that holds its cell is
// walked again.
void BM_FindSightedEnemy240CallsAfterAStep(benchmark::State& state) { scan_every_actor(state, true); }
BENCHMARK(BM_FindSightedEnemy240CallsAfterAStep)->Unit(benchmark::kMicrosecond);

}  // namespace
