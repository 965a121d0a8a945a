// Speed goal of the end-of-turn step: the end-of-turn steps of one DOS pass for 240 actors (120
// moving vehicles, a carrier among enemies, the rest infantry) with every ground slot taken, in
// under 100 microseconds, one core, Release.
#include <benchmark/benchmark.h>

#include "ecs/registry.hpp"
#include "fixtures/turn_end_scenario.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/effects/vehicle_effects.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/components/vehicle_effect_records.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

void BM_TurnEnd240Actors(benchmark::State& state) {
  World world;
  fixtures::TurnEndScenario s = fixtures::build_turn_end_scenario(world, 120, 119);
  Registry& r = world.registry;
  DosVehicleEffects& fx = vehicle_effects(world);
  for (std::size_t i = 0; i < kGroundEffectSlots; ++i) fx.slots[i].x = 0;
  std::int32_t sway = 1;
  for (auto _ : state) {
    ++world.dos_pass;
    sway = -sway;
    for (const Entity e : s.actors) {
      Transform& t = r.get<Transform>(e);
      TurnEndReport report{.world = world, .entity = e, .start_x = t.x, .start_y = t.y};
      if (r.all_of<Vehicle>(e) && e != s.carrier) {
        t.x += sway;
        report.vehicle_walked = 1;
      }
      finish_actor_turn(world, report);
    }
  }
  state.counters["actors"] = static_cast<double>(s.actors.size());
}
BENCHMARK(BM_TurnEnd240Actors)->Unit(benchmark::kMicrosecond);

}  // namespace
