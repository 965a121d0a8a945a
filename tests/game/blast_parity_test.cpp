// A scripted barrage (shells into squads, vehicles, forts, a hut, water, rock columns and a bridge)
// run for 300 DOS passes: the same parity trace and fingerprint in two worlds, two processes and
// under two different factory views. Headless: no sprite bank, no audio manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ecs/registry.hpp"
#include "game/combat/blast_damage.hpp"
#include "game/combat_support.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/dos_effect_steps.hpp"
#include "game/effects/short_effects.hpp"
#include "game/sound_recorder.hpp"
#include "support/self_rerun.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_pools.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::make_armed;
using test::UnitKind;

// Runs one fixed barrage and reduces it to a trace, a state hash and a sound count, so that two
// runs can be compared as text. place() builds the same scene each time, run_barrage() fires the
// shells and steps the effects for 300 passes, and text_of() joins the results. The test repeats
// this in a second world, in fresh processes and under another factory view. Any result that
// depends on addresses, leftover state or the view would show as a difference.
struct BarrageRun {
  std::string trace;
  std::uint64_t hash = 0;
  std::size_t sounds = 0;
};

// Everything is placed at fixed positions and in a fixed order, since entity order and slot
// numbers can decide which target a blast picks.
void place(World& w) {
  Registry& r = w.registry;
  test::make_dos_world(w, 128, 128, 0);
  install_dos_pools(r);
  DosRockTerrain& rock = r.ctx().emplace<DosRockTerrain>();
  rock.terrain_set = 0;
  rock.tile_layer.assign(128 * 128, 85);  // desert ground that takes craters
  for (int x = 30; x < 40; ++x)
    for (int y = 30; y < 40; ++y) w.dos_map[y * 128 + x] = 9;  // a lake
  for (int y = 50; y < 54; ++y) w.dos_map[y * 128 + 20] = 18;  // a rock column
  w.dos_map[49 * 128 + 20] = 3;
  // The Rock record belongs to the tile just above the column's body, row 49 over rows 50 to 53. A
  // shell on the body has to find it by going up the column.
  const Entity column = r.create();
  r.emplace<Rock>(column, Rock{20, 49, 0});
  r.emplace<Health>(column, Health{120, 120});
  for (int x = 60; x < 64; ++x) w.dos_map[20 * 128 + x] = 23;  // a bridge
  const Entity bridge = r.create();
  r.emplace<BridgeState>(bridge);
  r.emplace<TileFootprint>(bridge, TileFootprint{60, 20, 4, 1});
  r.emplace<Health>(bridge, Health{200, 200});
  auto& buckets = r.ctx().emplace<DosRobotBuckets>();
  int slot = 0;
  for (int i = 0; i < 12; ++i) {
    // Teams alternate between 1 and 2, and units 4 and 9 are vehicles, so one shell can reach both
    // teams and both unit kinds.
    const Entity e = make_armed(w, 200 + (i % 4) * 12, 300 + (i / 4) * 10, static_cast<std::uint8_t>(1 + i % 2),
                                i % 5 == 4 ? UnitKind::kVehicle : UnitKind::kRobot, 1, slot++);
    const Transform& t = r.get<Transform>(e);
    // Buckets are 128 pixel squares, 16 to a row. A unit at (200, 300) goes into 2 * 16 + 1 = 33.
    buckets.buckets[((t.y >> 7) & 15) * 16 + (t.x >> 7)].push_back(e);
  }
  for (int f = 0; f < 2; ++f) {
    const Entity fort = r.create();
    Building b;
    b.kind = 0;
    r.emplace<Building>(fort, b);
    r.emplace<Transform>(fort, Transform{700 + f * 300, 700});
    r.emplace<Health>(fort, Health{200, 200});
    r.emplace<OwnerTeam>(fort, OwnerTeam{static_cast<std::uint8_t>(1 + f)});
  }
  auto& homes = r.ctx().emplace<DosAnimalHomes>();
  homes.count = 1;
  homes.homes[0] = DosAnimalHome{900, 300, 7};
  // Covers the whole map of 128 tiles at 16 pixels each, so no blast is silent for being out of
  // view.
  r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 2048, 2048});
}

BarrageRun run_barrage(FactoryViewport view) {
  // Declared outside the inner block so that the recorder outlives the world and its lines can be
  // counted after the world is gone.
  test::SoundRecorder sounds;
  BarrageRun run;
  {
    World w;
    place(w);
    w.registry.ctx().emplace<FactoryViewport>(view);
    test::TraceCapture trace(w);
    // In order: squad, lake, open ground, rock column body, bridge, the two forts, hut, open
    // ground, squad again.
    const std::int32_t targets[][2] = {{210, 310}, {560, 520}, {330, 330}, {328, 808}, {980, 326},
                                       {760, 760}, {1060, 760}, {905, 305}, {150, 150}, {240, 320}};
    for (std::uint32_t pass = 1; pass <= 300; ++pass) {
      w.dos_pass = pass;
      w.trace_pass = pass;
      // Opens the sound gates for every pass; otherwise the first explosion would silence the
      // later ones.
      w.registry.ctx().emplace<DosSoundGates>().gates = {0, 0};
      // Fires on passes 1, 8, 15 and so on up to 246, which makes 36 shells and leaves 54 passes
      // for the last effects to play out. Pass 8, for example, hits target 1 in the lake with
      // damage 48 for team 1.
      if (pass % 7 == 1 && pass < 250) {
        const auto* t = targets[(pass / 7) % 10];
        BlastArgs a;
        a.x = t[0];
        a.y = t[1];
        a.damage = 40 + static_cast<std::int32_t>(pass % 90);
        a.team = 1 + static_cast<std::int32_t>(pass % 2);
        blast_damage(w, a);
      }
      // Impacts advance on even passes only, before the other steps. The order of these calls is
      // part of the result, because the steps share one world and its random draws.
      if ((pass & 1) == 0) step_blast_impacts(w);
      step_fx_pool(w);
      run_blast_pass(w, 1.0f / 17.5f);
      run_sprite_lifetime_pass(w, 1.0f / 17.5f, 0);
      run_debris_pass(w, 1.0f / 17.5f);
    }
    // The text is copied out while the capture is still attached, before trace_file is cleared.
    run.trace = trace.text();
    w.trace_file = nullptr;
    run.hash = world_state_hash(w);
  }
  run.sounds = sounds.lines.size();
  return run;
}

std::string text_of(const BarrageRun& run) {
  return run.trace + "hash " + std::to_string(run.hash) + "\nsounds " + std::to_string(run.sounds) + "\n";
}

TEST(BlastParity, BarrageIdenticalInTwoWorldsTwoProcessesAndTwoViews) {
  const FactoryViewport view{0, 0, 320, 200};
  // In a child process the variable names the output file: the test only writes its result there
  // and returns, without comparing or starting further processes.
  if (const char* out = std::getenv("VORN_BLAST_PARITY_OUT")) {
    // Binary mode keeps the line ends as they are, so the bytes match the text built in memory.
    std::ofstream file(out, std::ios::binary);
    file << text_of(run_barrage(view));
    return;
  }
  const BarrageRun here = run_barrage(view);
  // Two empty traces would also be equal, so the run must first prove that it recorded draws and
  // played sounds.
  ASSERT_FALSE(here.trace.empty());
  EXPECT_GT(here.sounds, 0u);
  const BarrageRun again = run_barrage(view);
  EXPECT_EQ(text_of(here), text_of(again));
  // This view lies wholly outside the 2048 pixel map, so nothing that happens is inside it.
  const BarrageRun elsewhere = run_barrage(FactoryViewport{4000, 4000, 320, 200});
  EXPECT_EQ(here.trace, elsewhere.trace) << "what a player looks at never changes the world";
  EXPECT_EQ(here.hash, elsewhere.hash);
  // The second argument must stay equal to this test's suite and case name, since it tells the
  // child process which test to run.
  test::expect_fresh_processes_agree("VORN_BLAST_PARITY_OUT", "BlastParity.BarrageIdenticalInTwoWorldsTwoProcessesAndTwoViews",
                                     text_of(here));
}

}  // namespace
}  // namespace vorn
