// The robot animation pass, all without a sprite bank: sequences, frames and timers, idle turns and
// fidgets, the poses of DOS infantry states and the textures they keep or clear.
#include "game/units/unit_animation.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "game/units/robot_sprites.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// A texture pointer the pass can keep or clear; never drawn.
char g_marker;
SDL_Texture* marker() { return reinterpret_cast<SDL_Texture*>(&g_marker); }

Entity robot(World& world, std::uint8_t sequence = 0, std::uint8_t frame = 0) {
  Registry& r = world.registry;
  const Entity e = r.create();
  r.emplace<Robot>(e, Robot{0});
  r.emplace<OwnerTeam>(e, OwnerTeam{1});
  r.emplace<Heading>(e);
  Animation& a = r.emplace<Animation>(e);
  a.sequence = sequence;
  a.frame = frame;
  r.emplace<Sprite>(e).texture = marker();
  r.emplace<Waypoint>(e);
  return e;
}

Entity infantry(World& world, std::uint8_t state, std::uint8_t sequence = 0, std::uint8_t frame = 0) {
  const Entity e = robot(world, sequence, frame);
  world.registry.emplace<DosInfantry>(e).action_code = state;
  return e;
}

// robot_idle_chance 0 or 1 acts on every roll, yet a long update still brings one event only; the
// rest of the idle time carries over. A chance of 10 rolls once per elapsed tick until one acts.
TEST(UnitAnimation, AtMostOneIdleEventPerUpdate) {
  for (const std::int32_t chance : {0, 1}) {
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
      World world;
      UnitCadence& cadence = match_settings_for_edit(world.registry).unit;
      cadence.robot_idle_tick = 0.3f;
      cadence.robot_idle_chance = chance;
      world.idle_animation_rng = seed;
      const Entity e = robot(world);
      world.registry.emplace<Fidget>(e);
      std::uint32_t expect = seed;
      lcg_step(expect);  // r1 acts whatever it is
      const std::uint32_t r2 = lcg_step(expect) >> 8;
      const std::uint32_t r3 = lcg_step(expect) >> 8;

      run_unit_animation_pass(world, nullptr, 1.0f);  // three ticks and more
      EXPECT_EQ(world.idle_animation_rng, expect) << seed;
      EXPECT_NEAR(world.registry.get<Fidget>(e).idle_timer, 0.7f, 1e-5f);
      const Animation& a = world.registry.get<Animation>(e);
      if (r2 % 3 != 0) {
        EXPECT_EQ(world.registry.get<Heading>(e).direction, r3 & 7) << seed;
        EXPECT_EQ(a.sequence, 0) << seed;
      } else {
        EXPECT_EQ(world.registry.get<Fidget>(e).kind, r3 & 3) << seed;
        EXPECT_EQ(a.sequence, 4) << seed;
        EXPECT_EQ(a.frame_count, robot_idle_frame_count(static_cast<int>(r3 & 3), 0)) << seed;
        EXPECT_EQ(world.registry.get<Heading>(e).direction, 2) << seed;
        EXPECT_FLOAT_EQ(a.frame_time, 0.3f);
        EXPECT_EQ(a.frame, 3) << seed;  // the strip starts in the same update: 1.0 s of 0.3 s frames
      }
    }
  }
}


TEST(UnitAnimation, ChanceTenRollsOncePerTickUntilOneActs) {
  World world;
  UnitCadence& cadence = match_settings_for_edit(world.registry).unit;
  cadence.robot_idle_tick = 0.3f;
  cadence.robot_idle_chance = 10;
  const Entity e = robot(world);
  world.registry.emplace<Fidget>(e);
  std::uint32_t expect = world.idle_animation_rng;
  float timer = 3.05f;
  while (timer >= 0.3f) {
    timer -= 0.3f;
    if ((lcg_step(expect) >> 8) % 10 != 0) continue;
    lcg_step(expect);
    lcg_step(expect);
    break;
  }
  run_unit_animation_pass(world, nullptr, 3.05f);
  EXPECT_EQ(world.idle_animation_rng, expect);
  EXPECT_NEAR(world.registry.get<Fidget>(e).idle_timer, timer, 1e-5f);
}

// Robots that are busy do not idle: the timer is reset and a fidget breaks off to the rest pose.
TEST(UnitAnimation, BusyRobotsDoNotIdle) {
  struct Case {
    const char* name;
    void (*make_busy)(Registry&, Entity);
  };
  const Case cases[] = {
      {"dying", [](Registry& r, Entity e) { r.emplace<Dying>(e); }},
      {"path wait", [](Registry& r, Entity e) { r.emplace<PathPending>(e); }},
      {"ducking", [](Registry& r, Entity e) { r.emplace<DuckState>(e); }},
      {"wildlife shot", [](Registry& r, Entity e) { r.emplace<DosWildlifeShot>(e); }},
      {"walking", [](Registry& r, Entity e) { r.get<Waypoint>(e).active = 3; }},
      {"fighting", [](Registry& r, Entity e) { r.emplace<CombatTarget>(e).active = 1; }},
  };
  for (const Case& c : cases) {
    World world;
    const Entity e = robot(world, 4, 5);
    world.registry.emplace<Fidget>(e, Fidget{0.25f, 2});
    c.make_busy(world.registry, e);
    const std::uint32_t before = world.idle_animation_rng;
    run_unit_animation_pass(world, nullptr, 1.0f);
    EXPECT_EQ(world.idle_animation_rng, before) << c.name;
    EXPECT_EQ(world.registry.get<Fidget>(e).idle_timer, 0.0f) << c.name;
    EXPECT_NE(world.registry.get<Animation>(e).sequence, 4) << c.name;
  }
  // A target whose active byte is not exactly 1 does not count.
  World world;
  const Entity e = robot(world);
  world.registry.emplace<Fidget>(e);
  world.registry.emplace<CombatTarget>(e).active = 2;
  run_unit_animation_pass(world, nullptr, 0.1f);
  EXPECT_FLOAT_EQ(world.registry.get<Fidget>(e).idle_timer, 0.1f);
}

// DOS infantry walk only while the walk goes on; held up, the frame and the timer stay.
TEST(UnitAnimation, DosWalkersAdvanceOnlyWhileWalking) {
  struct Case {
    const char* name;
    std::uint8_t active;
    bool pending;
    bool advances;
  };
  for (const Case c : {Case{"walking", 1, false, true}, Case{"waypoint off", 0, false, false},
                       Case{"waiting for a path", 1, true, false}, Case{"active byte 3", 3, false, false}}) {
    World world;
    const Entity e = infantry(world, 2, 1, 2);
    world.registry.get<Animation>(e).timer = 0.05f;
    world.registry.get<Waypoint>(e).active = c.active;
    if (c.pending) world.registry.emplace<PathPending>(e);
    run_unit_animation_pass(world, nullptr, 0.1f);
    const Animation& a = world.registry.get<Animation>(e);
    EXPECT_EQ(a.sequence, 1) << c.name;
    EXPECT_EQ(a.frame_count, 4) << c.name;
    if (c.advances) {
      EXPECT_EQ(a.frame, 3) << c.name;
      EXPECT_NEAR(a.timer, 0.15f - builtin_match_settings().unit.robot_walk_frame, 1e-5f) << c.name;
    } else {
      EXPECT_EQ(a.frame, 2) << c.name;
      EXPECT_FLOAT_EQ(a.timer, 0.05f) << c.name;
    }
    EXPECT_EQ(world.registry.get<Sprite>(e).texture, nullptr) << c.name;  // no bank
  }
}

// Which sequence a DOS state asks for, and when the unit keeps its own.
TEST(UnitAnimation, DosStatesPickStandOrWalk) {
  struct Case {
    const char* name;
    std::uint8_t state;
    std::uint8_t sequence;
    bool duck;
    std::uint8_t sequence_after;
    std::uint8_t frame_after;
  };
  for (const Case c : {Case{"idle in a fidget strip goes to stand", 1, 4, false, 0, 0},
                       Case{"a path wait stands", 15, 1, false, 0, 0},
                       Case{"an approach walks", 8, 0, false, 1, 0},
                       Case{"a follower walks", 7, 0, false, 1, 0},
                       Case{"a ducking follower keeps ducking", 7, 5, true, 5, 2},
                       Case{"another state keeps its sequence", 3, 3, false, 3, 2}}) {
    World world;
    const Entity e = infantry(world, c.state, c.sequence, 2);
    world.registry.get<Waypoint>(e).active = 1;
    if (c.duck) world.registry.emplace<DuckState>(e);
    run_unit_animation_pass(world, nullptr, 0.01f);
    const Animation& a = world.registry.get<Animation>(e);
    EXPECT_EQ(a.sequence, c.sequence_after) << c.name;
    EXPECT_EQ(a.frame, c.frame_after) << c.name;
  }
}

// A ducking robot has three frames whatever it had; the duck pass moves them, the timer only grows.
TEST(UnitAnimation, DuckStripHasThreeFrames) {
  World world;
  const Entity e = infantry(world, 7, 5, 4);
  world.registry.emplace<DuckState>(e);
  world.registry.get<Animation>(e).frame_count = 9;
  run_unit_animation_pass(world, nullptr, 0.5f);
  const Animation& a = world.registry.get<Animation>(e);
  EXPECT_EQ(a.sequence, 5);
  EXPECT_EQ(a.frame_count, 3);
  EXPECT_EQ(a.frame, 2);
  EXPECT_FLOAT_EQ(a.timer, 0.5f);
}

TEST(UnitAnimation, FirePoses) {
  struct Case {
    const char* name;
    std::int32_t mode;
    std::uint8_t phase;
    std::uint8_t frame;
    std::uint8_t count;
    std::int32_t index;  // facing south-east: Heading 1, octant code 3
  };
  for (const Case c : {Case{"grenade at phase 3", 0, 3, 3, 4, 2061 + 4 * 3 + 3},
                       Case{"an unknown mode throws grenades", 9, 1, 1, 4, 2061 + 4 * 3 + 1},
                       Case{"rocket", 1, 2, 2, 3, 226 + 3 * 3 + 2},
                       Case{"flamer holds phase 2", 2, 5, 2, 3, 0x101786 + 2 + 3 * 3},
                       Case{"laser", 3, 1, 1, 3, 0x10053C + 1 + 3 * 3}}) {
    World world;
    const Entity e = infantry(world, 1, 0, 0);
    world.registry.get<Heading>(e).direction = 1;
    DosInfantryTerrainFire& fire = world.registry.emplace<DosInfantryTerrainFire>(e);
    fire.mode = c.mode;
    fire.phase = c.phase;
    fire.started = 1;
    run_unit_animation_pass(world, nullptr, 0.1f);
    const Animation& a = world.registry.get<Animation>(e);
    EXPECT_EQ(a.sequence, 2) << c.name;
    EXPECT_EQ(a.frame, c.frame) << c.name;
    EXPECT_EQ(a.frame_count, c.count) << c.name;
    EXPECT_EQ(robot_fire_pose_index(c.mode, c.phase, 3), c.index) << c.name;
    EXPECT_EQ(world.registry.get<Sprite>(e).texture, nullptr) << c.name;
  }
  // A flamer's own fire sequence shows the same pose; a rifle's does not pose.
  World world;
  const Entity flamer = infantry(world, 1);
  world.registry.emplace<DosInfantryFire>(flamer, DosInfantryFire{.weapon_state = 65, .phase = 4});
  const Entity rifle = infantry(world, 1, 0, 0);
  world.registry.emplace<DosInfantryFire>(rifle, DosInfantryFire{.weapon_state = 5, .phase = 4});
  // A dying unit's terrain fire no longer poses.
  const Entity dying = robot(world, 3, 0);
  world.registry.emplace<Dying>(dying);
  world.registry.emplace<DosInfantryTerrainFire>(dying).started = 1;
  run_unit_animation_pass(world, nullptr, 0.01f);
  EXPECT_EQ(world.registry.get<Animation>(flamer).sequence, 2);
  EXPECT_EQ(world.registry.get<Animation>(flamer).frame, 2);
  EXPECT_EQ(world.registry.get<Animation>(rifle).sequence, 0);
  EXPECT_EQ(world.registry.get<Animation>(dying).sequence, 3);
}

// A wildlife shot holds the frame while the time gathers; afterwards one update plays it out.
TEST(UnitAnimation, WildlifeShotFreezesFrames) {
  World world;
  const Entity e = robot(world, 1, 0);
  world.registry.get<Waypoint>(e).active = 1;
  world.registry.emplace<DosWildlifeShot>(e);
  const float t = builtin_match_settings().unit.robot_walk_frame;
  run_unit_animation_pass(world, nullptr, 3.5f * t);
  EXPECT_EQ(world.registry.get<Animation>(e).frame, 0);
  EXPECT_NEAR(world.registry.get<Animation>(e).timer, 3.5f * t, 1e-5f);
  world.registry.remove<DosWildlifeShot>(e);
  run_unit_animation_pass(world, nullptr, 0.0f);
  EXPECT_EQ(world.registry.get<Animation>(e).frame, 3);
  EXPECT_NEAR(world.registry.get<Animation>(e).timer, 0.5f * t, 1e-5f);
}

// The end of a fire strip: again while the target is active, else back to stand at once.
TEST(UnitAnimation, FireStripEnd) {
  struct Case {
    const char* name;
    std::uint8_t active;
    std::uint8_t sequence;
  };
  for (const Case c : {Case{"target gone", 0, 0}, Case{"target active", 1, 2}, Case{"active bit 0", 3, 2}}) {
    World world;
    const Entity e = robot(world, 2, 4);
    Animation& a = world.registry.get<Animation>(e);
    a.frame_time = 0.1f;
    world.registry.emplace<CombatTarget>(e).active = c.active;
    run_unit_animation_pass(world, nullptr, 0.1f);
    EXPECT_EQ(a.sequence, c.sequence) << c.name;
    EXPECT_EQ(a.frame, 0) << c.name;
    if (c.sequence == 0) {
      EXPECT_EQ(a.frame_count, 1) << c.name;
      EXPECT_FLOAT_EQ(a.frame_time, builtin_match_settings().unit.robot_walk_frame) << c.name;
    } else {
      EXPECT_EQ(a.frame_count, 5) << c.name;
      EXPECT_FLOAT_EQ(a.frame_time, 0.1f) << c.name;
    }
  }
}

// A strip whose frame time is zero or less would never use its time up: it holds its frame.
TEST(UnitAnimation, AFrameTimeOfZeroHoldsTheFrame) {
  for (const float t : {0.0f, -0.5f}) {
    World world;
    const Entity e = robot(world, 2, 1);
    world.registry.get<Animation>(e).frame_time = t;
    world.registry.emplace<CombatTarget>(e).active = 1;
    run_unit_animation_pass(world, nullptr, 1.0f);
    EXPECT_EQ(world.registry.get<Animation>(e).frame, 1) << t;
    EXPECT_EQ(world.registry.get<Animation>(e).sequence, 2) << t;
  }
}

// Death strips hold their last frame; a fidget strip ends in the rest pose.
TEST(UnitAnimation, StripEnds) {
  World world;
  const Entity corpse = robot(world, 3, 6);
  world.registry.emplace<Dying>(corpse);
  world.registry.emplace<DeathStyle>(corpse, DeathStyle{16});  // style 3 of 13: eight frames
  const Entity fidgeting = robot(world, 4, 9);
  world.registry.emplace<Fidget>(fidgeting, Fidget{0.0f, 1});  // ten frames
  world.registry.get<Animation>(fidgeting).timer = 0.0f;
  run_unit_animation_pass(world, nullptr, 1.0f);
  EXPECT_EQ(world.registry.get<Animation>(corpse).sequence, 3);
  EXPECT_EQ(world.registry.get<Animation>(corpse).frame_count, 8);
  EXPECT_EQ(world.registry.get<Animation>(corpse).frame, 7);
  EXPECT_EQ(world.registry.get<Animation>(fidgeting).sequence, 0);
  EXPECT_EQ(world.registry.get<Animation>(fidgeting).frame, 0);
  EXPECT_EQ(world.registry.get<Animation>(fidgeting).frame_count, 1);
}

// The walk cycle slows with the DOS speed class.
TEST(UnitAnimation, WalkCadence) {
  for (const auto& [cls, factor] : {std::pair{0, 10}, std::pair{4, 5}, std::pair{12, 1}, std::pair{40, 1}}) {
    World world;
    const Entity e = robot(world, 1, 0);
    world.registry.emplace<DosMoveCycle>(e).move_class = cls;
    run_unit_animation_pass(world, nullptr, 0.0f);
    EXPECT_FLOAT_EQ(world.registry.get<Animation>(e).frame_time,
                    builtin_match_settings().unit.robot_walk_frame * static_cast<float>(factor + 1) * 0.5f)
        << cls;
  }
}

// Inside a vehicle or stowed with a group the robot is not drawn; a stowed lone robot leaving its
// vehicle shows that pose; posed states keep their texture when the bank has no frame.
TEST(UnitAnimation, StowedAndPosedStates) {
  struct Case {
    const char* name;
    std::uint8_t state;
    std::uint8_t stowed;
    bool minion;
    bool texture_kept;
    std::uint8_t sequence_after;
  };
  for (const Case c : {Case{"inside a vehicle", 62, 0, false, false, 1},
                       Case{"stowed with a group", 26, 1, true, false, 1},
                       Case{"stowed, leaving alone", 64, 1, false, false, 1},
                       Case{"stowed and posed", 26, 1, false, true, 4},
                       Case{"leaving a vehicle", 64, 0, false, true, 4},
                       Case{"turn then pose", 42, 0, true, true, 4}}) {
    World world;
    const Entity e = infantry(world, c.state, 1, 0);
    DosInfantry& inf = world.registry.get<DosInfantry>(e);
    inf.stowed = c.stowed;
    inf.frame = 2;
    Animation& a = world.registry.get<Animation>(e);
    a.timer = 0.02f;
    a.frame_count = 4;
    if (c.minion) world.registry.emplace<Minion>(e);
    run_unit_animation_pass(world, nullptr, 0.05f);
    EXPECT_EQ(world.registry.get<Sprite>(e).texture, c.texture_kept ? marker() : nullptr) << c.name;
    EXPECT_EQ(a.sequence, c.sequence_after) << c.name;
    EXPECT_EQ(a.frame, c.sequence_after == 4 ? 2 : 0) << c.name;
    EXPECT_EQ(a.frame_count, 4) << c.name;  // neither pose nor hiding touches the rest
    EXPECT_FLOAT_EQ(a.timer, 0.02f) << c.name;
  }
}

// Blown-apart bodies and entities without a sprite are left alone.
TEST(UnitAnimation, SkipsBlastDeathsAndIncompleteRobots) {
  World world;
  const Entity blown = robot(world, 1, 2);
  world.registry.emplace<BlastDeath>(blown);
  const Entity bare = robot(world, 1, 2);
  world.registry.remove<Sprite>(bare);
  run_unit_animation_pass(world, nullptr, 5.0f);
  EXPECT_EQ(world.registry.get<Animation>(blown).frame, 2);
  EXPECT_EQ(world.registry.get<Sprite>(blown).texture, marker());
  EXPECT_EQ(world.registry.get<Animation>(bare).frame, 2);
}

}  // namespace
}  // namespace vorn
