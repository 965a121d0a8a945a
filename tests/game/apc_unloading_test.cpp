// A personnel carrier ordered to let its crew out, in its own DOS turn: the hull becomes a boardable
// item, the driver takes over its slot and group, and the group steps out one after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecs/registry.hpp"
#include "game/boarding_support.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/effects/item_slots.hpp"
#include "game/hulls/boarding.hpp"
#include "game/hulls/crewing.hpp"
#include "support/log_capture.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A crewed carrier at (160, 160) facing east: its driver parked inside, two more robots riding.
struct Carrier {
  test::BoardingWorld w;
  Entity apc;
  Entity driver;
  std::vector<Entity> riders;

  explicit Carrier(std::uint8_t team = 1, std::int32_t health = 100) {
    apc = w.hull_item(160, 160, 3);
    w.r.remove<DosItem>(apc);
    w.r.get<OwnerTeam>(apc).team = team;
    w.r.get<Health>(apc).current = health;
    w.r.emplace<DosActorSlot>(apc, DosActorSlot{20});
    w.r.emplace<DosGroupIndex>(apc, DosGroupIndex{6});
    w.r.emplace<DosGroupFormation>(apc);
    w.r.emplace<Driver>(apc).crew_flag = 1;
    w.r.emplace<DosApcUnloadOrder>(apc);
    w.r.emplace<DosGroupOrder>(apc).kind = 1;
    w.r.get<Waypoint>(apc).order_code = 5;
    driver = w.robot(kParkedX, 0);
    w.r.remove<Robot>(driver);
    w.r.remove<OwnerTeam>(driver);
    w.r.emplace<DosParkedCrew>(driver, DosParkedCrew{2, team, apc, 0});
    w.r.get<DosInfantry>(driver).stowed = 1;
    // Member numbers out of entity order: the leaving order follows the numbers.
    for (const std::uint8_t number : {2, 1}) {
      const Entity m = w.robot(kParkedX, 0);
      w.r.emplace<Minion>(m, Minion{apc, 0, 0, number});
      w.r.get<DosInfantry>(m).stowed = 1;
      w.r.get<DosInfantry>(m).action_code = kInsideState;
      riders.push_back(m);
    }
  }

  TurnFlow unload() {
    TurnEndReport report{.world = w.world, .entity = apc};
    ActorTurn turn(w.world, w.r, apc, report);
    turn.dos_pass = true;
    turn.has_unload_order = true;
    return apc_unloading(turn);
  }
};

TEST(ApcUnloading, TheGroupLeavesDriverFirstWithGrowingDelays) {
  Carrier c;
  test::LogCapture log;
  EXPECT_EQ(c.unload(), TurnFlow::kEndKeepVelocity);
  Registry& r = c.w.r;
  // An east-facing hull tries side 2 first (open ground: free); the crew is put on side c = 2 ^ 4.
  const std::vector<Entity> order = {c.driver, c.riders[1], c.riders[0]};
  // The driver already took its first ride step in the unloading turn.
  const std::vector<int> substates = {4, 11, 17};
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    const DosInfantry& inf = r.get<DosInfantry>(order[i]);
    EXPECT_EQ(inf.action_code, kLeavingState);
    EXPECT_EQ(inf.substate, substates[i]);
    EXPECT_EQ(inf.boarding, 0);
    EXPECT_EQ(r.get<Transform>(order[i]).x, 160 - 14);
    EXPECT_EQ(r.get<Transform>(order[i]).y, 160 + 12);
    EXPECT_EQ(r.get<Heading>(order[i]).direction, 4);
  }
  EXPECT_EQ(r.get<DosActorSlot>(c.driver).slot, 20);
  EXPECT_EQ(r.get<Robot>(c.driver).kind, 2);
  EXPECT_EQ(r.get<OwnerTeam>(c.driver).team, 1);
  EXPECT_FALSE(r.all_of<DosParkedCrew>(c.driver));
  EXPECT_EQ(r.get<DosGroupIndex>(c.driver).group, 6);
  EXPECT_EQ(r.get<DosGroupFormation>(c.driver).ride, c.apc);
  EXPECT_EQ(r.get<Minion>(c.riders[0]).leader, c.driver);

  // The empty hull: a boardable item of no team, without a slot, skipped by later turns.
  EXPECT_FALSE(r.all_of<DosActorSlot>(c.apc));
  EXPECT_EQ(r.get<OwnerTeam>(c.apc).team, 0);
  EXPECT_EQ(r.get<Driver>(c.apc).crew_flag, 0);
  EXPECT_EQ(r.get<Heading>(c.apc).direction, 0);
  EXPECT_FALSE((r.any_of<DosApcUnloadOrder, DosGroupOrder>(c.apc)));
  const DosItem& item = r.get<DosItem>(c.apc);
  EXPECT_EQ(item.kind, kBoardableHullKind);
  EXPECT_EQ(item.slot, 0);
  EXPECT_EQ(item.x, 160);
  EXPECT_EQ(item.y, 160);
  EXPECT_EQ(item.facing_frame, 10);
  EXPECT_EQ(item.lid_step, 0);
  const std::string line = "apc: " + std::to_string(to_integral(c.apc)) + " lets the group of robot " +
                           std::to_string(to_integral(c.driver)) + " out facing 6";
  bool found = false;
  for (const std::string& text : log.texts()) found = found || text.find(line) != std::string::npos;
  EXPECT_TRUE(found) << line;

  // A whole pass later the hull takes no turn and nothing of it changes.
  const DosItem before = item;
  run_movement_pass(c.w.world, 4.0f / 70.0f);
  EXPECT_EQ(r.get<OwnerTeam>(c.apc).team, 0);
  EXPECT_EQ(r.get<DosItem>(c.apc).slot, before.slot);
  EXPECT_EQ(r.get<Transform>(c.apc).x, 160);
}

TEST(ApcUnloading, HullItemTeamCodeAndHealth) {
  struct Case {
    std::uint8_t team;
    std::int32_t health;
    std::uint8_t team_code;
    std::uint8_t hull_health;
  };
  for (const Case k : {Case{1, 60, 112, 2}, Case{8, 10, 112, 1}, Case{3, 100, 116, 4}}) {
    SCOPED_TRACE(static_cast<int>(k.team));
    Carrier c(k.team, k.health);
    c.unload();
    const DosItem& item = c.w.r.get<DosItem>(c.apc);
    EXPECT_EQ(item.team_code, k.team_code);
    EXPECT_EQ(item.hull_health, k.hull_health);
  }
}

// A blocked exit, an item on the exit cell or a full item-slot table keep the crew inside; the
// unload and group orders are gone all the same.
TEST(ApcUnloading, CrewStaysInsideWhenItCannotGetOut) {
  enum class Block { kExit, kItemOnHull, kSlotsFull };
  for (const Block b : {Block::kExit, Block::kItemOnHull, Block::kSlotsFull}) {
    SCOPED_TRACE(static_cast<int>(b));
    Carrier c;
    Registry& r = c.w.r;
    if (b == Block::kExit) {
      for (std::int32_t y = 0; y < 32; ++y) {
        for (std::int32_t x = 0; x < 32; ++x) {
          if (x < 10 || x > 11 || y < 10 || y > 11) c.w.set_class(x, y, 1);
        }
      }
    } else if (b == Block::kItemOnHull) {
      const Entity crate = r.create();
      DosItem it;
      it.slot = 150;
      it.kind = 9;
      it.x = 160;
      it.y = 160;
      r.emplace<DosItem>(crate, it);
    } else {
      for (std::int32_t s = 0; s < 200; ++s) {
        DosItem it;
        it.slot = s;
        it.x = 2000;
        r.emplace<DosItem>(r.create(), it);
      }
      ASSERT_EQ(find_free_dos_item_slot(r), -1);
    }
    EXPECT_EQ(c.unload(), TurnFlow::kContinue);
    EXPECT_FALSE((r.any_of<DosApcUnloadOrder, DosGroupOrder>(c.apc)));
    EXPECT_EQ(r.get<Waypoint>(c.apc).order_code, 0);
    EXPECT_FALSE(r.all_of<DosItem>(c.apc));
    EXPECT_EQ(r.get<OwnerTeam>(c.apc).team, 1);
    EXPECT_EQ(r.get<DosActorSlot>(c.apc).slot, 20);
    EXPECT_EQ(r.get<DosParkedCrew>(c.driver).hull, c.apc);
    EXPECT_EQ(r.get<DosInfantry>(c.riders[0]).action_code, kInsideState);
  }
}

// Let out, the group walks off the hull; its last robot out closes the hull's lid again.
TEST(ApcUnloading, TheGroupStepsOutAndTheLidCloses) {
  Carrier c;
  Registry& r = c.w.r;
  c.unload();
  r.get<DosItem>(c.apc).lid_frame = 4;
  for (int pass = 0; pass < 40; ++pass) run_movement_pass(c.w.world, 4.0f / 70.0f);
  for (const Entity e : {c.driver, c.riders[0], c.riders[1]}) {
    EXPECT_EQ(r.get<DosInfantry>(e).stowed, 0);
    EXPECT_NE(r.get<DosInfantry>(e).action_code, kLeavingState);
  }
  EXPECT_EQ(r.get<DosItem>(c.apc).lid_frame, 0);  // the suffix closed it again
}

}  // namespace
}  // namespace vorn
