// Death profiles resolved at their inherit values, and the fireballs, showers and rock chips they
// throw from the World's two effect generators.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "game/effects/death_effects.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// The tests' own copy of the generator step, state * kMul + kAdd in 32 bits. It must match the one
// behind effects_lcg and rock_chip_lcg, or the step counts below fail.
constexpr std::uint32_t kMul = 1664525u;
constexpr std::uint32_t kAdd = 1013904223u;

// Finds the inverse modulo 2^32 by Newton's method. An odd number squared is 1 modulo 8, so kMul
// itself is right to 3 bits, and each round doubles that: 6, 12, 24, 48. An even multiplier would
// have no inverse.
std::uint32_t inverse_of_multiplier() {
  std::uint32_t inv = kMul;
  for (int i = 0; i < 5; ++i) inv *= 2u - kMul * inv;
  return inv;
}

// The generator state from which the n-th step (1-based) gives a uniform value of exactly 1.0.
std::uint32_t state_giving_one_at(int n) {
  // The upper 24 bits are all ones, the top of the range. Each round undoes one step, the addition
  // first and then the multiplication, so n forward steps lead back here.
  std::uint32_t s = 0xFFFFFF00u;
  for (int i = 0; i < n; ++i) s = (s - kAdd) * inverse_of_multiplier();
  return s;
}

// Steps of the generator between two states (up to a bound).
int steps_between(std::uint32_t from, std::uint32_t to) {
  // Compares before stepping, so equal states give 0. The bound makes a state that is not met
  // return -1 instead of looping on.
  for (int n = 0; n < 1000; ++n) {
    if (from == to) return n;
    from = from * kMul + kAdd;
  }
  return -1;
}

// Restores the death profile rows after a test edits them.
struct ProfileScope {
  // death_profiles is shared by the whole program, so an edit would leak into later tests. The
  // scope must be made before the first edit, or it saves the edited rows.
  ProfileScope() { std::copy(std::begin(death_profiles), std::end(death_profiles), saved); }
  ~ProfileScope() { std::copy(std::begin(saved), std::end(saved), death_profiles); }
  DeathProfile saved[kDeathProfileCount];
};

// Writes the pieces in view order, so order counts as well as values. Floats print with six
// significant digits, which hides smaller differences.
std::string debris_digest(World& w) {
  std::ostringstream out;
  for (const Entity e : w.registry.view<Debris>()) {
    const Debris& d = w.registry.get<Debris>(e);
    out << d.x << ',' << d.y << ',' << d.vx << ',' << d.vy << ',' << d.arc << ',' << d.life << ',' << d.spin << ','
        << d.sprite << ',' << int(d.frame) << ';';
  }
  return out.str();
}

// Addresses are compared because two rows can hold the same values. The component picks the block
// of rows and its kind the place in it; an entity with none of them gets the built-in profile.
TEST(DeathProfiles, RowOfADyingEntity) {
  Registry r;
  const Entity robot = r.create();
  r.emplace<Robot>(robot, Robot{6});
  r.emplace<Vehicle>(robot, Vehicle{2});
  EXPECT_EQ(&death_profile_of(r, robot), &builtin_death_profile()) << "the robot decides, and kind 6 has no row";
  const Entity tank = r.create();
  r.emplace<Vehicle>(tank, Vehicle{2});
  EXPECT_EQ(&death_profile_of(r, tank), &death_profiles[kDeathFirstVehicle + 2]);
  const Entity gun = r.create();
  r.emplace<Cannon>(gun, Cannon{3});
  EXPECT_EQ(&death_profile_of(r, gun), &death_profiles[kDeathFirstCannon + 3]);
  const Entity fort = r.create();
  r.emplace<Building>(fort).kind = 1;
  EXPECT_EQ(&death_profile_of(r, fort), &death_profiles[kDeathFirstBuilding + 1]);
  EXPECT_EQ(&death_profile_of(r, r.create()), &builtin_death_profile());
}

// The same profile goes in for each class, so the differences come from DeathClass: 0 fireballs
// for a robot, 15 for a fort.
TEST(DeathProfiles, InheritValuesResolveByClass) {
  const DeathProfile& p = builtin_death_profile();
  DeathClass robot;
  robot.robot = 1;
  robot.robot_death_frames = 10;
  DeathFxParams fx = resolve_death_fx(p, robot);
  EXPECT_EQ(fx.fireballs, 0);
  EXPECT_EQ(fx.debris.group.count, -1);
  EXPECT_EQ(fx.sparks.group.count, -1);
  // A robot's death lasts for its own 10 frames, a gun's for the 7 explosion frames, and a
  // vehicle's for as long as the wreck stays.
  EXPECT_FLOAT_EQ(fx.duration, builtin_match_settings().unit.robot_die_frame * 10);
  EXPECT_EQ(fx.turret_sprite, -1);
  EXPECT_EQ(fx.explosion.sprite, 457);
  EXPECT_EQ(fx.explosion.frames, 7);

  DeathClass hull;
  hull.vehicle = 1;
  hull.has_wreck_texture = 1;
  fx = resolve_death_fx(p, hull);
  EXPECT_FLOAT_EQ(fx.duration, builtin_match_settings().vfx.wreck_linger_s);
  EXPECT_EQ(fx.turret_sprite, -2);
  EXPECT_FLOAT_EQ(fx.turret_life, 3.0f);
  EXPECT_FLOAT_EQ(fx.turret_arc, 6.0f);
  EXPECT_FLOAT_EQ(fx.turret_spin, 320.0f);
  EXPECT_EQ(fx.turret_dist_lo, 40);
  EXPECT_EQ(fx.turret_dist_hi, 120);
  EXPECT_EQ(fx.turret_damage, 40);

  DeathClass gun;
  gun.gun = 1;
  fx = resolve_death_fx(p, gun);
  EXPECT_FLOAT_EQ(fx.duration, 7 * builtin_match_settings().vfx.explosion_frame);
  EXPECT_FLOAT_EQ(fx.turret_life, 5.0f);

  DeathClass fort;
  fort.building = 1;
  fort.fort = 1;
  fx = resolve_death_fx(p, fort);
  EXPECT_EQ(fx.fireballs, 15);
  EXPECT_FLOAT_EQ(fx.spread, 0.7f);
  EXPECT_FLOAT_EQ(fx.scale, 2.0f);
  EXPECT_EQ(fx.debris.group.count, 18);
  EXPECT_EQ(fx.debris.pick_style, kPickFortRubble);
  EXPECT_TRUE(fx.debris.group.land_fx);
  EXPECT_FLOAT_EQ(fx.duration, 2.0f);

  DeathClass span;
  span.building = 1;
  span.bridge_span = 1;
  span.bridge_deck_tiles = 6;
  fx = resolve_death_fx(p, span);
  EXPECT_EQ(fx.fireballs, 6);
  EXPECT_FLOAT_EQ(fx.stagger, 0.06f);
  EXPECT_FLOAT_EQ(fx.scale, 1.5f);
  EXPECT_EQ(fx.debris.group.count, 10);
  EXPECT_EQ(fx.debris.pick_style, kPickBuildingRubble);

  // Edits a copy, so p keeps its inherit values. Setting the debris count also switches the pick
  // from the fort's rubble to the configured strips.
  DeathProfile set = p;
  set.debris.count = 0;
  set.fireballs = 0;
  set.duration = 4.0f;
  fx = resolve_death_fx(set, fort);
  EXPECT_EQ(fx.fireballs, 0) << "0 means none, not inherit";
  EXPECT_EQ(fx.debris.group.count, 0);
  EXPECT_EQ(fx.debris.pick_style, kPickConfigured);
  EXPECT_FLOAT_EQ(fx.duration, 4.0f);
}

TEST(DeathProfiles, RockRow) {
  ProfileScope scope;
  DeathProfile& rock = death_profiles[kDeathRock];
  RockShatterParams fx = resolve_rock_shatter_fx();
  EXPECT_EQ(fx.chips.count, 12);
  EXPECT_EQ(fx.chips.bases[0], 2492);
  EXPECT_EQ(fx.chunks.bases[1], 2484);
  EXPECT_EQ(fx.boulder.bases[0], 2452);
  EXPECT_EQ(fx.boulder.count, 1);
  EXPECT_FLOAT_EQ(fx.boulder.scatter, 140.0f);
  EXPECT_EQ(fx.rubble_sprite, 2458);
  EXPECT_EQ(fx.rubble_variants, 5);
  EXPECT_FLOAT_EQ(fx.start_delay_jitter, 0.25f);
  struct Case {
    std::int32_t turret, sprite, count;
  };
  // -1 means no boulder: the count is 0, though the sprite is still filled in. -2 and -7 both take
  // the default 2452, and 300 is used as the sprite itself.
  for (const Case c : {Case{-1, 2452, 0}, Case{-2, 2452, 1}, Case{-7, 2452, 1}, Case{300, 300, 1}}) {
    rock.turret = c.turret;
    fx = resolve_rock_shatter_fx();
    EXPECT_EQ(fx.boulder.bases[0], c.sprite) << c.turret;
    EXPECT_EQ(fx.boulder.count, c.count) << c.turret;
  }
  // One life value sets both ends of the range, which fixes the life at 1.5. The count of 3 is
  // taken as given, but frames 0 and speed 0 fall back to 16 and 80.
  rock.turret_life = 1.5f;
  rock.wreck = -1;
  rock.debris.count = 3;
  rock.debris.frames = 0;
  rock.debris.spd_hi = 0.0f;
  fx = resolve_rock_shatter_fx();
  EXPECT_FLOAT_EQ(fx.boulder.life_lo, 1.5f);
  EXPECT_FLOAT_EQ(fx.boulder.life_hi, 1.5f);
  EXPECT_EQ(fx.rubble_sprite, -1);
  EXPECT_EQ(fx.chips.count, 3);
  EXPECT_EQ(fx.chips.frames, 16);
  EXPECT_FLOAT_EQ(fx.chips.scatter, 80.0f);
}

// The position moves up and left by 16 times the scale, 24 at 1.5, so 100,80 becomes 76,56.
TEST(DeathEffects, FireballIsCentredByItsScale) {
  Registry r;
  const Entity e = spawn_death_fireball(r, DeathExplosion{457, 7, 0.07f, 1000}, 100, 80, 0.25f, 1.5f);
  EXPECT_EQ(r.get<Transform>(e).x, 76);
  EXPECT_EQ(r.get<Transform>(e).y, 56);
  EXPECT_EQ(r.get<DeathEffect>(e).frame_count, 7);
  EXPECT_FLOAT_EQ(r.get<DeathEffect>(e).delay, 0.25f);
  EXPECT_EQ(r.get<DeathFxSprite>(e).sprite, 457);
  EXPECT_EQ(r.get<Sprite>(e).z, 1000);
  EXPECT_EQ(r.get<Sprite>(e).texture, nullptr);
}

// A particle costs five steps for angle, speed, arc, life and frame, one more if spin is not 0 and
// one more if there are bases to choose from. One step too many would change each particle after
// it. Bases of -1 are skipped wherever they stand.
TEST(DeathEffects, PickStepsPerParticle) {
  struct Case {
    const char* what;
    std::array<std::int32_t, 4> bases;
    float spin;
    int steps;
    std::int32_t sprite;
  };
  const Case cases[] = {
      {"no base: sprite 0, no pick step", {-1, -1, -1, -1}, 240.0f, 6, 0},
      {"one base: no pick step", {-1, 77, -1, -1}, 240.0f, 6, 77},
      {"two bases: a pick step", {10, -1, 20, -1}, 240.0f, 7, -2},
      {"spin 0: one step less", {-1, 77, -1, -1}, 0.0f, 5, 77},
  };
  for (const Case& c : cases) {
    World w;
    ResolvedParticleGroup g;
    std::copy(c.bases.begin(), c.bases.end(), g.group.base);
    g.group.count = 1;
    g.group.spin = c.spin;
    spawn_death_particles(w, g, 10, 20);
    EXPECT_EQ(steps_between(0x00C0FFEEu, w.effects_lcg), c.steps) << c.what;
    const Entity e = *w.registry.view<Debris>().begin();
    const Debris& d = w.registry.get<Debris>(e);
    if (c.sprite >= 0) {
      EXPECT_EQ(d.sprite, c.sprite) << c.what;
    } else {
      EXPECT_TRUE(d.sprite == 10 || d.sprite == 20) << c.what;
    }
    EXPECT_EQ(w.registry.get<Transform>(e).x, 10);
    EXPECT_EQ(w.registry.get<Sprite>(e).z, 1100);
  }
  World none;
  ResolvedParticleGroup empty;
  empty.group.count = 0;
  spawn_death_particles(none, empty, 0, 0);
  EXPECT_EQ(none.effects_lcg, 0x00C0FFEEu);
}

// A uniform value of exactly 1.0 picks the last strip and the last frame, never one past them.
TEST(DeathEffects, UniformOneStaysInsideTheStrip) {
  // Without a limit, 1.0 times the number of strips would give an index one too high. The fort has
  // strips 0 to 4 of 12 frames from 1479, so the last starts at 1527 and index 5 would give 1539.
  ResolvedParticleGroup fort;
  fort.group.count = 1;
  fort.group.spin = 0.0f;
  fort.group.frames = 12;
  fort.pick_style = kPickFortRubble;
  {
    World w;
    w.effects_lcg = state_giving_one_at(3);  // angle, speed, then the strip
    spawn_death_particles(w, fort, 0, 0);
    EXPECT_EQ(w.registry.get<Debris>(*w.registry.view<Debris>().begin()).sprite, 1479 + 4 * 12);
  }
  {
    World w;
    w.effects_lcg = state_giving_one_at(6);  // angle, speed, strip, arc, life, then the frame
    spawn_death_particles(w, fort, 0, 0);
    EXPECT_EQ(w.registry.get<Debris>(*w.registry.view<Debris>().begin()).frame, 11);
  }
  {
    World w;
    RockChipGroup chips = resolve_rock_shatter_fx().chips;  // one base, no spin: six steps
    w.rock_chip_lcg = state_giving_one_at(6);
    spawn_rock_chips(w, chips, 1, 0, 0);
    EXPECT_EQ(w.registry.get<Debris>(*w.registry.view<Debris>().begin()).frame, chips.frames - 1);
  }
  {
    World w;
    RockChipGroup chunks = resolve_rock_shatter_fx().chunks;  // two bases: the pick comes first
    w.rock_chip_lcg = state_giving_one_at(1);
    spawn_rock_chips(w, chunks, 1, 0, 0);
    EXPECT_EQ(w.registry.get<Debris>(*w.registry.view<Debris>().begin()).sprite, 2484);
  }
}

// The two generators are kept apart so that rock chips cannot change the death particles thrown
// later. Three chips at six steps each move rock_chip_lcg by 18.
TEST(DeathEffects, RockChipsDrawTheirOwnGenerator) {
  World w;
  const RockShatterParams fx = resolve_rock_shatter_fx();
  spawn_rock_chips(w, fx.chips, 3, 200, 100);
  EXPECT_EQ(w.effects_lcg, 0x00C0FFEEu);
  EXPECT_EQ(steps_between(0x05EED123u, w.rock_chip_lcg), 3 * 6);
  spawn_rock_chips(w, fx.chips, 0, 200, 100);
  EXPECT_EQ(w.registry.storage<Debris>().size(), 3u);
  for (const Entity e : w.registry.view<Debris>()) {
    const Debris& d = w.registry.get<Debris>(e);
    EXPECT_EQ(d.x, 200.0f);
    // The start height varies from 16 above the rock's point to 8 below it, while x is exact.
    EXPECT_GE(d.y, 84.0f);
    EXPECT_LE(d.y, 108.0f);
    EXPECT_EQ(w.registry.get<Transform>(e).y, 100) << "drawn from the rock's point";
    EXPECT_EQ(d.sprite, 2492);
  }
}

// Two Worlds made one after the other in one process throw the same pieces.
TEST(DeathEffects, EveryWorldStartsTheGeneratorsAfresh) {
  DeathClass fort;
  fort.building = 1;
  fort.fort = 1;
  const DeathFxParams fx = resolve_death_fx(builtin_death_profile(), fort);
  const RockShatterParams rock = resolve_rock_shatter_fx();
  std::string digests[2];
  // The World is made anew in each pass while fx and rock are resolved once, so a difference could
  // come only from state that outlived the first World.
  for (std::string& digest : digests) {
    World w;
    spawn_death_particles(w, fx.debris, 300, 200);
    spawn_rock_chips(w, rock.chunks, 4, 100, 100);
    digest = debris_digest(w);
  }
  // Two Worlds that threw nothing would also compare equal, so that is ruled out first.
  EXPECT_FALSE(digests[0].empty());
  EXPECT_EQ(digests[0], digests[1]);
}

}  // namespace
}  // namespace vorn
