/*
 * Checks the small services behind game effects: which sounds may be heard, how effect bodies land
 * on the screen, which generator and pool a World owns, and how unit tiers, robot frames and
 * stable ids are looked up. Most cases build a bare Registry or a fresh World, put in just the
 * context records a service reads, call it and compare the result. The unit tables and the facing
 * settings live outside any World, so the cases that change them put them back before they end.
 * The expected values are mostly literals or hand-built sums, which ties them to exact rounding
 * and frame layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "dos/tables/fx_list.hpp"
#include "ecs/registry.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/effect_services.hpp"
#include "game/spawn/spawners.hpp"
#include "game/sound_recorder.hpp"
#include "game/effects/sound_requests.hpp"
#include "world/dos_random.hpp"
#include "game/units/robot_sprites.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

TEST(EffectServices, SoundViewportEdges) {
  // The audible area is wider than the view, and unevenly so: 48 to the left and top, 32 past the
  // right and bottom, edges included. With the view at x 100 and width 300 that gives 100 - 48 =
  // 52 up to 100 + 300 + 32 = 432; for y it is 200 - 48 = 152 up to 200 + 150 + 32 = 382.
  Registry r;
  EXPECT_FALSE(in_sound_viewport(r, 0, 0)) << "no viewport counts as out of view";
  r.ctx().emplace<UnitSpeechViewport>(UnitSpeechViewport{100, 200, 300, 150});
  struct Case {
    int x, y;
    bool heard;
  };
  for (const Case c : {Case{52, 200, true}, Case{51, 200, false}, Case{432, 200, true}, Case{433, 200, false},
                       Case{100, 152, true}, Case{100, 151, false}, Case{100, 382, true}, Case{100, 383, false}}) {
    EXPECT_EQ(in_sound_viewport(r, c.x, c.y), c.heard) << c.x << "," << c.y;
  }
}

// A claim whose last argument is false succeeds on an open gate and leaves it open; one with true
// closes it behind itself, so the next claim fails. The two gates are independent: gate 0 can
// still be claimed after gate 1 has closed.
TEST(EffectServices, SoundGatesCloseForThePass) {
  World world;
  EXPECT_TRUE(claim_dos_sound_gate(world, 1, true));
  EXPECT_TRUE(claim_dos_sound_gate(world, 1, true)) << "without DOS data the gate never closes";
  test::make_dos_world(world);
  EXPECT_TRUE(claim_dos_sound_gate(world, 1, false));
  EXPECT_TRUE(claim_dos_sound_gate(world, 1, true));
  EXPECT_FALSE(claim_dos_sound_gate(world, 1, true));
  EXPECT_TRUE(claim_dos_sound_gate(world, 0, true));
  world.registry.ctx().get<DosSoundGates>().gates = {0, 0};  // what the DOS pass does at its start
  EXPECT_TRUE(claim_dos_sound_gate(world, 1, true));
}

TEST(EffectServices, EffectSoundsNeedAListEntry) {
  Registry r;
  test::SoundRecorder recorder;
  // There is no list in the registry context yet, so this call must stay silent instead of
  // failing.
  play_dos_fx_sound(r, 3);
  r.ctx().emplace<DosFxList>().entries[3] = DosFxEntry{"BOOM", 22050, 90};
  play_dos_fx_sound(r, 3);
  // Index 4 lies in the list but was never filled in, while 256 and -1 probe beyond both ends. The
  // single recorded line shows that none of the three reached the sink.
  play_dos_fx_sound(r, 4);
  play_dos_fx_sound(r, 256);
  play_dos_fx_sound(r, -1);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"sample BOOM 90 22050"}));
}

TEST(EffectServices, WithoutAnAudioManagerTheDefaultSinkIsSilent) {
  Registry r;
  r.ctx().emplace<DosFxList>().entries[3] = DosFxEntry{"BOOM", 22050, 90};
  play_dos_fx_sound(r, 3);  // no recorder, no manager: nothing happens, nothing crashes
  const std::string_view names[] = {"A", "B"};
  simulation_sounds().play_random_sound(names);
  simulation_sounds().play_sound("beep");
  EXPECT_EQ(simulation_sounds().unit_sound_override(1, 7, "fire"), "");
}

// A projected point is the body's base plus the screen centre offset (160, 120 - 20 = 100) plus a
// perspective term. At the origin the depth is 123 + 413 = 536 and the lateral value -227 + 225 =
// -2, so both quotients, -256 / 536 and -512 / 536, truncate to 0 and leave 170, 120.
TEST(EffectServices, ProjectionOfEffectBodies) {
  BlastBody body;
  body.base_x = 10;
  body.base_y = 20;
  body.x = body.y = body.z = 0;
  EXPECT_EQ(dos_fx_project(body), (ScreenPoint{170, 120}));
  body.x = 5;
  body.z = -40;
  // depth = (493*216 >> 10) + (-898*-471 >> 10) = 103 + 413; lateral = (493*-471 >> 10) - (-898*216 >> 10).
  const std::int32_t depth = ((493 * 216) >> 10) + ((-898 * -471) >> 10);
  // The right shifts round down while the divisions truncate toward zero, so the order of
  // operations matters. Here lateral is -227 + 190 = -37 and depth 516: x gains 1024 / 516 = 1 and
  // y gains -9472 / 516 = -18, which gives 171, 102.
  const std::int32_t lateral = ((493 * -471) >> 10) - ((-898 * 216) >> 10);
  EXPECT_EQ(dos_fx_project(body), (ScreenPoint{10 + 160 + (256 * 5 - 256) / depth, 20 + 100 + 256 * lateral / depth}));
  // A depth of 0 or 1 divides by 1: z = -256 and y = 471 give depth 0.
  body.x = 2;
  // Both rotated inputs are now 0, so the lateral term vanishes and only x moves: (256 * 2 - 256)
  // / 1 = 256.
  body.y = 471;
  body.z = -256;
  EXPECT_EQ(dos_fx_project(body), (ScreenPoint{10 + 160 + 256, 120}));
}

// The projection divides in floating point while the numerators fit in 31 bits; it must give the
// quotient of the integer division everywhere, extreme coordinates and tiny or negative depths
// included.
TEST(EffectServices, ProjectionEqualsTheIntegerDivision) {
  // The numerators are widened to 64 bits because 256 * x passes the 32-bit range from x = 8388608
  // on. The products with 493 and 898 stay in 32 bits, which holds for the y values used here: 898
  // * 2000471 is about 1.8 billion. Only depths 0 and 1 are replaced; a depth of -1 divides as it
  // is and flips the signs.
  const auto reference = [](const BlastBody& body) {
    const std::int32_t b = body.y - 471;
    const std::int32_t c = body.z + 256;
    const std::int32_t depth = ((493 * c) >> 10) + ((-898 * b) >> 10);
    const std::int32_t lateral = ((493 * b) >> 10) - ((-898 * c) >> 10);
    const std::int64_t d = (depth == 0 || depth == 1) ? 1 : depth;
    const std::int64_t sx = (256 * static_cast<std::int64_t>(body.x) - 256) / d;
    const std::int64_t sy = (256 * static_cast<std::int64_t>(lateral)) / d;
    return ScreenPoint{static_cast<std::int32_t>(body.base_x + 160 + sx), static_cast<std::int32_t>(body.base_y + 100 + sy)};
  };
  // A fixed seed makes the random bodies the same on every run, so a failing triple can be
  // reproduced. Only the upper 31 bits of the state are used, and the result includes both lo and
  // hi.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state](std::int32_t lo, std::int32_t hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + static_cast<std::int32_t>((state >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
  };
  BlastBody body;
  body.base_x = 7;
  body.base_y = -3;
  // Edges: numerators at and around 2^31, depths of -1, 0, 1 and 2.
  const std::int32_t xs[] = {-8388607, -8388608, 8388607, 8388608, 8388609, 1, 0, -1, 2};
  // y = 471 and z = -256 zero the two rotated inputs, and their neighbours show the shift's
  // rounding: z = -255 still gives depth 0, but z = -257 gives -493 >> 10 = -1.
  const std::int32_t ys[] = {471, 470, 472, 0, 1000, -1000000, 1000000};
  const std::int32_t zs[] = {-256, -255, -257, 0, -200, 4000, -4000};
  for (const std::int32_t x : xs)
    for (const std::int32_t y : ys)
      for (const std::int32_t z : zs) {
        body.x = x;
        body.y = y;
        body.z = z;
        ASSERT_EQ(dos_fx_project(body), reference(body)) << x << ", " << y << ", " << z;
      }
  for (int i = 0; i < 200000; ++i) {
    body.x = next(-9000000, 9000000);
    // Odd rounds keep y small so that depths stay small and quotients large; even rounds spread y
    // up to 2000000 either way.
    body.y = (i & 1) != 0 ? next(-3000, 3000) : next(-2000000, 2000000);
    body.z = next(-600, 100);
    ASSERT_EQ(dos_fx_project(body), reference(body)) << body.x << ", " << body.y << ", " << body.z;
  }
}

TEST(EffectServices, BlastBodiesJoinThePoolAndProject) {
  World world;
  BlastBody body;
  body.base_x = 40;
  body.base_y = 60;
  body.x = body.y = body.z = 0;
  // Spawning projects the body at once, so the Transform is right before any step has run: 40 +
  // 160 = 200 and 60 + 100 = 160. The first body in an empty pool takes slot 0.
  const Entity e = spawn_blast_body(world.registry, body, 2);
  EXPECT_EQ(world.registry.get<Transform>(e).x, 200);
  EXPECT_EQ(world.registry.get<Transform>(e).y, 160);
  EXPECT_EQ(world.registry.get<BlastBody>(e).pool_slot, 0);
  EXPECT_EQ(world.registry.get<Sprite>(e).texture, nullptr);
  EXPECT_EQ(particle_cap(world), 2000u);
  world.fx_detail = 0;
  EXPECT_EQ(particle_cap(world), 500u);
}

TEST(EffectServices, EffectGeneratorsBelongToTheWorld) {
  World first;
  // The expected state is worked out in wrapping 32-bit arithmetic from the generator's start
  // value. The float keeps the upper 24 bits and divides by 2^24 - 1, so results run from 0 to 1
  // with both ends possible.
  const std::uint32_t next = 0x05EED123u * 1664525u + 1013904223u;
  EXPECT_FLOAT_EQ(rock_chip_lcg_next(first), static_cast<float>(next >> 8) / 16777215.0f);
  for (int i = 0; i < 10; ++i) effects_lcg_next(first);
  // A World made afterwards starts both generators where every World does.
  World second;
  EXPECT_EQ(second.effects_lcg, 0x00C0FFEEu);
  EXPECT_EQ(second.rock_chip_lcg, 0x05EED123u);
}

TEST(UnitTier, IntelligenceAndFireRate) {
  // The unit tables are shared by the whole process, and records left by another test would
  // replace the fallback values expected below.
  clear_current_unit_tables();
  World world;
  Registry& r = world.registry;
  const Entity heavy = r.create();
  r.emplace<Vehicle>(heavy, Vehicle{3});
  r.emplace<Combat>(heavy).cooldown = 0.6f;
  // The first call stores a tier record on the entity, and later calls return that record. This is
  // why the changed cooldown below has no effect.
  EXPECT_EQ(get_vehicle_tier(r, heavy).intelligence, 80);
  EXPECT_EQ(get_vehicle_tier(r, heavy).fire_rate, 89);
  r.get<Combat>(heavy).cooldown = 10.0f;
  EXPECT_EQ(get_vehicle_tier(r, heavy).fire_rate, 89) << "an existing record is never recomputed";

  struct Case {
    float cooldown;
    std::uint8_t rate;
  };
  for (const Case c : {Case{10.0f, 0}, Case{-1.0f, 100}, Case{0.0f, 100}}) {
    const Entity gun = r.create();
    r.emplace<Cannon>(gun, Cannon{2});
    r.emplace<Combat>(gun).cooldown = c.cooldown;
    EXPECT_EQ(get_vehicle_tier(r, gun).fire_rate, c.rate);
    EXPECT_EQ(get_vehicle_tier(r, gun).intelligence, 60) << "no ROBOTS.DAT record";
  }
  const Entity crate = r.create();
  EXPECT_EQ(get_vehicle_tier(r, crate).intelligence, 60);
  EXPECT_EQ(get_vehicle_tier(r, crate).fire_rate, 0);

  // Robots read their kind's record (kind 0 and kinds outside 1..5 read record 2).
  RobotsDat dat;
  dat.robots.resize(19);
  // Each record holds 100 plus its own index, so an intelligence names the record it came from:
  // 106 is record 6 and 118 is record 18, the last of the 19.
  for (std::size_t i = 0; i < dat.robots.size(); ++i) dat.robots[i].stat_int = static_cast<std::uint8_t>(100 + i);
  set_current_unit_tables(dat, {});
  struct RobotCase {
    int kind;
    std::uint8_t intelligence;
  };
  for (const RobotCase c : {RobotCase{0, 102}, RobotCase{1, 106}, RobotCase{5, 118}, RobotCase{9, 102}}) {
    const Entity robot = r.create();
    r.emplace<Robot>(robot, Robot{static_cast<std::uint8_t>(c.kind)});
    EXPECT_EQ(intelligence_of(r, robot), c.intelligence) << c.kind;
  }
  const Entity crewed = r.create();
  r.emplace<Driver>(crewed).crew_kind = 3;
  // A crew kind picks its record differently from a robot's kind: crew kind 3 reads record 3.
  EXPECT_EQ(intelligence_of(r, crewed), 103);
  EXPECT_EQ(intelligence_of(r, heavy), 80);
  clear_current_unit_tables();
}

TEST(UnitSprites, RobotFrameLookups) {
  struct Case {
    const char* what;
    int kind, clip, heading, frame, style;
    std::int32_t index;
  };
  // Each expected index is a strip's start plus direction row times frames per row plus frame, and
  // -1 means there is no strip. Heading 0 is row 2 and heading 6 wraps round to row 0. The walk
  // has 4 frames a row, so frame 5 becomes 1 and the first case is 74 + 2 * 4 + 1 = 83.
  const Case cases[] = {
      {"walking grunt, heading 0, frame 5", 0, kRobotWalk, 0, 5, 0, 74 + 2 * 4 + 1},
      {"standing", 0, kRobotStand, 1, 0, 0, 66 + 3},
      {"psycho firing", 1, kRobotFire, 6, 3, 0, 2109 + 0 * 2 + 1},
      {"pyro firing has no strip", 4, kRobotFire, 0, 0, 0, -1},
      {"dying with style 17", 0, kRobotDie, 3, 12, 17, 1652 + 7},
      {"idle beer at frame 14", 2, kRobotIdle, 0, 14, 1, 1984 + 9},
      {"ducking at slot 5", 3, kRobotDuck, 3, 1, 0, 1824 + 1 + 3 * 2},
      {"ducking with a negative frame", 3, kRobotDuck, 3, -1, 0, 1824 + 2 + 3 * 2},
      {"unknown kind uses the grunt row", 9, kRobotWalk, 0, 0, 0, 74 + 8},
      {"unknown clip", 0, 9, 0, 0, 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(robot_sprite_index(c.kind, c.clip, c.heading, c.frame, c.style), c.index) << c.what;

  // The facing settings are global, so they are saved and put back for later tests. With cw off
  // the rows count the other way from row 2: heading 1 is row 1 instead of row 3.
  const FacingPair saved = cfg::facing.robot;
  cfg::facing.robot.cw = false;
  EXPECT_EQ(robot_sprite_index(0, kRobotWalk, 1, 0, 0), 74 + 1 * 4);
  cfg::facing.robot = saved;

  EXPECT_EQ(robot_idle_frame_count(2, 0), 12);
  EXPECT_EQ(infantry_action_frame(42, 3, 1), 70);
  EXPECT_EQ(infantry_action_frame(61, 2, 0), 0x100000 + 5217 + 10);
  EXPECT_EQ(infantry_action_frame(5, 0, 0), -1);
  EXPECT_EQ(team_sprite_texture(0, 100), nullptr);
  EXPECT_EQ(team_sprite_texture(5, 100), nullptr);
  EXPECT_EQ(robot_sprite_texture(nullptr, 0, 1, kRobotStand, 0, 0, 0), nullptr) << "no bank";
}

// An id is built from the actor slot, so a dying actor and the one that took over its slot share
// an id. The lookup must prefer the living holder whichever was stored first, and fall back to the
// dying one when it is alone.
TEST(StableIds, AReusedActorSlotNamesTheActingActor) {
  for (const bool dying_first : {true, false}) {
    SCOPED_TRACE(dying_first);
    World world;
    test::make_dos_world(world);
    Registry& r = world.registry;
    Entity old_actor = kNullEntity;
    Entity new_actor = kNullEntity;
    if (dying_first) {
      old_actor = spawn_robot(world, nullptr, 0, 1, 1, 1, 2);
      r.emplace<Dying>(old_actor);
      new_actor = spawn_robot(world, nullptr, 0, 1, 2, 2, 2);
    } else {
      // The same two holders the other way round in storage order.
      new_actor = spawn_robot(world, nullptr, 0, 1, 2, 2, 2);
      old_actor = spawn_robot(world, nullptr, 0, 1, 1, 1, 2);
      // The second robot got a slot of its own, so the shared slot is forced here. This holder is
      // marked as dead by zero health, without a Dying component, which covers the other way an
      // actor stops acting.
      r.get<DosActorSlot>(old_actor).slot = 0;
      r.get<Health>(old_actor).current = 0;
    }
    ASSERT_EQ(r.get<DosActorSlot>(new_actor).slot, 0);
    EXPECT_EQ(stable_id_of(r, old_actor), stable_id_of(r, new_actor));
    EXPECT_EQ(entity_of_stable_id(r, stable_id_of(r, new_actor)), new_actor);
    // With only the dying one left, the id still finds it.
    r.destroy(new_actor);
    EXPECT_EQ(entity_of_stable_id(r, 0x10000000u), old_actor);
  }
}

}  // namespace
}  // namespace vorn
