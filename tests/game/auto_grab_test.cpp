// Auto-grab: the scan cadence, which idle leaders are sent, to which candidate (reach, ties, claimed
// tiles, owners, grenades) and what the sending writes.
#include <gtest/gtest.h>

#include <vector>

#include "core/config/settings.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/pickups/auto_grab.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/pickup_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The unit tables are shared by the whole program and not owned by the world, so they are cleared
// both before and after. A robot record left over from a vision case would otherwise change the
// reach in a later one. The two references point into this object's own world; a copy would keep
// pointing at the original, hence no copying.
struct GrabWorld {
  World world;
  Registry& r = world.registry;
  GameplaySettings& gameplay = match_settings_for_edit(world.registry).gameplay;
  GrabWorld() { clear_current_unit_tables(); }
  ~GrabWorld() { clear_current_unit_tables(); }
  GrabWorld(const GrabWorld&) = delete;
  GrabWorld& operator=(const GrabWorld&) = delete;

  // The default waypoint and combat target make the robot idle, and it has no Minion, so it counts
  // as a leader. Those are the conditions under which the pass may send it.
  Entity robot(std::int32_t x, std::int32_t y, std::uint8_t team = 1) {
    const Entity e = r.create();
    r.emplace<Robot>(e, Robot{0});
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Waypoint>(e);
    r.emplace<CombatTarget>(e);
    return e;
  }
  // Team 0 makes the hull neutral, and no crew is added. It has no DosItem either; the pass makes
  // one unless the case adds its own first.
  Entity hull(std::int32_t x, std::int32_t y, bool vehicle = true, std::uint8_t kind = 1) {
    const Entity e = r.create();
    if (vehicle) {
      r.emplace<Vehicle>(e, Vehicle{kind});
    } else {
      r.emplace<Cannon>(e, Cannon{kind});
    }
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<OwnerTeam>(e, OwnerTeam{0});
    return e;
  }
  // A flag is placed by tile and gets no Transform, so its position has to come from the
  // footprint. Tile (7, 6) is pixel (112, 96).
  Entity flag(std::uint16_t tx, std::uint16_t ty, std::uint8_t owner) {
    const Entity e = r.create();
    r.emplace<Flag>(e);
    r.emplace<OwnerTeam>(e, OwnerTeam{owner});
    r.emplace<TileFootprint>(e, TileFootprint{tx, ty, 1, 1});
    return e;
  }
  Entity box(std::int32_t x, std::int32_t y) {
    const Entity e = r.create();
    r.emplace<GrenadeBox>(e);
    r.emplace<Transform>(e, Transform{x, y});
    return e;
  }
  // The item's position is given separately from its owner's, which lets a case tell whether the
  // approach point is measured from the item or from the hull.
  void give_item(Entity e, std::uint8_t code, std::int32_t x, std::int32_t y) {
    DosItem item;
    item.slot = 1;
    item.kind = code;
    item.x = x;
    item.y = y;
    r.emplace<DosItem>(e, item);
  }
  // Forces a scan now.
  void scan() { run_auto_grab_pass(world, gameplay.auto_grab_tick); }
  // Only the lowest bit is looked at, so a waypoint that was already active with 3 also reads as
  // sent. Cases that start with such a waypoint must compare the target instead.
  bool sent(Entity robot) const { return (r.get<Waypoint>(robot).active & 1) != 0; }
  std::pair<std::int32_t, std::int32_t> target(Entity robot) const {
    const Waypoint& w = r.get<Waypoint>(robot);
    return {w.x, w.y};
  }
};

using Point = std::pair<std::int32_t, std::int32_t>;

// The pass makes every crewless neutral hull a DOS item first, at its kind's offset from the hull, and
// walks to the item's approach point: a vehicle of kind 1 lies as type 29 at (-11, -7) and is
// approached 8 px right and 4 px up of that; a gun of kind 1 lies as type 22 at (-4, -1) and is
// approached 12 px right and below.
Point vehicle_approach(std::int32_t x, std::int32_t y) { return {x - 11 + 8, y - 7 - 4}; }
// A gun at (240, 100) lies as an item at (236, 99) and is approached at (248, 111).
Point gun_approach(std::int32_t x, std::int32_t y) { return {x - 4 + 12, y - 1 + 12}; }

TEST(AutoGrab, CadenceScansEveryTickOfStepTime) {
  struct Case {
    float tick;
    float dt;
    std::vector<bool> scans;
  };
  // With a tick of 0.7 and steps of 0.5 the sum is 0.5, then 1.0, which scans and starts again
  // from 0. Carrying the excess of 0.3 over would give 0.8 on the third step and scan there, which
  // the table rules out.
  const Case cases[] = {
      {0.7f, 0.5f, {false, true, false, true, false}},  // 1.0 scans and drops the 0.3 excess
      {0.7f, 0.35f, {false, true, false, true, false}},  // a sum equal to the tick scans
      {0.0f, 0.0f, {true, true, true}},                  // no tick: every step
      {-1.0f, 0.1f, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tick " << c.tick << " dt " << c.dt);
    GrabWorld w;
    w.gameplay.auto_grab_tick = c.tick;
    const Entity robot = w.robot(100, 100);
    w.box(120, 100);
    for (std::size_t step = 0; step < c.scans.size(); ++step) {
      run_auto_grab_pass(w.world, c.dt);
      EXPECT_EQ(w.sent(robot), c.scans[step]) << "step " << step;
      // The waypoint is cleared after every step. Otherwise the robot would still be walking at
      // the next scan and would read as sent on steps without one.
      w.r.get<Waypoint>(robot).active = 0;
    }
  }
}

// The first robot is 80 px from the box and the second only 20 px, yet the first gets it, since
// leaders choose in turn and not by who is nearest. Its new waypoint claims the tile at once
// within the same scan, so the second must take the hull or stay.
TEST(AutoGrab, LowerEntityIndexChoosesFirstAndClaimsTheTile) {
  for (const bool second_candidate : {true, false}) {
    SCOPED_TRACE(second_candidate ? "a hull further off" : "only the box");
    GrabWorld w;
    const Entity first = w.robot(100, 100);
    const Entity second = w.robot(200, 100);  // the box is nearer to this one
    w.box(180, 100);
    if (second_candidate) w.hull(300, 100);
    w.scan();
    EXPECT_EQ(w.target(first), Point(16 * 11, 16 * 6)) << "the box's tile (11, 6)";
    EXPECT_EQ(w.sent(second), second_candidate);
    if (second_candidate) {
      EXPECT_EQ(w.target(second), vehicle_approach(300, 100));
    }
  }
}

// A claim is made by tile and not by exact pixel. The box at (120, 100) has its centre at (128,
// 108), tile (8, 6), and the walker's goal (143, 96) is in that tile too. The walker's team does
// not matter, but its active byte must equal exactly 1.
TEST(AutoGrab, TilesSomeoneWalksToAreClaimed) {
  struct Case {
    const char* name;
    std::uint8_t walker_team;
    std::uint8_t active;
    bool box_taken;
  };
  const Case cases[] = {{"an enemy walks to the box", 3, 1, false},
                        {"a friend walks to the box", 1, 1, false},
                        {"active byte 3 is not exactly 1", 3, 3, true},
                        {"inactive", 3, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrabWorld w;
    const Entity robot = w.robot(100, 100);
    w.box(120, 100);  // tile (8, 6)
    const Entity walker = w.r.create();
    Waypoint wp;
    wp.x = 8 * 16 + 15;
    wp.y = 6 * 16;
    wp.active = c.active;
    w.r.emplace<Waypoint>(walker, wp);
    w.r.emplace<OwnerTeam>(walker, OwnerTeam{c.walker_team});
    w.scan();
    EXPECT_EQ(w.sent(robot), c.box_taken);
  }
}

// The near box and the farther gun compete, so the chosen target shows whether the box was
// allowed. Grenades are counted over the squad: a leader with none still passes the box by when
// its minion has 2.
TEST(AutoGrab, WhatARobotMayTake) {
  struct Case {
    const char* name;
    std::int32_t stock;       // the leader's grenades
    std::int32_t member_stock;  // a minion's grenades (-1: no minion)
    std::uint8_t weapon_flags;
    Point expected;
  };
  const Point box{16 * 7, 16 * 6};
  const Point gun = gun_approach(240, 100);
  const Case cases[] = {
      {"an empty squad takes the near box", 0, -1, 0, box},
      {"a squad with grenades takes the gun", 4, -1, 0, gun},
      {"grenades with a member count too", 0, 2, 0, gun},
      {"a missile robot takes no box", 0, -1, 1, gun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrabWorld w;
    const Entity robot = w.robot(100, 100);
    // The component is added only for a stock other than 0, so the empty squad is also the case of
    // a leader with no Grenades record.
    if (c.stock != 0) w.r.emplace<Grenades>(robot, Grenades{c.stock});
    if (c.member_stock >= 0) {
      const Entity m = w.r.create();
      w.r.emplace<Robot>(m);
      w.r.emplace<Minion>(m, Minion{robot, 16, 0, 1});
      w.r.emplace<Grenades>(m, Grenades{c.member_stock});
    }
    if (c.weapon_flags != 0) {
      Combat combat;
      combat.flags = c.weapon_flags;
      w.r.emplace<Combat>(robot, combat);
    }
    w.box(104, 100);
    w.hull(120, 130, true, 4);  // a crewless personnel carrier is never fetched, though nearer
    w.hull(240, 100, false, 1);
    w.scan();
    EXPECT_EQ(w.target(robot), c.expected);
  }

  // Flags: a team ignores its own, and goes for a neutral one or the enemy's.
  GrabWorld w;
  // Each robot stands nearer to its own team's flag than to the other one. Red at x 100 passes the
  // flag at x 112 for the one at 160, and blue at x 250 does the reverse, so ownership must be
  // checked before distance.
  const Entity red = w.robot(100, 100, 1);
  const Entity blue = w.robot(250, 100, 2);
  w.flag(7, 6, 1);
  w.flag(10, 6, 2);
  w.scan();
  EXPECT_EQ(w.target(red), Point(160, 96));
  EXPECT_EQ(w.target(blue), Point(112, 96));
}

// The hull stands at (155, 125) and the given item at (150, 130), so results based on the hull
// would be visibly off. Codes 9, 10 and 28 are approached at the item's own point, 22 at 12 px
// right and below, and 7 at 8 px right and 4 up.
TEST(AutoGrab, ApproachPointsAndItemOrders) {
  struct Case {
    int code;  // -1: no DOS item yet (the pass makes one)
    Point approach;
  };
  const Case cases[] = {{-1, gun_approach(155, 125)}, {9, {150, 130}},  {10, {150, 130}},
                        {28, {150, 130}},             {22, {162, 142}}, {7, {158, 126}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GrabWorld w;
    const Entity robot = w.robot(100, 100);
    w.r.emplace<DosWalkSegment>(robot);
    const Entity gun = w.hull(155, 125, false);
    if (c.code >= 0) w.give_item(gun, static_cast<std::uint8_t>(c.code), 150, 130);
    w.scan();
    const Waypoint& wp = w.r.get<Waypoint>(robot);
    EXPECT_EQ(w.target(robot), c.approach);
    EXPECT_EQ(wp.active, 1);
    EXPECT_EQ(wp.mode, 3);
    EXPECT_FALSE(w.r.all_of<DosWalkSegment>(robot)) << "earlier movement orders are cancelled";
    const DosItemOrder* order = w.r.try_get<DosItemOrder>(robot);
    ASSERT_NE(order, nullptr) << "a hull is always an item by then";
    EXPECT_EQ(order->target, gun);
  }

  // A box with a DOS item is approached the same way, without an item order.
  GrabWorld w;
  const Entity robot = w.robot(100, 100);
  const Entity b = w.box(130, 100);
  // Code 22 adds (12, 12) to the item at (128, 96), giving (140, 108). Without the item, the box
  // would be approached at the corner of its tile.
  w.give_item(b, 22, 128, 96);
  w.scan();
  EXPECT_EQ(w.target(robot), Point(140, 108));
  EXPECT_FALSE(w.r.all_of<DosItemOrder>(robot));
}

TEST(AutoGrab, PixelReach) {
  // The robot's centre is (108, 108); candidates' centres are measured to it.
  struct Case {
    const char* name;
    // The limit is exclusive. Robot and hull share the same y, so this offset is the whole
    // distance between their centres.
    std::int32_t hull_dx;
    bool sent;
    Point expected;
  };
  const Case cases[] = {
      {"exactly 220 px is out of reach", 220, false, {0, 0}},
      {"219 px is in", 219, true, vehicle_approach(319, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrabWorld w;
    const Entity robot = w.robot(100, 100);
    w.hull(100 + c.hull_dx, 100);
    w.scan();
    EXPECT_EQ(w.sent(robot), c.sent);
    if (c.sent) {
      EXPECT_EQ(w.target(robot), c.expected);
    }
  }

  // Equal distances: the first in list order (hulls, then flags, then boxes) is chosen.
  GrabWorld w;
  // Added over both axes, the distances are 64 for the box and 60 + 4 = 64 for the flag and the
  // hull. The candidates are created in the reverse of list order, so the hull wins by its kind
  // and not by being made first.
  const Entity robot = w.robot(100, 100);
  w.box(100, 164);      // 64 px south
  w.flag(10, 6, 0);     // centre (168, 104): 60 east, 4 north
  w.hull(160, 96);      // centre (168, 104) as well
  w.scan();
  EXPECT_EQ(w.target(robot), vehicle_approach(160, 96));

  // A range of 0 takes nothing.
  GrabWorld z;
  // The box lies exactly on the robot, at distance 0, and is still refused.
  z.gameplay.auto_grab_range = 0.0f;
  const Entity still = z.robot(100, 100);
  z.box(100, 100);
  z.scan();
  EXPECT_FALSE(z.sent(still));
}

// Vision reach needs both a robot record and a DOS speed; lacking either, the pixel reach applies
// and 1000 px is too far. The limit is half the vision value: 96 gives 48, the largest distance
// the vision measure returns, while 94 gives 47 and leaves such far candidates out.
TEST(AutoGrab, VisionReach) {
  struct Case {
    const char* name;
    std::uint8_t vis;
    std::uint8_t dos_speed;
    bool record;
    bool far_reached;  // a box 1000 px away
  };
  const Case cases[] = {
      {"vision 96 reaches every candidate", 96, 2, true, true},
      {"vision 94 stops at 47", 94, 2, true, false},
      {"no DOS speed: pixel reach", 96, 0, true, false},
      {"no robot record: pixel reach", 96, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrabWorld w;
    if (c.record) {
      RobotsDat dat;
      dat.robots.resize(3);  // a grunt uses record 2
      dat.robots[2].stat_vis = c.vis;
      set_current_unit_tables(std::move(dat), {});
    }
    const Entity robot = w.robot(100, 100);
    w.r.emplace<MoveSpeed>(robot, MoveSpeed{48.0f, c.dos_speed});
    w.box(1100, 100);
    w.scan();
    EXPECT_EQ(w.sent(robot), c.far_reached);
  }

  // Equal rounded distances: the later in list order is chosen (a box over a hull).
  GrabWorld w;
  RobotsDat dat;
  dat.robots.resize(3);
  // Half of 40 is 20, well above the distance of 4 at which both candidates lie. The tie goes to
  // the box, the reverse of the pixel reach, so the two comparisons must not be merged into one.
  // Its centre (108, 140) is in tile (6, 8).
  dat.robots[2].stat_vis = 40;
  set_current_unit_tables(std::move(dat), {});
  const Entity robot = w.robot(100, 100);
  w.r.emplace<MoveSpeed>(robot, MoveSpeed{48.0f, 2});
  w.hull(132, 100);  // 32 px east: 4 units, q 16, n 4
  w.box(100, 132);   // 32 px south, same n
  w.scan();
  EXPECT_EQ(w.target(robot), Point(16 * 6, 16 * 8));
}

// Offsets are counted in steps of 8 px, rounded down: 255 gives 31, but -249 gives -32 and so
// falls beyond the last exact value. From 32 steps on, the answer is 48, and the smallest is 1,
// even at no distance. On the diagonal 180 gives 22 steps each way, and the root of 968 rounds
// down to 31.
TEST(AutoGrab, VisionDistance) {
  struct Case {
    float dx, dy;
    std::int32_t n;
  };
  const Case cases[] = {{0, 0, 1},     {8, 0, 1},      {16, 0, 2},      {-1, 0, 1},   {-0.5f, 0, 1},
                        {255, 0, 31},  {256, 0, 48},   {-248, 0, 31},   {-249, 0, 48}, {180, 180, 31},
                        {2000, 0, 48}, {-2000, -2000, 48}};
  for (const Case& c : cases) {
    EXPECT_EQ(grab_vision_distance(c.dx, c.dy), c.n) << c.dx << "," << c.dy;
  }
}

TEST(AutoGrab, WhoIsNeverSent) {
  struct Case {
    const char* name;
    std::uint8_t team;
    bool sent;
  };
  for (const Case& c : {Case{"team 0", 0, false}, Case{"team 3", 3, false}, Case{"team 4", 4, false},
                        Case{"team 1", 1, true}, Case{"team 2", 2, true}}) {
    SCOPED_TRACE(c.name);
    GrabWorld w;
    const Entity robot = w.robot(100, 100, c.team);
    w.box(110, 100);
    w.scan();
    EXPECT_EQ(w.sent(robot), c.sent);
  }
  enum Block { kMinion, kWalking, kFighting, kPathBlocked, kPathFree, kInfantry, kDying };
  for (const Block b : {kMinion, kWalking, kFighting, kPathBlocked, kPathFree, kInfantry, kDying}) {
    SCOPED_TRACE(static_cast<int>(b));
    GrabWorld w;
    const Entity robot = w.robot(100, 100);
    w.box(110, 100);
    switch (b) {
      // The minion's leader is on team 3 and far off, so it is not sent itself and cannot claim
      // the box.
      case kMinion: w.r.emplace<Minion>(robot, Minion{w.robot(900, 900, 3), 0, 0, 1}); break;
      case kWalking: {
        Waypoint& wp = w.r.get<Waypoint>(robot);
        wp.active = 3;
        wp.x = 2000;
        break;
      }
      case kFighting: w.r.get<CombatTarget>(robot).active = 1; break;
      case kPathBlocked: w.r.emplace<PathBlock>(robot, PathBlock{0.1f}); break;
      // A PathBlock whose time has run down to 0 no longer holds the robot back, even though the
      // component is still there.
      case kPathFree: w.r.emplace<PathBlock>(robot, PathBlock{0.0f}); break;
      case kInfantry: w.r.emplace<DosInfantry>(robot); break;
      case kDying: w.r.emplace<Dying>(robot); break;
    }
    w.scan();
    if (b == kPathFree) {
      EXPECT_TRUE(w.sent(robot));
    } else if (b == kWalking) {
      // The active byte was 3 from the start, so sent() would be true either way. An unchanged x
      // shows that the pass did not redirect the walk.
      EXPECT_EQ(w.r.get<Waypoint>(robot).x, 2000);
    } else {
      EXPECT_FALSE(w.sent(robot));
    }
  }
}

}  // namespace
}  // namespace vorn
