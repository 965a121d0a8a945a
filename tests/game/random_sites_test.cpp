#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_world_support.hpp"
#include "game/mission/mission_start.hpp"
#include "game/spawn/spawners.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

TEST(RandomSites, BottomRightFirstAndCapped) {
  World world;
  test::make_dos_world(world, 128, 128, 9);
  world.dos_map[127 * 128 + 126] = 39;
  world.dos_map[126 * 128 + 127] = 40;  // not a site
  world.dos_map[126 * 128 + 126] = 42;
  collect_dos_random_sites(world);
  const auto& tiles = world.registry.ctx().get<DosRandomSites>().tiles;
  ASSERT_EQ(tiles.size(), 16'383u);
  EXPECT_EQ(tiles[0], (DosSiteTile{127, 127}));
  EXPECT_EQ(tiles[1], (DosSiteTile{126, 127}));
  EXPECT_EQ(tiles[128], (DosSiteTile{126, 126}));
  // 16,383 of the 16,384 tiles are sites, so all fit and the last is the top-left corner.
  EXPECT_EQ(tiles.back(), (DosSiteTile{0, 0}));
  // With every tile a site the scan stops one short: the top-left corner is left out.
  world.dos_map[126 * 128 + 127] = 9;
  collect_dos_random_sites(world);
  ASSERT_EQ(tiles.size(), 16'383u);
  EXPECT_EQ(tiles.back(), (DosSiteTile{1, 0}));

  // A second collection starts afresh.
  world.dos_map.assign(world.dos_map.size(), 1);
  world.dos_map[5 * 128 + 7] = 42;
  collect_dos_random_sites(world);
  EXPECT_EQ(world.registry.ctx().get<DosRandomSites>().tiles, (std::vector<DosSiteTile>{{7, 5}}));

  World native;
  collect_dos_random_sites(native);
  EXPECT_TRUE(native.registry.ctx().get<DosRandomSites>().tiles.empty());
}

TEST(RandomSites, MapCellsAndMoveCycles) {
  World world;
  test::make_dos_world(world, 32, 32, 1);
  Registry& r = world.registry;
  const Entity robot = spawn_robot(world, nullptr, 0, 1, 0, 0, 2);
  r.get<Transform>(robot) = Transform{7, 7};
  r.get<MoveSpeed>(robot).dos_speed = 47;  // class 4 on plain ground
  const Entity other = spawn_robot(world, nullptr, 0, 1, 0, 0, 2);
  r.get<Transform>(other) = Transform{8, 8};
  r.get<MoveSpeed>(other).dos_speed = 0;
  r.get<FineLocation>(other) = FineLocation{8.0f, 8.0f};
  world.dos_map[1 * 32 + 1] = 42;  // -3: clamped to class 0
  const Entity tank = spawn_vehicle(world, nullptr, 3, 1, 4, 4, 2);
  r.get<MoveSpeed>(tank).dos_speed = 120;

  init_actor_map_cells(world);
  EXPECT_EQ(r.get<DosMapCell>(robot).x, 0);
  EXPECT_EQ(r.get<DosMapCell>(robot).y, 0);
  EXPECT_EQ(r.get<DosMapCell>(other).x, 1);
  EXPECT_EQ(r.get<DosMapCell>(other).y, 1);
  EXPECT_EQ(r.get<DosMoveCycle>(robot).move_class, 4);
  EXPECT_EQ(r.get<DosMoveCycle>(robot).phase, 1);
  EXPECT_EQ(r.get<DosMoveCycle>(other).move_class, 0);
  EXPECT_EQ(r.get<DosMoveCycle>(tank).move_class, 0) << "vehicles always move in class 0";

  // A second pass with unchanged classes advances each phase modulo its period (class 4: 2).
  init_actor_map_cells(world);
  EXPECT_EQ(r.get<DosMoveCycle>(robot).phase, 0);
  EXPECT_EQ(r.get<DosMoveCycle>(tank).phase, 2);
  // A changed class restarts the cycle; classes with period 1 start at phase 0.
  r.get<MoveSpeed>(robot).dos_speed = 70;
  r.get<DosMoveCycle>(robot).timer = 3.0;
  init_actor_map_cells(world);
  EXPECT_EQ(r.get<DosMoveCycle>(robot).move_class, 7);
  EXPECT_EQ(r.get<DosMoveCycle>(robot).phase, 0);
  EXPECT_EQ(r.get<DosMoveCycle>(robot).timer, 0.0);
}

TEST(RandomSites, RouteBonusTable) {
  World world;
  test::make_dos_world(world, 16, 16, 1);
  Registry& r = world.registry;
  const Entity robot = spawn_robot(world, nullptr, 0, 1, 0, 0, 2);
  world.dos_map[2 * 16 + 3] = 31;
  const float x = 3 * 16.0f, y = 2 * 16.0f;
  EXPECT_EQ(apply_route_bonus(world, robot, 0, x, y), 9);
  EXPECT_EQ(apply_route_bonus(world, robot, 5, x + 7.9f, y - 8.0f), 14);
  EXPECT_EQ(apply_route_bonus(world, robot, 0, -20.0f, y), 0);
  struct Class {
    std::uint8_t terrain;
    std::int32_t bonus;
  };
  for (const Class c : {Class{7, 2}, Class{17, 2}, Class{23, 2}, Class{8, -2}, Class{59, -2}, Class{40, -1}, Class{42, -3},
                        Class{3, 0}}) {
    world.dos_map[2 * 16 + 3] = c.terrain;
    EXPECT_EQ(apply_route_bonus(world, robot, 0, x, y), c.bonus) << int(c.terrain);
  }
  // A leader with a running squad timer adds 3, on top of the terrain.
  world.dos_map[2 * 16 + 3] = 31;
  const Entity leader = spawn_robot(world, nullptr, 0, 1, 9, 9, 2);
  r.emplace<Minion>(robot, Minion{leader, 0, 0, 1});
  r.emplace<SquadTimers>(leader, SquadTimers{1.0f, 0.0f});
  EXPECT_EQ(apply_route_bonus(world, robot, 0, x, y), 12);
  // Route markers give 1 instead of the terrain.
  r.emplace<DosGroupRoute>(leader);
  EXPECT_EQ(apply_route_bonus(world, robot, 0, x, y), 4);
  r.emplace<DosRouteBonus>(robot);
  r.remove<SquadTimers>(leader);
  EXPECT_EQ(apply_route_bonus(world, robot, 0, x, y), 1);
  const Entity tank = spawn_vehicle(world, nullptr, 2, 1, 3, 2, 2);
  EXPECT_EQ(apply_route_bonus(world, tank, 0, x, y), 9);
  r.get<CombatTarget>(tank).active = 1;
  r.get<CombatTarget>(tank).held = 3;
  EXPECT_EQ(apply_route_bonus(world, tank, 0, x, y), 1);

  // Off the DOS map (and without one) a road tile of the navigation grid gives 2.
  World native;
  native.nav_grid.width = native.nav_grid.height = 4;
  native.nav_grid.cost.assign(16, kNavOpen);
  native.nav_grid.cost[1 * 4 + 2] = kNavRoad;
  const Entity walker = spawn_robot(native, nullptr, 0, 1, 0, 0, 2);
  EXPECT_EQ(apply_route_bonus(native, walker, 3, 32.0f, 16.0f), 5);
  EXPECT_EQ(apply_route_bonus(native, walker, 3, 16.0f, 16.0f), 3);
  native.registry.emplace<PathFollow>(walker, PathFollow{{{1, 1}}, 0});
  EXPECT_EQ(apply_route_bonus(native, walker, 3, 16.0f, 16.0f), 4);
}

}  // namespace
}  // namespace vorn
