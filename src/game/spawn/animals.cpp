/*
 * Puts the animals of a DOS map into the World, a handful around each hut. spawn_animals sorts the
 * huts, records them as homes, blocks their tiles and draws each animal's code from the World's
 * random numbers, while spawn_animal builds the entity, which is then moved from the tile corner
 * to the hut's exact pixel. The number and order of the draws are part of the result: one draw
 * more or less changes what follows.
 */
#include <algorithm>
#include <vector>

#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/spawn/spawners.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::size_t kMaxAnimals = 100;
constexpr std::size_t kMaxHomes = 50;

// Animal codes per terrain in the original order (desert, arctic, city, volcanic, jungle).
constexpr std::uint8_t kAnimalCodes[5][4] = {
    {2, 3, 11, 2}, {15, 16, 42, 15}, {32, 32, 33, 41}, {8, 9, 10, 37}, {18, 19, 20, 52}};

// The storage does not exist until the first animal is made, which counts as none.
std::size_t animal_count(const Registry& r) {
  const Storage<Animal>* s = r.find_storage<Animal>();
  return s == nullptr ? 0 : s->size();
}

// Takes pixels; a hut off the map is ignored. The map byte keeps its top bit and gets 0x11 in the
// lower seven, so repeated calls for one hut leave the same value. Both grids are closed to match.
void block_hut_tile(World& world, std::int32_t hut_x, std::int32_t hut_y) {
  const std::int64_t tx = hut_x >> 4;
  const std::int64_t ty = hut_y >> 4;
  if (tx < 0 || ty < 0 || tx >= world.dos_map_width || ty >= world.dos_map_height) return;
  const std::size_t at = static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx);
  write_dos_map_byte(world, at, static_cast<std::uint8_t>((world.dos_map[at] & 0x80) | 0x11));
  for (NavGrid* grid : {&world.nav_grid, &world.nav_grid_rock}) {
    if (grid->inside(static_cast<int>(tx), static_cast<int>(ty))) {
      grid->cost[static_cast<std::size_t>(ty) * grid->width + static_cast<std::size_t>(tx)] = kNavBlocked;
    }
  }
}

}  // namespace

Entity spawn_animal(World& world, int type, int tile_x, int tile_y) {
  Registry& r = world.registry;
  const Entity e = r.create();
  const auto px = static_cast<std::int32_t>(static_cast<std::int64_t>(tile_x) * 16);
  const auto py = static_cast<std::int32_t>(static_cast<std::int64_t>(tile_y) * 16);
  Animal animal;
  animal.type = static_cast<std::uint8_t>(type);
  animal.home_x = px;
  animal.home_y = py;
  animal.pos_x = static_cast<float>(px);
  animal.pos_y = static_cast<float>(py);
  r.emplace<Animal>(e, animal);
  r.emplace<Transform>(e, Transform{px, py});
  r.emplace<FineLocation>(e, FineLocation{static_cast<float>(px), static_cast<float>(py)});
  r.emplace<Heading>(e, Heading{0, 0.0f});
  if (!is_native_mode(world)) {
    DosAnimalMotion motion;
    motion.speed_shift = type == 2 ? 0 : 1;
    motion.wanders = type == 2 ? 0 : 1;
    // Keys run one above the largest in use, starting at 0 because of the -1 here.
    std::int32_t largest = -1;
    if (const Storage<DosAnimalMotion>* s = r.find_storage<DosAnimalMotion>()) {
      for (const DosAnimalMotion& m : s->components()) largest = std::max<std::int32_t>(largest, m.order_key);
    }
    motion.order_key = static_cast<std::uint16_t>(largest + 1);
    r.emplace<DosAnimalMotion>(e, motion);
  }
  static constexpr std::int32_t kFrames[4] = {1897, 2566, 1947, 2516};
  Sprite sprite;
  if (type >= 0 && type < 4) {
    if (DSprites* bank = native_sprite_bank()) sprite.texture = bank->texture(kFrames[type], 0);
  }
  sprite.z = 8;
  r.emplace<Sprite>(e, sprite);
  return e;
}

std::int32_t spawn_animals(World& world, std::span<const AnimalHut> huts) {
  Registry& r = world.registry;
  // The homes record doubles as the mark that this has run: a second call returns 0, even if the
  // first had no huts.
  if (is_native_mode(world) || r.ctx().contains<DosAnimalHomes>()) return 0;
  DosAnimalHomes& homes = r.ctx().emplace<DosAnimalHomes>();

  std::vector<AnimalHut> sorted(huts.begin(), huts.end());
  // Stable, so huts with equal keys keep their given order and the draws fall to them the same way
  // each time.
  std::stable_sort(sorted.begin(), sorted.end(), [](const AnimalHut& a, const AnimalHut& b) { return a.key < b.key; });
  const int terrain = world.terrain_index >= 0 && world.terrain_index < 5 ? world.terrain_index : 3;
  const std::uint8_t* row = kAnimalCodes[terrain];

  std::int32_t spawned = 0;
  for (const AnimalHut& hut : sorted) {
    // The unsigned cast also drops negative keys, leaving 0 to 199.
    if (static_cast<std::uint32_t>(hut.key) > 199 || hut.x == 0xFFFF) continue;
    // Huts past the fiftieth are not recorded but still get animals.
    if (static_cast<std::size_t>(homes.count) < kMaxHomes) homes.homes[static_cast<std::size_t>(homes.count++)] = {hut.x, hut.y, hut.key};

    // Four tries raise the gate from 1 to 31, so the fifth passes when five bits of the draw are
    // zero, 1 in 32. The sixth needs six bits if the fifth passed, otherwise five again.
    std::uint32_t gate = 1;
    for (int attempt = 1; attempt <= 6; ++attempt) {
      // The last two tries happen only on a lucky draw, with ever longer odds.
      if (attempt >= 5 && (dos_rng_next(world, 0x7c5c4) & gate) != 0) continue;
      const std::uint16_t a = dos_rng_next(world, 0x7c5f5);
      const std::uint8_t code = row[dos_rng_next(world, 0x7c612) & 3];
      block_hut_tile(world, hut.x, hut.y);
      gate = 2 * gate + 1;
      // One animal per try. The original looped here until 100 animals existed, so the first
      // hut's first try filled the whole cap and every later hut stayed empty.
      if (animal_count(r) >= kMaxAnimals) continue;
      const int type = code == 8 ? 1 : code == 10 ? 3 : code == 37 ? 2 : 0;
      const Entity e = spawn_animal(world, type, hut.x >> 4, hut.y >> 4);
      // A hut at x 37 is in tile 2, which spawn_animal places at 32; this restores 37.
      r.get<Transform>(e) = Transform{hut.x, hut.y};
      r.get<FineLocation>(e) = FineLocation{static_cast<float>(hut.x), static_cast<float>(hut.y)};
      Animal& animal = r.get<Animal>(e);
      animal.code = code;
      animal.home_x = hut.x;
      animal.home_y = hut.y;
      animal.pos_x = static_cast<float>(hut.x);
      animal.pos_y = static_cast<float>(hut.y);
      DosAnimalMotion& motion = r.get<DosAnimalMotion>(e);
      motion.direction = motion.target_direction = motion.previous_direction = 128;
      // The shifted product is 0 to 10, so the wait is 32 to 42.
      motion.wait = static_cast<std::int16_t>(32 + ((static_cast<std::uint32_t>(a) * 0xAFFFu) >> 28));
      r.get<Heading>(e).direction = 2;
      r.get<Sprite>(e).texture = nullptr;
      ++spawned;
    }
  }
  return spawned;
}

}  // namespace vorn
