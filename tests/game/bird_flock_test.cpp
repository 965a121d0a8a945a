/*
 * Checks what happens when a robot comes close to a bird: the bird may be startled into a burst of
 * particles, the unit looks up, and sounds play if the spot is on screen. Every case builds a
 * scene, copies or traces the random generator, calls start_bird_flock once and compares the bird,
 * the particles and the draws. The order and number of draws are part of the result, because each
 * draw moves the generator for everything that follows. A scene must be complete before the trace
 * begins, so that building it adds nothing to the trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/tables/fx_list.hpp"
#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/effect_services.hpp"
#include "game/mission/mission_start.hpp"
#include "game/spawn/spawners.hpp"
#include "game/sound_recorder.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr unsigned kParticleSites[5] = {0x6295f, 0x62974, 0x629b2, 0x629bf, 0x629cc};

// The names of the DOS samples requested while in scope.
struct SoundLog {
  test::SoundRecorder recorder;
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // The name starts after the first seven characters of a recorded line and runs to the next
    // space.
    for (const std::string& line : recorder.lines) out.push_back(line.substr(7, line.find(' ', 7) - 7));
    return out;
  }
};

// A DOS world on a desert map with a full-bank flock holding one bird, a robot at (200, 224) and
// the view around it; sounds 27 and 121 are named in the effect list.
struct BirdScene {
  World world;
  Entity robot = kNullEntity;
  // The defaults put the bird straight above the robot, 24 px away with no sideways offset, which
  // is close enough to startle it.
  explicit BirdScene(std::int16_t bird_x = 200, std::int16_t bird_y = 200) {
    test::make_dos_world(world, 64, 64);
    world.terrain_index = 0;
    DosBirdFlock flock;
    flock.full_bank = 1;
    flock.slots[0].x = bird_x;
    flock.slots[0].y = bird_y;
    flock.slots[0].altitude = 0x0010;
    world.registry.ctx().emplace<DosBirdFlock>(flock);
    robot = spawn_robot(world, nullptr, 0, 1, 0, 0, 2);
    world.registry.get<Transform>(robot) = Transform{200, 224};
    world.registry.get<Heading>(robot).direction = 3;
    world.registry.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 320, 200});
    DosFxList list;
    list.entries[27].name = "BIRDS";
    list.entries[121].name = "FLAP";
    world.registry.ctx().emplace<DosFxList>(list);
  }
  DosBird& bird() { return world.registry.ctx().get<DosBirdFlock>().slots[0]; }
};

TEST(BirdFlock, AStartledBirdThrowsSixteenParticlesWithFiveDrawsEach) {
  SoundLog sounds;
  BirdScene scene;
  // The generator's state is copied before the call, so the draws can be replayed step by step
  // below.
  std::uint16_t s = scene.world.rng_main;
  test::TraceCapture trace(scene.world);
  start_bird_flock(scene.world, scene.robot);

  EXPECT_EQ(scene.bird().state & 0x80, 0x80);
  std::vector<unsigned> want;
  // Sixteen particles with five draws each make 80 sites, in the same order for every particle.
  for (int i = 0; i < 16; ++i) want.insert(want.end(), std::begin(kParticleSites), std::end(kParticleSites));
  EXPECT_EQ(trace.sites(), want);

  Registry& r = scene.world.registry;
  ASSERT_EQ(live_particle_count(r), 16u);
  // The first particle made is the last in the storage walk's order.
  const Storage<BlastBody>& bodies = r.storage<BlastBody>();
  const BlastBody& b = bodies.components()[0];
  // One draw serves both sideways speeds: its low four bits give vx and bits 8 to 11 give vy, each
  // from -7 to 8. Splitting it into two draws would shift every later value.
  const std::uint16_t v1 = s = dos_rng_step(s);
  const std::uint16_t v2 = s = dos_rng_step(s);
  const std::uint16_t v3 = s = dos_rng_step(s);
  const std::uint16_t v4 = s = dos_rng_step(s);
  const std::uint16_t v5 = dos_rng_step(s);
  EXPECT_EQ(b.base_x, 40);
  EXPECT_EQ(b.base_y, 108);
  EXPECT_EQ(b.z, -0x10);
  EXPECT_EQ(b.vx, (v1 & 0xF) - 7);
  EXPECT_EQ(b.vy, ((v1 >> 8) & 0xF) - 7);
  EXPECT_EQ(b.vz, -(v2 & 7));
  EXPECT_EQ(b.angle, v3 & 0x7F);
  EXPECT_EQ(b.spin, v4 & 0x1F);
  EXPECT_EQ(b.frame_delay_counter, v5 & 7);
  EXPECT_EQ(b.sprite_base, 2409 + 0x100000);
  EXPECT_EQ(b.life, 500);
  EXPECT_EQ(b.kind, 15);
  EXPECT_EQ(b.team, 0);
  EXPECT_GE(b.pool_slot, 0) << "the effect pool gave the particle its slot";

  // The unit looks up and, on screen, the flock is heard once per pass.
  EXPECT_EQ(r.get<DosInfantry>(scene.robot).action_code, 70);
  EXPECT_EQ(r.get<Heading>(scene.robot).direction, 2);
  EXPECT_EQ(sounds.names(), (std::vector<std::string>{"BIRDS", "FLAP"}));

  // Never startled twice.
  test::TraceCapture again(scene.world);
  // The action code is changed first, so that a second reaction would show up as 70.
  r.get<DosInfantry>(scene.robot).action_code = 1;
  start_bird_flock(scene.world, scene.robot);
  EXPECT_TRUE(again.sites().empty());
  EXPECT_EQ(r.get<DosInfantry>(scene.robot).action_code, 1);
}

TEST(BirdFlock, NearButNotStartledAndOffScreen) {
  SoundLog sounds;
  BirdScene scene(207, 200);  // 7 pixels to the side: near, not startled
  test::TraceCapture trace(scene.world);
  // The view is moved far from the robot. The unit still looks up, but no sound plays and the
  // sound gate is not claimed.
  scene.world.registry.ctx().insert_or_assign(UnitSpeechViewport{1000, 1000, 100, 100});
  start_bird_flock(scene.world, scene.robot);
  EXPECT_EQ(scene.bird().state, 0);
  EXPECT_TRUE(trace.sites().empty());
  EXPECT_EQ(scene.world.registry.get<DosInfantry>(scene.robot).action_code, 70);
  EXPECT_TRUE(sounds.names().empty());
  EXPECT_TRUE(claim_dos_sound_gate(scene.world, 1, false)) << "an unheard flock leaves the gate open";
}

TEST(BirdFlock, NothingHappensWhereNoBirdsFly) {
  struct Case {
    const char* what;
    int terrain_index;
    std::uint8_t full_bank;
  };
  // Each of the first three changes only the terrain, and the last keeps the desert but lacks the
  // full bank. Both conditions are needed, and failing either also keeps the unit from looking up.
  for (const Case c : {Case{"city", 2, 1}, Case{"volcanic", 3, 1}, Case{"unset terrain", 7, 1}, Case{"demo bank", 0, 0}}) {
    SCOPED_TRACE(c.what);
    SoundLog sounds;
    BirdScene scene;
    scene.world.terrain_index = c.terrain_index;
    scene.world.registry.ctx().get<DosBirdFlock>().full_bank = c.full_bank;
    test::TraceCapture trace(scene.world);
    start_bird_flock(scene.world, scene.robot);
    EXPECT_EQ(scene.bird().state, 0);
    EXPECT_TRUE(trace.sites().empty());
    EXPECT_TRUE(sounds.names().empty());
    EXPECT_EQ(scene.world.registry.get<DosInfantry>(scene.robot).action_code, 0);
  }
}

TEST(BirdFlock, ParticleSuppressionAndCap) {
  {
    BirdScene scene;
    // Blocked particles must cost no draws either, yet the bird is still marked as startled.
    scene.world.particles_blocked = 1;
    test::TraceCapture trace(scene.world);
    start_bird_flock(scene.world, scene.robot);
    EXPECT_EQ(scene.bird().state & 0x80, 0x80);
    EXPECT_TRUE(trace.sites().empty());
    EXPECT_EQ(live_particle_count(scene.world.registry), 0u);
  }
  {
    BirdScene scene;
    scene.world.fx_detail = 0;
    // With 490 particles alive and a cap of 500, only 10 of the 16 are made. Ten times five draws
    // gives the 50 sites, so a particle refused by the cap draws nothing.
    for (int i = 0; i < 490; ++i) spawn_blast_body(scene.world.registry, BlastBody{}, 0);
    test::TraceCapture trace(scene.world);
    start_bird_flock(scene.world, scene.robot);
    EXPECT_EQ(live_particle_count(scene.world.registry), 500u);
    EXPECT_EQ(trace.sites().size(), 50u);
  }
}

TEST(BirdFlock, NativeModeDrawsFromTheEffectsGenerator) {
  BirdScene scene;
  // An empty DOS map selects native mode. The main generator must then stay untouched, and the
  // effects generator takes the same 16 * 5 = 80 steps; its unsigned 32-bit arithmetic wraps as
  // intended.
  scene.world.dos_map.clear();
  const std::uint32_t before = scene.world.effects_lcg;
  const std::uint16_t main_before = scene.world.rng_main;
  start_bird_flock(scene.world, scene.robot);
  EXPECT_EQ(scene.world.rng_main, main_before);
  std::uint32_t s = before;
  for (int i = 0; i < 80; ++i) s = s * 1664525u + 1013904223u;
  EXPECT_EQ(scene.world.effects_lcg, s);
}

}  // namespace
}  // namespace vorn
