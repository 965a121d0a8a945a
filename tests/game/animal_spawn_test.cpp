/*
 * Spawns animals from hut lists and one at a time, and checks them against results worked out
 * beforehand. For huts, model_hut replays the random stream on its own copy of the generator state
 * and predicts the draw sites, animal codes and waits, which are then compared with the trace and
 * the components. The copy must be taken before spawn_animals runs, and the model called once per
 * usable hut in key order, since each hut continues the stream where the last one stopped. The
 * other tests cover the limit of 100 animals, worlds without DOS map data, and the numbering of
 * single spawns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/dos_world_support.hpp"
#include "game/spawn/spawners.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// What one hut costs in draws and yields in animals, worked out from the stream alone: tries 1-4
// always, tries 5 and 6 only when a gate draw has none of the gate's bits.
struct HutModel {
  // The draws in order, gate draws included, so this list is longer than the two below, which run
  // in parallel.
  std::vector<unsigned> sites;
  std::vector<std::int16_t> paces;  // one per animal
  std::vector<std::uint8_t> codes;
};

// The state is taken by reference and left after the hut's last draw, ready for the next hut.
HutModel model_hut(std::uint16_t& s, const std::uint8_t row[4]) {
  HutModel m;
  // The mask gains a bit with each animal: 1, 3, 7, 15, then 31 at try 5, which passes one time in
  // 32. Try 6 meets 63 if try 5 passed and still 31 if not, because continue skips the growth.
  std::uint32_t gate = 1;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    if (attempt >= 5) {
      s = dos_rng_step(s);
      m.sites.push_back(0x7c5c4);
      if ((s & gate) != 0) continue;
    }
    // The first draw is kept for the pace; the second picks the code with its low two bits.
    const std::uint16_t a = s = dos_rng_step(s);
    s = dos_rng_step(s);
    m.sites.insert(m.sites.end(), {0x7c5f5, 0x7c612});
    m.codes.push_back(row[s & 3]);
    // The product fits in 32 bits and its top four bits reach at most 10, so a pace lies between
    // 32 and 42. For example, 0x8000 gives 32 + 5 = 37.
    m.paces.push_back(static_cast<std::int16_t>(32 + ((static_cast<std::uint32_t>(a) * 0xAFFFu) >> 28)));
    gate = 2 * gate + 1;
  }
  return m;
}

TEST(AnimalSpawn, EachHutGetsOneAnimalPerTryWithItsOwnDraws) {
  World world;
  test::make_dos_world(world);
  world.terrain_index = 3;  // volcanic: codes 8, 9, 10, 37
  static constexpr std::uint8_t kRow[4] = {8, 9, 10, 37};
  // Out of key order on purpose; the huts are visited by key. Keys above 199 and free records are skipped.
  const std::vector<AnimalHut> huts = {{200, 96, 7}, {64, 80, 2}, {300, 300, 200}, {0xFFFF, 10, 1}, {48, 48, -1}};
  std::uint16_t s = world.rng_main;
  const HutModel first = model_hut(s, kRow);
  const HutModel second = model_hut(s, kRow);

  test::TraceCapture trace(world);
  const std::int32_t spawned = spawn_animals(world, huts);
  std::vector<unsigned> want = first.sites;
  want.insert(want.end(), second.sites.begin(), second.sites.end());
  EXPECT_EQ(trace.sites(), want);
  ASSERT_EQ(spawned, static_cast<std::int32_t>(first.codes.size() + second.codes.size()));
  EXPECT_GE(first.codes.size(), 4u);

  // Animals of the first hut (key 2) come first; storage walks run from the last element.
  Registry& r = world.registry;
  std::vector<Entity> animals;
  for (const Entity e : r.view<Animal>()) animals.push_back(e);
  std::reverse(animals.begin(), animals.end());
  ASSERT_EQ(animals.size(), static_cast<std::size_t>(spawned));
  for (std::size_t i = 0; i < animals.size(); ++i) {
    const bool at_first = i < first.codes.size();
    // The model's lists start again at 0 for the second hut, while order_key below runs on through
    // both.
    const std::size_t k = at_first ? i : i - first.codes.size();
    const HutModel& m = at_first ? first : second;
    const Entity e = animals[i];
    const Animal& a = r.get<Animal>(e);
    EXPECT_EQ(a.code, m.codes[k]);
    EXPECT_EQ(a.type, m.codes[k] == 8 ? 1 : m.codes[k] == 10 ? 3 : m.codes[k] == 37 ? 2 : 0);
    EXPECT_EQ(a.home_x, at_first ? 64 : 200);
    EXPECT_EQ(r.get<Transform>(e).y, at_first ? 80 : 96);
    EXPECT_EQ(r.get<DosAnimalMotion>(e).wait, m.paces[k]);
    EXPECT_EQ(r.get<DosAnimalMotion>(e).direction, 128);
    EXPECT_EQ(r.get<DosAnimalMotion>(e).order_key, i);
    EXPECT_EQ(r.get<Heading>(e).direction, 2);
  }

  const DosAnimalHomes& homes = r.ctx().get<DosAnimalHomes>();
  EXPECT_EQ(homes.count, 2);
  EXPECT_EQ(homes.homes[0].key, 2);
  EXPECT_EQ(homes.homes[1].key, 7);
  // The hut tiles are blocked for walking.
  EXPECT_EQ(world.dos_map[5 * 32 + 4], 0x11);
  // The first hut at (64, 80) covers tile (4, 5) and the second at (200, 96) tile (12, 6), so each
  // grid is checked at one of them.
  EXPECT_EQ(world.nav_grid.cost_at(4, 5), kNavBlocked);
  EXPECT_EQ(world.nav_grid_rock.cost_at(12, 6), kNavBlocked);

  // A second call finds the homes made and does nothing.
  EXPECT_EQ(spawn_animals(world, huts), 0);
}

TEST(AnimalSpawn, TheCapStopsAnimalsButNotTheDraws) {
  World world;
  test::make_dos_world(world);
  // Leaves room for two more animals, though the huts would yield at least eight.
  for (int i = 0; i < 98; ++i) spawn_animal(world, 0, 1, 1);
  std::vector<AnimalHut> huts = {{16, 16, 0}, {32, 32, 1}};
  test::TraceCapture trace(world);
  EXPECT_EQ(spawn_animals(world, huts), 2);
  EXPECT_EQ(world.registry.view<Animal>().size_hint(), 100u);
  // Two huts with four sure tries of two draws make 16, and two gate draws per hut add 4. Tries
  // let through by a gate add more, hence the lower bound of 20.
  EXPECT_GE(trace.sites().size(), 2u * 2 * 4 + 4);
}

TEST(AnimalSpawn, NativeWorldsHaveNone) {
  World world;
  const std::vector<AnimalHut> huts = {{16, 16, 0}};
  EXPECT_EQ(spawn_animals(world, huts), 0);
  EXPECT_FALSE(world.registry.ctx().contains<DosAnimalHomes>());
  const Entity e = spawn_animal(world, 2, 3, 4);
  EXPECT_FALSE(world.registry.all_of<DosAnimalMotion>(e));
  EXPECT_EQ(world.registry.get<Sprite>(e).z, 8);
}

TEST(AnimalSpawn, AnimalIdsAndWanderFlags) {
  World world;
  test::make_dos_world(world);
  const Entity a = spawn_animal(world, 0, 1, 1);
  const Entity b = spawn_animal(world, 2, 2, 2);
  // Raising the key to 40 shows that the next animal gets the highest key plus one, 41, and not
  // the number of animals, 2.
  world.registry.get<DosAnimalMotion>(a).order_key = 40;
  const Entity c = spawn_animal(world, 1, 3, 3);
  EXPECT_EQ(world.registry.get<DosAnimalMotion>(b).order_key, 1);
  EXPECT_EQ(world.registry.get<DosAnimalMotion>(b).speed_shift, 0);
  EXPECT_EQ(world.registry.get<DosAnimalMotion>(c).order_key, 41);
  EXPECT_EQ(world.registry.get<DosAnimalMotion>(c).wanders, 1);
  EXPECT_EQ(world.registry.get<Animal>(c).home_x, 48);
  EXPECT_EQ(world.registry.get<Animal>(c).code, 255);
}

}  // namespace
}  // namespace vorn
