// The projectile pass's unit grid: the same units, in the same order, as the walk over a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/combat/units_near.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

// The units a view of robots would keep within 8 px of the point, in the view's walk order.
std::vector<Entity> walked(Registry& r, std::int32_t x, std::int32_t y) {
  std::vector<Entity> out;
  for (const Entity e : r.view<Robot, Transform>()) {
    const Transform& t = r.get<Transform>(e);
    if (std::abs(t.x - x) <= 8 && std::abs(t.y - y) <= 8) out.push_back(e);
  }
  return out;
}

std::vector<Entity> gridded(Registry& r, UnitsNear& near, std::int32_t x, std::int32_t y) {
  return near.near<Robot, Transform>(x, y, 8, [&](Entity e) {
    if (!r.all_of<Robot, Transform>(e)) return false;
    const Transform& t = std::as_const(r).get<Transform>(e);
    return std::abs(t.x - x) <= 8 && std::abs(t.y - y) <= 8;
  });
}

Entity add_robot(Registry& r, std::int32_t x, std::int32_t y) {
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<Robot>(e);
  return e;
}

TEST(UnitsNear, AnswersInTheViewsOrderAcrossCellsAndAfterChanges) {
  Registry r;
  // A cluster straddling four cells, created in an order the cells do not follow.
  const Entity first = add_robot(r, 95, 95);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{97, 97}, {90, 100}, {100, 90}, {140, 140}}) {
    add_robot(r, x, y);
  }
  UnitsNear near(r);
  EXPECT_EQ(gridded(r, near, 96, 96), walked(r, 96, 96));
  EXPECT_EQ(gridded(r, near, 96, 96).size(), 4u);

  // A unit made after the grid was built, one that gains its position later, and one that leaves.
  const Entity late = add_robot(r, 94, 98);
  const Entity placed = r.create();
  r.emplace<Robot>(placed);
  r.emplace<Transform>(placed, Transform{99, 99});
  r.destroy(first);
  const std::vector<Entity> after = gridded(r, near, 96, 96);
  EXPECT_EQ(after, walked(r, 96, 96));
  EXPECT_NE(std::find(after.begin(), after.end(), late), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), placed), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), first), after.end());

  // Near the edge of 16 bits the grid steps aside for the full walk.
  add_robot(r, 3, 3);
  EXPECT_EQ(gridded(r, near, 2, 2), walked(r, 2, 2));
}

// Points inside, beside and beyond the units' box of cells, for units close together and for units
// spread over more cells than the grid files in its table.
TEST(UnitsNear, AnswersAtTheEdgesOfTheUnitsBoxCloseOrSpread) {
  const std::vector<std::pair<int, int>> probes = {{100, 100}, {92, 100}, {100, 92}, {131, 131}, {139, 139},
                                                   {84, 116}, {150, 150}, {60, 60}, {9000, 9000}, {30000, 12}};
  for (const bool spread : {false, true}) {
    Registry r;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{96, 96}, {100, 104}, {131, 96}, {96, 131}, {135, 135},
                                                                {88, 112}, {112, 88}, {120, 120}}) {
      add_robot(r, x, y);
    }
    if (spread) {
      add_robot(r, 9004, 8996);
      add_robot(r, 30003, 15);
    }
    UnitsNear near(r);
    for (const auto& [x, y] : probes) {
      EXPECT_EQ(gridded(r, near, x, y), walked(r, x, y)) << spread << " " << x << "," << y;
      const bool any = near.any_in(x - 8, y - 8, x + 8, y + 8, [&](Entity e) {
        const Transform& t = std::as_const(r).get<Transform>(e);
        return std::abs(t.x - x) <= 8 && std::abs(t.y - y) <= 8;
      });
      EXPECT_EQ(any, !walked(r, x, y).empty()) << spread << " " << x << "," << y;
    }
  }
}

// Units of every kind count once, whichever kinds they hold together: a robot that is also infantry,
// a vehicle, a gun and a stray far off the grid; an effect particle with a position is no unit.
TEST(UnitsNear, EveryKindOfUnitOnceAndNothingElse) {
  Registry r;
  const auto placed = [&](std::int32_t x, std::int32_t y) {
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x, y});
    return e;
  };
  const Entity particle = placed(100, 100);
  const Entity gun = placed(101, 99);
  r.emplace<Cannon>(gun);
  const Entity infantry = add_robot(r, 99, 101);
  r.emplace<DosInfantry>(infantry);
  const Entity vehicle = placed(103, 96);
  r.emplace<Vehicle>(vehicle);
  const Entity stray = placed(40000, 100);
  r.emplace<DosInfantry>(stray);
  add_robot(r, 200, 200);
  const auto unit = [&](Entity e) { return r.any_of<Robot, DosInfantry, Vehicle, Cannon>(e); };
  const auto within = [&](Entity e, std::int32_t x, std::int32_t y) {
    const Transform& t = std::as_const(r).get<Transform>(e);
    return unit(e) && std::abs(t.x - x) <= 8 && std::abs(t.y - y) <= 8;
  };
  UnitsNear near(r);
  const std::vector<Entity> found = near.near<Transform>(100, 100, 8, [&](Entity e) { return within(e, 100, 100); });
  EXPECT_EQ(found, (std::vector<Entity>{vehicle, infantry, gun}));  // the walk's order: last made first
  EXPECT_TRUE(near.any_in(39990, 90, 40010, 110, [&](Entity e) { return e == stray; }));
  EXPECT_FALSE(near.any_in(90, 90, 110, 110, [&](Entity e) { return e == particle; }));
}

// One pass's grid hands its filing to the next pass's: after units moved between the passes (to
// another cell, within their own, off the grid) or stopped being units, the next grid answers as the
// walk does, and a pass where nothing moved answers the same from the filing it was handed.
TEST(UnitsNear, TheNextPassesGridAnswersAfterUnitsMovedBetweenPasses) {
  struct Move {
    const char* what;
    std::int32_t x, y;  // where the second unit goes between the passes; x < 0: it stops being a unit
  };
  const std::vector<Move> moves = {
      {"nothing moves", 140, 140}, {"to another cell", 97, 99}, {"within its cell", 141, 142},
      {"off the grid", 40000, 140}, {"no longer a unit", -1, 0}};
  const std::vector<std::pair<int, int>> probes = {{96, 96}, {140, 140}, {100, 100}, {200, 200}};
  for (const Move& move : moves) {
    Registry r;
    add_robot(r, 95, 95);
    const Entity mover = add_robot(r, 140, 140);
    add_robot(r, 200, 200);
    {
      UnitsNear pass(r);
      for (const auto& [x, y] : probes) EXPECT_EQ(gridded(r, pass, x, y), walked(r, x, y)) << move.what;
    }
    if (move.x < 0) {
      r.remove<Robot>(mover);
    } else {
      // Written through a kept reference, as a walk step may: the next grid must not depend on the count.
      Transform& at = r.get<Transform>(mover);
      at = Transform{move.x, move.y};
    }
    for (int pass_number = 0; pass_number < 2; ++pass_number) {
      UnitsNear pass(r);
      for (const auto& [x, y] : probes) {
        EXPECT_EQ(gridded(r, pass, x, y), walked(r, x, y)) << move.what << " " << pass_number << " " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vorn
