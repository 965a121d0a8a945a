// Hits on buildings are credited to the attacker in the zone the building stands in.
#include <gtest/gtest.h>

#include "game/mission/building_hits.hpp"
#include "game/territory_support.hpp"
#include "world/components/context_records.hpp"

namespace vorn {
namespace {

// Drives `building_hit_at` against real zones and buildings and reads the outcome from the zone's
// `DosZone` record, where -1 in `last_attacker` and `last_attacker_slot` means that no hit was
// credited. `HitWorld` supplies one 20 x 20 tile zone, an attacker in actor slot 17 and, on
// request, a radar inside the zone. The zone keeps its last attacker, so the table-driven tests
// build a new world for each case.
struct HitWorld {
  World world;
  Registry& r = world.registry;
  Entity zone = test::make_zone(r, {.id = 3, .x0 = 0, .y0 = 0, .x1 = 20, .y1 = 20});
  Entity attacker = test::make_robot(r, 2, 0, 0, 17);

  Entity radar(std::int32_t record = -1, std::uint16_t tx = 4, std::uint16_t ty = 4) {
    const Entity e = test::make_building(r, 2, 1, tx, ty, 4, 3);
    r.get<Building>(e).record = record;
    return e;
  }
  const DosZone& record() const { return r.get<DosZone>(zone); }
};

TEST(BuildingHits, TestPointIsFourLeftTwoAboveTheImpact) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    bool hit;
  };
  // Radar at (64, 64), box 64 x 48, edges included.
  const Case cases[] = {
      {"4 right, 2 below the corner", 68, 66, true},
      {"the corner itself", 64, 64, false},
      {"far edge included", 64 + 64 + 4, 64 + 48 + 2, true},
      {"one past the far edge", 64 + 65 + 4, 66, false},
  };
  // The probe is the impact minus (4, 2): impact (132, 114) gives (128, 112), the box's last
  // included corner, while x = 133 gives 129 and misses.
  for (const Case& c : cases) {
    HitWorld w;
    w.radar();
    building_hit_at(w.world, c.x, c.y, w.attacker);
    EXPECT_EQ(w.record().last_attacker != -1, c.hit) << c.name;
    if (c.hit) {
      EXPECT_EQ(w.record().last_attacker, static_cast<std::int32_t>(to_integral(w.attacker))) << c.name;
      EXPECT_EQ(w.record().last_attacker_slot, 17) << c.name;
    }
  }
}

TEST(BuildingHits, SmallestBuildingNumberWinsNumberedBeforeUnnumbered) {
  struct Case {
    std::int32_t number_a, number_b;
    char credited;  // 'a', 'b' or '-' (neither)
  };
  // Two overlapping radars, each standing in a zone of its own: the zone credited tells which won.
  const Case cases[] = {
      {9, 5, 'b'}, {5, 9, 'a'}, {-1, 30, 'b'}, {30, -1, 'a'},
      {-1, -1, 'a'},  // both unnumbered: the smaller entity value
      {35, 5, 'b'},   // numbers above 34 are never hit
      {35, 40, '-'},
  };
  for (const Case& c : cases) {
    World world;
    Registry& r = world.registry;
    const Entity zone_a = test::make_zone(r, {.id = 1, .x0 = 0, .y0 = 0, .x1 = 5, .y1 = 20});
    const Entity zone_b = test::make_zone(r, {.id = 2, .x0 = 5, .y0 = 0, .x1 = 20, .y1 = 20});
    // `a` must be created before `b`: the case with two unnumbered buildings relies on `a` having
    // the smaller entity value. Tile column 4 lies in zone 1 and column 5 in zone 2, so each
    // building reports to its own zone.
    const Entity a = test::make_building(r, 2, 1, 4, 4, 4, 3);
    const Entity b = test::make_building(r, 2, 1, 5, 4, 4, 3);
    r.get<Building>(a).record = c.number_a;
    r.get<Building>(b).record = c.number_b;
    const Entity attacker = test::make_robot(r, 2, 0, 0, 3);
    // Impact (104, 72) probes (100, 70), which lies in both boxes: `a` spans x 64 to 128 and `b`
    // 80 to 144.
    building_hit_at(world, 104, 72, attacker);
    const bool hit_a = r.get<DosZone>(zone_a).last_attacker != -1;
    const bool hit_b = r.get<DosZone>(zone_b).last_attacker != -1;
    EXPECT_EQ(hit_a, c.credited == 'a') << c.number_a << " vs " << c.number_b;
    EXPECT_EQ(hit_b, c.credited == 'b') << c.number_a << " vs " << c.number_b;
  }
}

TEST(BuildingHits, DeadAttackerByItsDeadActorIndexElseMinusOne) {
  HitWorld w;
  w.radar();
  const Entity gone = w.r.create();  // alive in the registry but without an actor slot any more
  building_hit_at(w.world, 70, 70, gone);
  EXPECT_EQ(w.record().last_attacker, static_cast<std::int32_t>(to_integral(gone)));
  EXPECT_EQ(w.record().last_attacker_slot, -1);

  // The first hit ran without this context record and gave slot -1. With the attacker entered
  // twice, the lower index, 41, has to win over 90.
  DosDeadActorRecords& dead = w.r.ctx().emplace<DosDeadActorRecords>();
  dead.records[41].entity = gone;
  dead.records[90].entity = gone;
  building_hit_at(w.world, 70, 70, gone);
  EXPECT_EQ(w.record().last_attacker_slot, 41);
}

TEST(BuildingHits, NothingChangesOffZoneOrForDeadBuildingsOrAttackers) {
  struct Case {
    const char* name;
    void (*setup)(HitWorld&, Entity radar, Entity& attacker);
  };
  const Case cases[] = {
      {"building outside every zone",
       [](HitWorld& w, Entity radar, Entity&) {
         // The zone ends at 20 x 16 = 320 pixels, so a radar at 400 stands beyond it.
         w.r.get<Transform>(radar) = Transform{400, 400};
       }},
      {"building at 0 health", [](HitWorld& w, Entity radar, Entity&) { w.r.get<Health>(radar).current = 0; }},
      {"dying building", [](HitWorld& w, Entity radar, Entity&) { w.r.emplace<Dying>(radar); }},
      {"destroyed attacker entity", [](HitWorld& w, Entity, Entity& attacker) { w.r.destroy(attacker); }},
      {"a fort is never hit", [](HitWorld& w, Entity radar, Entity&) { w.r.get<Building>(radar).kind = 0; }},
  };
  for (const Case& c : cases) {
    HitWorld w;
    const Entity radar = w.radar();
    Entity attacker = w.attacker;
    c.setup(w, radar, attacker);
    // Read after the setup, so that the impact follows a radar the case has moved. The probe then
    // falls at (6, 8) inside the box, and only the condition under test can prevent the credit.
    const Transform t = w.r.get<Transform>(radar);
    building_hit_at(w.world, t.x + 10, t.y + 10, attacker);
    EXPECT_EQ(w.record().last_attacker, -1) << c.name;
    EXPECT_EQ(w.record().last_attacker_slot, -1) << c.name;
  }
}

}  // namespace
}  // namespace vorn
