// 800 DOS pass suffixes over burning crates, huts with their animals and a bird flock at the
// highest detail, with a patrol walking past: the parity trace, the fingerprint and the animal,
// bird and fire records agree in this process, after another World ran, and in two fresh
// processes. Headless: no sprite bank, no audio manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ecs/registry.hpp"
#include "fixtures/ambient_scenario.hpp"
#include "game/dos_pass/pass_suffix.hpp"
#include "game/dos_world_support.hpp"
#include "support/self_rerun.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// At 4/70 s a pass this comes to about 46 s of simulated time.
constexpr std::uint32_t kPasses = 800;

// Plays the scenario in a World of its own and returns the results as one text, so two runs
// compare with a single string test. Animals are listed in the order the view walks them, so a
// change in that order counts as a difference too.
std::string ambient_run() {
  World w;
  Registry& r = w.registry;
  const fixtures::AmbientScenario scenario = fixtures::build_ambient_scenario(w);
  std::ostringstream out;
  std::size_t most_draws = 0;
  {
    // The inner block ends the capture once its text is copied, so the hash and the record walks
    // below run outside it.
    test::TraceCapture trace(w);
    for (std::uint32_t pass = 0; pass < kPasses; ++pass) {
      // Both numbers are set first, so the scripted step and the suffix run under the number of
      // the same pass.
      w.dos_pass = pass;
      w.trace_pass = pass;
      fixtures::script_ambient_step(w, scenario, pass);
      run_pass_suffix(w, 4.0f / 70.0f);
      most_draws = std::max(most_draws, r.ctx().get<DosBirdFlock>().draws.size());
    }
    out << trace.text();
  }
  out << "hash " << world_state_hash(w) << " main " << w.rng_main << " cosmetic " << w.rng_cosmetic << '\n';
  std::size_t dead = 0;
  for (const Entity e : r.view<Animal, DosAnimalMotion, Transform>()) {
    const Animal& a = r.get<Animal>(e);
    const DosAnimalMotion& m = r.get<DosAnimalMotion>(e);
    const Transform& t = r.get<Transform>(e);
    dead += a.state & 1;
    // The int casts keep byte-sized fields from printing as characters.
    out << m.order_key << ':' << t.x << ',' << t.y << ' ' << int(a.state) << int(a.walking_or_idle)
        << int(a.looking_or_resting) << int(a.frame) << ' ' << int(m.direction) << ',' << int(m.turn_flags) << ','
        << int(m.move_flags) << ',' << m.wait << ';';
  }
  out << "\nanimals " << r.storage<Animal>().size() << " dead " << dead << " dives "
      << r.storage<DosFaunaDive>().size() << '\n';
  for (const DosBird& b : r.ctx().get<DosBirdFlock>().slots) {
    out << b.x << ',' << b.y << ',' << b.altitude << ',' << int(b.direction) << ',' << int(b.state) << ','
        << int(b.altitude_mode) << ';';
  }
  out << "\nmost draws " << most_draws << " crates";
  // A crate whose entity is gone prints -1; one that is still valid must carry a DosFlame, because
  // get is called without testing for it.
  for (const Entity e : scenario.crates) out << ' ' << (r.valid(e) ? int(r.get<DosFlame>(e).fuel) : -1);
  out << "\npatrol";
  for (const Entity e : scenario.patrol) {
    out << ' ' << (r.valid(e) && r.all_of<Health>(e) ? r.get<Health>(e).current : -1);
  }
  out << '\n';
  return out.str();
}

TEST(AmbientSuffixParity, FiresAnimalsAndBirdsRunAlikeInEveryProcess) {
  // With the variable set, the test writes its text to that path and checks nothing; the comparing
  // is left to the process that set it.
  if (const char* path = std::getenv("VORN_AMBIENT_SUFFIX_OUT")) {
    std::ofstream(path, std::ios::binary) << ambient_run();
    return;
  }
  const std::string here = ambient_run();
  // The spaces around each address make it match a whole word of the trace, not a part of a longer
  // number.
  for (const char* site : {" 0x49fc3 ", " 0x7de3b ", " 0x7f1df ", " 0x7ece4 ", " 0x62bc5 ", " 0x7e9ca "}) {
    EXPECT_NE(here.find(site), std::string::npos) << "the scenario reaches the draw of site" << site;
  }
  EXPECT_EQ(here.find("animals 0 "), std::string::npos);
  EXPECT_EQ(here.find("most draws 0\n"), std::string::npos) << "some birds fly in view";
  // The second run shares globals and statics with the first, so state left behind by one World
  // would show up here.
  EXPECT_EQ(here, ambient_run());
  test::expect_fresh_processes_agree("VORN_AMBIENT_SUFFIX_OUT", "AmbientSuffixParity.FiresAnimalsAndBirdsRunAlikeInEveryProcess",
                                     here);
}

}  // namespace
}  // namespace vorn
