// 300 scripted passes of vehicles crossing ground that keeps marks and a carrier firing from its
// ports: the main and cosmetic parity trace, the fingerprint and the effect slots agree in this
// process, after another World ran, and in two fresh processes. Headless: no sprite bank, no audio
// manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/turn_end_scenario.hpp"
#include "support/self_rerun.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/vehicle_effect_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr int kPasses = 300;

struct ScenarioRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::string digest;
};

std::string digest_of(World& w, const fixtures::TurnEndScenario& s) {
  Registry& r = w.registry;
  std::ostringstream out;
  const DosVehicleEffects& fx = r.ctx().get<DosVehicleEffects>();
  for (const DosVehicleEffectSlot& slot : fx.slots) {
    if (slot.x != -1) out << slot.x << ',' << slot.y << ',' << int(slot.age) << ',' << int(slot.style) << ';';
  }
  out << '\n' << fx.tail[0] << ' ' << fx.tail[1] << '\n';
  for (const Entity v : s.vehicles) out << int(r.get<Animation>(v).frame) << ' ';
  out << '\n';
  if (const DosApcSideLook* look = r.ctx().find<DosApcSideLook>()) {
    for (const std::uint8_t b : look->side) out << int(b) << ' ';
  }
  for (const Entity e : r.view<DosApcShotCount>()) out << int(r.get<DosApcShotCount>(e).count) << ' ';
  out << '\n' << w.drawn_registry.alive() << '\n';
  return out.str();
}

ScenarioRun run_scenario() {
  ScenarioRun run;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&buffer, &size);
  {
    World w;
    fixtures::TurnEndScenario scenario = fixtures::build_turn_end_scenario(w);
    w.trace_file = trace;
    for (int pass = 0; pass < kPasses; ++pass) fixtures::run_turn_end_pass(w, scenario);
    w.trace_file = nullptr;
    run.hash = world_state_hash(w);
    run.digest = digest_of(w, scenario);
  }
  std::fclose(trace);
  run.trace.assign(buffer, size);
  std::free(buffer);
  return run;
}

std::string as_file(const ScenarioRun& run) { return run.trace + "hash " + std::to_string(run.hash) + '\n' + run.digest; }

TEST(TurnEndParity, IdenticalAfterAnotherWorldAndInTwoProcesses) {
  if (const char* out = std::getenv("VORN_TURN_END_PARITY_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file << as_file(run_scenario());
    return;
  }
  const ScenarioRun here = run_scenario();
  // Both streams are traced: the script's moves and the marks, dust, smoke and wheel puffs.
  for (const char* site : {" main 0x7102 ", " cosmetic 0x74a97 ", " cosmetic 0x746b9 ", " cosmetic 0x74504 ",
                           " cosmetic 0x7459a ", " cosmetic 0x7509c "}) {
    EXPECT_NE(here.trace.find(site), std::string::npos) << site;
  }
  // Marks lie on the ground, and the carrier's crew has fired from its ports.
  EXPECT_NE(here.digest.find(';'), std::string::npos);
  const ScenarioRun again = run_scenario();
  EXPECT_EQ(here.trace, again.trace);
  EXPECT_EQ(here.hash, again.hash);
  EXPECT_EQ(here.digest, again.digest);

  test::expect_fresh_processes_agree("VORN_TURN_END_PARITY_OUT", "TurnEndParity.IdenticalAfterAnotherWorldAndInTwoProcesses",
                                     as_file(here));
}

TEST(TurnEndParity, TheCarriersCrewFiresFromItsPorts) {
  World w;
  // Vehicles of kinds 0..3 only: the side look is shared, and a second carrier would overwrite it.
  fixtures::TurnEndScenario scenario = fixtures::build_turn_end_scenario(w, 4);
  bool seen = false;  // an enemy in range on some side at the end of some carrier turn
  for (int pass = 0; pass < 40; ++pass) {
    fixtures::run_turn_end_pass(w, scenario);
    if (const DosApcSideLook* look = w.registry.ctx().find<DosApcSideLook>()) {
      seen = seen || std::any_of(look->side.begin(), look->side.end(), [](std::uint8_t b) { return b != 255; });
    }
  }
  EXPECT_TRUE(seen);
  // Carrier and both riders counted their shots.
  EXPECT_EQ(w.registry.storage<DosApcShotCount>().size(), 3u);
}

}  // namespace
}  // namespace vorn
