// A scripted effects scenario on a DOS map: every spawner at detail 3 up to the cap, a fort's death
// shower, rock chips and 200 steps of every particle in pool order. Its parity trace, fingerprint and
// particle records agree in this process, a second World and two fresh processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/death_effects.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/sound_recorder.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The three parts are compared separately: the trace shows where two runs first part, the hash
// covers the world state at the end, and the digest spells out particle values so that a
// difference can be located.
struct ScenarioRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::string digest;
};

// Positions and arguments shift with the round, so a run covers several teams, sprites and
// directions: round 3 starts at 61, 45 with 1 + 3 % 4 = 4. The calls share the world's generators,
// so their order decides who gets which draw. The units and animals made here are not removed by
// this function and stay in the registry.
void spawn_round(World& w, int round) {
  const std::int32_t x = 40 + round * 7;
  const std::int32_t y = 30 + round * 5;
  spawn_fx_particles(w, x, y, 1 + round % 4, 1652, 0, false);
  spawn_fx_particles(w, x, y, 2, 250, 6, true);
  spawn_destroyed_fx(w, {x + 100, y + 60}, 3, round % 2 == 0 ? 700 : -1, 4);
  spawn_debris_burst(w, x + 150, y + 80, 3, 2);
  spawn_particle_burst(w, x + 160, y + 90, 1200, 0x62C10);
  spawn_blast_spray(w, x, y, round % 67, round % 2);
  spawn_crater_debris(w, 5 + round % 20, 6 + round % 30);
  const Entity unit = w.registry.create();
  w.registry.emplace<Transform>(unit, Transform{x + 200, y + 100});
  w.registry.emplace<OwnerTeam>(unit, OwnerTeam{static_cast<std::uint8_t>(1 + round % 4)});
  // Odd rounds leave the Vehicle out, so impact sparks are spawned on units both with and without
  // it.
  if (round % 2 == 0) w.registry.emplace<Vehicle>(unit);
  spawn_impact_sparks(w, unit);
  const Entity animal = w.registry.create();
  Animal a;
  a.type = static_cast<std::uint8_t>(round % 4);
  w.registry.emplace<Animal>(animal, a);
  w.registry.emplace<Transform>(animal, Transform{x + 50, y + 50});
  fling_dead_animal(w, animal);
}

// One step of every particle in pool slot order; ended ones are destroyed, freeing their slots.
void step_particles(World& w) {
  // The slot list is copied because destroying a particle in the loop changes the pool's own list.
  const std::vector<Entity> slots = w.registry.ctx().get<DosFxPool>().slots;
  for (const Entity e : slots) {
    if (e == kNullEntity || !w.registry.valid(e)) continue;
    BlastBody& body = w.registry.get<BlastBody>(e);
    // Sparks get a true flag only on even passes, while every other kind gets it on each pass. On
    // pass 1001, for example, sparks are stepped with false.
    if (!blast_body_step(body, (w.dos_pass & 1) == 0 || body.kind != kFxSparks)) {
      w.registry.destroy(e);
      continue;
    }
    const ScreenPoint p = dos_fx_project(body);
    w.registry.get<Transform>(e) = Transform{p.x, p.y};
  }
}

// Empty slots are written as a dash, so two runs must agree on which slot each particle took, not
// just on the set of particles. Debris lives outside the pool and is listed in view order.
std::string digest_of(World& w) {
  std::ostringstream out;
  out << w.effects_lcg << ' ' << w.rock_chip_lcg << ' ' << w.rng_main << '\n';
  for (const Entity e : w.registry.ctx().get<DosFxPool>().slots) {
    if (e == kNullEntity) {
      out << "-;";
      continue;
    }
    const BlastBody& b = w.registry.get<BlastBody>(e);
    const Transform& t = w.registry.get<Transform>(e);
    out << b.kind << ':' << b.x << ',' << b.y << ',' << b.z << ',' << b.vx << ',' << b.vy << ',' << b.vz << ','
        << b.life << ',' << b.frame << ',' << b.angle << '@' << t.x << ',' << t.y << ';';
  }
  out << '\n';
  for (const Entity e : w.registry.view<Debris>()) {
    const Debris& d = w.registry.get<Debris>(e);
    out << d.x << ',' << d.y << ',' << d.vx << ',' << d.vy << ',' << d.arc << ',' << d.life << ',' << d.spin << ','
        << d.sprite << ',' << int(d.frame) << ';';
  }
  return out.str();
}

ScenarioRun run_scenario() {
  test::SoundRecorder sounds;  // headless: the recorder takes the flung animals' sounds
  ScenarioRun run;
  char* buffer = nullptr;
  std::size_t size = 0;
  // The memory stream sets buffer and size reliably only once it is flushed or closed, so the text
  // is copied out after fclose. The buffer then belongs to the caller and must be released with
  // free.
  std::FILE* trace = open_memstream(&buffer, &size);
  {
    World w;
    test::make_dos_world(w, 128, 128, 1);
    w.rng_main = 0x5A17;
    w.terrain_index = 2;
    w.registry.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 640, 400});
    w.trace_file = trace;
    // The loop ends only when the live count reaches the cap, so a round has to add particles
    // faster than none at all. Trace lines carry the round number during the fill and the pass
    // number, from 1000 on, afterwards.
    for (int round = 0; live_particle_count(w.registry) < particle_cap(w); ++round) {
      w.trace_pass = static_cast<std::uint32_t>(round);
      spawn_round(w, round);
    }
    DeathClass fort;
    fort.building = 1;
    fort.fort = 1;
    const DeathFxParams fx = resolve_death_fx(builtin_death_profile(), fort);
    for (int i = 0; i < fx.fireballs; ++i) spawn_death_fireball(w.registry, fx.explosion, 300, 200, i * 0.05f, fx.scale);
    spawn_death_particles(w, fx.debris, 300, 200);
    const RockShatterParams rock = resolve_rock_shatter_fx();
    spawn_rock_chips(w, rock.chips, rock.chips.count, 500, 300);
    spawn_rock_chips(w, rock.chunks, rock.chunks.count, 500, 300);
    spawn_rock_chips(w, rock.boulder, rock.boulder.count, 500, 300);
    for (int step = 0; step < 200; ++step) {
      w.dos_pass = static_cast<std::uint32_t>(1000 + step);
      w.trace_pass = w.dos_pass;
      step_particles(w);
      // Extra rounds come at steps 0, 40, 80, 120 and 160. All are multiples of 4, so they repeat
      // the even variants with 1 + 0 = 1 as the team.
      if (step % 40 == 0) spawn_round(w, step);  // new particles take the freed slots
    }
    // The stream is detached before the world is hashed and torn down, so neither can write to it.
    // The block ends the world's life before the stream is closed.
    w.trace_file = nullptr;
    run.hash = world_state_hash(w);
    run.digest = digest_of(w) + "\n" + std::to_string(sounds.lines.size());
  }
  std::fclose(trace);
  run.trace.assign(buffer, size);
  std::free(buffer);
  return run;
}

TEST(EffectsParity, IdenticalInTwoWorldsAndTwoProcesses) {
  // A child process finds this variable set, writes its result and returns. It must leave here, or
  // it would go on to start child processes of its own.
  if (const char* out = std::getenv("VORN_EFFECTS_PARITY_OUT")) {
    const ScenarioRun run = run_scenario();
    std::ofstream file(out, std::ios::binary);
    // The layout must match the string built at the end of the test byte for byte; binary mode
    // keeps newlines untranslated.
    file << run.trace << "hash " << run.hash << '\n' << run.digest;
    return;
  }
  const ScenarioRun here = run_scenario();
  // Two empty traces would compare equal and prove nothing.
  ASSERT_FALSE(here.trace.empty());
  const ScenarioRun again = run_scenario();
  EXPECT_EQ(here.trace, again.trace);
  EXPECT_EQ(here.hash, again.hash);
  EXPECT_EQ(here.digest, again.digest);

  // The second argument names this very test for the child to run, so renaming the suite or the
  // test means changing it too.
  test::expect_fresh_processes_agree("VORN_EFFECTS_PARITY_OUT", "EffectsParity.IdenticalInTwoWorldsAndTwoProcesses",
                                     here.trace + "hash " + std::to_string(here.hash) + '\n' + here.digest);
}

}  // namespace
}  // namespace vorn
