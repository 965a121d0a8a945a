// A scripted death scenario on a DOS map: a light tank killed by a projectile, a robot factory
// destroyed with units inside, a personnel carrier with three passengers, and the expiry of
// everything. Its parity trace and fingerprint agree in this process, a second World and two fresh
// processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ecs/registry.hpp"
#include "game/combat/projectile_impact.hpp"
#include "game/death/death_system.hpp"
#include "game/death/dying_expiry.hpp"
#include "game/dos_world_support.hpp"
#include "game/sound_recorder.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Holds what one run leaves for comparison: the trace text shows the line where two runs part, the
// hash covers the end state, and the digest gives readable totals for a failure message.
struct ScenarioRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::string digest;
};

// Gives the parts common to every unit here; the caller adds Robot or Vehicle afterwards. The
// maximum health is fixed at 100, and an hp of 0 makes a unit that the next death pass takes.
Entity add_unit(World& w, std::int32_t x, std::int32_t y, std::uint8_t team, std::int32_t slot, std::int32_t hp) {
  Registry& r = w.registry;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  r.emplace<Health>(e, Health{hp, 100});
  r.emplace<Sprite>(e);
  r.emplace<DosActorSlot>(e, DosActorSlot{slot});
  return e;
}

// Builds its own World and recorder from fixed numbers, so a second call starts from the same
// set-up. The order in which entities are created is part of that set-up: changing it may change
// the trace and the hash.
ScenarioRun run_scenario() {
  test::SoundRecorder sounds;
  ScenarioRun run;
  World w;
  Registry& r = w.registry;
  test::make_dos_world(w, 64, 64, 0);
  // A fixed start value for the main random stream. The digest prints where the stream ends, so a
  // run that draws differently shows there too.
  w.rng_main = 0x2B67;
  r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 640, 400});
  {
    // The capture lasts until the closing brace, so its text has to be copied into the run before
    // the block ends.
    test::TraceCapture trace(w);
    const Entity shooter = add_unit(w, 20, 20, 1, 1, 100);
    r.emplace<Robot>(shooter);
    r.emplace<DosInfantry>(shooter).wander_chance = 90;
    // Four hit points against a projectile damage of 40, so that one hit is enough to kill.
    const Entity tank = add_unit(w, 300, 200, 2, 2, 4);
    r.emplace<Vehicle>(tank, Vehicle{1});

    const Entity factory = r.create();
    r.emplace<Building>(factory).kind = 4;
    r.emplace<Transform>(factory, Transform{160, 320});
    // Tile 10, 20 with 16 pixels a tile is 160, 320, the Transform above. The 4 by 5 tiles reach
    // to 224, 400, which puts the two robots at x 184 and 200, y 350 inside.
    r.emplace<TileFootprint>(factory, TileFootprint{10, 20, 4, 5});
    r.emplace<Health>(factory, Health{0, 400});
    r.emplace<OwnerTeam>(factory, OwnerTeam{2});
    r.emplace<Sprite>(factory);
    for (int i = 0; i < 2; ++i) {
      const Entity inside = add_unit(w, 184 + 16 * i, 350, 2, 3 + i, 60);
      r.emplace<Robot>(inside, Robot{static_cast<std::uint8_t>(i)});
    }

    const Entity carrier = add_unit(w, 500, 500, 2, 10, 0);
    r.emplace<Vehicle>(carrier, Vehicle{4});
    // The members are created as 2, 3, 1 so that creation order and member order differ. Their
    // slots are 12, 13 and 11, and their 30 hit points mean that they are not dead by themselves.
    for (const std::uint8_t member : {2, 3, 1}) {
      const Entity rider = add_unit(w, 10000, 0, 2, 10 + member, 30);
      r.emplace<Robot>(rider);
      r.emplace<Minion>(rider, Minion{carrier, 0, 0, member});
    }

    w.trace_pass = 1;
    Projectile p;
    p.team = 1;
    p.damage = 40;
    p.shooter = shooter;
    p.walk_x = 310;
    p.walk_y = 212;
    run.digest += projectile_impact(w, p) ? "hit\n" : "miss\n";
    w.trace_pass = 2;
    run_death_system(w);
    // A second pass, for units whose health reaches 0 only while the first one is walking.
    run_death_system(w);
    // 100 steps of 4/70 s make about 5.7 s for the building pass, so that nothing is still dying
    // when the digest is written.
    for (int step = 0; step < 100; ++step) {
      w.trace_pass = 3 + static_cast<std::uint32_t>(step);
      run_destroyed_sprite_pass(w);
      run_building_destruction_pass(w, 4.0f / 70.0f);
    }
    run.trace = trace.text();
  }
  // A missing storage and an empty one both print as 0.
  const Storage<Dying>* dying = r.find_storage<Dying>();
  run.digest += "dying " + std::to_string(dying == nullptr ? 0 : dying->size()) + "\n";
  run.digest += "alive " + std::to_string(r.alive()) + "\n";
  run.digest += "rng " + std::to_string(w.rng_main) + " fx " + std::to_string(w.effects_lcg) + "\n";
  run.digest += "sounds " + std::to_string(sounds.lines.size()) + "\n";
  run.hash = world_state_hash(w);
  return run;
}

TEST(DeathParity, IdenticalInTwoWorldsAndTwoProcesses) {
  // This branch is the child process: it writes its result to the named file and returns before
  // any comparison, so it starts no further processes.
  if (const char* out = std::getenv("VORN_DEATH_PARITY_OUT")) {
    const ScenarioRun run = run_scenario();
    std::ofstream file(out, std::ios::binary);
    file << run.trace << "hash " << run.hash << '\n' << run.digest;
    return;
  }
  const ScenarioRun here = run_scenario();
  // Two empty traces would compare equal and prove nothing.
  ASSERT_FALSE(here.trace.empty());
  EXPECT_NE(here.digest.find("hit\ndying 0\n"), std::string::npos) << here.digest;
  const ScenarioRun again = run_scenario();
  EXPECT_EQ(here.trace, again.trace);
  EXPECT_EQ(here.hash, again.hash);
  EXPECT_EQ(here.digest, again.digest);

  // The expected text must be put together in the same order as the child writes it: trace, hash
  // line, digest.
  test::expect_fresh_processes_agree("VORN_DEATH_PARITY_OUT", "DeathParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.trace + "hash " + std::to_string(here.hash) + '\n' + here.digest);
}

}  // namespace
}  // namespace vorn
