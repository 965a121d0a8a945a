// One tick of an effect particle: its last flight step and landing, the landings by kind on water
// and dry ground, leaving the map, the bounce, and that the factory view never changes the world.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <tuple>
#include <vector>

#include "ecs/registry.hpp"
#include "game/bank_scope.hpp"
#include "game/combat_support.hpp"
#include "game/effects/blast_body_step.hpp"
#include "game/effects/dos_effect_steps.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/fx_list.hpp"
#include "game/effects/short_effects.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_pools.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using test::CombatWorld;

// A particle resting on the ground (z 0, no speed) whose projection lands at about (x, y).
Entity particle(CombatWorld& w, std::int32_t kind, std::int32_t life, std::int32_t x = 300, std::int32_t y = 300) {
  BlastBody b;
  b.kind = kind;
  b.life = life;
  b.vz = 0;
  b.z = 0;
  b.base_x = x - 160;
  b.base_y = y - 100;
  return spawn_blast_body(w.r, b, 0);
}

std::int32_t fireball_size(CombatWorld& w) {
  std::int32_t size = -1;
  for (const Entity e : w.r.view<BlastImpact>()) size = w.r.get<BlastImpact>(e).size;
  return size;
}

TEST(FxList, LastFlightStepThenLanding) {
  CombatWorld w;
  const Entity p = particle(w, 3, 1);
  w.r.get<BlastBody>(p).vz = -10;  // stays in the air
  EXPECT_TRUE(run_fx_list(w.world, p));
  EXPECT_EQ(w.r.get<BlastBody>(p).life, 0);
  EXPECT_FALSE(run_fx_list(w.world, p)) << "life 0 on entry: it lands";
  EXPECT_FALSE(w.r.valid(p));
}

TEST(FxList, KindTwoWaterAndDryGround) {
  // Water: a fireball of 16, no lingering.
  CombatWorld water;
  std::fill(water.world.dos_map.begin(), water.world.dos_map.end(), 9);
  const Entity wet = particle(water, 2, 0);
  EXPECT_FALSE(run_fx_list(water.world, wet));
  EXPECT_EQ(fireball_size(water), 16);

  // Dry ground: 127, and the particle burns on as a kind-3 fireball for 21 steps.
  CombatWorld dry;
  const Entity burning = particle(dry, 2, 0);
  EXPECT_TRUE(run_fx_list(dry.world, burning));
  EXPECT_EQ(fireball_size(dry), 127);
  ASSERT_TRUE(dry.r.valid(burning));
  EXPECT_EQ(dry.r.get<BlastBody>(burning).kind, 3);
  int steps = 0;
  while (run_fx_list(dry.world, burning)) ++steps;
  EXPECT_EQ(steps, 21) << "21 flying steps, then the landing";
}

TEST(FxList, SparksByKindAndTile) {
  CombatWorld w;
  w.world.fx_detail = 3;
  const Entity ten = particle(w, 10, 0);
  run_fx_list(w.world, ten);
  std::size_t sparks = 0;
  for (const Entity e : w.r.view<BlastBody>()) sparks += w.r.get<BlastBody>(e).kind == 6;
  EXPECT_EQ(sparks, 32u);

  CombatWorld t;
  const Entity at_zero = particle(t, 11, 0, 0, 0);
  run_fx_list(t.world, at_zero);
  std::size_t none = 0;
  for (const Entity e : t.r.view<BlastBody>()) none += t.r.get<BlastBody>(e).kind == 6;
  EXPECT_EQ(none, 0u) << "tile 0 makes no sparks";

  // Kind 0 on class 29 is not water for a particle: a ground burst.
  CombatWorld g;
  std::fill(g.world.dos_map.begin(), g.world.dos_map.end(), 29);
  run_fx_list(g.world, particle(g, 0, 0));
  EXPECT_EQ(g.r.storage<DeathEffect>().size(), 1u);
  EXPECT_EQ(g.r.storage<BlastImpact>().size(), 0u);
}

TEST(FxList, LeavingTheMapAndBounce) {
  for (auto [x, alive] : {std::pair{-33, false}, std::pair{-32, true}}) {
    CombatWorld w;
    const Entity p = particle(w, 3, 5);
    BlastBody& b = w.r.get<BlastBody>(p);
    b.vz = -3;
    const ScreenPoint now = dos_fx_project(b);
    b.base_x += x - now.x;
    ASSERT_EQ(dos_fx_project(b).x, x);
    EXPECT_EQ(run_fx_list(w.world, p), alive) << x;
  }
  BlastBody b;
  b.z = -2;
  b.vz = 5;
  b.bounce = 1;
  b.gravity_countdown = 5;
  EXPECT_TRUE(blast_body_step(b, true));
  EXPECT_EQ(b.vz, -4);
}

// The pool walk gives what run_fx_list gives one particle at a time in slot order: landings that
// make particles in slots ahead (they are stepped in the same walk), a particle leaving the map in
// the middle, a landing that lingers, and a plain flight after each of them.
TEST(FxList, PoolWalkEqualsOneParticleAtATimeInSlotOrder) {
  const auto build = [](CombatWorld& w) {
    install_dos_pools(w.r);
    w.world.fx_detail = 1;
    particle(w, 10, 0);  // lands now: two blasts and sparks
    const Entity leaving = particle(w, 3, 5);
    BlastBody& l = w.r.get<BlastBody>(leaving);
    l.vz = -3;
    l.base_x += -40 - dos_fx_project(l).x;
    const Entity hover = particle(w, 3, 5, 400, 300);
    w.r.get<BlastBody>(hover).vz = -3;
    particle(w, 2, 0, 500, 400);  // lands and burns on
    particle(w, 9, 0, 700, 500);  // lands: debris burst and sparks
    const Entity last = particle(w, 3, 5, 900, 600);
    w.r.get<BlastBody>(last).vz = -3;
  };
  CombatWorld walked;
  build(walked);
  CombatWorld stepped;
  build(stepped);
  const std::vector<Entity> start = walked.r.ctx().get<DosFxPool>().slots;
  ASSERT_EQ(start.size(), 6u);

  // Flight writes through the storages' arrays: their write counts must still move, as the
  // sighting caches look at them to see changed values.
  const auto write_counts = [](Registry& r) {
    return std::array<std::uint64_t, 3>{r.find_storage<BlastBody>()->write_count(), r.find_storage<Transform>()->write_count(),
                                        r.find_storage<Sprite>()->write_count()};
  };
  const std::array<std::uint64_t, 3> counts_before = write_counts(walked.r);
  step_fx_pool(walked.world);
  const std::array<std::uint64_t, 3> counts_after = write_counts(walked.r);
  for (std::size_t i = 0; i < counts_before.size(); ++i) EXPECT_GT(counts_after[i], counts_before[i]) << i;
  const DosFxPool& reference = stepped.r.ctx().get<DosFxPool>();
  for (std::size_t i = 0; i < reference.slots.size(); ++i) {
    if (reference.slots[i] != kNullEntity) run_fx_list(stepped.world, reference.slots[i]);
  }

  const std::vector<Entity>& slots = walked.r.ctx().get<DosFxPool>().slots;
  ASSERT_EQ(slots, reference.slots);
  EXPECT_GT(slots.size(), start.size()) << "the landings made particles ahead";
  EXPECT_FALSE(walked.r.valid(start[1])) << "left the map";
  EXPECT_NE(slots[1], start[1]) << "its slot went to a particle of a later landing, behind the walk";
  EXPECT_EQ(walked.r.get<BlastBody>(start[2]).life, 4);
  EXPECT_EQ(walked.r.get<BlastBody>(start[3]).kind, 3) << "burns on";
  for (const Entity e : slots) {
    if (e == kNullEntity) continue;
    const BlastBody& a = walked.r.get<BlastBody>(e);
    const BlastBody& b = stepped.r.get<BlastBody>(e);
    EXPECT_EQ(std::tie(a.x, a.y, a.z, a.vx, a.vy, a.vz, a.life, a.frame, a.angle, a.kind),
              std::tie(b.x, b.y, b.z, b.vx, b.vy, b.vz, b.life, b.frame, b.angle, b.kind));
    EXPECT_EQ(walked.r.get<Transform>(e).x, stepped.r.get<Transform>(e).x);
    EXPECT_EQ(walked.r.get<Transform>(e).y, stepped.r.get<Transform>(e).y);
  }
  EXPECT_EQ(world_state_hash(walked.world), world_state_hash(stepped.world));
}

// The walk takes four particles at a time when all four fly the common way. Over many passes of a
// crowd that mixes such particles with every exception (sparks, sprays, landings, bounces, frames
// outside their strip, far-off and deep points, leaving the map, odd flags), with and without a
// sprite bank and a factory view, and with sparks and sprays among the common particles or not, it
// still gives exactly what run_fx_list gives one particle at a time.
TEST(FxList, PoolWalkOfACrowdEqualsOneParticleAtATime) {
  struct Setup {
    bool bank;
    bool view;
    std::vector<std::int32_t> common_kinds;
  };
  const std::vector<std::int32_t> drawn{1, 3};
  const std::vector<std::int32_t> sparks_and_sprays{1, 6, 12, 13};
  const auto build = [](CombatWorld& w, const Setup& setup) {
    install_dos_pools(w.r);
    w.world.fx_detail = 1;
    if (setup.view) w.r.ctx().emplace<FactoryViewport>(FactoryViewport{200, 150, 600, 400});
    for (int i = 0; i < 64 * 128; ++i) w.world.dos_map[static_cast<std::size_t>(i)] = (i / 8) % 5 == 0 ? 9 : 1;
    std::uint32_t seed = 7;
    const auto draw = [&](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int i = 0; i < 300; ++i) {
      BlastBody b;
      const bool odd = draw(6) == 0;  // one in six takes an exception somewhere
      const auto common = static_cast<std::size_t>(draw(static_cast<int>(setup.common_kinds.size())));
      b.kind = odd ? std::array{0, 2, 6, 9, 10, 12, 13, 4}[static_cast<std::size_t>(draw(8))] : setup.common_kinds[common];
      b.base_x = 40 + draw(1800);
      b.base_y = 20 + draw(1800);
      b.x = draw(80) - 40;
      b.y = draw(200) - 60;
      b.z = -1 - draw(400);
      b.vx = draw(33) - 16;
      b.vy = draw(33) - 16;
      b.vz = -draw(10);
      b.life = 20 + draw(200);
      b.gravity_period = draw(4);
      b.gravity_countdown = draw(4);
      b.frame_count = 1 + draw(8);
      b.frame = draw(b.frame_count);
      b.frame_delay = draw(3);
      b.frame_delay_counter = draw(3);
      b.spin = draw(64) - 32;
      b.angle = draw(256);
      b.friction = static_cast<std::uint8_t>(draw(2));
      b.turning = static_cast<std::uint8_t>(draw(2));
      b.team = static_cast<std::uint8_t>(1 + draw(4));
      if (odd) {
        switch (draw(7)) {
          case 0: b.frame = b.frame_count + 2; break;
          case 1: b.frame_count = draw(2) - 1; break;
          case 2: b.bounce = 1; b.z = -1; b.vz = 1 + draw(6); break;
          case 3: b.x = 40000 + draw(1000); break;
          case 4: b.y = 900 + draw(400); break;
          case 5: b.turning = 2; b.friction = 3; break;
          default: b.base_x = -300; break;
        }
      }
      spawn_blast_body(w.r, b, 0);
    }
  };
  const auto fields = [](const BlastBody& b) {
    return std::tuple_cat(std::tie(b.base_x, b.base_y, b.x, b.y, b.z, b.vx, b.vy, b.vz, b.gravity_countdown, b.life, b.frame),
                          std::tie(b.sprite_base, b.frame_count, b.gravity_period, b.frame_delay, b.frame_delay_counter, b.spin,
                                   b.angle, b.friction, b.turning, b.kind, b.team, b.terrain_class, b.bounce));
  };
  for (const Setup& setup : {Setup{false, true, drawn}, Setup{true, true, drawn}, Setup{false, true, sparks_and_sprays},
                             Setup{true, true, sparks_and_sprays}, Setup{false, false, sparks_and_sprays},
                             Setup{true, false, sparks_and_sprays}}) {
    SCOPED_TRACE(testing::Message() << "bank " << setup.bank << " view " << setup.view << " kinds " << setup.common_kinds.size());
    std::optional<test::BankScope> bank;
    if (setup.bank) bank.emplace(4000);
    CombatWorld walked;
    build(walked, setup);
    CombatWorld stepped;
    build(stepped, setup);
    for (int pass = 0; pass < 80; ++pass) {
      step_fx_pool(walked.world);
      for (std::size_t i = 0; i < stepped.r.ctx().get<DosFxPool>().slots.size(); ++i) {
        const Entity e = stepped.r.ctx().get<DosFxPool>().slots[i];
        if (e != kNullEntity) run_fx_list(stepped.world, e);
      }
      const std::vector<Entity>& slots = walked.r.ctx().get<DosFxPool>().slots;
      ASSERT_EQ(slots, stepped.r.ctx().get<DosFxPool>().slots) << pass;
      for (const Entity e : slots) {
        if (e == kNullEntity) continue;
        const BlastBody& a = walked.r.get<BlastBody>(e);
        const BlastBody& b = stepped.r.get<BlastBody>(e);
        ASSERT_EQ(fields(a), fields(b)) << pass;
        ASSERT_EQ(walked.r.get<Transform>(e).x, stepped.r.get<Transform>(e).x) << pass;
        ASSERT_EQ(walked.r.get<Transform>(e).y, stepped.r.get<Transform>(e).y) << pass;
        const Sprite& sa = walked.r.get<Sprite>(e);
        const Sprite& sb = stepped.r.get<Sprite>(e);
        ASSERT_EQ(std::tie(sa.texture, sa.scale, sa.rotation), std::tie(sb.texture, sb.scale, sb.rotation)) << pass;
      }
      ASSERT_EQ(world_state_hash(walked.world), world_state_hash(stepped.world)) << pass;
    }
    EXPECT_LT(live_particle_count(walked.r), 300u) << "some landed or left";
  }
}

TEST(ShortEffects, VfxEndsOnTheFourthPassAndDebrisArc) {
  CombatWorld w(false);
  const Entity fx = w.r.create();
  w.r.emplace<Sprite>(fx);
  w.r.emplace<Vfx>(fx, Vfx{0, 0, 0, 3, 0.0f, 0.07f});
  const float dt = 1.0f / 17.5f;
  for (int pass = 1; pass <= 3; ++pass) {
    run_sprite_lifetime_pass(w.world, dt, 3);
    EXPECT_TRUE(w.r.valid(fx)) << pass;
  }
  run_sprite_lifetime_pass(w.world, dt, 3);
  EXPECT_FALSE(w.r.valid(fx));

  const Entity piece = w.r.create();
  Debris d;
  d.x = 100.0f;
  d.y = 100.0f;
  d.arc = 1.0f;
  d.life = 1.5f;
  w.r.emplace<Debris>(piece, d);
  w.r.emplace<Transform>(piece);
  w.r.emplace<Sprite>(piece);
  run_debris_pass(w.world, 0.75f);
  EXPECT_EQ(w.r.get<Transform>(piece).y, 100 - 11);  // 11.25 px up, rounded
}

TEST(ShortEffects, BlastingPieceMakesNoDust) {
  CombatWorld w(false);
  const Entity piece = w.r.create();
  Debris d;
  d.life = 0.1f;
  d.explode_on_landing = 1;
  d.landing_damage = 20;
  d.land_fx = 1;
  w.r.emplace<Debris>(piece, d);
  w.r.emplace<Transform>(piece);
  w.r.emplace<Sprite>(piece);
  run_debris_pass(w.world, 0.2f);
  EXPECT_FALSE(w.r.valid(piece));
  EXPECT_EQ(w.r.storage<BlastImpact>().size(), 1u);
  EXPECT_EQ(w.r.storage<DeathEffect>().size(), 1u) << "the fireball only, no dust puff";
}

}  // namespace
}  // namespace vorn
