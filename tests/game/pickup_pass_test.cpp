// The pickup pass: grenade boxes and crates, flags of maps without DOS data, hulls crewed from their
// items or on the spot, neutral objects going over to a unit standing on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "fixtures/dos_world.hpp"
#include "game/pickups/pickup_pass.hpp"
#include "support/log_capture.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/pickup_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct PickupWorld {
  World world;
  Registry& r = world.registry;
  explicit PickupWorld(bool dos = false) {
    if (dos) fixtures::make_dos_world(world, 64, 64, 0);
  }
  Entity unit(std::int32_t x, std::int32_t y, std::uint8_t team = 1, bool robot = true) {
    const Entity e = r.create();
    if (robot) {
      r.emplace<Robot>(e, Robot{0});
    } else {
      r.emplace<Vehicle>(e, Vehicle{1});
    }
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Transform>(e, Transform{x, y});
    return e;
  }
  Entity box(std::int32_t x, std::int32_t y) {
    const Entity e = r.create();
    r.emplace<GrenadeBox>(e);
    r.emplace<Transform>(e, Transform{x, y});
    return e;
  }
  Entity crate(std::int32_t x, std::int32_t y, std::int32_t count) {
    const Entity e = box(x, y);
    r.emplace<DosGrenadeCrate>(e, DosGrenadeCrate{count});
    return e;
  }
  Entity flag(std::uint16_t tx, std::uint16_t ty, std::uint8_t owner) {
    const Entity e = r.create();
    r.emplace<Flag>(e, Flag{static_cast<std::uint8_t>(tx - 2), static_cast<std::uint8_t>(ty - 2),
                            static_cast<std::uint8_t>(tx + 3), static_cast<std::uint8_t>(ty + 3)});
    r.emplace<OwnerTeam>(e, OwnerTeam{owner});
    r.emplace<TileFootprint>(e, TileFootprint{tx, ty, 1, 1});
    return e;
  }
  // A neutral robot factory with the footprint of 3 x 2 tiles at tile (20, 20).
  Entity factory() {
    const Entity e = r.create();
    r.emplace<Building>(e, Building{4});
    r.emplace<OwnerTeam>(e, OwnerTeam{0});
    r.emplace<Transform>(e, Transform{320, 320});
    r.emplace<TileFootprint>(e, TileFootprint{20, 20, 3, 2});
    return e;
  }
  // A crewless neutral vehicle at (x, y), optionally lying as a DOS item of `code` at the same place.
  Entity hull(std::int32_t x, std::int32_t y, int code = -1) {
    const Entity e = r.create();
    r.emplace<Vehicle>(e, Vehicle{1});
    r.emplace<OwnerTeam>(e, OwnerTeam{0});
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<Driver>(e, Driver{0, 30, 0, 0, 0, 0});
    if (code >= 0) {
      DosItem item;
      item.slot = 4;
      item.kind = static_cast<std::uint8_t>(code);
      item.x = x;
      item.y = y;
      item.hull_health = 4;
      r.emplace<DosItem>(e, item);
    }
    return e;
  }
  std::int32_t stock(Entity e) const {
    const Grenades* g = r.try_get<Grenades>(e);
    return g != nullptr ? g->stock : 0;
  }
};

TEST(PickupPass, GrenadeBoxReach) {
  struct Case {
    const char* name;
    std::int32_t x, y;  // the unit; the box lies at (192, 192), tile (12, 12)
    bool robot;
    std::uint8_t weapon_flags;
    bool taken;
  };
  const Case cases[] = {
      {"one tile diagonally", 192 + 16, 192 - 16, true, 0, true},
      {"one tile diagonally, other side", 192 - 16, 192 + 16, true, 0, true},
      {"two tiles away", 192 + 32, 192, true, 0, false},
      {"a vehicle on the box", 192, 192, false, 0, false},
      {"a missile robot may not take grenades", 192, 192, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickupWorld w;
    const Entity u = w.unit(c.x, c.y, 1, c.robot);
    if (c.weapon_flags != 0) {
      Combat combat;
      combat.flags = c.weapon_flags;
      w.r.emplace<Combat>(u, combat);
    }
    const Entity b = w.box(192, 192);
    run_pickup_pass(w.world, 0.1f);
    EXPECT_EQ(!w.r.valid(b), c.taken);
    EXPECT_EQ(w.stock(u), c.taken ? builtin_match_settings().gameplay.grenades_per_box : 0);
  }
}

TEST(PickupPass, BoxFillsTheLeadersStockAndLogsIt) {
  PickupWorld w;
  const Entity leader = w.unit(400, 400);
  w.r.emplace<Grenades>(leader, Grenades{3});
  const Entity member = w.unit(200, 200);
  w.r.emplace<Minion>(member, Minion{leader, 16, 0, 1});
  w.box(200, 200);
  test::LogCapture log;
  run_pickup_pass(w.world, 0.1f);
  EXPECT_EQ(w.stock(leader), 3 + builtin_match_settings().gameplay.grenades_per_box);
  EXPECT_EQ(w.stock(member), 0);
  const std::string line = "grenades: entity " + std::to_string(to_integral(leader)) + " picked up a crate at (13,13) -> squad stock " +
                           std::to_string(3 + builtin_match_settings().gameplay.grenades_per_box);
  bool found = false;
  for (const std::string& text : log.texts()) found = found || text.find(line) != std::string::npos;
  EXPECT_TRUE(found) << line;

  // A member whose leader is gone keeps the box for itself; two boxes are taken by one unit.
  PickupWorld v;
  const Entity orphan = v.unit(200, 200);
  v.r.emplace<Minion>(orphan, Minion{kNullEntity, 0, 0, 1});
  v.box(200, 200);
  v.box(184, 200);
  run_pickup_pass(v.world, 0.1f);
  EXPECT_EQ(v.stock(orphan), 2 * builtin_match_settings().gameplay.grenades_per_box);
  EXPECT_TRUE(v.r.storage<GrenadeBox>().empty());
}

TEST(PickupPass, LevelCratesGoThroughTheShareOut) {
  struct Case {
    const char* name;
    bool dos;
    std::int32_t held;  // grenades the squad still holds
    std::int32_t dx;    // the robot's offset from the crate in pixels
    bool taken;
  };
  const Case cases[] = {
      {"empty squad within 15 px", false, 0, 15, true},
      {"16 px is too far though one tile away", false, 0, 16, false},
      {"the squad still holds grenades", false, 2, 0, false},
      {"the DOS pass takes crates on a DOS map", true, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickupWorld w(c.dos);
    const Entity u = w.unit(200 + c.dx, 200);
    if (c.held > 0) w.r.emplace<Grenades>(u, Grenades{c.held});
    const Entity crate = w.crate(200, 200, 7);
    run_pickup_pass(w.world, 0.1f);
    EXPECT_EQ(!w.r.valid(crate), c.taken);
    EXPECT_EQ(w.stock(u), c.taken ? 7 : c.held);
    EXPECT_EQ(w.r.all_of<DosGrenadeCarrier>(u), c.taken);
  }

  // A refused crate passes on to the next unit in reach.
  PickupWorld w;
  const Entity full = w.unit(200, 200);
  w.r.emplace<Grenades>(full, Grenades{1});
  const Entity empty = w.unit(200, 210);
  w.crate(200, 200, 7);
  run_pickup_pass(w.world, 0.1f);
  EXPECT_EQ(w.stock(full), 1);
  EXPECT_EQ(w.stock(empty), 7);
}

TEST(PickupPass, FlagsOfMapsWithoutDosData) {
  struct Case {
    const char* name;
    std::int32_t tx, ty;  // the robot's tile; the flag stands on (10, 10)
    std::uint8_t team;
    bool captured;
  };
  const Case cases[] = {
      {"on the flag tile", 10, 10, 1, true},  {"one tile up", 10, 9, 1, true},
      {"one tile left", 9, 10, 1, true},      {"up and left", 9, 9, 1, true},
      {"one tile right", 11, 10, 1, false},   {"one tile down", 10, 11, 1, false},
      {"the owner's own unit", 10, 10, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickupWorld w;
    const Entity f = w.flag(10, 10, 2);
    w.unit(16 * c.tx + 4, 16 * c.ty + 4, c.team);
    run_pickup_pass(w.world, 0.1f);
    EXPECT_EQ(w.r.get<OwnerTeam>(f).team, c.captured ? 1 : 2);
    EXPECT_FLOAT_EQ(w.r.get<Flag>(f).capture_timer, c.captured ? 2.4f : 0.0f);
  }

  // After a capture the flag ignores units for 2.4 s of step time.
  PickupWorld w;
  const Entity f = w.flag(10, 10, 0);
  const Entity red = w.unit(160, 160, 1);
  run_pickup_pass(w.world, 0.5f);
  ASSERT_EQ(w.r.get<OwnerTeam>(f).team, 1);
  w.r.get<OwnerTeam>(red).team = 3;
  for (int step = 0; step < 4; ++step) run_pickup_pass(w.world, 0.5f);  // 2.4 - 2.0 left
  EXPECT_EQ(w.r.get<OwnerTeam>(f).team, 1);
  run_pickup_pass(w.world, 0.5f);  // now below 0
  EXPECT_EQ(w.r.get<OwnerTeam>(f).team, 1);
  run_pickup_pass(w.world, 0.5f);
  EXPECT_EQ(w.r.get<OwnerTeam>(f).team, 3);

  // A DOS map captures in the DOS pass, not here.
  PickupWorld d(true);
  const Entity df = d.flag(10, 10, 2);
  d.unit(160, 160, 1);
  run_pickup_pass(d.world, 0.1f);
  EXPECT_EQ(d.r.get<OwnerTeam>(df).team, 2);
}

TEST(PickupPass, HullCrewedOnTheSpotFromTheBoxAroundIt) {
  // A 2 x 2 vehicle at tile (10, 10) without an item is crewed from tiles 9 ... 12 on both axes.
  struct Case {
    std::int32_t tx, ty;
    bool robot;
    bool crewed;
  };
  const Case cases[] = {{9, 9, true, true},   {12, 12, true, true},  {12, 9, true, true}, {8, 10, true, false},
                        {10, 13, true, false}, {13, 10, true, false}, {10, 10, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tx << "," << c.ty << (c.robot ? " robot" : " vehicle"));
    PickupWorld w;
    const Entity h = w.hull(160, 160);
    const Entity u = w.unit(16 * c.tx, 16 * c.ty, 2, c.robot);
    take_neutral_entities(w.world);
    EXPECT_EQ(w.r.get<OwnerTeam>(h).team, c.crewed ? 2 : 0);
    EXPECT_EQ(w.r.valid(u), !c.crewed) << "the crewing robot goes";
  }

  // The whole pass first makes the crewless hull an item: then only a robot sent for it climbs in.
  PickupWorld w;
  const Entity h = w.hull(160, 160);
  const Entity u = w.unit(16 * 9, 16 * 9, 2);
  run_pickup_pass(w.world, 0.1f);
  EXPECT_TRUE(w.r.all_of<DosItem>(h));
  EXPECT_EQ(w.r.get<OwnerTeam>(h).team, 0);
  EXPECT_TRUE(w.r.valid(u));
}

TEST(PickupPass, OnTheSpotCrewBringsKindHealthAndGroup) {
  struct Case {
    const char* name;
    bool has_health;
    std::int32_t current;
    std::int32_t crew_hp;
  };
  const Case cases[] = {{"below the ceiling", true, 20, 20},
                        {"above the ceiling", true, 45, 30},
                        {"at zero", true, 0, 1},
                        {"without health", false, 0, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickupWorld w;
    const Entity h = w.hull(160, 160);
    w.r.emplace<DosWreck>(h);
    const Entity u = w.unit(160, 160, 1);
    w.r.get<Robot>(u).kind = 3;
    if (c.has_health) w.r.emplace<Health>(u, Health{c.current, 100});
    test::LogCapture log;
    take_neutral_entities(w.world);
    const Driver& d = w.r.get<Driver>(h);
    EXPECT_EQ(d.crew_kind, 3);
    EXPECT_EQ(d.crew_hp, c.crew_hp);
    EXPECT_FALSE((w.r.any_of<DosItem, DosWreck>(h)));
    EXPECT_TRUE(w.r.all_of<MissionGroup>(h));
    EXPECT_TRUE(w.r.all_of<DosGroupIndex>(h)) << "the hull leads a group of its own";
    const std::string line = "crewed: robot " + std::to_string(to_integral(u)) + " entered hull " +
                             std::to_string(to_integral(h)) + " for team 1";
    bool found = false;
    for (const std::string& text : log.texts()) found = found || text.find(line) != std::string::npos;
    EXPECT_TRUE(found) << line;
  }

  // On a DOS map the hull takes the robot's actor slot.
  PickupWorld d(true);
  const Entity h = d.hull(160, 160);
  const Entity u = d.unit(160, 160, 1);
  d.r.emplace<DosActorSlot>(u, DosActorSlot{17});
  take_neutral_entities(d.world);
  ASSERT_TRUE(d.r.all_of<DosActorSlot>(h));
  EXPECT_EQ(d.r.get<DosActorSlot>(h).slot, 17);
}

TEST(PickupPass, OneRobotCrewsOneHull) {
  // Two crewless hulls side by side, one robot between them: the robot becomes one of them, and the
  // other stays crewless for the next robot.
  PickupWorld w;
  const Entity a = w.hull(160, 160);
  const Entity b = w.hull(192, 160);
  w.unit(176, 160, 1);
  take_neutral_entities(w.world);
  const int crewed = (w.r.get<OwnerTeam>(a).team == 1) + (w.r.get<OwnerTeam>(b).team == 1);
  EXPECT_EQ(crewed, 1);
}

TEST(PickupPass, HullItemCrewedByTheRobotSentForIt) {
  struct Case {
    const char* name;
    bool dos;
    int code;
    std::int32_t dx, dy;  // the robot's offset from the item
    bool ordered;
    bool mount_ready;
    bool crewed;
  };
  const Case cases[] = {
      {"20 px away", false, 8, 12, 16, true, false, true},
      {"just beyond 20 px", false, 8, 12, 17, true, false, false},
      {"no item order", false, 8, 0, 0, false, false, false},
      {"an item type no robot crews", false, 9, 0, 0, true, false, false},
      {"type 58", false, 58, 0, 0, true, false, true},
      {"DOS map with the mount mark", true, 22, 0, 0, true, true, true},
      {"DOS map without the mount mark", true, 22, 0, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickupWorld w(c.dos);
    const Entity h = w.hull(300, 300, c.code);
    const Entity u = w.unit(300 + c.dx, 300 + c.dy, 2);
    if (c.ordered) w.r.emplace<DosItemOrder>(u, DosItemOrder{h});
    if (c.mount_ready) w.r.emplace<DosMountReady>(u, DosMountReady{h});
    run_pickup_pass(w.world, 0.1f);
    EXPECT_EQ(w.r.get<OwnerTeam>(h).team, c.crewed ? 2 : 0);
    EXPECT_EQ(w.r.all_of<DosItem>(h), !c.crewed);
    if (w.r.valid(u)) {
      EXPECT_FALSE(w.r.all_of<DosMountReady>(u)) << "marks live one step";
    }
  }
  // A robot sent for another hull walks past this one.
  PickupWorld w;
  const Entity here = w.hull(300, 300, 8);
  const Entity there = w.hull(600, 600, 8);
  const Entity u = w.unit(300, 300, 2);
  w.r.emplace<DosItemOrder>(u, DosItemOrder{there});
  run_pickup_pass(w.world, 0.1f);
  EXPECT_EQ(w.r.get<OwnerTeam>(here).team, 0);
  EXPECT_EQ(w.r.get<OwnerTeam>(there).team, 0);
}

TEST(PickupPass, HullItemGoesToTheFirstSentTakerThatReachesIt) {
  // The takers are tried in the list's order, which walks the positions from the last made: the
  // robot sent from too far is passed over and the next one sent climbs in. A dying robot sent and
  // standing on the item is no taker; the first one made would be first in the orders' own order.
  PickupWorld w;
  const Entity h = w.hull(300, 300, 8);
  const Entity last_tried = w.unit(304, 300, 2);
  const Entity taker = w.unit(300, 304, 3);
  const Entity far = w.unit(400, 400, 1);
  const Entity dying = w.unit(300, 300, 4);
  w.r.emplace<Dying>(dying);
  for (const Entity u : {last_tried, taker, far, dying}) w.r.emplace<DosItemOrder>(u, DosItemOrder{h});
  run_pickup_pass(w.world, 0.1f);
  EXPECT_EQ(w.r.get<OwnerTeam>(h).team, 3);
  EXPECT_FALSE(w.r.all_of<DosItem>(h));
}

TEST(PickupPass, NeutralObjectsGoOverToTheUnitOnThem) {
  PickupWorld w;
  const Entity factory = w.factory();
  const Entity neutral_robot = w.unit(100, 100, 0);
  const Entity bystander = w.unit(16 * 23, 16 * 21, 3);  // right of the footprint
  run_pickup_pass(w.world, 0.1f);
  EXPECT_EQ(w.r.get<OwnerTeam>(factory).team, 0);
  EXPECT_EQ(w.r.get<OwnerTeam>(neutral_robot).team, 0);

  w.unit(16 * 22, 16 * 21, 2);  // the footprint's far corner
  w.unit(100, 100, 4);          // the robot's rounded tile (6, 6) holds pixel 100
  run_pickup_pass(w.world, 0.1f);
  EXPECT_EQ(w.r.get<OwnerTeam>(factory).team, 2);
  EXPECT_EQ(w.r.get<OwnerTeam>(neutral_robot).team, 4);
  EXPECT_EQ(w.r.get<OwnerTeam>(bystander).team, 3);

  // Two units on one footprint: the first in the registry's order takes it, wherever it stands.
  for (const bool top_first : {true, false}) {
    SCOPED_TRACE(top_first);
    PickupWorld v;
    const Entity site = v.factory();
    const Entity a = v.unit(16 * 22, 16 * (top_first ? 20 : 21), 2);
    const Entity b = v.unit(16 * 20, 16 * (top_first ? 21 : 20), 3);
    Entity first = kNullEntity;
    for (const Entity e : v.r.view<Transform, OwnerTeam>(exclude<Building, Dying, Flag>)) {
      if (e == a || e == b) {
        first = e;
        break;
      }
    }
    run_pickup_pass(v.world, 0.1f);
    EXPECT_EQ(v.r.get<OwnerTeam>(site).team, v.r.get<OwnerTeam>(first).team);
  }
}

TEST(PickupPass, NoUnitsNoPass) {
  // Only neutral and dying units: nothing changes, the mount marks stay.
  PickupWorld w(true);
  const Entity neutral = w.unit(160, 160, 0);
  w.r.emplace<DosMountReady>(neutral, DosMountReady{});
  const Entity dying = w.unit(160, 160, 1);
  w.r.emplace<Dying>(dying);
  const Entity b = w.box(160, 160);
  run_pickup_pass(w.world, 0.1f);
  EXPECT_TRUE(w.r.all_of<DosMountReady>(neutral));
  EXPECT_TRUE(w.r.valid(b));
  EXPECT_EQ(w.r.get<OwnerTeam>(neutral).team, 0);

  // With one unit of a team anywhere the marks are cleared.
  w.unit(900, 900, 1);
  run_pickup_pass(w.world, 0.1f);
  EXPECT_FALSE(w.r.all_of<DosMountReady>(neutral));
}

}  // namespace
}  // namespace vorn
