// Repair bays: the reach square around a bay's centre tile, who heals whom, the heal amount with
// its floor of 1, the DOS-counter-at-0 units, the speed given back at full health, and the tick
// cadence with its dropped excess.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "game/units/repair.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// World must stay the first member: r and gameplay are references into it and are initialised in
// declaration order. Tests change gameplay after construction, and the next run of the repair
// system sees the new values.
struct RepairWorld {
  World world;
  Registry& r = world.registry;
  GameplaySettings& gameplay = match_settings_for_edit(world.registry).gameplay;
  // A 4 x 4 bay at tile (10, 10): its centre tile is (12, 12).
  Entity bay(std::uint8_t team, std::uint8_t kind = 3) {
    // Kind 3 is what the tests use as a repair bay. The centre follows from the footprint, 10 + 4
    // / 2 = 12 on each axis, while the Transform holds the top-left corner in pixels (10 * 16 =
    // 160).
    const Entity e = r.create();
    Building b;
    b.kind = kind;
    r.emplace<Building>(e, b);
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<TileFootprint>(e, TileFootprint{10, 10, 4, 4});
    r.emplace<Transform>(e, Transform{160, 160});
    r.emplace<Health>(e, Health{100, 100});
    return e;
  }
  // A unit standing on tile (12 + dx, 12 + dy).
  Entity unit(std::uint8_t team, std::int32_t dx, std::int32_t dy, std::int32_t current, std::int32_t max) {
    // No speed components are added here, so a test about restoring speed has to attach them
    // itself.
    const Entity e = r.create();
    r.emplace<Vehicle>(e, Vehicle{1});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Transform>(e, Transform{(12 + dx) * 16, (12 + dy) * 16});
    r.emplace<Health>(e, Health{current, max});
    return e;
  }
  std::int32_t health(Entity e) const { return r.get<Health>(e).current; }
  // One call must complete a period for the single-tick tests to hold, so the default
  // repair_tick_s may not exceed 0.25.
  void tick() { run_repair_system(world, 0.25f); }
};

// The corner (6, 6) is about 8.5 tiles away yet heals, while (7, 0) is nearer and does not, so
// each axis is compared separately. The cases rely on the default range of 6 tiles and on a
// default divisor that gives 1 point for a maximum of 200.
TEST(Repair, ReachIsASquareAroundTheBayCentreTile) {
  struct Case {
    std::int32_t dx, dy;
    bool healed;
  };
  const std::vector<Case> cases = {{6, 6, true}, {-6, -6, true}, {6, -6, true}, {7, 0, false},
                                   {0, 7, false}, {-7, 0, false}, {0, -7, false}, {7, 7, false}};
  for (const Case& c : cases) {
    // A fresh world per case keeps health and accumulated tick time from leaking into the next
    // one.
    RepairWorld w;
    w.bay(1);
    const Entity u = w.unit(1, c.dx, c.dy, 100, 200);
    w.tick();
    EXPECT_EQ(w.health(u), c.healed ? 101 : 100) << c.dx << "," << c.dy;
  }
}

TEST(Repair, OnlyALiveBayOfTheUnitsOwnTeamHeals) {
  struct Case {
    const char* name;
    std::uint8_t unit_team, bay_team;
    bool dying_bay, healed;
  };
  const std::vector<Case> cases = {
      {"own team", 1, 1, false, true},      {"another team's bay", 1, 2, false, false},
      {"a neutral unit", 0, 1, false, false}, {"a neutral bay", 1, 0, false, false},
      {"a dying bay", 1, 1, true, false},
  };
  for (const Case& c : cases) {
    RepairWorld w;
    const Entity b = w.bay(c.bay_team);
    // The bay keeps its full health of 100, so the Dying component alone must rule it out.
    if (c.dying_bay) w.r.emplace<Dying>(b);
    const Entity u = w.unit(c.unit_team, 1, 1, 100, 200);
    w.tick();
    EXPECT_EQ(w.health(u), c.healed ? 101 : 100) << c.name;
  }
  RepairWorld w;
  w.bay(1);
  // Kind 2 shares the bay's footprint and team and is damaged, so neither reach, ownership nor
  // full health can explain why it stays at 50.
  const Entity other = w.bay(1, 2);
  w.r.get<Health>(other).current = 50;
  w.tick();
  EXPECT_EQ(w.health(other), 50) << "buildings are not units";
}

// The amount is max / divisor in whole numbers, at least 1, and the result is capped at max: 1000
// / 200 = 5 takes 100 to 105, but 998 + 5 stops at 1000.
TEST(Repair, HealAmountSpeedAndCounterAtZero) {
  struct Case {
    const char* name;
    std::int32_t divisor, current, max;
    bool counter_at_zero;
    std::int32_t after;
    bool speed_back;
  };
  const std::vector<Case> cases = {
      {"150 / 200 floors at 1", 200, 100, 150, false, 101, false},
      {"1000 / 200", 200, 100, 1000, false, 105, false},
      {"199 -> 200 gives the speed back", 200, 199, 200, false, 200, true},
      {"never above max", 200, 998, 1000, false, 1000, true},
      {"divisor below 2 heals everything", 1, 3, 90, false, 90, true},
      {"counter at 0 heals from 0", 200, 1, 200, true, 1, false},
  };
  for (const Case& c : cases) {
    RepairWorld w;
    w.gameplay.repair_divisor = c.divisor;
    w.bay(1);
    const Entity u = w.unit(1, 0, 0, c.current, c.max);
    w.r.emplace<MoveSpeed>(u, MoveSpeed{48.0f, 1});
    // Only the low byte of the saved value comes back as the speed: 0x305 gives 5.
    w.r.emplace<DosOriginalMoveSpeed>(u, DosOriginalMoveSpeed{0x305});
    // With this marker the heal counts from 0 instead of the stored 1, so 0 + 1 leaves health at 1
    // and just the marker goes away.
    if (c.counter_at_zero) w.r.emplace<DosHealthZero>(u);
    w.tick();
    EXPECT_EQ(w.health(u), c.after) << c.name;
    EXPECT_EQ(w.r.get<MoveSpeed>(u).dos_speed, c.speed_back ? 5 : 1) << c.name;
    // The saved speed stays attached even after it has been given back.
    EXPECT_TRUE(w.r.all_of<DosOriginalMoveSpeed>(u)) << c.name;
    EXPECT_FALSE(w.r.all_of<DosHealthZero>(u)) << c.name;
  }
  // Without the saved speed nothing is restored, and nothing fails.
  RepairWorld w;
  w.bay(1);
  const Entity u = w.unit(1, 0, 0, 199, 200);
  w.r.emplace<MoveSpeed>(u, MoveSpeed{48.0f, 1});
  w.tick();
  EXPECT_EQ(w.health(u), 200);
  EXPECT_EQ(w.r.get<MoveSpeed>(u).dos_speed, 1);
}

// Both bays cover the same tile, so adding up their heals would give 102.
TEST(Repair, OneHealPerTickHoweverManyBaysReach) {
  RepairWorld w;
  w.bay(1);
  w.bay(1);
  const Entity u = w.unit(1, 0, 0, 100, 200);
  w.tick();
  EXPECT_EQ(w.health(u), 101);
}

// The 0.2 s row is the one that tells dropping from carrying over: the timer reaches 0.4 twice in
// four steps, giving 2 heals, whereas keeping the excess would give a third.
TEST(Repair, CadenceRunsATickOncePerPeriodAndDropsTheExcess) {
  struct Case {
    float tick, dt;
    int steps, heals;
  };
  const std::vector<Case> cases = {
      {0.25f, 0.3f, 4, 4},   // every step is a tick; the 0.05 s over is dropped each time
      {0.25f, 0.1f, 6, 2},   // 0.3 s reaches the tick, then 0.1 s starts again from 0
      {0.25f, 0.2f, 4, 2},   // 0.4 s, dropped, 0.4 s
      {0.0f, 0.01f, 3, 3},   // a tick of 0 runs every step
      {-1.0f, 0.0f, 2, 2},
  };
  for (const Case& c : cases) {
    RepairWorld w;
    w.gameplay.repair_tick_s = c.tick;
    w.bay(1);
    const Entity u = w.unit(1, 0, 0, 100, 200);
    for (int i = 0; i < c.steps; ++i) run_repair_system(w.world, c.dt);
    // Each heal is worth exactly 1 point here, so the health gained counts the ticks that ran.
    EXPECT_EQ(w.health(u), 100 + c.heals) << c.tick << " " << c.dt;
  }
}

// The unit stands on the centre tile itself, and even its distance of 0 is beyond a range of -1.
TEST(Repair, NegativeRangeReachesNobody) {
  RepairWorld w;
  w.gameplay.repair_range_tiles = -1;
  w.bay(1);
  const Entity u = w.unit(1, 0, 0, 100, 200);
  w.tick();
  EXPECT_EQ(w.health(u), 100);
}

}  // namespace
}  // namespace vorn
