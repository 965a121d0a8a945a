// Idle infantry shooting at animals: the squares and the cone searched per look direction, ties and
// distances, tiles that cannot be fired at, and the phases of a wildlife shot from aim to halt.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "ecs/registry.hpp"
#include "game/combat/wildlife_fire.hpp"
#include "game/dos_world_support.hpp"
#include "game/spawn/spawners.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// The middle of square (7, 7).
constexpr std::int32_t kUnitX = 7 * 128 + 64;
// Both coordinates are 960, so the unit stands 64 px from each edge of its 128 px square and an
// animal up to 41 px away stays in that square.
constexpr std::int32_t kUnitY = 7 * 128 + 64;

// A unit on an empty DOS map, ready to look for animals. The default map of 128 tiles of 16 px is
// 2048 px wide, which makes 16 squares of 128 px each way. The sight range of 400 px lies above
// the 384 px that a far animal counts as, so range decides nothing unless a test changes it.
struct Field {
  World w;
  Entity unit = kNullEntity;
  Field(std::int32_t ux = kUnitX, std::int32_t uy = kUnitY, std::uint32_t tiles = 128) {
    test::make_dos_world(w, tiles, tiles, 0);
    unit = spawn_robot(w, nullptr, 0, 1, 0, 0, 0);
    w.registry.get<Transform>(unit) = Transform{ux, uy};
    w.registry.get<Combat>(unit).sight_range = 400.0f;
  }
  // The spawn position is overwritten with exact pixels, because the tests turn on single pixels.
  // A negative key leaves the order key as the spawner set it.
  Entity animal(std::int32_t x, std::int32_t y, int key = -1) {
    const Entity e = spawn_animal(w, 0, 0, 0);
    w.registry.get<Transform>(e) = Transform{x, y};
    if (key >= 0) w.registry.get<DosAnimalMotion>(e).order_key = static_cast<std::uint16_t>(key);
    return e;
  }
  // The point the unit was ordered to fire at; (-1, -1) for none.
  std::pair<std::int32_t, std::int32_t> order() const {
    // An absent component is the normal result of a failed search, so it becomes a pair that no
    // test uses as a target.
    const DosPointFireOrder* o = w.registry.try_get<DosPointFireOrder>(unit);
    return o == nullptr ? std::pair{-1, -1} : std::pair{o->x, o->y};
  }
};

// Directions count clockwise from 0, north, in steps of 45 degrees. The straight ones take a cone
// whose diagonal edges belong to it: looking north, (40, -40) is in and (41, -40) is out. The
// diagonal ones take a quadrant, and a point on a border goes to one of them: (-1, 0) is taken by
// 5 but not by 3 or 7, and (0, 0) by 3 but not by 5.
TEST(WildlifeTarget, ConePerDirection) {
  // An animal (dx, dy) pixels from the unit, in the unit's own square.
  const struct {
    int d;
    std::int32_t dx, dy;
    bool taken;
  } cases[] = {
      {0, 40, -40, true}, {0, 41, -40, false}, {1, 0, -1, true},   {1, -1, -1, false}, {2, 40, 40, true},
      {2, 40, 41, false}, {3, 0, 0, true},     {3, -1, 0, false},  {4, -40, 40, true}, {4, -41, 40, false},
      {5, -1, 0, true},   {5, 0, 0, false},    {6, -40, -40, true}, {6, -40, 41, false}, {7, -1, -1, true},
      {7, -1, 0, false},
  };
  for (const auto& c : cases) {
    Field f;
    f.animal(kUnitX + c.dx, kUnitY + c.dy);
    EXPECT_EQ(acquire_wildlife_target(f.w, f.unit, static_cast<std::uint8_t>(c.d)), c.taken)
        << "d " << c.d << ": " << c.dx << "," << c.dy;
  }
}

// Offsets are whole squares, so the cone still applies: straight south, (0, 2), is taken looking 3
// but not looking 5, whose quadrant leaves out dx 0. Three squares straight ahead is 384 px, still
// within the 400 px sight range, so it is the choice of squares that turns that animal down.
TEST(WildlifeTarget, NineSquaresAheadPerDirection) {
  // An animal in the middle of the square (sx, sy) squares away from the unit's.
  const struct {
    int d;
    int sx, sy;
    bool taken;
  } cases[] = {
      {0, 0, -1, true},  {0, 0, -2, true},  {0, -1, -1, true}, {0, 1, -2, true},  {0, 0, -3, false}, {0, 1, 0, false},
      {1, 1, -1, true},  {1, 2, -2, true},  {1, 0, -1, true},  {1, -1, -1, false}, {1, 3, -1, false},
      {2, 1, 0, true},   {2, 2, 0, true},   {2, 1, 1, true},   {2, 2, -1, true},  {2, 3, 0, false},  {2, 0, 1, false},
      {3, 1, 1, true},   {3, 2, 2, true},   {3, 0, 2, true},   {3, 3, 1, false},
      {4, 0, 1, true},   {4, 0, 2, true},   {4, -1, 1, true},  {4, 1, 2, true},   {4, 0, 3, false}, {4, 0, -1, false},
      {5, -1, 1, true},  {5, -2, 2, true},  {5, 0, 2, false},  {5, -3, 1, false},
      {6, -1, 0, true},  {6, -2, 0, true},  {6, -1, -1, true}, {6, -2, 1, true},  {6, -3, 0, false}, {6, 1, 0, false},
      {7, -1, -1, true}, {7, -2, -2, true}, {7, 0, -1, false}, {7, -2, -1, true}, {7, -3, -1, false},
  };
  for (const auto& c : cases) {
    Field f;
    f.animal(kUnitX + 128 * c.sx, kUnitY + 128 * c.sy);
    EXPECT_EQ(acquire_wildlife_target(f.w, f.unit, static_cast<std::uint8_t>(c.d)), c.taken)
        << "d " << c.d << " square " << c.sx << "," << c.sy;
  }
}

TEST(WildlifeTarget, TiesGoToTheLaterKeyAndToTheLaterSquare) {
  // Same square, same distance: the later key wins whichever way round.
  for (const bool swap : {false, true}) {
    // Both animals are 40 px east and 8 px off the axis, so their distances are equal. Swapping
    // the keys while the creation order stays the same shows that the key decides and not the
    // order of spawning.
    Field f;
    f.animal(kUnitX + 40, kUnitY + 8, swap ? 3 : 5);
    f.animal(kUnitX + 40, kUnitY - 8, swap ? 5 : 3);
    ASSERT_TRUE(acquire_wildlife_target(f.w, f.unit, 2));
    EXPECT_EQ(f.order().second, swap ? kUnitY - 8 : kUnitY + 8);
  }
  // Looking north, square -17 comes before square -15: the animal in -15 wins at equal distance,
  // though its key is the earlier one.
  Field f;
  // Squares are numbered along rows of 16, so one row up and one column left is -17 and one column
  // right is -15. These two animals stand at columns 8 and 6 of row 6, mirrored about the unit.
  // The keys 1 and 9 favour the wrong one, which proves that the key only settles ties inside a
  // square.
  f.animal(kUnitX + 100, kUnitY - 150, 1);
  f.animal(kUnitX - 100, kUnitY - 150, 9);
  ASSERT_TRUE(acquire_wildlife_target(f.w, f.unit, 0));
  EXPECT_EQ(f.order().first, kUnitX + 100);
  EXPECT_EQ(f.w.registry.get<Waypoint>(f.unit).order_code, 12);
}

// The limit is the sight range times the aggro scale, and a distance equal to it still counts: 192
// x 2 = 384 is enough, while 191 x 2 = 382 is not. The real 256 px would pass in all four cases,
// so the failures come from the rounded-up distance.
TEST(WildlifeTarget, FarAnimalsCountAsFortyEight) {
  // 256 px east: q = 32 x 32 > 1023, distance 48, 384 px.
  const struct {
    float radius;
    float scale;
    bool taken;
  } cases[] = {{384.0f, 1.0f, true}, {383.0f, 1.0f, false}, {192.0f, 2.0f, true}, {191.0f, 2.0f, false}};
  for (const auto& c : cases) {
    Field f;
    f.w.registry.get<Combat>(f.unit).sight_range = c.radius;
    match_settings_for_edit(f.w.registry).combat.aggro_scale = c.scale;
    // Opened after the edit and kept until the end of the iteration, so that it spans the search
    // below.
    const MatchSettingsScope settings(f.w.registry);
    f.animal(kUnitX + 256, kUnitY);
    EXPECT_EQ(acquire_wildlife_target(f.w, f.unit, 2), c.taken) << c.radius << " x " << c.scale;
  }
}

TEST(WildlifeTarget, WrappedSquaresAreVisitedButNothingThereIsInTheCone) {
  // The unit is in the last column, in square 7 x 16 + 15 = 127. Adding 1 gives 128, which is
  // column 0 of row 8, and subtracting 14 gives 113, column 1 of row 7. Both animals lie far to
  // the west, so only the cone keeps an east-looking unit from taking them.
  Field f(15 * 128 + 64, kUnitY);
  f.animal(64, 8 * 128 + 64);   // square +1: the first of the next row
  f.animal(200, 7 * 128 + 64);  // square -14
  EXPECT_FALSE(acquire_wildlife_target(f.w, f.unit, 2));
  // An animal 36 px east in the unit's own square is found, so the refusal above was not due to
  // the unit or the map edge.
  f.animal(15 * 128 + 100, kUnitY);
  EXPECT_TRUE(acquire_wildlife_target(f.w, f.unit, 2));
}

TEST(WildlifeTarget, TilesThatCannotBeFiredAtAreNeverChosen) {
  {
    Field f;
    // The far animal can win only if the near one is passed over, so the search must go on after
    // meeting a tile that cannot be fired at.
    f.animal(kUnitX + 200, kUnitY);
    f.animal(kUnitX + 40, kUnitY + 30);
    // Class 1 has a height: the near animal's tile (off the line to the far one).
    const std::size_t tile = static_cast<std::size_t>((kUnitY + 38) >> 4) * 128 + ((kUnitX + 48) >> 4);
    // The tile is looked up 8 px right of and below the animal's position: (1000, 990) gives
    // column 1008 >> 4 = 63 and row 998 >> 4 = 62, not 62 and 61.
    f.w.dos_map[tile] = 0x80 | 1;
    ASSERT_TRUE(acquire_wildlife_target(f.w, f.unit, 2));
    EXPECT_EQ(f.order().first, kUnitX + 200);
  }
  {
    // A map of 64 x 64 tiles: an animal at x 1100 stands off it.
    Field f(1000, 500, 64);
    // The map ends at 64 x 16 = 1024 px. The animal is 100 px ahead, in the next square and inside
    // the cone, so only the lack of a tile under it rules it out.
    f.animal(1100, 500);
    EXPECT_FALSE(acquire_wildlife_target(f.w, f.unit, 2));
  }
  {
    // No DOS map at all.
    Field f;
    f.w.dos_map.clear();
    f.animal(kUnitX + 40, kUnitY);
    EXPECT_FALSE(acquire_wildlife_target(f.w, f.unit, 2));
  }
  {
    Field f;
    const Entity squashed = f.animal(kUnitX + 40, kUnitY);
    f.w.registry.get<Animal>(squashed).state = 1;
    EXPECT_FALSE(acquire_wildlife_target(f.w, f.unit, 2));
  }
}

// Each case spoils one condition on a unit that would otherwise take the animal 40 px ahead. A
// refusal must also leave no fire order behind.
TEST(WildlifeTarget, UnitsThatMayNotLookAround) {
  const struct {
    const char* name;
    void (*spoil)(Registry&, Entity);
  } cases[] = {
      {"team 0", [](Registry& r, Entity e) { r.get<OwnerTeam>(e).team = 0; }},
      {"no radius", [](Registry& r, Entity e) { r.get<Combat>(e).sight_range = 0.0f; }},
      {"ducking", [](Registry& r, Entity e) { r.emplace<DuckState>(e); }},
      {"dying", [](Registry& r, Entity e) { r.emplace<Dying>(e); }},
      {"holding a command", [](Registry& r, Entity e) { r.get<DosInfantry>(e).boarding = 1; }},
      {"no animation", [](Registry& r, Entity e) { r.remove<Animation>(e); }},
  };
  for (const auto& c : cases) {
    Field f;
    f.animal(kUnitX + 40, kUnitY);
    c.spoil(f.w.registry, f.unit);
    EXPECT_FALSE(acquire_wildlife_target(f.w, f.unit, 2)) << c.name;
    EXPECT_FALSE(f.w.registry.all_of<DosPointFireOrder>(f.unit)) << c.name;
  }
}

// Runs the shot until it ends; the pass numbers (from 1) on which the unit fired.
std::vector<int> fired_on(Field& f, std::int32_t reload) {
  // The shot is attached by hand, so these passes do not depend on the target search. The limit of
  // 30 passes ends the loop even if the shot never does.
  DosWildlifeShot shot;
  shot.x = kUnitX + 40;
  shot.y = kUnitY;
  shot.wait = reload;
  f.w.registry.emplace<DosWildlifeShot>(f.unit, shot);
  std::vector<int> passes;
  for (int pass = 1; pass <= 30 && f.w.registry.all_of<DosWildlifeShot>(f.unit); ++pass) {
    // Keeps the weapon ready before each pass, so only the shot's own delay can hold fire. Firing
    // sets the value back to 0, which is how a shot is recognised.
    f.w.registry.get<Combat>(f.unit).elapsed = 99.0f;
    EXPECT_TRUE(fire_at_wildlife(f.w, f.unit));
    if (f.w.registry.get<Combat>(f.unit).elapsed == 0.0f) passes.push_back(pass);
  }
  return passes;
}

// The unit can fire on passes 2, 5 and 8, three apart, and does so on the first of them that is
// not before the reload: 2 still fires on pass 2, but 3 has to wait for pass 5. The one-element
// list also proves that a single shot is fired before the component goes.
TEST(WildlifeShot, FiresWhenTheDelayRunsOutWithTheWeaponReady) {
  const struct {
    std::int32_t reload;
    int fired;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 5}, {5, 5}, {6, 8}};
  for (const auto& c : cases) {
    Field f;
    EXPECT_EQ(fired_on(f, c.reload), std::vector<int>{c.fired}) << "reload " << c.reload;
  }
}

TEST(WildlifeShot, PoseShowsTheShotThenTheHaltResetsIt) {
  Field f;
  // With the configured length of the fire clip at 0, the pose is still expected to report 5
  // frames.
  match_settings_for_edit(f.w.registry).unit_anim.units[0][kClipFire].frames = 0;
  const MatchSettingsScope settings(f.w.registry);
  DosWildlifeShot shot;
  f.w.registry.emplace<DosWildlifeShot>(f.unit, shot);
  // These are references, so the checks after each pass read the current state.
  const Combat& combat = f.w.registry.get<Combat>(f.unit);
  const Animation& a = f.w.registry.get<Animation>(f.unit);
  ASSERT_TRUE(fire_at_wildlife(f.w, f.unit));
  EXPECT_EQ(a.sequence, 2);
  EXPECT_EQ(a.frame, 3);
  ASSERT_TRUE(fire_at_wildlife(f.w, f.unit));  // the shot
  EXPECT_EQ(a.frame, 4);
  EXPECT_EQ(a.frame_count, 5);
  EXPECT_FLOAT_EQ(a.frame_time, 3.0f / 17.5f);
  // Firing reloads the delay from the weapon's cooldown, converted at 17.5 passes a second and
  // rounded to the nearest pass.
  EXPECT_EQ(f.w.registry.get<DosWildlifeShot>(f.unit).wait,
            static_cast<std::int32_t>(std::lround(combat.cooldown * 17.5f)));
  ASSERT_TRUE(fire_at_wildlife(f.w, f.unit));
  ASSERT_TRUE(fire_at_wildlife(f.w, f.unit));
  ASSERT_TRUE(fire_at_wildlife(f.w, f.unit));  // phase 5: the end
  EXPECT_FALSE(f.w.registry.all_of<DosWildlifeShot>(f.unit));
  EXPECT_EQ(a.sequence, 0);
  EXPECT_EQ(a.frame_count, 1);
  EXPECT_EQ(combat.firing, 0);
  EXPECT_FALSE(fire_at_wildlife(f.w, f.unit)) << "no shot left";
}

TEST(WildlifeShot, ARunningSquadTimerCallsTheShotOffWithoutFiring) {
  Field f;
  const Entity leader = spawn_robot(f.w, nullptr, 0, 1, 2, 2, 0);
  // The timer sits on the leader, so the unit has to find it through its Minion link.
  f.w.registry.emplace_or_replace<Minion>(f.unit, Minion{leader, 0, 0, 1});
  f.w.registry.emplace_or_replace<SquadTimers>(leader, SquadTimers{0.0f, 1.0f});
  f.w.registry.emplace<DosWildlifeShot>(f.unit);
  Animation& a = f.w.registry.get<Animation>(f.unit);
  // Pose, firing flag and a ready weapon imitate a unit in the middle of a shot. If elapsed is
  // still 99 afterwards, nothing was fired, and the empty trace shows that no random number was
  // drawn.
  a.sequence = 2;
  f.w.registry.get<Combat>(f.unit).firing = 1;
  f.w.registry.get<Combat>(f.unit).elapsed = 99.0f;
  test::TraceCapture trace(f.w);
  EXPECT_FALSE(fire_at_wildlife(f.w, f.unit));
  EXPECT_FALSE(f.w.registry.all_of<DosWildlifeShot>(f.unit));
  EXPECT_EQ(f.w.registry.get<Combat>(f.unit).elapsed, 99.0f);
  EXPECT_EQ(f.w.registry.get<Combat>(f.unit).firing, 0);
  EXPECT_EQ(a.sequence, 0);
  EXPECT_TRUE(trace.text().empty());

  // With a target of its own the unit keeps its pose and firing flag.
  f.w.registry.emplace<DosWildlifeShot>(f.unit);
  f.w.registry.get<CombatTarget>(f.unit).active = 1;
  f.w.registry.get<Combat>(f.unit).firing = 1;
  a.sequence = 2;
  EXPECT_FALSE(fire_at_wildlife(f.w, f.unit));
  EXPECT_FALSE(f.w.registry.all_of<DosWildlifeShot>(f.unit));
  EXPECT_EQ(f.w.registry.get<Combat>(f.unit).firing, 1);
  EXPECT_EQ(a.sequence, 2);
}

}  // namespace
}  // namespace vorn
