// Hull items: crewless hulls registered as DOS items and released again, explosions that hit items,
// and what a blowing-up item leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/hulls/hull_items.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The tests need only the components the hull and item code touches, so entities are built bare.
// `r` refers into `world`, which must stay declared before it.
struct HullWorld {
  World world;
  Registry& r = world.registry;
  // Passing false leaves the world without DOS map data, the native case: no snapping, no tile
  // changes, and a registered hull keeps its turn slot.
  explicit HullWorld(bool dos = true) {
    if (dos) test::make_dos_world(world, 32, 32, 0);
  }
  // Team 0 means crewless, which is what makes the hull a candidate for registration; any other
  // team keeps it out. No Health is added, so a hull registers with 1 hit point unless the test
  // adds some.
  Entity hull(bool vehicle, std::uint8_t kind, std::int32_t x, std::int32_t y, std::uint8_t team = 0) {
    const Entity e = r.create();
    if (vehicle) {
      r.emplace<Vehicle>(e, Vehicle{kind});
    } else {
      r.emplace<Cannon>(e, Cannon{kind});
    }
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Transform>(e, Transform{x, y});
    return e;
  }
  // A hit-taking item lying at (x, y).
  Entity item(std::uint8_t kind, std::int32_t x, std::int32_t y, std::uint8_t health, std::int32_t slot) {
    // The item is placed directly, without `register_abandoned_hulls`, so slot, position and hit
    // points are exactly the given ones and no type offset is applied.
    const Entity e = r.create();
    DosItem item;
    item.slot = slot;
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.hull_health = health;
    // 0x70 & 0x50 is not zero, which is the condition for an item to take hits.
    item.team_code = 0x70;
    r.emplace<DosItem>(e, item);
    return e;
  }
  // Takes tile coordinates, not pixels, and does no bounds check. The whole byte comes back, with
  // bit 7 still set next to the class in the low bits.
  std::uint8_t map_at(std::int32_t tx, std::int32_t ty) const {
    return world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)];
  }
  // Writes the byte alone: neither the navigation grids nor `dos_map_version` are updated, so a
  // later change in those comes from the code under test.
  void set_map(std::int32_t tx, std::int32_t ty, std::uint8_t b) {
    world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)] = b;
  }
  std::size_t bodies_of_kind(std::int32_t kind) {
    std::size_t n = 0;
    for (const Entity e : r.view<BlastBody>()) n += r.get<BlastBody>(e).kind == kind ? 1 : 0;
    return n;
  }
};

// Each case gets a fresh world, so the expected slot is 0 throughout. The light tank, vehicle 1,
// shows the offset at work: hull (200, 120) plus (-11, -7) gives item (189, 113).
TEST(HullItems, EveryHullKindGetsItsTypeAndOffset) {
  struct Case {
    bool vehicle;
    std::uint8_t kind;
    std::uint8_t code;
    std::int32_t dx, dy;
  };
  // Two kinds may share an item type and still differ in offset: vehicles 0 and 9 both become type
  // 33, but with dy -7 and 0. Guns 2 and 7 agree in both.
  const Case cases[] = {
      {true, 0, 33, -4, -7}, {true, 1, 29, -11, -7}, {true, 2, 8, -8, -6},  {true, 3, 26, -6, -4},
      {true, 4, 31, -2, -6}, {true, 5, 24, -4, 0},   {true, 6, 35, -4, 0},  {true, 9, 33, -4, 0},
      {false, 0, 23, -1, -6}, {false, 1, 22, -4, -1}, {false, 2, 5, -4, 0}, {false, 3, 21, 0, 0},
      {false, 7, 5, -4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vehicle ? "vehicle " : "gun ") << int(c.kind));
    HullWorld w;
    const Entity h = w.hull(c.vehicle, c.kind, 200, 120);
    w.r.emplace<DosGroupIndex>(h);
    w.r.emplace<DosActorSlot>(h, DosActorSlot{7});
    register_abandoned_hulls(w.world);
    ASSERT_TRUE(w.r.all_of<DosItem>(h));
    const DosItem& item = w.r.get<DosItem>(h);
    EXPECT_EQ(item.kind, c.code);
    EXPECT_EQ(item.x, 200 + c.dx);
    EXPECT_EQ(item.y, 120 + c.dy);
    EXPECT_EQ(item.slot, 0);
    EXPECT_EQ(item.team_code, 0x70);
    EXPECT_EQ(item.map_occupied, 0);
    EXPECT_EQ(w.r.get<Transform>(h).x, 200) << "the hull itself never moves";
    EXPECT_FALSE((w.r.any_of<DosGroupIndex, DosActorSlot>(h))) << "no more turns in the DOS pass";
  }
}

// Hit points are health divided by 25, cut to a byte, with 0 raised to 1 so that a registered hull
// can still be hit. A hull without Health also gets 1.
TEST(HullItems, HitPointsFromHealth) {
  struct Case {
    bool has_health;
    std::int32_t current;
    std::uint8_t points;
  };
  // The large values pin down the widths. 0x10000 + 50 keeps only its low 16 bits, 50, and gives
  // 2; dividing the full value would give 2623, or 63 as a byte. 6400 / 25 is 256, which wraps to
  // 0 in a byte and is then raised to 1.
  const Case cases[] = {{true, 0, 1}, {true, 24, 1}, {false, 0, 1}, {true, 25, 1},
                        {true, 100, 4}, {true, 0x10000 + 50, 2}, {true, 6400, 0 + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    HullWorld w;
    const Entity h = w.hull(true, 1, 100, 100);
    if (c.has_health) w.r.emplace<Health>(h, Health{c.current, 100});
    register_abandoned_hulls(w.world);
    EXPECT_EQ(w.r.get<DosItem>(h).hull_health, c.points);
  }
}

// Runs without a DOS map, so one call shows which entities are taken, which are passed over and
// which are released, apart from the map-only steps.
TEST(HullItems, WhoIsRegisteredAndReleased) {
  HullWorld w(false);
  const Entity crewed = w.hull(true, 1, 100, 100, 2);
  const Entity dying = w.hull(true, 1, 140, 100);
  w.r.emplace<Dying>(dying);
  const Entity robot = w.r.create();
  w.r.emplace<Robot>(robot);
  w.r.emplace<OwnerTeam>(robot, OwnerTeam{0});
  w.r.emplace<Transform>(robot);
  // A hull back in a team's hands loses its item and wreck; a native world keeps the turn slot.
  const Entity recrewed = w.hull(false, 2, 180, 100, 3);
  // Slot 4 is preset to show that it plays no part in numbering: the new items still get 0 and 1.
  w.r.emplace<DosItem>(recrewed).slot = 4;
  w.r.emplace<DosWreck>(recrewed);
  // Candidates take their slots in entity order; the pool walk meets the newer one first.
  const Entity older = w.hull(false, 2, 220, 100);
  const Entity newer = w.hull(false, 2, 260, 100);
  w.r.emplace<DosActorSlot>(newer, DosActorSlot{3});
  register_abandoned_hulls(w.world);
  EXPECT_FALSE(w.r.all_of<DosItem>(crewed));
  EXPECT_FALSE(w.r.all_of<DosItem>(dying));
  EXPECT_FALSE(w.r.all_of<DosItem>(robot));
  EXPECT_FALSE((w.r.any_of<DosItem, DosWreck>(recrewed)));
  EXPECT_EQ(w.r.get<DosItem>(older).slot, 0);
  EXPECT_EQ(w.r.get<DosItem>(newer).slot, 1);
  EXPECT_TRUE(w.r.all_of<DosActorSlot>(newer)) << "only DOS maps take the turn slot away";
  // A second call finds nothing to do.
  w.r.get<DosItem>(older).hull_health = 9;
  // The 9 written just before is a marker. Registering the hull again would reset it to 1, since
  // the hull has no Health.
  register_abandoned_hulls(w.world);
  EXPECT_EQ(w.r.get<DosItem>(older).hull_health, 9);
  EXPECT_EQ(w.r.get<DosItem>(newer).slot, 1);
}

// A hull marked `DosHullAbandoned` is moved to the tile grid and stays only if the ground under
// its 2 by 2 tiles allows it. Otherwise the entity itself is destroyed, not just its item.
TEST(HullItems, SnipedHullSnapsOrIsDestroyed) {
  struct Case {
    const char* name;
    std::uint8_t ground;  // class of tile (7, 6), under the hull's second column
    bool flag_there;
    bool kept;
  };
  // The high-bit case shows that bit 7 is not part of the class: 0x80 | 59 is judged as 59. The
  // flag case uses class 0, which passes on its own, so the pole alone decides.
  const Case cases[] = {
      {"open ground", 0, false, true}, {"road", 7, false, true},     {"class 23", 23, false, true},
      {"class 59 high bit", 0x80 | 59, false, true}, {"water", 1, false, false}, {"a flag pole", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HullWorld w;
    // Light tank at (99, 98): item point (88, 91) → tiles (5..6, 6..7), snapped to (80, 96).
    const Entity h = w.hull(true, 1, 99, 98);
    w.r.emplace<DosHullAbandoned>(h);
    // Only the last of the four tiles is changed, so one bad tile is enough to lose the hull, and
    // a check of just the item's own tile would not pass.
    w.set_map(6, 7, c.ground);
    if (c.flag_there) {
      const Entity flag = w.r.create();
      w.r.emplace<Flag>(flag);
      w.r.emplace<TileFootprint>(flag, TileFootprint{6, 7, 1, 1});
    }
    register_abandoned_hulls(w.world);
    // The entity is gone here, so the loop must move on before the component reads below.
    if (!c.kept) {
      EXPECT_FALSE(w.r.valid(h)) << "destroyed without effect";
      EXPECT_EQ(w.bodies_of_kind(kFxLightDebris) + w.bodies_of_kind(kFxSparks), 0u) << "no effect";
      continue;
    }
    ASSERT_TRUE(w.r.all_of<DosItem>(h));
    EXPECT_EQ(w.r.get<DosItem>(h).x, 80);
    EXPECT_EQ(w.r.get<DosItem>(h).y, 96);
    // The mark is used up by the snap, so a later call does not treat the hull as newly abandoned
    // again.
    EXPECT_FALSE(w.r.all_of<DosHullAbandoned>(h));
  }
  // Without map data the abandoned mark changes nothing: no snap.
  HullWorld native(false);
  const Entity h = native.hull(true, 1, 99, 98);
  native.r.emplace<DosHullAbandoned>(h);
  register_abandoned_hulls(native.world);
  // 99 - 11 = 88 is the plain type offset; a snap would have given 80.
  EXPECT_EQ(native.r.get<DosItem>(h).x, 88);
  EXPECT_TRUE(native.r.all_of<DosHullAbandoned>(h));
}

// Every case aims at (76, 74), which puts the first probe, (x - 12, y - 10), exactly on the item's
// corner at (64, 64).
TEST(ExplodeItems, HitPointsAndForce) {
  struct Case {
    std::uint8_t health;
    std::int32_t damage;
    bool force;
    bool survives;
    std::uint8_t left;
  };
  // The remainder is judged as a signed byte. 200 - 10 leaves 190, which reads as -66, so the item
  // blows up although its count looks high. Negative damage adds points, 20 to 25, and force
  // destroys the item even at zero damage.
  const Case cases[] = {
      {10, 10, false, false, 0}, {11, 10, false, true, 1},  {200, 10, false, false, 0},
      {20, -5, false, true, 25}, {100, 0, true, false, 0},  {1, 1, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.health) << " hit by " << c.damage);
    HullWorld w;
    const Entity it = w.item(21, 64, 64, c.health, 0);  // missile gun item: 24 px box
    explode_items_at(w.world, 64 + 16 - 4, 64 + 26 - 16, c.damage, 0, 0, c.force, false);
    EXPECT_EQ(w.r.valid(it), c.survives);
    if (c.survives) {
      EXPECT_EQ(w.r.get<DosItem>(it).hull_health, c.left);
    }
    EXPECT_EQ(w.bodies_of_kind(kFxSparks), 64u) << "sparks whether or not it blows up";
  }
}

// One explosion hits at most one item: the lowest slot that can take hits and has a probe inside
// its box.
TEST(ExplodeItems, WhichItemIsHit) {
  // Probe 1 is (x - 12, y - 10).
  {
    HullWorld w;
    // Both boxes contain the probe at (100, 100), since the second spans 96 to 120. The lower slot
    // is created last, so creation order cannot explain the result.
    const Entity high = w.item(21, 100, 100, 50, 9);
    const Entity low = w.item(21, 96, 96, 50, 2);
    explode_items_at(w.world, 112, 110, 10, 0, 0, false, false);
    EXPECT_EQ(w.r.get<DosItem>(low).hull_health, 40) << "the lower slot is hit";
    EXPECT_EQ(w.r.get<DosItem>(high).hull_health, 50) << "and only it";
  }
  {
    HullWorld w;  // box of type 21 is 24 px: the far corner (124, 124) still counts
    const Entity it = w.item(21, 100, 100, 50, 0);
    // Probe 1 falls on (124, 124), which is 100 + 24, so the box edge is inclusive.
    explode_items_at(w.world, 124 + 12, 124 + 10, 10, 0, 0, false, false);
    EXPECT_EQ(w.r.get<DosItem>(it).hull_health, 40);
    // The blast is at (137, 119). Probe 1 becomes (125, 109), already one pixel past the right
    // edge, and the health must stay at the 40 left by the first hit.
    explode_items_at(w.world, 125 + 12, 125 + 10 - 16, 10, 0, 0, false, false);  // probe 3 at (125, 125)
    EXPECT_EQ(w.r.get<DosItem>(it).hull_health, 40) << "one pixel past the box";
  }
  {
    HullWorld w;  // an item without a 0x50 bit takes no hits; a dying one is not listed
    const Entity plain = w.item(21, 100, 100, 50, 0);
    // 0x20 & 0x50 is 0. This item has the lowest slot, so the search must step over it rather than
    // stop there.
    w.r.get<DosItem>(plain).team_code = 0x20;
    const Entity dying = w.item(21, 100, 100, 50, 1);
    w.r.emplace<Dying>(dying);
    const Entity later = w.item(21, 100, 100, 50, 2);
    explode_items_at(w.world, 112, 110, 10, 0, 0, false, false);
    EXPECT_EQ(w.r.get<DosItem>(plain).hull_health, 50);
    EXPECT_EQ(w.r.get<DosItem>(dying).hull_health, 50);
    EXPECT_EQ(w.r.get<DosItem>(later).hull_health, 40);
  }
  {
    HullWorld w;  // no item under any probe: no sparks
    w.item(21, 300, 300, 50, 0);
    explode_items_at(w.world, 112, 110, 10, 0, 0, false, false);
    EXPECT_EQ(w.bodies_of_kind(kFxSparks), 0u);
  }
}

// The count doubles with each level and stops growing at 3: 8, 16, 32, 64. The item survives with
// 40 points, so the sparks come from the hit and not from a blow-up.
TEST(ExplodeItems, SparksFollowTheDetailLevel) {
  const std::pair<std::int32_t, std::size_t> cases[] = {{0, 8}, {1, 16}, {2, 32}, {3, 64}, {7, 64}};
  for (const auto& [detail, sparks] : cases) {
    HullWorld w(false);
    w.world.fx_detail = detail;
    w.item(21, 100, 100, 50, 0);
    explode_items_at(w.world, 112, 110, 10, 0, 0, false, false);
    EXPECT_EQ(w.bodies_of_kind(kFxSparks), sparks) << detail;
  }
}

// A type 24 item that occupied the map puts its four saved bytes back, unless terrain is to be
// kept. In the other cases the class 28 tiles just become 22. Costs follow the new class: 46 for
// road, 100 for class 22, 0 for blocked water.
TEST(ExplodeItems, GroundUnderABlownUpItem) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool keep_terrain;
    std::uint8_t occupied;
    std::uint8_t want_first;  // tile (4, 4) after the blast
    std::int16_t want_cost;
  };
  // Tile (4, 4) holds class 28 (the hull's block) with bit 7 set; its saved byte is road.
  const Case cases[] = {
      {"restoring type gives the road back", 24, false, 1, 0x80 | 7, 46},
      {"keep terrain still burns 28 to 22", 24, true, 1, 0x80 | 22, 100},
      {"no occupancy: only 28 to 22", 24, false, 0, 0x80 | 22, 100},
      {"other type: 28 to 22", 21, false, 1, 0x80 | 22, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HullWorld w;
    const Entity it = w.item(c.kind, 64, 64, 1, 0);
    DosItem& item = w.r.get<DosItem>(it);
    item.map_occupied = c.occupied;
    // The saved bytes run row by row from the item's tile: (4, 4), (5, 4), (4, 5), (5, 5).
    item.saved_map[0] = 7;
    item.saved_map[1] = 28;  // a saved 28 comes back as 22
    item.saved_map[2] = 1;   // water: blocked
    item.saved_map[3] = 0x80 | 59;
    w.set_map(4, 4, 0x80 | 28);
    w.set_map(5, 4, 28);
    w.set_map(4, 5, 28);
    w.set_map(5, 5, 28);
    const std::uint64_t version = w.world.dos_map_version;
    explode_items_at(w.world, 64 + 12, 64 + 10, 10, 0, 0, false, c.keep_terrain);
    EXPECT_FALSE(w.r.valid(it));
    // Bit 7 belongs to the live map, not to the saved byte. Tile (4, 4) keeps its set bit over a
    // saved 7, while (5, 5) has it clear and ends as plain 59 from a saved 0x80 | 59.
    EXPECT_EQ(w.map_at(4, 4), c.want_first);
    EXPECT_EQ(w.world.nav_grid.cost_at(4, 4), c.want_cost);
    // Both grids must be updated together, or units using one of them would path over outdated
    // ground.
    EXPECT_EQ(w.world.nav_grid_rock.cost_at(4, 4), c.want_cost);
    EXPECT_GT(w.world.dos_map_version, version);
    if (c.kind == 24 && !c.keep_terrain && c.occupied == 1) {
      EXPECT_EQ(w.map_at(5, 4), 22);
      EXPECT_EQ(w.map_at(4, 5), 1);
      EXPECT_EQ(w.world.nav_grid.cost_at(4, 5), 0);
      EXPECT_EQ(w.map_at(5, 5), 59);
      EXPECT_EQ(w.world.nav_grid.cost_at(5, 5), 100);
    } else {
      // The last tile of the block burns too, not only the one under the item's corner.
      EXPECT_EQ(w.map_at(5, 5), 22);
    }
  }
}

// An item at (64, 64) stands on tile (4, 4). Type 41 marks (4, 5) and must leave (4, 4) at 0,
// while type 9 marks (4, 4) itself.
TEST(ExplodeItems, BurstTypesMarkTheirTile) {
  // Type 41 (flags 0x0E): the tile below the item's, and a tumbling piece of its sprite.
  HullWorld w;
  w.item(41, 64, 64, 1, 0);
  explode_items_at(w.world, 64 + 12, 64 + 10, 10, 0, 0, false, false);
  EXPECT_EQ(w.map_at(4, 5), 22);
  EXPECT_EQ(w.map_at(4, 4), 0);
  // Type 9 (sprite 334): its own tile, a blast and ten flung bodies.
  HullWorld fuel;
  fuel.item(9, 64, 64, 1, 0);
  explode_items_at(fuel.world, 64 + 12, 64 + 10, 10, 0, 0, false, false);
  EXPECT_EQ(fuel.map_at(4, 4), 22);
  // This 9 is a `BlastBody` kind, counted separately from the item type that happens to have the
  // same number.
  EXPECT_EQ(fuel.bodies_of_kind(9), 10u);
  // With the particle suppression flag set, none.
  HullWorld quiet;
  quiet.world.particles_blocked = 1;
  quiet.item(10, 64, 64, 1, 0);
  explode_items_at(quiet.world, 64 + 12, 64 + 10, 10, 0, 0, false, false);
  EXPECT_EQ(quiet.bodies_of_kind(9), 0u);
}

// A robot dies with the carrier when its seat equals the item's slot, 6, and it is either in
// action 62 or stowed.
TEST(ExplodeItems, CarrierTakesItsRidersAlong) {
  HullWorld w;
  test::TraceCapture trace(w.world);
  const Entity apc = w.item(31, 64, 64, 1, 6);
  struct Rider {
    std::int32_t slot;
    std::uint8_t action;
    std::uint8_t stowed;
    std::uint8_t seat;
    bool dies;
  };
  // Slot 9 qualifies by action, slot 3 by being stowed and slot 2 by both. Slot 5 has the wrong
  // seat and slot 4 meets neither condition. They are created out of slot order, so deaths in
  // creation order would give 9, 3, 2.
  const Rider riders[] = {
      {9, 62, 0, 6, true},  {3, 1, 1, 6, true},   {5, 62, 0, 7, false},
      {4, 1, 0, 6, false},  {2, 62, 1, 6, true},
  };
  std::vector<Entity> made;
  for (const Rider& rd : riders) {
    const Entity e = w.r.create();
    w.r.emplace<Robot>(e);
    w.r.emplace<OwnerTeam>(e, OwnerTeam{1});
    // The map is 32 tiles of 16 pixels, 512 across, so x = 10000 is far from the blast and only
    // the seat link can kill.
    w.r.emplace<Transform>(e, Transform{10000, 64});
    w.r.emplace<Health>(e, Health{30, 30});
    w.r.emplace<Sprite>(e);
    w.r.emplace<Animation>(e);
    w.r.emplace<DosActorSlot>(e, DosActorSlot{rd.slot});
    DosInfantry& inf = w.r.emplace<DosInfantry>(e);
    inf.action_code = rd.action;
    inf.stowed = rd.stowed;
    inf.seat = rd.seat;
    made.push_back(e);
  }
  explode_items_at(w.world, 64 + 12, 64 + 10, 10, 0, 0, false, false);
  EXPECT_FALSE(w.r.valid(apc));
  for (std::size_t i = 0; i < made.size(); ++i) {
    // A death may remove the entity at once or leave it marked `Dying`; both count.
    const bool dead = !w.r.valid(made[i]) || w.r.all_of<Dying>(made[i]);
    EXPECT_EQ(dead, riders[i].dies) << "rider in slot " << riders[i].slot;
  }
  // The deaths come in slot order: the actors the death system draws for.
  std::vector<int> actors;
  // Keeps the first appearance of each doomed slot, as one death can draw several times.
  for (const test::TraceLine& l : trace.lines()) {
    if (std::find(actors.begin(), actors.end(), l.actor) == actors.end() && (l.actor == 2 || l.actor == 3 || l.actor == 9)) {
      actors.push_back(l.actor);
    }
  }
  if (!actors.empty()) {
    EXPECT_EQ(actors, (std::vector<int>{2, 3, 9}));
  }
}

TEST(ExplodeItems, LinkedDecorAndFlamesGoWithTheItem) {
  HullWorld w;
  const Entity it = w.item(21, 64, 64, 1, 0);
  const Entity linked = w.r.create();
  w.r.emplace<Decor>(it).linked = linked;
  DosWreck wreck;
  const Entity flame = w.r.create();
  // The flame sits at index 2 with the entries before it unset, so the clean-up has to go through
  // the array and not stop at the first empty entry.
  wreck.effects[2] = flame;
  w.r.emplace<DosWreck>(it, wreck);
  explode_items_at(w.world, 64 + 12, 64 + 10, 10, 0, 0, false, false);
  EXPECT_FALSE(w.r.valid(it));
  EXPECT_FALSE(w.r.valid(linked));
  EXPECT_FALSE(w.r.valid(flame));
}

}  // namespace
}  // namespace vorn
