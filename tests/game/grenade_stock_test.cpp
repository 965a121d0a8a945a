// A squad's grenades: the stock a robot throws from, the share-out of a crate, the crate pickup with
// its map restore, and the map byte write.
#include <gtest/gtest.h>

#include <vector>

#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/combat_support.hpp"
#include "game/groups/grenade_stock.hpp"
#include "world/components/order_records.hpp"

namespace vorn {
namespace {

// Map byte that makes a tile a crate tile. The restore test also writes it under the crate itself,
// so a tile that was not restored still reads 36 instead of 7.
constexpr std::uint8_t kCrateClass = 36;

// Builds one squad and its crates. squad[0] is the leader and squad[i] is minion i, so the tests
// can pair members with expected stocks by index.
struct CrateWorld {
  test::CombatWorld w;
  std::vector<Entity> squad;
  // A squad of `size` robots led from (200, 200), the leader on a crate tile.
  explicit CrateWorld(int size) {
    // 200 / 16 is 12.5, so the leader straddles tiles 12 and 13. Tile (13, 13), which holds the
    // point (208, 208), is the one that decides the pickup: the refusal test changes only this
    // byte to forbid it.
    set_class(13, 13, kCrateClass);
    for (int i = 0; i < size; ++i) {
      const Entity e = test::make_armed(w.world, 200 + 16 * i, 200, 1);
      // The leader is pushed in the round with i = 0, so squad.front() exists by the time the
      // first minion needs it.
      if (i > 0) w.r.emplace<Minion>(e, Minion{squad.front(), 16 * i, 16, static_cast<std::uint8_t>(i)});
      squad.push_back(e);
    }
  }
  // Writes the raw byte only. Unlike set_dos_map_byte, it leaves the navigation costs and the map
  // version alone, and the restore test relies on that.
  void set_class(std::int32_t tx, std::int32_t ty, std::uint8_t cls) {
    w.world.dos_map[static_cast<std::size_t>(ty) * w.world.dos_map_width + static_cast<std::size_t>(tx)] = cls;
  }
  std::uint8_t map_at(std::int32_t tx, std::int32_t ty) const {
    return w.world.dos_map[static_cast<std::size_t>(ty) * w.world.dos_map_width + static_cast<std::size_t>(tx)];
  }
  // Position is stored twice, in the Transform and in the item record. `under` is the map byte the
  // crate hides, which a restoring pickup puts back.
  Entity crate(std::int32_t x, std::int32_t y, std::int32_t count, std::uint8_t kind = 0, std::uint8_t under = 0) {
    const Entity c = w.r.create();
    w.r.emplace<Transform>(c, Transform{x, y});
    w.r.emplace<DosGrenadeCrate>(c, DosGrenadeCrate{count});
    DosItem item;
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.saved_map[0] = under;
    w.r.emplace<DosItem>(c, item);
    return c;
  }
  // Returns -1 for a missing Grenades component, so that "never got any" stays distinct from an
  // empty stock of 0.
  std::int32_t stock(Entity e) const {
    const Grenades* g = w.r.try_get<Grenades>(e);
    return g != nullptr ? g->stock : -1;
  }
};

// Each member gets count / size and the leader adds the remainder: 20 over 3 gives 6 each and 2
// left, so 8, 6, 6. With 1000 over 2 the share of 500 is cut to 127. The crate is destroyed in
// every case, even when part of its content is lost.
TEST(GrenadeCrate, ShareOutOverTheSquad) {
  struct Case {
    int size;
    std::int32_t count;
    std::vector<std::int32_t> stocks;
  };
  const Case cases[] = {
      {3, 20, {8, 6, 6}},      // the leader takes the remainder
      {2, 1000, {127, 127}},   // each share is capped, the rest is lost
      {1, 5, {5}},
      {4, 2, {2, 0, 0, 0}},    // a member with a share of 0 still becomes a carrier
  };
  for (const Case& c : cases) {
    CrateWorld cw(c.size);
    const Entity crate = cw.crate(195, 205, c.count);
    pick_up_grenade_crate(cw.w.world, cw.squad[0]);
    EXPECT_FALSE(cw.w.r.valid(crate)) << c.count;
    for (std::size_t i = 0; i < cw.squad.size(); ++i) {
      EXPECT_EQ(cw.stock(cw.squad[i]), c.stocks[i]) << c.count << " member " << i;
      EXPECT_TRUE(cw.w.r.all_of<DosGrenadeCarrier>(cw.squad[i]));
    }
  }
}

// Each round breaks one condition in a fresh world, and the crate must survive with nothing handed
// out.
TEST(GrenadeCrate, TakesNothingWhenItMayNot) {
  enum Why { kSquadHasGrenades, kCrateTooFar, kNotACrateTile, kMissileRobot, kLegacyMap };
  for (const Why why : {kSquadHasGrenades, kCrateTooFar, kNotACrateTile, kMissileRobot, kLegacyMap}) {
    CrateWorld cw(3);
    // The leader stands at x = 200, so 216 is 16 away and already out of reach. The other cases
    // use 215, one unit nearer, so that distance is not what refuses them.
    const Entity crate = cw.crate(why == kCrateTooFar ? 216 : 215, 200, 20);
    switch (why) {
      // One grenade on the last minion is enough to refuse, although the leader who does the
      // picking up has none.
      case kSquadHasGrenades: cw.w.r.emplace<Grenades>(cw.squad[2], Grenades{1}); break;
      case kCrateTooFar: break;
      case kNotACrateTile: cw.set_class(13, 13, 1); break;
      case kMissileRobot: cw.w.r.get<Combat>(cw.squad[0]).flags = 1; break;
      // With the map emptied there is no tile byte to read, so the pickup has to give up before it
      // indexes the map.
      case kLegacyMap: cw.w.world.dos_map.clear(); break;
    }
    pick_up_grenade_crate(cw.w.world, cw.squad[0]);
    EXPECT_TRUE(cw.w.r.valid(crate)) << why;
    EXPECT_EQ(cw.stock(cw.squad[0]), -1) << why;
    EXPECT_FALSE(cw.w.r.all_of<DosGrenadeCarrier>(cw.squad[1])) << why;
  }
}

TEST(GrenadeCrate, RestoresTheMapUnderTheCrateByItemKindFlags) {
  // The table is global, so it is saved here and put back at the end for the tests that follow. 80
  // zeroed rows cover the highest kind used, 73.
  const std::vector<DosObjectKindRow> saved = dos_unit_frame_table;
  dos_unit_frame_table.assign(80, DosObjectKindRow{});
  dos_unit_frame_table[10].flags = 4;
  dos_unit_frame_table[11].flags = 2;
  dos_unit_frame_table[72].flags = 0;
  dos_unit_frame_table[73].flags = 4 | 2;
  struct Case {
    std::uint8_t kind;
    bool restored;
  };
  // Flags alone do not decide. Kinds 12 and 72 both have flags 0, yet only 12 restores. Kind 11
  // shows bit 2 preventing the restore at a low number, while kind 73 restores with bit 2 set
  // because it also has bit 4.
  for (const Case c : {Case{10, true}, Case{11, false}, Case{72, false}, Case{73, true}, Case{12, true}}) {
    CrateWorld cw(1);
    cw.set_class(13, 12, kCrateClass);
    // 208 / 16 = 13 and 192 / 16 = 12, so the crate lies one tile above the leader's. The restore
    // must go to the crate's own tile.
    cw.crate(208, 192, 20, c.kind, 7);
    pick_up_grenade_crate(cw.w.world, cw.squad[0]);
    EXPECT_EQ(cw.map_at(13, 12), c.restored ? 7 : kCrateClass) << int(c.kind);
    // A restored byte 7 also turns the tile into road for navigation. Otherwise the cost stays
    // open, since set_class never touched the grid.
    EXPECT_EQ(cw.w.world.nav_grid.cost_at(13, 12), c.restored ? kNavRoad : kNavOpen) << int(c.kind);
  }
  dos_unit_frame_table = saved;
}

TEST(GrenadeStock, MinionThrowsFromItsLeaderUntilItCarriesItsOwn) {
  CrateWorld cw(2);
  const Entity leader = cw.squad[0];
  const Entity minion = cw.squad[1];
  EXPECT_EQ(grenade_stock_holder(cw.w.world, minion), kNullEntity);
  // Given directly, without the carrier mark that a share-out sets, so the minion still falls back
  // on its leader.
  cw.w.r.emplace<Grenades>(leader, Grenades{3});
  EXPECT_EQ(grenade_stock_holder(cw.w.world, minion), leader);
  EXPECT_EQ(grenade_stock_holder(cw.w.world, leader), leader);
  // Asked through the minion, the count is still 3: the shared stock is counted once, not once per
  // member.
  EXPECT_EQ(group_grenade_count(cw.w.world, minion), 3);
  EXPECT_TRUE(has_grenades(cw.w.world, leader));
  EXPECT_TRUE(has_grenades(cw.w.world, minion));

  cw.w.r.get<Grenades>(leader).stock = 0;
  // 4 over two members gives 2 each, and from here on the minion is a carrier with its own stock.
  ASSERT_TRUE(distribute_grenades(cw.w.world, leader, 4));
  EXPECT_EQ(grenade_stock_holder(cw.w.world, minion), minion);
  cw.w.r.get<Grenades>(minion).stock = 0;
  EXPECT_EQ(grenade_stock_holder(cw.w.world, minion), kNullEntity) << "a carrier never draws from its leader";
  EXPECT_FALSE(has_grenades(cw.w.world, minion));
  EXPECT_TRUE(has_grenades(cw.w.world, leader)) << "the leader counts the squad's stock";

  const Entity vehicle = test::make_armed(cw.w.world, 0, 0, 1, test::UnitKind::kVehicle, 1);
  EXPECT_EQ(grenade_stock_holder(cw.w.world, vehicle), kNullEntity);
  EXPECT_FALSE(distribute_grenades(cw.w.world, leader, 0));
}

TEST(SetDosMapByte, WritesTheByteAndBothGridCosts) {
  struct Case {
    std::uint8_t byte;
    std::int16_t cost;
  };
  // The byte is stored whole, but its top bit does not affect the cost: 0x87 costs 46 just as 7
  // does. A cost of 0 means blocked.
  for (const Case c : {Case{7, 46}, Case{0x80 | 7, 46}, Case{67, 0}, Case{0, 100}}) {
    test::CombatWorld w;
    const std::uint64_t version = w.world.dos_map_version;
    set_dos_map_byte(w.world, 5, 6, c.byte);
    EXPECT_EQ(w.world.dos_map[6 * w.world.dos_map_width + 5], c.byte);
    EXPECT_GT(w.world.dos_map_version, version) << "kept lines of sight must hear of the new byte";
    EXPECT_EQ(w.world.nav_grid.cost_at(5, 6), c.cost) << int(c.byte);
    EXPECT_EQ(w.world.nav_grid_rock.cost_at(5, 6), c.cost) << int(c.byte);
  }
  test::CombatWorld w;
  const std::vector<std::uint8_t> before = w.world.dos_map;
  // Each pair breaks one bound. (128, 0) needs a check per axis, because y * width + x would land
  // on a byte of a later row, not past the end of the map.
  for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{128, 0}, std::pair{0, 128}}) {
    set_dos_map_byte(w.world, x, y, 7);
  }
  EXPECT_EQ(w.world.dos_map, before);
}

}  // namespace
}  // namespace vorn
