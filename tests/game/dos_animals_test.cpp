// Animals of a DOS map: run over by vehicles, the sprites by species and bank, going home, diving
// into water and giving up when no way is open.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/ambient/dos_animals.hpp"
#include "game/dos_world_support.hpp"
#include "game/spawn/spawners.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Marks the expected sprite numbers of the full layout in the table further down; the rows of the
// other layout are written without it.
constexpr std::int32_t kRaw = kRawSpriteIndexBase;

// A match bank laid out as the full game's, without a single picture: what the animals ask is only
// which layout it has.
struct FullGameBank {
  // Registers a pointer to this object's own member, so the bank is current for as long as the
  // object lives. The tests construct it before their World, so the layout is already known when
  // the animals spawn.
  FullGameBank() {
    bank.layout = kSpriteLayoutFull;
    set_native_sprite_bank(&bank);
  }
  // Clears the registration instead of restoring an earlier one: with two of these alive, the
  // first to go would leave no bank registered.
  ~FullGameBank() { set_native_sprite_bank(nullptr); }
  // A copy's destructor would unregister the bank of the object still in use.
  FullGameBank(const FullGameBank&) = delete;
  FullGameBank& operator=(const FullGameBank&) = delete;
  DSprites bank;
};

// A 32 x 32 map filled with `ground`, 16 px to the tile, so tile (10, 10) is the point (160, 160)
// that the tests count from. `r` refers into this same object's world, which is therefore declared
// before it.
struct AnimalWorld {
  World world;
  Registry& r = world.registry;
  explicit AnimalWorld(std::uint8_t ground = 0) { test::make_dos_world(world, 32, 32, ground); }
  // An animal of `kind` (species `species`, 255: from the kind) at tile (10, 10), its home.
  Entity animal(int kind, std::uint8_t species = 255) {
    const Entity e = spawn_animal(world, kind, 10, 10);
    // Written after the spawn, so the default 255 replaces the spawner's code and the species
    // follows from the kind.
    r.get<Animal>(e).code = species;
    return e;
  }
  DosAnimalMotion& motion(Entity e) { return r.get<DosAnimalMotion>(e); }
  void set_tile(std::int32_t tx, std::int32_t ty, std::uint8_t byte) {
    // The map is row-major, and the width 32 repeated here has to match the constructor's. Tile
    // (10, 10) is byte 10 * 32 + 10 = 330; the coordinates are not range-checked.
    world.dos_map[static_cast<std::size_t>(ty) * 32 + static_cast<std::size_t>(tx)] = byte;
  }
};

// The cases mark out the box around the animal from both sides: an offset of -8 to 16 on each axis
// is a hit, both ends included, while -9 and 17 miss. At offset (0, 0), well inside the box, a
// dying vehicle still does no harm, and an animal with a running wait is spared.
TEST(DosAnimals, AVehicleOnTheAnimalRunsItOver) {
  struct Case {
    std::int32_t dx, dy;
    bool dying_vehicle;
    std::int16_t wait;
    bool run_over;
  };
  const Case cases[] = {
      {-8, 16, false, 0, true},  {-9, 16, false, 0, false}, {16, -8, false, 0, true}, {17, 0, false, 0, false},
      {0, 17, false, 0, false},  {-8, -8, false, 0, true},  {0, -9, false, 0, false}, {0, 0, true, 0, false},
      {0, 0, false, 3, false},
  };
  for (const Case& c : cases) {
    AnimalWorld w;
    const Entity a = w.animal(0);
    w.motion(a).wait = c.wait;
    const Entity v = w.r.create();
    w.r.emplace<Vehicle>(v);
    w.r.emplace<Transform>(v, Transform{160 + c.dx, 160 + c.dy});
    if (c.dying_vehicle) w.r.emplace<Dying>(v);
    run_dos_animals(w.world);
    ASSERT_TRUE(w.r.valid(a));
    // Bit 0 of the state marks the dead animal, whose entity stays valid; the mask keeps the other
    // bits out of the comparison.
    EXPECT_EQ(w.r.get<Animal>(a).state & 1, c.run_over ? 1 : 0) << c.dx << "," << c.dy;
    if (c.run_over) { EXPECT_EQ(w.r.get<Transform>(a).x, 160) << "a dead animal stays where it fell"; }
  }
}

// A walking row is its base plus the frame plus one block of frames per heading step, taken from
// `previous`: 64 / 32 = 2 blocks of 4 plus frame 1 gives base + 9, and 224 / 32 = 7 blocks of 8
// plus frame 5 gives base + 61. A resting row follows `direction` instead: 128 with previous 0
// adds 8 to the frame.
TEST(DosAnimals, SpriteRowsDependOnSpeciesAndOnTheBank) {
  struct Case {
    std::uint8_t species;
    bool dead, resting;
    std::uint8_t frame, frame_count, direction, previous;
    bool full;
    // -1 means no picture. Species 23 has none in the full layout, walking or dead, but has a
    // walking row in the other one.
    std::int32_t sprite;
  };
  const Case cases[] = {
      {9, false, false, 1, 4, 0, 64, true, (2325 | kRaw) + 1 + 4 * 2},
      {9, true, false, 0, 4, 0, 0, true, 2373 | kRaw},
      {9, false, true, 2, 4, 128, 0, true, (2357 | kRaw) + 2 + 2 * 4},
      {11, false, true, 1, 8, 0, 0, true, -1},
      {11, false, false, 5, 8, 0, 224, true, (3451 | kRaw) + 5 + 8 * 7},
      {19, true, false, 0, 4, 0, 0, true, 4058 | kRaw},
      {23, false, false, 1, 4, 0, 0, true, -1},
      {23, true, false, 0, 4, 0, 0, true, -1},
      {23, false, false, 1, 4, 0, 64, false, 2558 + 1 + 4 * 2},
      {37, false, true, 0, 4, 0, 0, false, -1},
      {37, true, false, 0, 4, 0, 0, false, 1971},
      {10, false, false, 3, 4, 0, 0, false, 2508 + 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_animal_sprite(c.species, c.dead, c.resting, c.frame, c.frame_count, c.direction, c.previous, c.full),
              c.sprite)
        << int(c.species) << " dead " << c.dead << " resting " << c.resting << " full " << c.full;
  }
  // 255 leaves the choice to the kind; another code, such as 42, stands whatever the kind says.
  EXPECT_EQ(animal_species(1, 255), 23);
  EXPECT_EQ(animal_species(7, 255), 9);
  EXPECT_EQ(animal_species(1, 42), 42);
}

TEST(DosAnimals, AnAnimalOfSpecies23WalksUnseenWithTheFullGameBank) {
  FullGameBank bank;
  AnimalWorld w;
  const Entity a = w.animal(1);
  // A copy, because a reference would follow the animal and always compare equal.
  const Transform start = w.r.get<Transform>(a);
  for (int pass = 0; pass < 24; ++pass) run_dos_animals(w.world);
  ASSERT_TRUE(w.r.valid(a));
  const Transform now = w.r.get<Transform>(a);
  EXPECT_TRUE(now.x != start.x || now.y != start.y);
  EXPECT_EQ(w.r.get<Sprite>(a).texture, nullptr);
  // The pass still fills in the depth although there is no texture to draw.
  EXPECT_EQ(w.r.get<Sprite>(a).z, 8);
  EXPECT_EQ(w.motion(a).speed_shift, 0) << "the full game's row of species 23";
}

// Tile (10, 10) gives the home point (160, 160). With start_dy 0 the 2 px step lands on it: the
// animal begins a long wait and keeps direction 64. With -32 it lands at (160, 128), home lies
// straight below, and it turns to 128. A hut listed at (400, 400) must change neither outcome.
TEST(DosAnimals, AnAnimalHeadingHomeStopsOnItsHomePointWithoutTurning) {
  struct Case {
    bool hut_records;         // DosAnimalHomes lists a hut elsewhere
    std::int32_t start_dy;    // the animal steps 2 px east onto (160, 160 + start_dy)
    bool home;
    std::uint8_t direction;   // after the pass
  };
  const Case cases[] = {
      {false, 0, true, 64},
      {true, 0, true, 64},
      {true, -32, false, 128},
      {false, -32, false, 128},
  };
  for (const Case& c : cases) {
    AnimalWorld w;
    if (c.hut_records) {
      DosAnimalHomes& homes = w.r.ctx().emplace<DosAnimalHomes>();
      homes.homes[0] = DosAnimalHome{400, 400, 0};
      homes.count = 1;
    }
    const Entity a = w.animal(0);
    // Moved only after the spawn, so the home stays at tile (10, 10).
    w.r.get<Transform>(a) = Transform{158, 160 + c.start_dy};
    DosAnimalMotion& m = w.motion(a);
    // Equal directions leave no turn pending, so a changed direction can only come from this pass.
    m.direction = m.target_direction = 64;
    m.move_flags = 0x41;  // stepping, heading home
    m.step_timer = 1;
    m.behaviour_counter = 2;  // due in this pass at the doubled count of a fast animal
    run_dos_animals(w.world);
    ASSERT_TRUE(w.r.valid(a));
    EXPECT_EQ(w.motion(a).wait >= 160, c.home) << c.hut_records << " " << c.start_dy;
    // Arriving clears both the stepping bit 0x01 and bit 0x80; short of home the animal is still
    // stepping.
    EXPECT_EQ(w.motion(a).move_flags & 0x81, c.home ? 0 : 0x01) << c.hut_records << " " << c.start_dy;
    EXPECT_EQ(w.motion(a).direction, c.direction) << c.hut_records << " " << c.start_dy;
  }
}

// Diving needs both the full layout and terrain 38. Byte 166 is 38 + 128, so the top bit does not
// count, while 37 is refused.
TEST(DosAnimals, AWaterAnimalDivesAndLeavesASplashWithTheFullGameBank) {
  struct Case {
    bool full_bank;
    std::uint8_t byte;
    bool dives;
  };
  const Case cases[] = {{true, 38, true}, {true, 166, true}, {true, 37, false}, {false, 38, false}};
  for (const Case& c : cases) {
    // Optional, so that one loop covers runs with and without a bank; declared before the world,
    // it is also destroyed after it.
    std::optional<FullGameBank> bank;
    if (c.full_bank) bank.emplace();
    AnimalWorld w;
    const Entity a = w.animal(0, 18);
    w.set_tile(10, 10, c.byte);
    DosAnimalMotion& m = w.motion(a);
    m.step_timer = 1;
    m.behaviour_counter = 16;
    run_dos_animals(w.world);
    // The diver's entity is destroyed, and the splash is a new one carrying DosFaunaDive.
    EXPECT_EQ(!w.r.valid(a), c.dives) << int(c.byte) << " " << c.full_bank;
    const auto& dives = w.r.storage<DosFaunaDive>();
    ASSERT_EQ(dives.size(), c.dives ? 1u : 0u);
    if (c.dives) {
      const Entity splash = dives.entities()[0];
      EXPECT_EQ(w.r.get<Transform>(splash).x, 162);
      EXPECT_EQ(w.r.get<DosFaunaDive>(splash).countdown, 2);
    }
  }
}

// Ground 1 everywhere but under the animal leaves it no way out, and it is gone after a single
// pass, so all the tries fall within that pass. On open ground the same counters leave it in
// place.
TEST(DosAnimals, AnAnimalWithNoOpenTileAroundLeavesAfterNineTries) {
  for (const bool walled_in : {true, false}) {
    AnimalWorld w(walled_in ? 1 : 0);
    w.set_tile(10, 10, 0);
    const Entity a = w.animal(2);  // species 37: never rests, always turns
    DosAnimalMotion& m = w.motion(a);
    m.step_timer = 1;
    m.behaviour_counter = 1;
    run_dos_animals(w.world);
    EXPECT_EQ(w.r.valid(a), !walled_in);
  }
}

// A diving animal leaves its entity behind and makes a new one whose components move the others'
// storages: the animals before and after it in the order are still stepped and drawn, and the one
// that left is not.
TEST(DosAnimals, OthersStepOnWhenAnAnimalDivesAndTheStoragesMove) {
  for (const bool diver_first : {true, false}) {
    FullGameBank bank;
    AnimalWorld w;
    const Entity diver = w.animal(0, 18);
    w.set_tile(10, 10, 38);
    w.motion(diver).step_timer = 1;
    w.motion(diver).behaviour_counter = 16;
    // Keys set the order of the pass: 1 puts the diver before both walkers (4 and 12), 9 puts it
    // between them.
    w.motion(diver).order_key = diver_first ? 1 : 9;
    std::vector<Entity> walkers;
    for (const std::uint16_t key : {4, 12}) {
      const Entity e = spawn_animal(w.world, 0, 20, 20);
      w.motion(e).order_key = key;
      w.motion(e).step_timer = 1;
      w.motion(e).direction = w.motion(e).target_direction = 64;  // east, onto open ground
      // Zeroed here and set to 7 below, so the checks show that the pass really wrote these
      // records: a step of 2 px east from 320 must give 322 and data_a must return to 0.
      w.r.get<FineLocation>(e) = FineLocation{};
      w.r.get<Sprite>(e).data_a = 7;
      walkers.push_back(e);
    }
    // Full storages: the splash's Transform and Sprite move every component of their kind.
    while (w.r.storage<Transform>().size() < w.r.storage<Transform>().components().capacity()) {
      w.r.emplace<Transform>(w.r.create());
    }
    // Each filler gets a single component, so filling this storage does not disturb the full
    // Transform storage.
    while (w.r.storage<Sprite>().size() < w.r.storage<Sprite>().components().capacity()) {
      w.r.emplace<Sprite>(w.r.create());
    }
    run_dos_animals(w.world);
    EXPECT_FALSE(w.r.valid(diver));
    EXPECT_EQ(w.r.storage<DosFaunaDive>().size(), 1u);
    for (const Entity e : walkers) {
      const Transform& at = w.r.get<Transform>(e);
      EXPECT_EQ(at.x, 322) << diver_first;
      EXPECT_EQ(w.r.get<FineLocation>(e).x, 322.0f) << diver_first;
      EXPECT_EQ(w.r.get<FineLocation>(e).y, static_cast<float>(at.y)) << diver_first;
      EXPECT_EQ(w.r.get<Sprite>(e).data_a, 0u) << diver_first;
      EXPECT_EQ(w.r.get<Sprite>(e).z, 8) << diver_first;
    }
  }
}

// The pass takes each animal's records by position when they lie in one run per storage and looks
// them up otherwise: animals among other entities walk as those spawned together.
TEST(DosAnimals, AnimalsWalkAlikeWhetherTheirRecordsLieTogetherOrAmongOthers) {
  auto walk = [](int fillers) {
    AnimalWorld w;
    // A fixed seed makes the random draws comparable between the runs.
    w.world.rng_main = 0x3C1D;
    for (int i = 0; i < 6; ++i) {
      // Fillers ahead of each animal break up the runs of Transform and Sprite records.
      for (int f = 0; f < fillers; ++f) {
        const Entity other = w.r.create();
        w.r.emplace<Transform>(other);
        w.r.emplace<Sprite>(other);
      }
      spawn_animal(w.world, i % 4, 8 + 3 * i, 12 + i % 3);
    }
    for (std::uint32_t pass = 0; pass < 400; ++pass) {
      w.world.dos_pass = pass;
      run_dos_animals(w.world);
    }
    // The final generator state comes first, so a single extra or missing draw shows. Entity
    // values are left out because the fillers shift them.
    std::vector<std::int64_t> state{w.world.rng_main};
    for (const Entity e : w.r.view<Animal, DosAnimalMotion, Transform, Heading>()) {
      const DosAnimalMotion& m = w.r.get<DosAnimalMotion>(e);
      const Animal& a = w.r.get<Animal>(e);
      state.insert(state.end(), {m.order_key, w.r.get<Transform>(e).x, w.r.get<Transform>(e).y, m.direction, m.frame,
                                 m.wait, a.walking_or_idle, a.looking_or_resting, w.r.get<Heading>(e).direction});
    }
    return state;
  };
  const std::vector<std::int64_t> together = walk(0);
  // More than the generator state alone: at least one animal must be left, or the comparisons
  // would prove nothing.
  EXPECT_GT(together.size(), 1u);
  EXPECT_EQ(walk(1), together);
  EXPECT_EQ(walk(3), together);
}

}  // namespace
}  // namespace vorn
