// The production pass: the territory rate and its health scaling, the build clock and exit cooldown,
// who may produce, the walk-out of a finished squad, the gun queue and a zone full of guns, the end
// of the mission, the HUD notice with the announcer, and the gun count of a zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/dos_world.hpp"
#include "game/ai/gun_room.hpp"
#include "game/dos_world_support.hpp"
#include "game/production/production_notice.hpp"
#include "game/production_support.hpp"
#include "game/production/production_system.hpp"
#include "game/sound_recorder.hpp"
#include "game/territory_support.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/production_records.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// One pass is 4/70 of a second. The exit cooldown of 68 / 17.5 seconds is the same number as 68 of
// these steps (both are 272/70), so the step counts in the cooldown checks depend on this value.
constexpr float kStep = 4.0f / 70.0f;
// 1000 (the cost of an item without unit tables) × 221 ÷ 16.
constexpr float kDuration = 13812.0f;

using test::make_producer;
using test::ProducerSpec;

// Robots and vehicles on the map.
std::size_t count_robots(Registry& r) { return r.view<Robot>().size_hint() + r.view<Vehicle>().size_hint(); }

// Lets the producer finish its item in the next step.
void nearly_done(Registry& r, Entity producer, ProductionItem item = {}) {
  // At 0.5 units left even the lowest working rate of 1 finishes the item in one kStep pass. The
  // pass then rearms the producer at once, so callers see the unit or gun and the next item's
  // state together after a single call.
  Production& p = r.get<Production>(producer);
  p.item = item;
  p.active = 1;
  p.remaining = p.total = 0.5f;
}

// One row of the rate table. The expected figures follow share ÷ 4 + 1 in whole numbers, scaled by
// health afterwards: owning everything gives 100 ÷ 4 + 1 = 26, and half health turns that into 13.
struct RateCase {
  const char* name;
  // Runs once the factory under test exists and before the only pass, so it can add territory for
  // either team, change the match settings or alter the factory passed as the second argument.
  std::function<void(Registry&, Entity)> setup;
  std::int32_t rate;
};

TEST(ProductionSystem, RateFollowsTerritoryAndHealth) {
  const std::vector<RateCase> cases = {
      {"no territory at all", [](Registry&, Entity) {}, 1},
      {"no zones or flags: the forts' share",
       [](Registry& r, Entity) {
         // One fort of team 1 against three of team 2 makes a share of 1 in 4. The kind 4 factory
         // being measured is not a fort and must not enter that count.
         make_producer(r, {.kind = 0, .team = 1, .producer_point = false});
         for (int i = 0; i < 3; ++i) make_producer(r, {.kind = 1, .team = 2, .producer_point = false});
       },
       7},  // 25 % / 4 + 1
      {"every zone", [](Registry& r, Entity) {
         test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .owner = 1});
         test::make_zone(r, {.id = 2, .x0 = 8, .y0 = 0, .x1 = 16, .y1 = 8, .owner = 1});
       },
       26},
      {"every zone at half health",
       [](Registry& r, Entity p) {
         // Health is applied to the finished rate and not to the territory share: 26 × 50 ÷ 100 =
         // 13. Scaling the share first would give 50 ÷ 4 + 1, which is also 13, so this row alone
         // does not tell the two orders apart.
         test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .owner = 1});
         r.get<Health>(p).current = 50;
       },
       13},
      {"a pseudo fort scales by its copies",
       [](Registry& r, Entity p) {
         test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .owner = 1});
         // Both 26 × 51 ÷ 101 and 26 × 50 ÷ 100 come to 13 in whole numbers, so the rate cannot
         // show which pair was used. The checks on the copies after the pass, 50 and 100, are what
         // pin down the adjusted values.
         r.get<Health>(p) = Health{51, 101};
         r.emplace<DosPseudoFort>(p);
       },
       13},
      {"flags: display-only and dying ones count for nobody",
       [](Registry& r, Entity) {
         const Entity own = r.create();
         r.emplace<Flag>(own);
         r.emplace<OwnerTeam>(own, OwnerTeam{1});
         // With the display-only flag and the dying flag left out, team 1 holds one flag of one
         // and reaches 26. Counting one of them would give 50 ÷ 4 + 1 = 13, and counting both 33 ÷
         // 4 + 1 = 9.
         for (int i = 0; i < 2; ++i) {
           const Entity other = r.create();
           r.emplace<Flag>(other);
           r.emplace<OwnerTeam>(other, OwnerTeam{2});
           if (i == 0) r.emplace<ZoneDisplayOnly>(other);
           else r.emplace<Dying>(other);
         }
       },
       26},
      {"divisor below 1 counts as 1, cap 10",
       [](Registry& r, Entity) {
         // A divisor of 0 must not reach the division. Treated as 1 it gives 100 ÷ 1 + 1 = 101,
         // which the cap then brings down to 10, so one row covers both settings.
         match_settings_for_edit(r).gameplay.rate_divisor = 0;
         match_settings_for_edit(r).gameplay.rate_cap = 10;
         test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .owner = 1});
       },
       10},
      {"a wrecked producer stops", [](Registry& r, Entity p) {
         test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .owner = 1});
         // At 3 of 100 health the scaled rate is 26 × 3 ÷ 100, which is below 1 and becomes 0. The
         // extra 1 that keeps a team without territory building does not protect a badly damaged
         // producer.
         r.get<Health>(p).current = 3;
       },
       0},
  };
  // Each row gets a fresh World, so zones, flags and edited settings do not leak into the next.
  // The scope is declared first and therefore goes last, after the World it configured.
  for (const RateCase& c : cases) {
    test::ProductionScope scope;
    World w;
    const Entity p = make_producer(w.registry, {.kind = 4, .team = 1});
    c.setup(w.registry, p);
    // A step of zero length is enough here, because the rate is worked out even when no time
    // passes for the build clock.
    run_production_system(w, nullptr, 0.0f);
    EXPECT_EQ(w.registry.get<Production>(p).rate, static_cast<float>(c.rate)) << c.name;
    if (const DosPseudoFort* pf = w.registry.try_get<DosPseudoFort>(p)) {
      EXPECT_EQ(pf->health, 50) << c.name;
      EXPECT_EQ(pf->max_health, 100) << c.name;
    }
  }
}

// A robot factory at rate 26 on a DOS map: the item of 13,812 units is finished in step 532 (26 ×
// 531 leaves 6), then the clock stands for 67 steps and runs in the 68th.
TEST(ProductionSystem, BuildClockAndExitCooldown) {
  test::ProductionScope scope;
  World w;
  fixtures::make_dos_world(w, 64, 64, 1);
  Registry& r = w.registry;
  // The zone covers the whole 64 × 64 map and belongs to the factory's team, which fixes the rate
  // at 26 for all the step arithmetic below.
  test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 64, .y1 = 64, .owner = 1});
  const Entity f = make_producer(r, {.kind = 4, .team = 1});
  Production& p = r.get<Production>(f);

  // The first pass both arms the idle producer and runs its clock, so one step's worth of 26 units
  // is already gone when the total is first seen.
  run_production_system(w, nullptr, kStep);
  EXPECT_EQ(p.active, 1);
  EXPECT_EQ(p.total, kDuration);
  EXPECT_NEAR(p.remaining, kDuration - 26.0f, 0.01f);
  ASSERT_TRUE(r.all_of<FactoryProductionPass>(f));
  EXPECT_EQ(r.get<FactoryProductionPass>(f).working, 1);
  EXPECT_EQ(r.get<FactoryProductionPass>(f).can_produce, 1);
  EXPECT_EQ(r.get<FactoryProductionPass>(f).rate, 26);
  for (int step = 2; step <= 531; ++step) run_production_system(w, nullptr, kStep);
  EXPECT_NEAR(p.remaining, 6.0f, 0.01f);
  EXPECT_EQ(count_robots(r), 0u);
  run_production_system(w, nullptr, kStep);
  EXPECT_EQ(count_robots(r), 3u);  // a squad of grunts
  EXPECT_EQ(r.get<FactoryProductionPass>(f).finished, 1);
  // The finishing step needed only 6 of its 26 units. The other 20 are not carried over: the next
  // item starts at its full duration, and its clock waits for the exit cooldown.
  EXPECT_EQ(p.remaining, kDuration);
  EXPECT_EQ(p.cooldown, 68.0f / 17.5f);

  // The remaining time is compared exactly, since a single unit of progress during the cooldown
  // would be an error. The finished flag belongs to the step in which the item came out and is
  // down again from the next one.
  for (int step = 1; step <= 67; ++step) {
    run_production_system(w, nullptr, kStep);
    ASSERT_EQ(p.remaining, kDuration) << step;
    ASSERT_EQ(r.get<FactoryProductionPass>(f).working, 0) << step;
    ASSERT_EQ(r.get<FactoryProductionPass>(f).finished, 0) << step;
  }
  // The step that uses up the cooldown also runs the clock, so no extra idle step lies between
  // them. The cooldown must read exactly 0, not a small remainder from 68 float subtractions.
  run_production_system(w, nullptr, kStep);
  EXPECT_EQ(p.cooldown, 0.0f);
  EXPECT_NEAR(p.remaining, kDuration - 26.0f, 0.01f);
  EXPECT_EQ(r.get<FactoryProductionPass>(f).working, 1);
}

TEST(ProductionSystem, OnlyFortsAndFactoriesOfTeamsOneAndTwoProduce) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::uint8_t team;
    bool idle_pseudo_fort;
    bool produces;
  };
  // Kind 1 appears twice: with an idle DosPseudoFort record it is refused, without that record it
  // produces like the fort of kind 0. So the building kind alone does not decide who may build.
  const Case cases[] = {
      {"team 3 fort", 0, 3, false, false},  {"team 4 factory", 4, 4, false, false},
      {"team 0 factory", 5, 0, false, false}, {"radar", 2, 1, false, false},
      {"repair bay", 3, 2, false, false},   {"idle pseudo fort", 1, 1, true, false},
      {"team 1 fort back", 1, 1, false, true}, {"team 2 vehicle factory", 5, 2, false, true},
  };
  for (const Case& c : cases) {
    test::ProductionScope scope;
    World w;
    Registry& r = w.registry;
    // Teams 3 and 4 own all the territory, so their refusal cannot come from a missing share.
    // Teams 1 and 2 own none and still build, because a share of 0 leaves them a rate of 1.
    test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 8, .y1 = 8, .owner = 3});
    test::make_zone(r, {.id = 2, .x0 = 8, .y0 = 0, .x1 = 16, .y1 = 8, .owner = 4});
    const Entity p = make_producer(r, {.kind = c.kind, .team = c.team});
    if (c.idle_pseudo_fort) r.emplace<DosPseudoFort>(p).flags = 1;
    nearly_done(r, p, ProductionItem{static_cast<std::uint8_t>(c.kind == 5 ? 1 : 0), 0, 0});
    run_production_system(w, nullptr, kStep);
    const Production& prod = r.get<Production>(p);
    EXPECT_EQ(prod.active, c.produces ? 1 : 0) << c.name;
    // A refused producer does not merely pause. The item it had nearly finished is dropped, with
    // its active flag, remaining time and total all cleared in the same pass.
    if (!c.produces) {
      EXPECT_EQ(prod.remaining, 0.0f) << c.name;
      EXPECT_EQ(prod.total, 0.0f) << c.name;
    }
    EXPECT_EQ(count_robots(r) > 0, c.produces) << c.name;
  }
}

// The unit cap counts squads once and queued guns; 234 actors of any team stop everyone.
TEST(ProductionSystem, CapAndActorLimitStopTheClock) {
  struct Case {
    const char* name;
    std::int32_t cap_setting;
    std::int32_t own_robots;
    std::int32_t minions;
    std::int32_t queued;
    std::int32_t neutral_actors;
    bool runs;
  };
  // A cap setting of 0 falls back to the mission's cap of 50, and production stops once the count
  // reaches the cap, not when it passes it. In the queued gun row, one robot plus one gun makes 2
  // against a cap of 2.
  const Case cases[] = {
      {"under the mission's cap", 0, 49, 0, 0, 0, true},
      {"at the mission's cap", 0, 50, 0, 0, 0, false},
      {"minions do not count", 2, 1, 5, 0, 0, true},
      {"a queued gun counts", 2, 1, 0, 1, 0, false},
      {"233 actors", 0, 1, 0, 0, 232, true},
      {"234 actors", 0, 1, 0, 0, 233, false},
  };
  for (const Case& c : cases) {
    test::ProductionScope scope;
    World w;
    match_settings_for_edit(w.registry).gameplay.unit_cap = c.cap_setting;
    fixtures::make_dos_world(w, 64, 64, 1);
    Registry& r = w.registry;
    const Entity p = make_producer(r, {.kind = 4, .team = 1});
    // The minions need a leader to point at, and the last robot made serves. Rows with minions
    // therefore need at least one own robot, or the link would stay null.
    Entity leader = kNullEntity;
    for (int i = 0; i < c.own_robots; ++i) leader = test::make_robot(r, 1, 0, 0);
    for (int i = 0; i < c.minions; ++i) r.emplace<Minion>(test::make_robot(r, 1, 0, 0)).leader = leader;
    for (int i = 0; i < c.queued; ++i) r.get<Production>(p).gun_queue[i] = 14;
    // These vehicles belong to team 3, so they leave team 1's cap count alone and raise only the
    // total. With the one own robot, 232 of them make 233 actors and 233 make 234.
    for (int i = 0; i < c.neutral_actors; ++i) test::make_vehicle(r, 3, 0, 0);
    run_production_system(w, nullptr, kStep);
    const Production& prod = r.get<Production>(p);
    // Comparing with the total tells a running clock from a standing one without naming a
    // duration. If nothing has been taken off, the two values are equal and the comparison is
    // false.
    EXPECT_EQ(prod.remaining < prod.total, c.runs) << c.name;
    EXPECT_EQ(r.get<FactoryProductionPass>(p).can_produce, c.runs ? 1 : 0) << c.name;
  }
}

// Member i of a squad starts 4·i px above the leader and walks to a point 4·i px above the leader's;
// every member draws once in squad order under its own slot; the leader's group order keeps the last
// member's point.
TEST(ProductionSystem, SquadWalksOutInAColumn) {
  test::ProductionScope scope;
  World w;
  fixtures::make_dos_world(w, 64, 64, 1);
  Registry& r = w.registry;
  const Entity f = make_producer(r, {.kind = 4, .team = 1, .tile_x = 12, .tile_y = 8});
  // The producer point is (192, 144), so the leader starts at (224, 194). Adding 8 to each axis
  // and dividing by 16 picks tile (14, 12). Members starting at y 190 and 186 give 198 and 194,
  // still row 12, so the whole squad gets the same bonus.
  const DosProducer at = r.get<DosProducer>(f);
  // The exit tile is a route bonus of +9.
  w.dos_map[static_cast<std::size_t>((at.y + 50 + 8) / 16) * 64 + static_cast<std::size_t>((at.x + 32 + 8) / 16)] = 31;
  nearly_done(r, f);
  test::TraceCapture trace(w);
  run_production_system(w, nullptr, kStep);
  const std::vector<test::TraceLine> lines = trace.lines();

  std::vector<Entity> squad;
  // Only the leader lacks a Minion record. It must stand first in the list, because the index in
  // the squad is also the index of the member's trace line and the multiplier of its 4 px offset.
  for (const Entity e : r.view<Robot>()) {
    if (!r.all_of<Minion>(e)) squad.insert(squad.begin(), e);
  }
  ASSERT_EQ(squad.size(), 1u);
  const Entity leader = squad[0];
  std::vector<Entity> minions;
  for (const Entity e : r.view<Minion>()) minions.push_back(e);
  // The order in which a view yields entities is no squad order, so the minions are sorted by
  // their formation offset, row before column, to recover it.
  std::sort(minions.begin(), minions.end(), [&](Entity a, Entity b) {
    const Minion& ma = r.get<Minion>(a);
    const Minion& mb = r.get<Minion>(b);
    return std::pair{ma.dy, ma.dx} < std::pair{mb.dy, mb.dx};
  });
  squad.insert(squad.end(), minions.begin(), minions.end());
  ASSERT_EQ(squad.size(), 3u);
  ASSERT_EQ(lines.size(), squad.size());
  for (std::size_t i = 0; i < squad.size(); ++i) {
    const Entity m = squad[i];
    const auto up = static_cast<std::int32_t>(4 * i);
    EXPECT_EQ(lines[i].site, 0x4c4cbu);
    EXPECT_EQ(lines[i].stream, "main");
    EXPECT_EQ(lines[i].actor, r.get<DosActorSlot>(m).slot) << i;
    EXPECT_EQ(r.get<Transform>(m).x, at.x + 32) << i;
    EXPECT_EQ(r.get<Transform>(m).y, at.y + 50 - up) << i;
    EXPECT_EQ(r.get<FineLocation>(m).y, static_cast<float>(at.y + 50 - up)) << i;
    const Waypoint& wp = r.get<Waypoint>(m);
    EXPECT_EQ(wp.x, at.x + 32);
    EXPECT_EQ(wp.y, at.y + 90 - up) << i;
    EXPECT_EQ(wp.active, 1);
    EXPECT_EQ(wp.order_code, 1);
    EXPECT_EQ(wp.order_y, wp.y);
    const DosFactoryExit& exit = r.get<DosFactoryExit>(m);
    EXPECT_EQ(exit.factory, f);
    EXPECT_EQ(exit.y, wp.y);
    const PathFollow& follow = r.get<PathFollow>(m);
    ASSERT_EQ(follow.nodes.size(), 1u);
    EXPECT_EQ(follow.nodes[0].y, wp.y);
    EXPECT_EQ(r.get<DosExitShield>(m).shielded, 1);
    EXPECT_TRUE(r.all_of<DosFreshOrder>(m));
    // The route bonus shows up in the movement class: 9 plus a tenth of the speed in whole
    // numbers, held within 0 to 12. A speed of 25 gives 11, while 40 would give 13 and is held at
    // 12. Units without a speed are skipped.
    if (const std::uint8_t speed = r.get<MoveSpeed>(m).dos_speed; speed != 0) {
      EXPECT_EQ(r.get<DosMoveCycle>(m).move_class, std::clamp(9 + speed / 10, 0, 12)) << i;
    }
  }
  // The leader's own waypoint is at y 144 + 90 = 234, but the third member's is 8 px higher. The
  // group order therefore holds 226.
  const DosGroupOrder& order = r.get<DosGroupOrder>(leader);
  EXPECT_EQ(order.kind, 1);
  EXPECT_EQ(order.dispatch, 4);
  EXPECT_EQ(order.y, r.get<Waypoint>(squad.back()).y);
}

TEST(ProductionSystem, ExitPointsByBuildingKind) {
  struct Case {
    std::uint8_t kind;
    bool dos;
    std::int32_t sx, sy, wx, wy;  // relative to the producer point
    bool vehicle;
  };
  // Offsets count from the producer point, with y growing downward. Kind 1 is the one that leaves
  // upward, from +4 to -52. The kind 4 row runs without a DOS map and shows that the start and
  // target do not depend on map data.
  const Case cases[] = {
      {5, true, 23, 32, 23, 80, true},    {0, true, 71, 104, 71, 208, false},
      {1, true, 72, 4, 72, -52, false},   {4, false, 32, 50, 32, 90, false},
  };
  for (const Case& c : cases) {
    test::ProductionScope scope;
    World w;
    if (c.dos) fixtures::make_dos_world(w, 64, 64, 1);
    Registry& r = w.registry;
    const Entity f = make_producer(r, {.kind = c.kind, .team = 1, .tile_x = 20, .tile_y = 20});
    const DosProducer at = r.get<DosProducer>(f);
    nearly_done(r, f, ProductionItem{static_cast<std::uint8_t>(c.vehicle ? 1 : 0), 0, 0});
    run_production_system(w, nullptr, kStep);
    Entity unit = kNullEntity;
    // A squad leaves several units with an exit record. Only the one that is no minion stands at
    // the plain offsets, as the others are shifted by their place in the column.
    for (const Entity e : r.view<DosFactoryExit>()) {
      if (!r.all_of<Minion>(e)) unit = e;
    }
    ASSERT_NE(unit, kNullEntity) << int(c.kind);
    EXPECT_EQ(r.all_of<Vehicle>(unit), c.vehicle);
    EXPECT_EQ(r.get<Transform>(unit).x, at.x + c.sx) << int(c.kind);
    EXPECT_EQ(r.get<Transform>(unit).y, at.y + c.sy) << int(c.kind);
    EXPECT_EQ(r.get<Waypoint>(unit).x, at.x + c.wx) << int(c.kind);
    EXPECT_EQ(r.get<Waypoint>(unit).y, at.y + c.wy) << int(c.kind);
    // Without DOS map data there is no path node, shield or group order.
    EXPECT_EQ(r.all_of<DosExitShield>(unit), c.dos);
    EXPECT_EQ(r.all_of<DosGroupOrder>(unit), c.dos);
  }
}

// A human team's finished gun goes to the front of the queue (the oldest falls off); a DOS-map zone
// that is then full of guns holds the producer with no item.
TEST(ProductionSystem, HumanGunsQueueNewestFirst) {
  struct Case {
    const char* name;
    bool dos;
    std::uint8_t kind;
    std::array<std::uint8_t, 4> before;
    std::array<std::uint8_t, 4> after;
    bool held;
  };
  // In a queue 255 marks an empty slot, while 0 is a real gun code. The finished kinds 1, 3 and 0
  // are queued as 10, 8 and 14. The first row ends with four queued guns but is not held, because
  // it has no DOS map.
  const Case cases[] = {
      {"full queue drops its oldest", false, 1, {14, 0, 8, 10}, {10, 14, 0, 8}, false},
      {"third gun of the zone", true, 3, {14, 0, 255, 255}, {8, 14, 0, 255}, false},
      {"fourth gun fills the zone", true, 0, {14, 0, 8, 255}, {14, 14, 0, 8}, true},
  };
  for (const Case& c : cases) {
    test::ProductionScope scope;
    test::SoundRecorder sounds;
    HudProductionNotice notice;
    set_hud_production_notice(&notice);
    World w;
    if (c.dos) fixtures::make_dos_world(w, 64, 64, 1);
    Registry& r = w.registry;
    test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 64, .y1 = 64, .owner = 1});
    const Entity f = make_producer(r, {.kind = 4, .team = 1});
    nearly_done(r, f, ProductionItem{0, c.kind, 1});
    std::copy(c.before.begin(), c.before.end(), r.get<Production>(f).gun_queue);
    run_production_system(w, nullptr, kStep);
    const Production& p = r.get<Production>(f);
    EXPECT_TRUE(std::equal(c.after.begin(), c.after.end(), p.gun_queue)) << c.name;
    // A held producer is left without an item: kind 255, inactive and nothing remaining. One that
    // is not held goes straight on with the same gun kind.
    EXPECT_EQ(p.hold, c.held ? 1 : 0) << c.name;
    EXPECT_EQ(p.active, c.held ? 0 : 1) << c.name;
    EXPECT_EQ(p.item.kind, c.held ? 255 : c.kind) << c.name;
    if (c.held) {
      EXPECT_EQ(p.remaining, 0.0f) << c.name;
    }
    EXPECT_EQ(count_robots(r), 0u) << c.name;
    EXPECT_EQ(notice.kind, 2) << c.name;
    // A queued gun puts no unit on the map, so the notice has no group to name and carries -1.
    EXPECT_EQ(notice.group, -1) << c.name;
    EXPECT_EQ(sounds.lines, std::vector<std::string>{"announce 3 0"}) << c.name;
  }
}

TEST(ProductionSystem, AfterTheMissionEndsNothingComesOutButTheProducerRearms) {
  test::ProductionScope scope;
  test::SoundRecorder sounds;
  HudProductionNotice notice;
  set_hud_production_notice(&notice);
  World w;
  fixtures::make_dos_world(w, 64, 64, 1);
  Registry& r = w.registry;
  // The mere presence of this record in the registry context marks the mission as over. It is set
  // before the pass that would deliver both items.
  r.ctx().emplace<DosMissionEnd>();
  test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 64, .y1 = 64, .owner = 1});
  const Entity f = make_producer(r, {.kind = 4, .team = 1});
  const Entity g = make_producer(r, {.kind = 4, .team = 1, .tile_x = 30});
  nearly_done(r, f);
  // The second factory finishes a gun, so both ways of delivery are covered: the walk-out, which
  // would leave units and trace draws, and the queue, whose first slot must stay empty at 255.
  nearly_done(r, g, ProductionItem{0, 0, 1});
  test::TraceCapture trace(w);
  run_production_system(w, nullptr, kStep);
  EXPECT_EQ(count_robots(r), 0u);
  EXPECT_EQ(r.get<Production>(g).gun_queue[0], 255);
  for (const Entity e : {f, g}) {
    const Production& p = r.get<Production>(e);
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.remaining, kDuration);
    EXPECT_EQ(p.cooldown, 68.0f / 17.5f);
  }
  EXPECT_EQ(notice.changes, 0u);
  EXPECT_TRUE(sounds.lines.empty());
  EXPECT_TRUE(trace.text().empty());
}

// A notice replaces the shown one only at display time 135 or less, and the announcer speaks only
// for a notice taken (or when no HUD exists); the other team's products are not noticed.
TEST(ProductionSystem, NoticeAndAnnouncer) {
  struct Case {
    const char* name;
    bool hud;
    std::int32_t display_time;
    std::uint8_t team;
    bool vehicle;
    bool taken;
    std::vector<std::string> sounds;
  };
  // The notice and the announcer number products differently: a robot squad is notice kind 0 but
  // announcement 2, and a vehicle is 1 in both. Without a HUD the announcement is made although no
  // notice object changes.
  const std::vector<Case> cases = {
      {"no HUD", false, 0, 1, false, false, {"announce 2 777"}},
      {"HUD at 135", true, 135, 1, false, true, {"announce 2 777"}},
      {"HUD at 136", true, 136, 1, false, false, {}},
      {"a vehicle", true, 0, 1, true, true, {"announce 1 777"}},
      {"not the local team", true, 0, 2, false, false, {}},
  };
  for (const Case& c : cases) {
    // When a case ends, the scope's destructor clears the global HUD pointer. Each case's notice
    // is a local, so without this the row with no HUD could still reach the notice of an earlier
    // case.
    test::ProductionScope scope;
    test::SoundRecorder sounds;
    sounds.now_ms = 777;
    HudProductionNotice notice;
    notice.display_time = c.display_time;
    if (c.hud) set_hud_production_notice(&notice);
    World w;
    Registry& r = w.registry;
    const Entity f = make_producer(r, {.kind = static_cast<std::uint8_t>(c.vehicle ? 5 : 4), .team = c.team});
    nearly_done(r, f, ProductionItem{static_cast<std::uint8_t>(c.vehicle ? 1 : 0), 0, 0});
    run_production_system(w, nullptr, kStep);
    EXPECT_EQ(sounds.lines, c.sounds) << c.name;
    EXPECT_EQ(notice.changes, c.taken ? 1u : 0u) << c.name;
    if (c.taken) {
      // A taken notice starts at 221 and can be replaced once it has fallen to 135, so it keeps
      // its place for 86 units of display time.
      EXPECT_EQ(notice.display_time, 221) << c.name;
      EXPECT_EQ(notice.kind, c.vehicle ? 1 : 0) << c.name;
      EXPECT_EQ(notice.producer, static_cast<std::int32_t>(to_integral(f))) << c.name;
      Entity unit = kNullEntity;
      for (const Entity e : r.view<DosFactoryExit>(exclude<Minion>)) unit = e;
      ASSERT_NE(unit, kNullEntity);
      const DosGroupIndex* group = r.try_get<DosGroupIndex>(unit);
      EXPECT_EQ(notice.group, group != nullptr ? group->group : -1) << c.name;
    } else {
      EXPECT_EQ(notice.display_time, c.display_time) << c.name;
    }
  }
}

// Producers run by DOS building number (unsigned, so producers without one come last): their walk-out
// draws follow that order.
TEST(ProductionSystem, ProducersRunByBuildingNumber) {
  test::ProductionScope scope;
  World w;
  fixtures::make_dos_world(w, 64, 64, 1);
  Registry& r = w.registry;
  // The factories are created in the order none, 5, 2, which differs from the expected run order
  // 2, 5, none. Creation order can therefore not pass by accident. Read as unsigned, -1 is the
  // largest number.
  const Entity none = make_producer(r, {.kind = 5, .team = 1, .tile_x = 2, .number = -1});
  const Entity five = make_producer(r, {.kind = 5, .team = 1, .tile_x = 20, .number = 5});
  const Entity two = make_producer(r, {.kind = 5, .team = 1, .tile_x = 40, .number = 2});
  for (const Entity e : {none, five, two}) nearly_done(r, e, ProductionItem{1, 0, 0});
  test::TraceCapture trace(w);
  run_production_system(w, nullptr, kStep);
  std::vector<Entity> order;
  // A trace line names only an actor slot. Looking up the vehicle with that slot and then the
  // factory in its exit record turns the sequence of draws into the sequence of producers.
  for (const test::TraceLine& line : trace.lines()) {
    for (const Entity v : r.view<Vehicle>()) {
      if (r.get<DosActorSlot>(v).slot == line.actor) order.push_back(r.get<DosFactoryExit>(v).factory);
    }
  }
  EXPECT_EQ(order, (std::vector<Entity>{two, five, none}));
}

// A fourth gun is allowed in a zone and a fifth is not; standing guns of the zone's owner, queued
// guns, guns being built by another factory and gun items on the ground each count.
TEST(GunRoom, FourGunsFillAZone) {
  struct Case {
    const char* name;
    std::function<void(Registry&, Entity)> add;
    std::int32_t count;
  };
  // Makes a standing gun with the records a live one needs to be counted. The one tile number
  // serves for both axes, so 3 means pixel (48, 48), and the entity is returned so that a case can
  // then kill or mark it.
  const auto gun = [](Registry& r, std::uint8_t team, std::int32_t tile) {
    const Entity e = r.create();
    r.emplace<Cannon>(e);
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Transform>(e, Transform{tile * 16, tile * 16});
    r.emplace<Health>(e, Health{10, 10});
    r.emplace<DosActorSlot>(e);
    return e;
  };
  const std::vector<Case> cases = {
      {"three guns", [&](Registry& r, Entity) { for (int i = 0; i < 3; ++i) gun(r, 1, 3 + i); }, 3},
      {"four guns", [&](Registry& r, Entity) { for (int i = 0; i < 4; ++i) gun(r, 1, 3 + i); }, 4},
      {"other team, dying, dead and outside guns do not count",
       [&](Registry& r, Entity) {
         gun(r, 2, 3);
         r.emplace<Dying>(gun(r, 1, 4));
         r.get<Health>(gun(r, 1, 5)).current = 0;
         // Tile 40 lies in the second zone, which has the same owner. The gun is left out because
         // of where it stands, not because of its team.
         gun(r, 1, 40);
       },
       0},
      {"queued guns of any factory in the zone",
       [](Registry& r, Entity self) {
         r.get<Production>(self).gun_queue[0] = 14;
         r.get<Production>(test::make_producer(r, {.tile_x = 2, .tile_y = 2})).gun_queue[1] = 10;
       },
       2},
      {"a gun being built elsewhere counts, our own does not",
       [](Registry& r, Entity self) {
         // Both factories are building a gun, yet the count is 1: the asking producer's unfinished
         // gun is left out. Its queued guns do count, as the case before shows.
         r.get<Production>(self) = Production{.item = {0, 1, 1}, .active = 1};
         r.get<Production>(test::make_producer(r, {.tile_x = 2, .tile_y = 2})) = Production{.item = {0, 1, 1}, .active = 1};
       },
       1},
      {"gun items on the ground",
       [](Registry& r, Entity) {
         // Five items are laid down and 4 are expected, so one of these kinds must not count as a
         // gun.
         for (const std::uint8_t kind : {5, 21, 22, 23, 6}) {
           DosItem item;
           item.kind = kind;
           item.x = item.y = 64;
           r.emplace<DosItem>(r.create(), item);
         }
       },
       4},
  };
  for (const Case& c : cases) {
    World w;
    Registry& r = w.registry;
    const Entity zone = test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 20, .y1 = 20, .owner = 1});
    test::make_zone(r, {.id = 2, .x0 = 20, .y0 = 0, .x1 = 60, .y1 = 60, .owner = 1});
    const Entity self = make_producer(r, {.tile_x = 8, .tile_y = 8});
    c.add(r, self);
    // The count is asked for a given zone, while the room check finds the zone from the producer
    // itself. Checking both against the same number ties them together: at 3 there is room for one
    // more, at 4 there is none.
    EXPECT_EQ(count_zone_guns(r, zone, self), c.count) << c.name;
    EXPECT_EQ(zone_has_gun_room(w, self), c.count < 4) << c.name;
  }
  World w;
  // This World has no zones at all. A producer that lies in no zone gets no gun room, although no
  // gun is standing anywhere.
  const Entity outside = make_producer(w.registry, {});
  EXPECT_FALSE(zone_has_gun_room(w, outside));
}

}  // namespace
}  // namespace vorn
