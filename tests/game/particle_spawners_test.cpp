// The particles of the effect list: one step of motion, the draws each spawner makes (ids, order,
// count) from a fixed seed, the cap and the suppression flag, and the lookups the spawners share.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/config/settings.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "game/dos_world_support.hpp"
#include "game/bank_scope.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/sound_recorder.hpp"
#include "support/software_canvas.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using Sites = std::vector<unsigned>;

// Concatenates n copies of one block of expected call sites: repeat(light, 3) gives the two sites
// of light three times in order, six entries in all, and n of 0 gives an empty list.
Sites repeat(const Sites& block, int n) {
  Sites out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Counts what is alive in the registry, however it got there, so bodies placed directly with
// spawn_blast_body count too. The cap test relies on that when it expects the same total before
// and after the spawners run.
std::size_t particles(World& w) { return live_particle_count(w.registry); }

// The heading of 2 is not arbitrary: the fling test adds it to the configured facing offset to
// predict the sprite. Animal and FineLocation are the two components a fling must remove again.
Entity animal_at(World& w, std::uint8_t species, std::int32_t x, std::int32_t y) {
  Registry& r = w.registry;
  const Entity e = r.create();
  Animal a;
  a.type = species;
  r.emplace<Animal>(e, a);
  r.emplace<FineLocation>(e);
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Heading>(e, Heading{2, 0});
  r.emplace<Sprite>(e);
  return e;
}

TEST(BlastBodyStep, MotionGroundAndBounce) {
  struct Case {
    const char* what;
    std::int32_t vz, z, gravity_countdown;
    std::uint8_t bounce;
    bool lives;
    std::int32_t vz_after;
  };
  // Height grows downward, so z 0 is the ground and -20 is in the air, and a positive vz falls. A
  // bounce turns the speed round and takes one unit off: 5 becomes -4, and 1 becomes 0, which ends
  // the particle. A countdown of 0 makes gravity due in this step and adds 1, hence -3 instead of
  // -4.
  const Case cases[] = {
      {"lands without bounce", 5, 0, 1, 0, false, 5},
      {"vz 1 with bounce ends", 1, 0, 1, 1, false, 0},
      {"vz 5 bounces to -4", 5, 0, 1, 1, true, -4},
      {"then -3 after a gravity tick in the same step", 5, 0, 0, 1, true, -3},
      {"in the air a gravity tick adds 1", -4, -20, 0, 0, true, -3},
      {"in the air before the tick", -4, -20, 2, 0, true, -4},
  };
  for (const Case& c : cases) {
    BlastBody b;
    b.vz = c.vz;
    b.z = c.z;
    b.gravity_countdown = c.gravity_countdown;
    b.gravity_period = 3;
    b.bounce = c.bounce;
    EXPECT_EQ(blast_body_step(b, true), c.lives) << c.what;
    EXPECT_EQ(b.vz, c.vz_after) << c.what;
    // A bounced body has to rest exactly on the ground; a fall speed of 5 from z 0 must not leave
    // it at 5, below the surface.
    if (c.lives && c.z == 0) { EXPECT_EQ(b.z, 0) << c.what; }
  }
}

TEST(BlastBodyStep, LifeFramesSpinAndDrag) {
  BlastBody b;
  b.life = 0;
  EXPECT_FALSE(blast_body_step(b, true)) << "a life that was 0 ends the particle";
  // The life is counted down even in the step that ends the particle, so 0 goes to -1.
  EXPECT_EQ(b.life, -1);

  BlastBody f;
  // Well above the ground, so that the landing rule cannot end the particle and only the frame,
  // spin and countdown rules are at work.
  f.z = -100;
  f.frame = 7;
  f.frame_count = 8;
  f.spin = 10;
  f.angle = 250;
  f.frame_delay = 2;
  f.frame_delay_counter = 0;
  ASSERT_TRUE(blast_body_step(f, true));
  EXPECT_EQ(f.frame, 0);
  // The angle wraps at 256: 250 + 10 = 260, which leaves 4.
  EXPECT_EQ(f.angle, 4);
  EXPECT_EQ(f.frame_delay_counter, 2) << "reloaded after reaching 0";
  ASSERT_TRUE(blast_body_step(f, true));
  EXPECT_EQ(f.frame, 0) << "waits for the frame countdown";
  EXPECT_EQ(f.frame_delay_counter, 1);
  const BlastBody before = f;
  // The countdown is cleared so that a frame change is due. Otherwise the unchanged frame would
  // prove nothing, since waiting for the countdown would hold it as well.
  f.frame_delay_counter = 0;
  ASSERT_TRUE(blast_body_step(f, false));
  EXPECT_EQ(f.frame, before.frame) << "an unseen particle keeps its frame and angle";
  EXPECT_EQ(f.angle, before.angle);

  // Drag: every gravity tick moves both ground speeds one unit toward 0.
  BlastBody d;
  d.z = -100;
  d.vx = 3;
  d.vy = -1;
  // Gravity is due in this step, and drag comes with it: vx goes from 3 to 2 and vy from -1 to 0,
  // both toward zero whatever their sign.
  d.gravity_countdown = 0;
  ASSERT_TRUE(blast_body_step(d, true));
  EXPECT_EQ(d.vx, 2);
  EXPECT_EQ(d.vy, 0);
  EXPECT_EQ(d.x, 3) << "moved by the speed before the tick";

  // Strips of 0 frames count up, negative ones stay on frame 0: no division by the count.
  BlastBody z;
  z.z = -100;
  z.frame_count = 0;
  z.frame = 4;
  ASSERT_TRUE(blast_body_step(z, true));
  EXPECT_EQ(z.frame, 5);
  z.frame_count = -1;
  // Cleared again so that the second step is due for a frame change too, whatever the first one
  // reloaded.
  z.frame_delay_counter = 0;
  ASSERT_TRUE(blast_body_step(z, true));
  EXPECT_EQ(z.frame, 0);
}

// The frame rule for every frame the step can meet: inside the strip it moves on or wraps, a frame
// left outside it (by a spawner or a changed strip) still takes the remainder of frame + 1.
TEST(BlastBodyStep, FramesInsideAndOutsideTheStrip) {
  struct Case {
    std::int32_t frame, count, after;
  };
  // The remainder keeps the sign of frame + 1, as in C++: -2 of 8 gives -1 % 8 = -1, while -9
  // gives -8 % 8 = 0. Far outside the strip, 1000 of 6 gives 1001 % 6 = 5. A count of 0 skips the
  // remainder and just counts up, so 4 becomes 5, and a negative count always lands on 0.
  const Case cases[] = {
      {0, 8, 1},    {3, 8, 4}, {6, 8, 7}, {7, 8, 0},  {0, 1, 0},    {5, 6, 0},  {-1, 8, 0}, {-2, 8, -1}, {-9, 8, 0},
      {-10, 8, -1}, {8, 8, 1}, {9, 8, 2}, {15, 8, 0}, {1000, 6, 5}, {-1, 0, 0}, {4, 0, 5},  {4, -3, 0},  {-4, -3, 0},
  };
  for (const Case& c : cases) {
    BlastBody b;
    b.z = -100;
    b.frame = c.frame;
    b.frame_count = c.count;
    b.frame_delay_counter = 0;
    ASSERT_TRUE(blast_body_step(b, true));
    EXPECT_EQ(b.frame, c.after) << "frame " << c.frame << " of " << c.count;
  }
}

// Each spawner's draws from a fixed seed on a DOS map: call sites in order and count.
TEST(ParticleSpawners, DrawListsOnADosMap) {
  // Expected call sites, in the order one particle makes its draws. The high variant draws as
  // often as the plain one but from its own four sites, so the trace shows which branch ran.
  const Sites fx = {0x62188, 0x62192, 0x6219F, 0x621B7};
  const Sites fx_high = {0x621FC, 0x62206, 0x62213, 0x6222B};
  const Sites light = {0x623C0, 0x623D5};
  const Sites spray = {0x63851, 0x6386F, 0x63884, 0x638BB};
  const Sites spark = {0x639E8, 0x639F2, 0x639FF, 0x63A17};
  struct Case {
    const char* what;
    int detail;
    std::function<void(World&)> run;
    Sites sites;
    std::size_t made;
  };
  // Three debris pieces take two draws each, then the last piece takes the same two plus one of
  // its own: nine draws for four particles. With a last sprite of -1, the next case, that piece
  // and its three draws drop out, leaving six draws for three.
  Sites destroyed = repeat(light, 3);
  destroyed.insert(destroyed.end(), {0x623C0, 0x623D5, 0x62430});
  Sites crater;
  // Each crater piece draws its sprite first and then the two light draws. Detail 1 makes four
  // pieces, so twelve draws; the cap test below shows 16 pieces at detail 3 and 2 at detail 0.
  for (int i = 0; i < 4; ++i) crater.insert(crater.end(), {0x403BC, 0x623C0, 0x623D5});
  const std::vector<Case> cases = {
      {"fx particles", 3, [](World& w) { spawn_fx_particles(w, 10, 20, 2, 1652, 0, false); }, fx, 1},
      {"fx particles, high", 3, [](World& w) { spawn_fx_particles(w, 10, 20, 2, 250, 6, true); }, fx_high, 1},
      {"destroyed fx", 3, [](World& w) { spawn_destroyed_fx(w, {100, 80}, 1, 700, 3); }, destroyed, 4},
      {"destroyed fx, no last sprite", 3, [](World& w) { spawn_destroyed_fx(w, {100, 80}, 1, -1, 3); },
       repeat(light, 3), 3},
      {"debris burst", 3, [](World& w) { spawn_debris_burst(w, 50, 60, 3, 1); }, repeat(light, 3), 3},
      {"debris burst of 0", 3, [](World& w) { spawn_debris_burst(w, 50, 60, 0, 1); }, {}, 0},
      {"particle burst", 3, [](World& w) { spawn_particle_burst(w, 50, 60, 900, 0x4242); },
       {0x623C0, 0x623D5, 0x4242}, 1},
      {"spray", 3, [](World& w) { spawn_blast_spray(w, 0, 0, 9, 0); }, repeat(spray, 12), 12},
      {"spray below detail 0: the cap is 0", -1, [](World& w) { spawn_blast_spray(w, 0, 0, 9, 0); }, {}, 0},
      {"crater", 1, [](World& w) { spawn_crater_debris(w, 3, 4); }, crater, 4},
      {"sparks on a vehicle", 3,
       [](World& w) {
         // A Transform and the Vehicle tag are enough for the spawner. Four sparks of four draws
         // each make 16 sites.
         const Entity e = w.registry.create();
         w.registry.emplace<Transform>(e, Transform{64, 64});
         w.registry.emplace<Vehicle>(e);
         spawn_impact_sparks(w, e);
       },
       repeat(spark, 4), 4},
      {"sparks on a robot", 2,
       [](World& w) {
         // Without the Vehicle tag, and at detail 2, two sparks are made from eight draws.
         const Entity e = w.registry.create();
         w.registry.emplace<Transform>(e, Transform{64, 64});
         spawn_impact_sparks(w, e);
       },
       repeat(spark, 2), 2},
  };
  for (const Case& c : cases) {
    // Every case gets a new world, because particles left by one case would be counted in the next
    // and would use up its cap.
    World w;
    test::make_dos_world(w);
    w.fx_detail = c.detail;
    test::TraceCapture trace(w);
    c.run(w);
    EXPECT_EQ(trace.sites(), c.sites) << c.what;
    EXPECT_EQ(particles(w), c.made) << c.what;
    EXPECT_EQ(w.effects_lcg, 0x00C0FFEEu) << c.what << ": the effects generator is for maps without DOS data";
  }
}

TEST(ParticleSpawners, SprayAtDetailZeroDrawsItsCountFirst) {
  World w;
  test::make_dos_world(w);
  w.fx_detail = 0;
  test::TraceCapture trace(w);
  spawn_blast_spray(w, 0, 0, 9, 0);
  // Replays the first draw from the starting state 0x1234. The low three bits add 0 to 7 to a base
  // of 3, so between 3 and 10 particles are expected.
  const std::uint16_t d0 = dos_rng_step(0x1234);
  const std::size_t n = 3 + (d0 & 7);
  EXPECT_EQ(particles(w), n);
  // The count draw comes once, before any particle. At detail 3 the table above expects exactly 12
  // particles and no such draw, so this site belongs to the low detail path.
  Sites want = {0x63819};
  const Sites more = repeat({0x63851, 0x6386F, 0x63884, 0x638BB}, static_cast<int>(n));
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_EQ(trace.sites(), want);
}

TEST(ParticleSpawners, RecordsFromTheDraws) {
  World w;
  test::make_dos_world(w);
  w.rng_main = 0x1234;
  const Entity e = spawn_fx_particles(w, 10, 20, 3, 1652, 0, false);
  std::uint16_t d[4];
  std::uint16_t s = 0x1234;
  // Each draw is the generator's new state, which is also the seed of the next one, so d holds the
  // four values the spawner must have seen in order.
  for (std::uint16_t& v : d) v = s = dos_rng_step(s);
  const BlastBody& b = w.registry.get<BlastBody>(e);
  EXPECT_EQ(b.frame, d[0] & 3);
  // Two draws are summed for the scatter: 0 to 15 plus 0 to 7, less 12, gives -12 to 10. The
  // vertical ground speed takes the high bytes of the same two draws, so no further draw is made
  // for it.
  EXPECT_EQ(b.vx, (d[1] & 15) + (d[2] & 7) - 12);
  EXPECT_EQ(b.vy, ((d[1] >> 8) & 15) + ((d[2] >> 8) & 7) - 12);
  // Always upward: the draw takes another 0 to 7 off -4, giving -4 to -11.
  EXPECT_EQ(b.vz, -4 - (d[3] & 7));
  EXPECT_EQ(b.frame_count, 8);
  EXPECT_EQ(b.turning, 1);
  EXPECT_EQ(b.team, 3);
  // The particle is placed 160 to the right of and 100 below its arguments: 10 becomes 170 and 20
  // becomes 120.
  EXPECT_EQ(w.registry.get<Transform>(e).x, 170);
  EXPECT_EQ(w.registry.get<Transform>(e).y, 120);
  EXPECT_EQ(w.registry.get<Sprite>(e).z, 1100);

  // The last heavy piece of a destroyed object: halved scatter, its own sprite, kind 2.
  World h;
  test::make_dos_world(h);
  // With a debris count of 0 the last piece is the only body, so its speed comes from the very
  // first draw and the view below can hold nothing else.
  spawn_destroyed_fx(h, {100, 80}, 1, 700, 0);
  ASSERT_EQ(particles(h), 1u);
  const Entity last = *h.registry.view<BlastBody>().begin();
  const BlastBody& p = h.registry.get<BlastBody>(last);
  const std::uint16_t s1 = dos_rng_step(0x1234);
  // The five low bits give -16 to 15, and the shift halves that to -8 to 7, rounding down: -1
  // stays -1.
  EXPECT_EQ(p.vx, ((s1 & 31) - 16) >> 1);
  EXPECT_EQ(p.vz, -13);
  EXPECT_EQ(p.sprite_base, 700);
  EXPECT_EQ(p.kind, 2);
  EXPECT_EQ(p.life, 60);
  // The piece starts 8 right of and 16 below the given position, (100, 80) becoming (108, 96).
  EXPECT_EQ(h.registry.get<Transform>(last).x, 108);
  EXPECT_EQ(h.registry.get<Transform>(last).y, 96);

  World k;
  test::make_dos_world(k);
  const Entity v = k.registry.create();
  k.registry.emplace<Transform>(v, Transform{64, 64});
  // The sparks take their team from the object they fly off, so the owner has to be set before the
  // call.
  k.registry.emplace<OwnerTeam>(v, OwnerTeam{4});
  k.fx_detail = 0;
  spawn_impact_sparks(k, v);
  const Entity spark = *k.registry.view<BlastBody>().begin();
  // Sparks start 14 right of and 18 below the object's own position: 64 gives 78 and 82.
  EXPECT_EQ(k.registry.get<Transform>(spark).x, 78);
  EXPECT_EQ(k.registry.get<Transform>(spark).y, 82);
  EXPECT_EQ(k.registry.get<BlastBody>(spark).team, 4);
  EXPECT_EQ(k.registry.get<BlastBody>(spark).kind, 6);
}

TEST(ParticleSpawners, NativeWorldsDrawFromTheEffectsGenerator) {
  World w;
  test::TraceCapture trace(w);
  spawn_fx_particles(w, 0, 0, 1, 1652, 0, false);
  spawn_crater_debris(w, 1, 1);
  EXPECT_TRUE(trace.sites().empty());
  EXPECT_EQ(w.rng_main, 0x1234);
  std::uint32_t s = 0x00C0FFEEu;
  // The fx particle takes 4 steps of the effects generator and the crater's 16 pieces 3 each, 52
  // in all. The unsigned 32-bit product wraps, which is part of the expected sequence.
  for (int i = 0; i < 4 + 16 * 3; ++i) s = s * 1664525u + 1013904223u;
  EXPECT_EQ(w.effects_lcg, s);
}

// At the cap nothing is made; the crater still draws its sprite per piece, the spray stops at once.
TEST(ParticleSpawners, CapAndSuppression) {
  for (const int detail : {3, 0}) {
    World w;
    test::make_dos_world(w);
    w.fx_detail = detail;
    const std::size_t cap = detail == 3 ? 2000u : 500u;
    // The registry is filled directly rather than through the spawners, which makes no draws and
    // leaves the generator at its seed. The trace is opened only afterwards.
    for (std::size_t i = 0; i < cap; ++i) spawn_blast_body(w.registry, BlastBody{}, 0);
    test::TraceCapture trace(w);
    EXPECT_EQ(spawn_fx_particles(w, 0, 0, 1, 1652, 0, false), kNullEntity);
    spawn_destroyed_fx(w, {0, 0}, 1, 700, 2);
    spawn_debris_burst(w, 0, 0, 2, 1);
    spawn_particle_burst(w, 0, 0, 1, 0x1);
    // The animal is merely a target with a position; it has no BlastBody and so does not change
    // the particle count.
    spawn_impact_sparks(w, animal_at(w, 0, 8, 8));
    EXPECT_TRUE(trace.sites().empty()) << detail;
    spawn_blast_spray(w, 0, 0, 9, 0);
    // At detail 0 the spray draws its particle count before it looks at the cap, so one site is
    // left in the trace; at detail 3 there is none.
    EXPECT_EQ(trace.sites(), detail == 0 ? Sites{0x63819} : Sites{}) << "spray stops without further draws";
    // Remembers the spray's possible draw so that the next check counts the crater's alone.
    const std::size_t before = trace.sites().size();
    spawn_crater_debris(w, 1, 1);
    EXPECT_EQ(trace.sites().size() - before, detail == 3 ? 16u : 2u) << "one d0 per skipped piece";
    EXPECT_EQ(particles(w), cap);
  }
  World w;
  test::make_dos_world(w);
  // The world holds no particles here, so each refusal comes from the flag and not from the cap.
  w.particles_blocked = 1;
  test::TraceCapture trace(w);
  EXPECT_EQ(spawn_fx_particles(w, 0, 0, 1, 1652, 0, false), kNullEntity);
  spawn_debris_burst(w, 0, 0, 2, 1);
  spawn_crater_debris(w, 1, 1);
  EXPECT_EQ(particles(w), 0u);
  EXPECT_EQ(trace.sites(), repeat({0x403BC}, 16)) << "suppression refuses exactly where the cap does";
}

TEST(ParticleSpawners, FlungAnimalOnANativeWorld) {
  World w;
  test::SoundRecorder sounds;
  // The view covers (100, 50), where the animal stands, so its two sounds are heard.
  w.registry.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{0, 0, 320, 200});
  const Entity e = animal_at(w, 1, 100, 50);
  test::TraceCapture trace(w);
  fling_dead_animal(w, e);
  EXPECT_EQ(trace.sites(), (Sites{0x623C0, 0x623D5, 0x62C04})) << "three main-stream draws even without a map";
  EXPECT_EQ(w.effects_lcg, 0x00C0FFEEu);
  // The animal's own entity is turned into the particle: it stays valid, loses its animal
  // components and gains a BlastBody, so handles to it go on working.
  ASSERT_TRUE(w.registry.valid(e));
  EXPECT_FALSE(w.registry.all_of<Animal>(e));
  EXPECT_FALSE(w.registry.all_of<FineLocation>(e));
  const BlastBody& b = w.registry.get<BlastBody>(e);
  EXPECT_EQ(b.kind, 11);
  EXPECT_EQ(b.base_x, -60);
  EXPECT_EQ(b.base_y, -42);
  // The facing is offset plus heading, wrapped to eight directions, and each direction owns four
  // consecutive sprites.
  EXPECT_EQ(b.sprite_base, 2558 + ((cfg::facing.animal.offset + 2) & 7) * 4);
  EXPECT_GE(b.pool_slot, 0);
  EXPECT_EQ(w.registry.get<Transform>(e).x, 100);
  EXPECT_EQ(w.registry.get<Sprite>(e).z, 1100);
  EXPECT_EQ(sounds.lines, (std::vector<std::string>{"sample OBJDEST3 75 11025", "sample ANMLSHOT 30 11025"}));

  // Out of view: silent. A squashed animal (byte 28, bit 0) is left alone.
  World q;
  test::SoundRecorder quiet;
  const Entity far = animal_at(q, 2, 5000, 5000);
  // For an animal that carries this motion record the expected base is 1939 + 4 * 2 = 1947; the
  // configured facing offset of the first animal has no part in it.
  q.registry.emplace<DosAnimalMotion>(far).previous_direction = 64;
  fling_dead_animal(q, far);
  EXPECT_EQ(q.registry.get<BlastBody>(far).sprite_base, 1939 + 4 * 2) << "species 2 draws kind 37";
  EXPECT_TRUE(quiet.lines.empty());
  const Entity squashed = animal_at(q, 0, 0, 0);
  q.registry.get<Animal>(squashed).state = 1;
  fling_dead_animal(q, squashed);
  EXPECT_TRUE(q.registry.all_of<Animal>(squashed));

  // At the cap the animal is destroyed without a draw.
  World c;
  // Detail 0 has the lower cap, so 500 bodies are enough to reach it.
  c.fx_detail = 0;
  for (int i = 0; i < 500; ++i) spawn_blast_body(c.registry, BlastBody{}, 0);
  const Entity gone = animal_at(c, 0, 0, 0);
  fling_dead_animal(c, gone);
  EXPECT_FALSE(c.registry.valid(gone));
  EXPECT_EQ(c.rng_main, 0x1234);
}

TEST(ParticleSpawners, SprayColoursAndTerrainRows) {
  struct Case {
    int set, cls;
    std::array<std::uint8_t, 4> colour;
  };
  const Case cases[] = {
      {0, 0, {143, 142, 141, 143}}, {0, 9, {159, 158, 156, 159}}, {3, 0, {244, 242, 240, 244}},
      {-1, 0, {244, 242, 240, 244}},  // a negative set reads row 3, never row -1
      {7, 0, {244, 242, 240, 244}},   {2, 11, {95, 45, 158, 95}},  {4, 29, {213, 213, 213, 213}},
      {1, 20, {255, 255, 255, 255}},  {0, 61, {255, 255, 255, 255}}, {2, 16, {255, 255, 255, 255}},
      {0, 80, {143, 142, 141, 143}},  // past the table: column 0
  };
  for (const Case& c : cases) EXPECT_EQ(spray_colour(c.set, c.cls), c.colour) << c.set << "/" << c.cls;
  // Class 16 has no colour in set 2, where the table above expects all 255, but does have one in
  // set 1: whether a class is coloured depends on the set.
  EXPECT_NE(spray_colour(1, 16)[0], 255);

  TerrainFxRow row{};
  EXPECT_EQ(terrain_fx_row(row, 0)[0], 2184) << "without a bank: the built-in row";
  EXPECT_EQ(row[6], 3450);
  // From here on a full bank is in force, so the same lookup that gave the built-in row now gives
  // sprite numbers with 0x100000 set.
  test::BankScope full(fixtures::kFullBankRecordsA);
  ASSERT_EQ(full.bank.layout, kSpriteLayoutFull);
  terrain_fx_row(row, -2);
  EXPECT_EQ(row[0], 2666 | 0x100000) << "a negative set is set 3";
  EXPECT_EQ(row[1], 7) << "counts are copied unchanged";
  EXPECT_EQ(row[9], -1) << "a negative sprite stays negative";
  EXPECT_EQ(terrain_fx_row(row, 2)[8], -1);
}

TEST(ParticleSpawners, SprayTexturesAndActorTypeSprites) {
  // A bank of 1300 records: sprites 1157, 1200 and 1202 used below lie inside it, 3668 does not.
  test::BankScope scope(1300);
  World w;
  test::make_dos_world(w);
  w.terrain_index = 0;
  spawn_blast_spray(w, 0, 0, 1, 0);
  spawn_blast_spray(w, 0, 0, 20, 1);
  int with = 0;
  int without = 0;
  for (const Entity e : w.registry.view<BlastBody>()) {
    const BlastBody& b = w.registry.get<BlastBody>(e);
    const Sprite& s = w.registry.get<Sprite>(e);
    EXPECT_EQ(s.z, 500);
    // Spray is drawn from a texture made for its colour, so it carries no sprite number.
    EXPECT_EQ(b.sprite_base, -1);
    if (b.terrain_class == 20) {
      EXPECT_EQ(b.bounce, 1);
      EXPECT_EQ(s.texture, nullptr) << "class 20 has no spray colour";
      ++without;
    } else {
      EXPECT_NE(s.texture, nullptr);
      ++with;
    }
  }
  EXPECT_EQ(with, 12);
  EXPECT_EQ(without, 12);

  // The table is global, so it is copied here and put back at the end; left changed, it would
  // alter other tests. The next check also needs it to be empty at this point.
  const std::vector<DosObjectKindRow> saved = dos_unit_frame_table;
  EXPECT_EQ(dos_sprite_index(5, 0), nullptr) << "an empty actor-type table (the demo) gives no texture";
  dos_unit_frame_table.assign(50, DosObjectKindRow{1200, 0, 0, -1});
  // Type 60 has a fixed sprite that does not come from the table: it is past the 50 rows, like 52,
  // yet gives 1157 and not a built-in row.
  EXPECT_EQ(dos_actor_type_sprite(60), 1157);
  EXPECT_EQ(dos_actor_type_sprite(49), 1200);
  EXPECT_EQ(dos_actor_type_sprite(52), 3668) << "past the table: the built-in row";
  EXPECT_EQ(dos_sprite_index(60, 0), scope.bank.texture(0x100000 + 1157, 0));
  // The frame is added to the type's base: 1200 + 2.
  EXPECT_EQ(dos_sprite_index(49, 2), scope.bank.texture(0x100000 + 1202, 0));
  EXPECT_EQ(dos_sprite_index(52, 0), nullptr) << "sprite 3668 lies past this bank";
  dos_unit_frame_table = saved;
}

TEST(ParticleSpawners, FxSpritesForTheDeathList) {
  Registry r;
  std::vector<Entity> list(3, kNullEntity);
  FxSpriteContext context{&r, nullptr, list};
  const Entity a = spawn_fx_sprite(context, 1, 40, 50, 457, 7);
  // Index 9 lies past the list's three entries. The sprite is still created, only without a place
  // in the list.
  const Entity b = spawn_fx_sprite(context, 9, 40, 50, 457, 6);
  EXPECT_EQ(list[1], a);
  EXPECT_TRUE(r.all_of<DosActorListSprite>(a));
  EXPECT_FALSE(r.all_of<DosActorListSprite>(b));
  EXPECT_FALSE(r.all_of<BlastBody>(a));
  EXPECT_EQ(r.get<Transform>(a).x, 40);
  EXPECT_EQ(r.get<Sprite>(b).z, 6);
}

}  // namespace
}  // namespace vorn
