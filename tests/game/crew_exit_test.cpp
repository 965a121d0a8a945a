// Letting crews out of guns and personnel carriers.
#include <gtest/gtest.h>

#include <vector>

#include "ecs/registry.hpp"
#include "fixtures/dos_world.hpp"
#include "game/hulls/crew_exit.hpp"
#include "game/hulls/crewing.hpp"
#include "game/hulls/hull_items.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A 32 x 32 DOS map with helpers for the pieces of a crewed hull. The reference r must stay
// declared after world, because members are initialised in that order.
struct ExitWorld {
  World world;
  Registry& r = world.registry;
  ExitWorld() { fixtures::make_dos_world(world, 32, 32, 0); }
  // Writes one tile by row * width + column without a bounds check, so callers must keep to tiles
  // 0..31.
  void set_class(std::int32_t x, std::int32_t y, std::uint8_t cls) {
    world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)] = cls;
  }
  // A crew member inside a hull, held off the map at kParkedX. It has no Robot, OwnerTeam or actor
  // slot of its own. Kind, team and hull are kept only in DosParkedCrew, and unloading has to
  // rebuild the components from there.
  Entity parked(Entity hull, std::uint8_t kind = 2, std::uint8_t team = 3) {
    const Entity robot = r.create();
    r.emplace<Transform>(robot, Transform{kParkedX, 0});
    r.emplace<DosInfantry>(robot);
    r.emplace<DosParkedCrew>(robot, DosParkedCrew{kind, team, hull, 0});
    return robot;
  }
  // The crewed gun holds the actor slot, 17, which unloading must pass to the robot. Its health of
  // 24 is a deliberately low value for the conversion to a hull byte.
  Entity gun(std::uint8_t kind, std::int32_t x, std::int32_t y, std::uint8_t team = 3) {
    const Entity e = r.create();
    r.emplace<Cannon>(e, Cannon{kind});
    r.emplace<DosGunState>(e);
    r.emplace<DosActorSlot>(e, DosActorSlot{17});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<Health>(e, Health{24, 100});
    return e;
  }
  Entity apc(std::int32_t x, std::int32_t y, std::uint8_t heading) {
    const Entity e = r.create();
    r.emplace<Vehicle>(e, Vehicle{4});
    r.emplace<DosActorSlot>(e, DosActorSlot{30});
    r.emplace<OwnerTeam>(e, OwnerTeam{1});
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<Heading>(e, Heading{heading, 0.0f});
    return e;
  }
  // Each item gets slot 0, so a test that depends on distinct slots must number them itself.
  Entity item(std::uint8_t kind, std::int32_t x, std::int32_t y, std::uint8_t colour = 0x70) {
    const Entity e = r.create();
    DosItem it;
    it.slot = 0;
    it.kind = kind;
    it.x = x;
    it.y = y;
    it.team_code = colour;
    r.emplace<DosItem>(e, it);
    return e;
  }
};

TEST(CrewExit, GunTileTests) {
  struct Case {
    const char* name;
    std::int32_t x, y;  // tile given class 16
    int result;
  };
  const Case cases[] = {
      {"free", -1, -1, kCrewExitReady},
      {"diagonal tile (11, 11)", 11, 11, kCrewExitNone},
      {"own tile", 10, 10, kCrewExitNone},
      {"another neighbour", 11, 10, kCrewExitReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExitWorld w;
    if (c.x >= 0) w.set_class(c.x, c.y, 16);
    // The tile comes from the gun's centre: (152 + 8) / 16 = 10 on both axes.
    const Entity gun = w.gun(2, 152, 152);  // tile (10, 10)
    w.parked(gun);
    EXPECT_EQ(can_let_crew_out(w.world, gun), c.result);
    // gun_exit_cell_free looks only at the gun's own tile. With class 16 on (11, 11) it still says
    // free, although can_let_crew_out refuses.
    EXPECT_EQ(gun_exit_cell_free(w.world, gun), !(c.x == 10 && c.y == 10));
  }
  ExitWorld w;
  // Open ground is not enough: without a parked robot there is nobody to let out.
  EXPECT_EQ(can_let_crew_out(w.world, w.gun(2, 152, 152)), kCrewExitNone);  // no crew parked
}

TEST(CrewExit, CarrierExitFacing) {
  // Facing 6 tries 0 first; blocking 0's square moves the exit on to 1, a diagonal that needs six
  // tiles; blocking one of its extra two moves it on to 2.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> blocked;
    std::int32_t facing;
  };
  // The carrier's tile is (10, 10): direction 0 uses (10..11, 12..13), direction 1 (8..9, 12..13)
  // and the extra column (10, 12..13).
  const Case cases[] = {
      {"first choice", {}, 0},
      {"straight blocked", {{11, 13}}, 1},
      {"diagonal needs its sixth tile", {{11, 13}, {10, 13}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExitWorld w;
    // Tile (11, 13) belongs only to direction 0. Tile (10, 13) is also in direction 1's extra
    // column, so blocking both leaves direction 2 as the next choice.
    for (const auto& [x, y] : c.blocked) w.set_class(x, y, 1);
    const Entity apc = w.apc(160, 160, 6);
    EXPECT_EQ(apc_exit_facing(w.world, apc), c.facing);
  }
  ExitWorld w;
  // With class 3 everywhere, no direction is open and the result is -1 rather than some default
  // facing.
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) w.set_class(static_cast<int>(x), static_cast<int>(y), 3);
  EXPECT_EQ(apc_exit_facing(w.world, w.apc(160, 160, 6)), -1);
  // A world without a DOS map has no tiles to test, and the answer is again -1.
  World native;
  const Entity e = native.registry.create();
  native.registry.emplace<Transform>(e);
  EXPECT_EQ(apc_exit_facing(native, e), -1);
}

TEST(CrewExit, InfantryTableHonoursTheTerrainSwitch) {
  ExitWorld w;
  // Class 9 is open to infantry as long as the switch is off, so the first check still gets
  // direction 0. Nothing but the switch changes between the two checks.
  w.set_class(10, 12, 9);
  const Entity apc = w.apc(160, 160, 6);
  EXPECT_EQ(apc_exit_facing(w.world, apc), 0);
  // Switched, class 9 closes direction 0 and the sixth tile of direction 1.
  w.world.volcanic_terrain = 1;
  EXPECT_EQ(apc_exit_facing(w.world, apc), 2);
}

TEST(CrewExit, CarrierBlockedByItems) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::int32_t x, y;
    std::uint8_t colour;
    int result;
  };
  const Case cases[] = {
      {"nothing near", 5, 400, 400, 0x70, kCrewExitReady},
      {"32 px box over the centre", 24, 170, 170, 0x70, kCrewExitNone},
      {"far edge of the box counts", 24, 128, 128, 0x70, kCrewExitNone},
      {"code 13 never blocks, hit box at the corner gives 2", 13, 160, 160, 0x70, kCrewExitItemHere},
      {"code 28 never blocks", 28, 170, 170, 0x70, kCrewExitReady},
      {"uncoloured item at the corner", 13, 160, 160, 0x20, kCrewExitReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExitWorld w;
    const Entity apc = w.apc(160, 160, 6);
    w.parked(apc);
    // Two separate tests see this item. The 32 px box blocks the exit for codes such as 24, while
    // the hit box at the carrier's corner only changes the result to kCrewExitItemHere, and only
    // for a coloured item.
    w.item(c.kind, c.x, c.y, c.colour);
    EXPECT_EQ(can_let_crew_out(w.world, apc), c.result);
  }
  ExitWorld w;
  const Entity apc = w.apc(160, 160, 6);
  // The same carrier is refused twice for different reasons: first for want of a crew, then, with
  // one parked, because of the terrain beneath it.
  EXPECT_EQ(can_let_crew_out(w.world, apc), kCrewExitNone);  // nobody parked
  w.parked(apc);
  w.set_class(11, 10, 1);  // the carrier's own square fails the hull-spot test
  EXPECT_EQ(can_let_crew_out(w.world, apc), kCrewExitNone);
}

TEST(CrewExit, UnloadGunTurnsTheGunBackIntoAHull) {
  ExitWorld w;
  const Entity gun = w.gun(1, 200, 120, 3);
  w.r.emplace<Selected>(gun);
  w.r.emplace<SelectedLead>(gun);
  w.r.emplace<DosGroupIndex>(gun, DosGroupIndex{40});
  // The gun is given selection, group and driver records as well, so the test can see which ones
  // move to the robot, which are removed and which stay.
  w.r.emplace<Driver>(gun, Driver{20, 30, 2, 1, 20, 0});
  const Entity robot = w.parked(gun, 2, 3);
  const Entity out = unload_gun(w.world, gun);
  ASSERT_EQ(out, robot);
  const DosItem& item = w.r.get<DosItem>(gun);
  // The gun entity itself becomes the item. It lies 4 px left of and 1 px above the gun's
  // position: 200 - 4 = 196 and 120 - 1 = 119.
  EXPECT_EQ(item.kind, 22);
  EXPECT_EQ(item.x, 196);
  EXPECT_EQ(item.y, 119);
  EXPECT_EQ(item.team_code, 116);
  EXPECT_EQ(item.hull_health, 1);
  // The robot steps out 10 px below the gun, at (200, 130), and no longer stands at the parking
  // position.
  EXPECT_EQ(w.r.get<Transform>(robot).x, 200);
  EXPECT_EQ(w.r.get<Transform>(robot).y, 130);
  // The robot takes over the gun's actor slot, while its kind and team come from the parked
  // record.
  EXPECT_EQ(w.r.get<DosActorSlot>(robot).slot, 17);
  EXPECT_EQ(w.r.get<Robot>(robot).kind, 2);
  EXPECT_EQ(w.r.get<OwnerTeam>(robot).team, 3);
  EXPECT_EQ(w.r.get<DosGroupIndex>(robot).group, 40);
  EXPECT_TRUE((w.r.all_of<Selected, SelectedLead, Selectable>(robot)));
  // The slot must leave the gun, or two entities would hold slot 17. An empty hull also cannot
  // stay selected or in a group, and it goes back to team 0.
  EXPECT_FALSE((w.r.any_of<DosActorSlot, Selected, SelectedLead, DosGunState, DosGroupIndex>(gun)));
  EXPECT_FALSE(w.r.all_of<DosParkedCrew>(robot));
  EXPECT_EQ(w.r.get<OwnerTeam>(gun).team, 0);
  EXPECT_EQ(w.r.get<Driver>(gun).crew_flag, 0);
  // The robot keeps a claim on the hull it has just left, by the item's slot number.
  EXPECT_EQ(w.r.get<DosInfantry>(robot).claimed_item, item.slot);
}

TEST(CrewExit, UnloadGunHealthByte) {
  // The values fit health / 25 rounded down, with a minimum of 1: 24 and 0 both give 1, 50 gives
  // 2, and 130 gives 5, so health above the maximum of 100 is not capped.
  for (const auto& [hp, byte] : {std::pair{24, 1}, std::pair{50, 2}, std::pair{0, 1}, std::pair{130, 5}}) {
    ExitWorld w;
    const Entity gun = w.gun(2, 100, 100);
    w.r.get<Health>(gun).current = hp;
    w.parked(gun);
    ASSERT_NE(unload_gun(w.world, gun), kNullEntity);
    EXPECT_EQ(w.r.get<DosItem>(gun).hull_health, byte) << hp;
  }
}

TEST(CrewExit, UnloadGunRefusals) {
  {
    ExitWorld w;  // standing on class 16
    // The gun at (96, 96) stands on tile (6, 6), since (96 + 8) / 16 rounds down to 6.
    w.set_class(6, 6, 16);
    const Entity gun = w.gun(2, 96, 96);
    const Entity robot = w.parked(gun);
    EXPECT_EQ(unload_gun(w.world, gun), kNullEntity);
    // A refusal must change nothing: the robot stays parked and the gun has not become an item.
    EXPECT_TRUE(w.r.all_of<DosParkedCrew>(robot));
    EXPECT_FALSE(w.r.all_of<DosItem>(gun));
  }
  {
    ExitWorld w;  // no crew
    EXPECT_EQ(unload_gun(w.world, w.gun(2, 96, 96)), kNullEntity);
  }
  {
    ExitWorld w;  // every item slot taken: the crew stays inside
    for (int i = 0; i < 200; ++i) {
      const Entity it = w.item(5, 0, 0);
      // The helper gives slot 0 to each item, so they are numbered 0 to 199 here to fill the whole
      // table.
      w.r.get<DosItem>(it).slot = i;
    }
    const Entity gun = w.gun(2, 96, 96);
    const Entity robot = w.parked(gun);
    EXPECT_EQ(unload_gun(w.world, gun), kNullEntity);
    EXPECT_TRUE(w.r.all_of<DosParkedCrew>(robot));
    EXPECT_FALSE(w.r.all_of<DosItem>(gun));
    // The team is still 3, so the lack of a slot has to be noticed before the gun is stripped of
    // its crew and owner.
    EXPECT_EQ(w.r.get<OwnerTeam>(gun).team, 3);
  }
}

TEST(CrewExit, CrewedGunLetsItsCrewOutAgain) {
  ExitWorld w;
  const Entity robot = w.r.create();
  w.r.emplace<Robot>(robot, Robot{1});
  w.r.emplace<OwnerTeam>(robot, OwnerTeam{2});
  w.r.emplace<Transform>(robot, Transform{90, 90});
  w.r.emplace<DosActorSlot>(robot, DosActorSlot{8});
  const Entity gun = w.r.create();
  w.r.emplace<Cannon>(gun, Cannon{0});
  w.r.emplace<OwnerTeam>(gun, OwnerTeam{0});
  // The hull's Transform is left at its default. The item record holds its real position, (100,
  // 50), and that is what must survive the round trip.
  w.r.emplace<Transform>(gun);
  DosItem item;
  item.slot = 0;
  item.kind = 23;
  item.x = 100;
  item.y = 50;
  item.hull_health = 2;
  w.r.emplace<DosItem>(gun, item);
  // Goes through the real crewing steps instead of the parked() helper, so what crewing stores has
  // to match what unloading reads. dissolve_crew follows enter_hull with the same robot and gun.
  enter_hull(w.world, robot, 2, gun);
  dissolve_crew(w.world, {{robot, gun}});
  ASSERT_EQ(can_let_crew_out(w.world, gun), kCrewExitReady);
  ASSERT_EQ(unload_gun(w.world, gun), robot);
  // The item lies where the hull lay before it was crewed.
  EXPECT_EQ(w.r.get<DosItem>(gun).x, 100);
  EXPECT_EQ(w.r.get<DosItem>(gun).y, 50);
  // The robot gets its original slot and kind back, although both were given up while it was
  // inside the gun.
  EXPECT_EQ(w.r.get<DosActorSlot>(robot).slot, 8);
  EXPECT_EQ(w.r.get<Robot>(robot).kind, 1);
}

TEST(CrewExit, DosItemAtUsesTheHitBoxAndColour) {
  ExitWorld w;
  w.item(5, 100, 100, 0x10);
  // The size is asked for rather than written out, so the checks hold for whatever box kind 5 has.
  // The far edge is included: 100 + s hits and 101 + s misses.
  const std::int32_t s = dos_item_hit_size(5);
  EXPECT_TRUE(dos_item_at(w.r, 100, 100));
  EXPECT_TRUE(dos_item_at(w.r, 100 + s, 100 + s));
  EXPECT_FALSE(dos_item_at(w.r, 101 + s, 100));
  // A dying item is ignored even though its colour would count and the point is right on it.
  const Entity dying = w.item(5, 300, 300, 0x70);
  w.r.emplace<Dying>(dying);
  EXPECT_FALSE(dos_item_at(w.r, 300, 300));
  // Colour 0x20 is treated as uncoloured and not found, while 0x10 above is found.
  w.item(5, 400, 400, 0x20);
  EXPECT_FALSE(dos_item_at(w.r, 400, 400));
}

}  // namespace
}  // namespace vorn
