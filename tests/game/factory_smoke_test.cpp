// Factory animation and chimney smoke: the layers of a shown factory, what an unseen one still
// steps, the working phase, the chimney's puff rhythm and its upkeep, and where the draws come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/factory_smoke.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_clocks.hpp"
#include "world/components/production_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kRobotFactory = 4;
constexpr std::uint8_t kVehicleFactory = 5;

// Holds one World with helpers that place factories and read back what the smoke pass left.
// Passing false skips the DOS map data, which moves the pass onto the effect clock's generator.
struct FactoryWorld {
  World world;
  // Bound to the member above, so world has to be declared first.
  Registry& r = world.registry;
  Entity last_chimney = kNullEntity;
  explicit FactoryWorld(bool dos = true) {
    if (dos) test::make_dos_world(world, 64, 64, 0);
  }
  // A working factory at (320, 320) with its chimney; rate 0 leaves it idle.
  Entity factory(std::uint8_t kind, std::uint8_t team, float rate, std::int32_t health = 100) {
    const Entity e = r.create();
    Building b;
    b.kind = kind;
    r.emplace<Building>(e, b);
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Health>(e, Health{health, 100});
    r.emplace<Transform>(e, Transform{320, 320});
    Production p;
    p.active = rate > 0.0f ? 1 : 0;
    p.rate = rate;
    r.emplace<Production>(e, p);
    last_chimney = chimney(e);
    return e;
  }
  // The chimney links to its factory by entity and starts with a countdown of 0, which lets it
  // puff on the first working call. Calling this directly gives a factory a second chimney or
  // makes one with no factory.
  Entity chimney(Entity factory) {
    const Entity c = r.create();
    r.emplace<ChimneySmoke>(c, ChimneySmoke{factory, 0, 0});
    Sprite s;
    s.texture = reinterpret_cast<SDL_Texture*>(0x10);  // any picture: the pass must take it away
    r.emplace<Sprite>(c, s);
    return c;
  }
  // Factories stand at 320, 320, so a view at 3000, 3000 leaves them unseen. Tests that set no
  // viewport have their factories treated as shown.
  void view(std::int32_t x, std::int32_t y) { r.ctx().emplace<FactoryViewport>(FactoryViewport{x, y, 320, 200}); }
  FactoryAnimation& anim(Entity e) { return r.get<FactoryAnimation>(e); }
  // Puffs live in the drawn registry, apart from the simulation's entities. Its storage for them
  // does not exist until something has used it, hence the null check.
  std::size_t puffs() const {
    const Storage<FactorySteam>* s = world.drawn_registry.find_storage<FactorySteam>();
    return s == nullptr ? 0 : s->size();
  }
};

TEST(FactorySmoke, DeadFactoryInViewShowsOnlyItsTeamLayer) {
  struct Case {
    std::uint8_t kind, team;
    FactoryLayer layer;
  };
  // The palette is the team number less one: team 1 gives 0 and team 3 gives 2. Sprite and offset
  // depend on the factory kind alone.
  const std::vector<Case> cases = {{kRobotFactory, 1, {3697, 16, 64, 0}},
                                   {kVehicleFactory, 1, {3695, 32, 48, 0}},
                                   {kRobotFactory, 3, {3697, 16, 64, 2}}};
  for (const Case& c : cases) {
    FactoryWorld w;
    const Entity f = w.factory(c.kind, c.team, 26.0f, 0);
    // The phase starts at 5 so that the 0 expected below shows a reset and not merely an untouched
    // default.
    w.r.emplace<FactoryAnimation>(f).working_phase = 5;
    run_factory_smoke_pass(w.world, true);
    const FactoryAnimation& a = w.anim(f);
    ASSERT_EQ(a.layer_count, 1) << int{c.kind};
    EXPECT_EQ(a.layers[0].sprite, c.layer.sprite);
    EXPECT_EQ(a.layers[0].dx, c.layer.dx);
    EXPECT_EQ(a.layers[0].dy, c.layer.dy);
    EXPECT_EQ(a.layers[0].palette, c.layer.palette);
    EXPECT_EQ(a.working_phase, 0);
    EXPECT_EQ(a.frame, 0) << "a dead factory does not animate";
  }
}

TEST(FactorySmoke, ShownFactoriesBuildTheirLayersByHealth) {
  struct Case {
    const char* name;
    std::uint8_t kind, team;
    std::int32_t health;
    std::int32_t layers;
  };
  // t1 = 100 - 4 x 20 = 20 lights the lamps; t2 = 40 runs the belt and its lights.
  const std::vector<Case> cases = {
      {"robot, full health", kRobotFactory, 1, 100, 18}, {"robot, 40 hp", kRobotFactory, 1, 40, 12},
      {"robot, 20 hp", kRobotFactory, 1, 20, 11},        {"robot, no team", kRobotFactory, 0, 100, 10},
      {"vehicle, full health", kVehicleFactory, 2, 100, 7}, {"vehicle, 20 hp", kVehicleFactory, 2, 20, 5},
      {"vehicle, no team", kVehicleFactory, 0, 100, 4},
  };
  for (const Case& c : cases) {
    FactoryWorld w;
    const Entity f = w.factory(c.kind, c.team, 26.0f, c.health);
    run_factory_smoke_pass(w.world, true);
    EXPECT_EQ(w.anim(f).layer_count, c.layers) << c.name;
    EXPECT_EQ(w.anim(f).frame, 1) << c.name;
  }
}

// An unseen factory builds no layers and leaves its frame, counters A and B and running bit alone,
// but its working phase goes on. A factory scrolled back into view therefore resumes its picture
// where it stopped, with its work in step.
TEST(FactorySmoke, OffScreenCountersKeepWhileThePhaseStepsAndVehicleFactoriesSmoke) {
  for (const std::uint8_t kind : {kRobotFactory, kVehicleFactory}) {
    FactoryWorld w;
    w.view(3000, 3000);
    const Entity f = w.factory(kind, 1, 26.0f);
    FactoryAnimation start;
    // Nonzero start values tell a counter that was kept from one that was cleared.
    start.frame = 7;
    start.counter_a = 2;
    start.counter_b = 3;
    start.running_bit = 4;
    w.r.emplace<FactoryAnimation>(f, start);
    std::vector<std::int32_t> phases;
    for (int step = 0; step < 4; ++step) {
      run_factory_smoke_pass(w.world, step % 2 == 0);
      phases.push_back(w.anim(f).working_phase);
    }
    const FactoryAnimation& a = w.anim(f);
    EXPECT_EQ(phases, (std::vector<std::int32_t>{1, 0, 1, 0})) << int{kind};
    EXPECT_EQ(a.layer_count, 0);
    EXPECT_EQ(a.frame, 7);
    EXPECT_EQ(a.counter_a, 2);
    EXPECT_EQ(a.counter_b, 3);
    EXPECT_EQ(a.running_bit, 4);
    // One puff in four steps is right for the vehicle factory: the first call puffs, and the wait
    // after it is longer than the three calls left.
    EXPECT_EQ(w.puffs(), kind == kVehicleFactory ? 1u : 0u) << "only the vehicle factory smokes unseen";
    EXPECT_EQ(a.counter_c, kind == kVehicleFactory ? 2 : 0) << "its chimney counter turns on half steps";
  }
}

// The smoke shown in a step follows the phase the step began with, so it trails the phase by one:
// phases 1010 give smoke 0101. With half steps on steps 0 and 2 the phase byte is 0 each time and
// counter B stays at 0; on steps 1 and 3 it is 1, and the counter reaches 2.
TEST(FactorySmoke, RateTwentySixSmokesEverySecondStep) {
  struct Case {
    bool first_half;
    std::int32_t counter_b;
  };
  // Counter B turns only on half steps whose phase byte is not 0.
  for (const Case& c : std::vector<Case>{{true, 0}, {false, 2}}) {
    FactoryWorld w;
    const Entity f = w.factory(kRobotFactory, 1, 26.0f);
    std::string phases, smoke;
    for (int step = 0; step < 4; ++step) {
      run_factory_smoke_pass(w.world, (step % 2 == 0) == c.first_half);
      phases += std::to_string(w.anim(f).working_phase);
      smoke += std::to_string(w.anim(f).smoke_shown);
    }
    EXPECT_EQ(phases, "1010");
    EXPECT_EQ(smoke, "0101");
    EXPECT_EQ(w.anim(f).counter_b, c.counter_b);
  }
}

TEST(FactorySmoke, PhaseCycleFollowsTheRate) {
  // From 27 - rate down to rate - 26 and back: 54 - 2 x rate steps a cycle.
  for (const std::int32_t rate : {1, 13, 25}) {
    // Each value between the two ends appears once a cycle. Rate 25 runs 2, 1, 0, -1, which is 54
    // - 50 = 4 steps, while rate 1 runs from 26 to -25 in 52. A faster factory thus has a shorter
    // cycle.
    FactoryWorld w;
    w.view(3000, 3000);
    const Entity f = w.factory(kRobotFactory, 1, static_cast<float>(rate));
    std::vector<std::int32_t> seen;
    // Two full cycles are recorded so that each step of the first can be compared with the same
    // step of the second.
    for (int step = 0; step < 2 * (54 - 2 * rate); ++step) {
      run_factory_smoke_pass(w.world, false);
      seen.push_back(w.anim(f).working_phase);
    }
    const std::size_t cycle = static_cast<std::size_t>(54 - 2 * rate);
    for (std::size_t i = 0; i < cycle; ++i) EXPECT_EQ(seen[i], seen[i + cycle]) << rate;
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 27 - rate);
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), rate - 26);
  }
}

TEST(FactorySmoke, TheProductionRecordDecidesTheWorkAndIsEmptied) {
  struct Case {
    const char* name;
    FactoryProductionPass record;
    std::int32_t phase;
    std::size_t puffs;
  };
  // The record's fields are, in order, working, may produce, rate and finished. Being at the cap
  // stops the smoke but not the phase, while finishing holds the phase at 0 and still lets the
  // chimney puff.
  const std::vector<Case> cases = {
      {"working, may produce", {1, 1, 26, 0}, 1, 1},
      {"working at the cap", {1, 0, 26, 0}, 1, 0},
      {"finished this step", {1, 1, 26, 1}, 0, 1},
      {"not working", {0, 1, 26, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    FactoryWorld w;
    w.view(3000, 3000);
    // With the building's own Production idle, phase 1 or a puff can only come from the record.
    const Entity f = w.factory(kVehicleFactory, 1, 0.0f);  // idle by its own Production
    w.r.emplace<FactoryProductionPass>(f, c.record);
    run_factory_smoke_pass(w.world, true);
    EXPECT_EQ(w.anim(f).working_phase, c.phase) << c.name;
    EXPECT_EQ(w.puffs(), c.puffs) << c.name;
    // The record counts for one pass and is removed even when it says the factory is not working,
    // so an old one cannot steer a later step.
    EXPECT_FALSE(w.r.all_of<FactoryProductionPass>(f)) << c.name;
  }
}

// After a puff the chimney's frame field holds the number of calls to sit out. A wait of 8 set on
// call 0 makes call 9 the next puff, with 9 - 0 - 1 = 8 calls between.
TEST(FactorySmoke, ChimneyPuffsFirstAtOnceThenEightToElevenCallsBetween) {
  FactoryWorld w;
  w.factory(kVehicleFactory, 1, 1.0f);
  const Entity c = w.last_chimney;
  std::vector<int> puff_calls;
  std::vector<int> waits;
  for (int call = 0; call < 80; ++call) {
    // Keep the spot clear so no puff is refused as a duplicate.
    w.world.drawn_registry.clear<FactorySteam>();
    // The drawn puffs were cleared just before, so a count above 0 means that this very call made
    // one.
    run_factory_smoke_pass(w.world, false);
    if (w.puffs() > 0) {
      puff_calls.push_back(call);
      waits.push_back(w.r.get<ChimneySmoke>(c).frame);
    }
  }
  // Even with the longest wait, puffs come every 12 calls, on 0, 12 and so on up to 72, which
  // makes 7 in 80 calls.
  ASSERT_GE(puff_calls.size(), 6u);
  EXPECT_EQ(puff_calls[0], 0) << "the first working call puffs";
  for (std::size_t i = 1; i < puff_calls.size(); ++i) {
    const int between = puff_calls[i] - puff_calls[i - 1] - 1;
    EXPECT_EQ(between, waits[i - 1]);
    EXPECT_GE(between, 8);
    EXPECT_LE(between, 11);
  }
  EXPECT_EQ(w.r.get<Sprite>(c).texture, nullptr) << "the chimney sprite itself is never drawn";
}

TEST(FactorySmoke, PuffSpotAndDuplicates) {
  struct Case {
    std::uint8_t kind;
    std::int32_t x, y;
  };
  // The spot is a fixed offset from the factory at 320, 320: 34, 11 for the vehicle factory and
  // 35, 14 for the robot factory.
  for (const Case& c : std::vector<Case>{{kVehicleFactory, 354, 331}, {kRobotFactory, 355, 334}}) {
    FactoryWorld w;
    const Entity f = w.factory(c.kind, 1, 26.0f);
    // The step smokes on the phase it starts with, so the phase has to be set before the pass
    // runs.
    w.r.emplace<FactoryAnimation>(f).working_phase = 1;  // smoking this step
    run_factory_smoke_pass(w.world, false);
    ASSERT_EQ(w.puffs(), 1u) << int{c.kind};
    const Entity p = w.world.drawn_registry.find_storage<FactorySteam>()->entities()[0];
    const FactorySteam& s = w.world.drawn_registry.get<FactorySteam>(p);
    EXPECT_EQ(s.x, c.x);
    EXPECT_EQ(s.y, c.y);
    EXPECT_EQ(w.world.drawn_registry.get<Transform>(p).x, c.x);
    EXPECT_EQ(w.world.drawn_registry.get<Sprite>(p).z, 900);
    // An unmoved puff on the spot refuses the next one; its countdown still restarts.
    for (const Entity ch : w.r.view<ChimneySmoke>()) w.r.get<ChimneySmoke>(ch).frame = 0;
    // Both conditions for a puff are set up again, an expired countdown above and a smoking phase
    // here. Only the puff already on the spot can then hold the count at 1.
    w.anim(f).working_phase = 1;
    run_factory_smoke_pass(w.world, false);
    EXPECT_EQ(w.puffs(), 1u);
  }
}

// One pass deletes chimneys whose factory is gone or was never set. Where two chimneys share a
// factory, both survive with their pictures removed, but only one of them works.
TEST(FactorySmoke, ChimneyUpkeep) {
  FactoryWorld w;
  const Entity f = w.factory(kVehicleFactory, 1, 1.0f);
  const Entity first = w.last_chimney;
  const Entity second = w.chimney(f);
  const Entity gone = w.r.create();
  // Linked while its factory still exists and orphaned by the destroy that follows, so the pass
  // meets a link to a dead entity.
  const Entity orphan = w.chimney(gone);
  w.r.destroy(gone);
  const Entity unlinked = w.chimney(kNullEntity);
  run_factory_smoke_pass(w.world, false);
  EXPECT_FALSE(w.r.valid(orphan));
  EXPECT_FALSE(w.r.valid(unlinked));
  ASSERT_TRUE(w.r.valid(first));
  ASSERT_TRUE(w.r.valid(second));
  // The view walks from the last chimney to the first, so the first made is the later one seen.
  EXPECT_NE(w.r.get<ChimneySmoke>(first).frame, 0);
  EXPECT_EQ(w.r.get<ChimneySmoke>(second).frame, 0);
  EXPECT_EQ(w.r.get<Sprite>(second).texture, nullptr);
}

// A destroyed look and a Dying component each stop the smoke alone, although Production still says
// the factory is working. The vehicle factory is used because it is the kind that puffs out of
// view, so the count of 0 comes from its state.
TEST(FactorySmoke, ChimneyOfABrokenFactoryStaysCold) {
  struct Case {
    const char* name;
    bool destroyed_look, dying;
  };
  for (const Case& c : std::vector<Case>{{"destroyed look", true, false}, {"dying", false, true}}) {
    FactoryWorld w;
    w.view(3000, 3000);
    const Entity f = w.factory(kVehicleFactory, 1, 1.0f);
    if (c.destroyed_look) w.r.get<Building>(f).state = 1;
    if (c.dying) w.r.emplace<Dying>(f);
    run_factory_smoke_pass(w.world, false);
    EXPECT_EQ(w.puffs(), 0u) << c.name;
  }
}

// Factory effects must never draw from the main stream, since that would shift the draws the
// simulation depends on. With DOS data they use the cosmetic stream and leave the clock's
// generator alone; without it the roles are swapped.
TEST(FactorySmoke, DrawsComeFromTheCosmeticStreamOrTheClockGenerator) {
  for (const bool dos : {true, false}) {
    FactoryWorld w(dos);
    // The capture is made before the first pass so that it sees every draw of the run.
    test::TraceCapture trace(w.world);
    const std::uint16_t main_before = w.world.rng_main;
    const std::uint16_t cosmetic_before = w.world.rng_cosmetic;
    const Entity f = w.factory(kRobotFactory, 1, 26.0f);
    w.factory(kVehicleFactory, 2, 20.0f);
    for (int step = 0; step < 40; ++step) run_factory_smoke_pass(w.world, step % 2 == 0);
    EXPECT_EQ(w.world.rng_main, main_before);
    const std::vector<test::TraceLine> lines = trace.lines();
    const FactoryEffectClock& clock = w.r.ctx().get<FactoryEffectClock>();
    if (dos) {
      ASSERT_FALSE(lines.empty());
      for (const test::TraceLine& t : lines) {
        EXPECT_EQ(t.stream, "cosmetic");
        // These four sites are the only ones accepted, so a draw added to the pass at a new site
        // has to be listed here.
        EXPECT_TRUE(t.site == 0x3dcd7 || t.site == 0x3ed6e || t.site == 0x3e56b || t.site == 0x28d29) << t.site;
      }
      EXPECT_EQ(clock.generator, 498285u);
    } else {
      EXPECT_TRUE(lines.empty()) << "no cosmetic draw without DOS map data";
      EXPECT_EQ(w.world.rng_cosmetic, cosmetic_before);
      EXPECT_NE(clock.generator, 498285u);
    }
    EXPECT_GT(w.puffs(), 0u);
    EXPECT_NE(w.anim(f).random_bits, 0u);
  }
}

TEST(FactorySmoke, DosFactoriesAnimateInBuildingNumberOrder) {
  // The first draw of each frame-0 factory shows the order: the lower building number draws first.
  FactoryWorld w;
  // Creation order is the reverse of the record order, 9 first and -1 second, so a pass that
  // walked the storage in creation order would be caught.
  const Entity late = w.factory(kRobotFactory, 1, 26.0f);
  const Entity early = w.factory(kRobotFactory, 1, 26.0f);
  w.r.get<Building>(late).record = 9;
  w.r.get<Building>(early).record = -1;
  // Starting at frame 15 makes the coming pass take both factories to frame 0, where the random
  // bits are drawn.
  for (const Entity e : {late, early}) w.r.emplace<FactoryAnimation>(e).frame = 15;
  w.world.rng_cosmetic = 0x4321;
  run_factory_smoke_pass(w.world, false);
  const std::uint32_t early_bits = w.anim(early).random_bits;
  const std::uint32_t late_bits = w.anim(late).random_bits;
  // A lone factory with the same seed shows what the first draw of the stream yields. Had the
  // other factory gone first, the early one would have received later draws and its bits would
  // differ from these.
  FactoryWorld solo;
  const Entity only = solo.factory(kRobotFactory, 1, 26.0f);
  solo.r.emplace<FactoryAnimation>(only).frame = 15;
  solo.world.rng_cosmetic = 0x4321;
  run_factory_smoke_pass(solo.world, false);
  EXPECT_EQ(solo.anim(only).random_bits, early_bits);
  EXPECT_NE(late_bits, early_bits);
}

// The driver labels its draws with the pass about to run, 40 + 1 = 41, and puts the world's own
// trace pass back afterwards. Whether it is a half step is decided by the current number, 40,
// which is even.
TEST(FactorySmoke, DriverRunsOnDosMapsWithTheNextPassNumber) {
  FactoryWorld w;
  test::TraceCapture trace(w.world);
  const Entity f = w.factory(kRobotFactory, 1, 26.0f);
  w.r.emplace<FactoryAnimation>(f).frame = 15;
  w.world.dos_pass = 40;
  w.world.trace_pass = 7;
  drive_factory_smoke_pass(w.world);
  const std::vector<test::TraceLine> lines = trace.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].pass, 41u);
  EXPECT_EQ(w.world.trace_pass, 7u);
  EXPECT_EQ(w.anim(f).counter_a, 1) << "an even pass is a half step";

  // Without DOS data the driver must not touch the factory, and the absent FactoryAnimation shows
  // that no pass ran.
  FactoryWorld native(false);
  const Entity g = native.factory(kRobotFactory, 1, 26.0f);
  drive_factory_smoke_pass(native.world);
  EXPECT_FALSE(native.r.all_of<FactoryAnimation>(g)) << "the effect clock drives it there";
}

}  // namespace
}  // namespace vorn
