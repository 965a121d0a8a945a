// Speed goal of the turret and cannon passes: one turret pass plus one cannon pass over the 60
// vehicles and guns of a 120-actor battle in under 10 microseconds, one core, Release. (The DOS pass
// in that battle is timed by BM_DosPassArmedBattle240 in dos_pass.cpp.)
#include <benchmark/benchmark.h>

#include "ecs/registry.hpp"
#include "fixtures/turret_scenario.hpp"
#include "game/combat/cannon_pass.hpp"
#include "game/combat/turret_pass.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

constexpr float kStep = 1.0f / 17.5f;

// Sixty scripted steps of every pass, so that the armies are in contact: turrets aim, gunners work.
void bring_into_contact(World& world, fixtures::BattleScenario& scenario) {
  for (std::uint32_t step = 0; step < 60; ++step) {
    fixtures::script_turret_step(world, scenario, step);
    run_turret_scan_pass(world, kStep);
    run_movement_pass(world, 4.0f / 70.0f);
    run_turret_pass(world, nullptr, kStep);
    run_cannon_pass(world, nullptr, kStep);
  }
}

void BM_TurretAndCannonPass60(benchmark::State& state) {
  World world;
  fixtures::give_light_tanks_own_turret_pace(world);
  fixtures::BattleScenario scenario = fixtures::build_turret_scenario(world, 120);
  bring_into_contact(world, scenario);
  Registry& r = world.registry;
  std::size_t units = 0;
  for (const Entity e : scenario.actors) units += r.valid(e) && r.any_of<VehicleTurret, Cannon>(e) ? 1 : 0;
  for (auto _ : state) {
    run_turret_pass(world, nullptr, kStep);
    run_cannon_pass(world, nullptr, kStep);
  }
  state.counters["vehicles_and_guns"] = static_cast<double>(units);
}
BENCHMARK(BM_TurretAndCannonPass60);

}  // namespace
