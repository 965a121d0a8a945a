/*
 * Sets up a mission's random state by drawing from the world's main stream in a fixed sequence of
 * steps, driven by dos_mission_init_random. Some draws are thrown away and only move the stream
 * on; others fill the tile animation entries, the computer orders' variants, the bird slots and
 * the decorations' holds. Each draw depends on how many came before it, so adding, dropping or
 * reordering one changes the results of the later steps. The helpers share that stream through the
 * World, and they keep their records in the registry's context.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "core/byte_reader.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/level/dos_map.hpp"
#include "dos/level/level_tables.hpp"
#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/mission/mission_start.hpp"
#include "world/dos_random.hpp"
#include "world/dos_random_skip.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Call sites of the mission start, as the parity trace names them.
constexpr std::uint32_t kSiteActor = 0x4c4cb;
constexpr std::uint32_t kSiteRock = 0x407a5;
constexpr std::uint32_t kSiteRing = 0x280c9;
constexpr std::uint32_t kSiteTilePause = 0x4a71e;
constexpr std::uint32_t kSiteTileDelay = 0x4a72e;
constexpr std::uint32_t kSiteAiOrder = 0x90246;
constexpr std::uint32_t kSiteBeforeBirds = 0x7c4f8;
constexpr std::uint32_t kSiteBird[4] = {0x7c508, 0x7c516, 0x7c521, 0x7c52d};
constexpr std::uint32_t kSiteDecor = 0x28bbb;

std::uint16_t record_u16(const std::array<std::uint8_t, kTileAnimationRecords * kTileAnimationRecordSize>& table,
                         std::size_t record, std::size_t offset) {
  return u16_at(table, record * kTileAnimationRecordSize + offset);
}

// Turns the record table round into a tile-to-record lookup, then walks the map cells in index
// order and adds an entry for each animated one. An entry costs zero, one or two draws, depending
// on its record's bytes.
void init_tile_animations(World& world, const DosMap& map) {
  DosTileAnimations& anims = world.registry.ctx().emplace<DosTileAnimations>();
  anims.table = map.tile_animations;
  anims.entries.clear();

  // Indexed by a nine-bit tile number: 256 low-byte values in two halves. -1 marks a tile without
  // animation.
  std::array<std::int16_t, 512> lookup;
  lookup.fill(-1);
  for (std::size_t rec = 0; rec < kTileAnimationRecords; ++rec) {
    for (std::size_t k = 0; k < 16; ++k) {
      // A record's tile list starts at byte 2 and ends at 0xFFFF or after 16 words.
      const std::uint16_t e = record_u16(anims.table, rec, 2 + 2 * k);
      if (e == 0xFFFF) break;
      // The low byte and the top bit make the index, and bits 8 to 14 are ignored: 0x8005 gives 5
      // + 256 = 261. A tile listed in several records keeps the last one.
      lookup[(e & 0xFFu) + 256u * (e >> 15)] = static_cast<std::int16_t>(rec);
    }
  }
  const std::size_t cells = std::min({map.tile_grid.size(), map.class_grid.size(), kDosMapGridBytes});
  for (std::size_t j = 0; j < cells; ++j) {
    // Tested before the draws, so a full list also stops the stream from moving for later cells.
    if (anims.entries.size() > kMaxTileAnimationEntries - 1) break;
    // The class byte's top bit is the tile number's ninth bit, matching the lookup: tile byte 5
    // with class byte 0x89 gives 261.
    const std::size_t tile = map.tile_grid[j] + 256u * (map.class_grid[j] >> 7);
    const std::int16_t rec = lookup[tile];
    if (rec < 0) continue;
    const std::uint8_t* bytes = anims.table.data() + static_cast<std::size_t>(rec) * kTileAnimationRecordSize;
    DosTileAnimationEntry entry;
    entry.record = static_cast<std::uint8_t>(rec);
    entry.frame_timer = bytes[0];
    // Only a 255 in byte 1 costs a draw; the mask leaves an even pause from 0 to 254.
    entry.pause = bytes[1] == 255 ? static_cast<std::uint8_t>(dos_rng_next(world, kSiteTilePause) & 0xFE) : 0;
    entry.frame = 0;
    entry.frame_delay = bytes[0];
    entry.tile = static_cast<std::int16_t>(j);
    entry.extra_a = bytes[28];
    entry.extra_b = bytes[29];
    // Must follow the pause, both for the draw order and because the pause is the fallback here. A
    // drawn delay is 0 to 15.
    entry.start_delay = bytes[26] != 0 ? static_cast<std::uint8_t>(dos_rng_next(world, kSiteTileDelay) & 0x0F) : entry.pause;
    anims.entries.push_back(entry);
  }
}

}  // namespace

DosEffectSprites dos_bird_sprites(int terrain_index, bool full_bank) {
  if (!full_bank) return {2621, 5, 2641, 2657, 3672};
  static constexpr DosEffectSprites kSets[5] = {{4422, 5, 4442, 4458, 6006},
                                                {4370, 5, 4390, 4406, 6002},
                                                {4474, 5, static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), 6018},
                                                {4318, 5, 4338, 4354, 6014},
                                                {3870, 5, static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), 6010}};
  // An index outside 0 to 4, such as -1 or 7, takes row 3.
  return kSets[terrain_index >= 0 && terrain_index < 5 ? terrain_index : 3];
}

void make_ring_scan_draws(World& world, std::int32_t count) {
  // A negative count would turn into a huge jump in the unsigned cast below.
  if (count <= 0) return;
  if (world.trace_file != nullptr) {
    for (std::int32_t i = 0; i < count; ++i) dos_rng_next(world, kSiteRing);
    return;
  }
  world.rng_main = dos_rng_skip(world.rng_main, static_cast<std::uint32_t>(count));
}

std::int32_t alloc_dos_effect_slot(DosBirdFlock& flock, std::int16_t x, std::int16_t y, std::uint8_t z,
                                   std::uint8_t kind, const DosEffectSprites& sprites, bool flag) {
  for (std::size_t i = 0; i < flock.slots.size(); ++i) {
    DosBird& s = flock.slots[i];
    // An x of -1 is what marks a slot as free, so a caller must not pass -1 as a position.
    if (s.x != -1) continue;
    s.x = x;
    s.y = y;
    s.glide_sprite = static_cast<std::int16_t>(sprites.extra);
    s.flight_frame_first = static_cast<std::int16_t>(sprites.first);
    s.flight_sprite = static_cast<std::int16_t>(sprites.first);
    // One past the last flight frame: first 4422 with count 5 gives 4427.
    s.flight_frame_end = static_cast<std::int16_t>(sprites.first + sprites.count);
    s.wait = 0;
    // Clears the low byte and keeps the slot's old high byte: 0x1234 becomes 0x1200.
    s.altitude = static_cast<std::int16_t>(static_cast<std::uint16_t>(s.altitude) & 0xFF00u);
    s.landing_sprite = static_cast<std::int16_t>(sprites.frame_a);
    s.walk_sprite = static_cast<std::int16_t>(sprites.frame_b);
    s.frames_per_quarter = static_cast<std::uint8_t>(sprites.count);
    s.direction = z;
    s.frame = 0;
    s.tick = kind;
    s.reserved = 255;
    s.tick_interval = kind;
    s.shadow_frame = 0;
    s.draw_offset = 0;
    s.altitude_mode = flag ? 68 : 0;
    s.state = 0;
    s.flap_toggle = 0;
    s.step_count = 8;
    return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t dos_mission_init_random(World& world, const DosMissionInitInputs& inputs) {
  Registry& r = world.registry;
  static const DosMap kEmptyMap;
  // A null map falls back to a default-constructed one, so the steps below need no null checks.
  const DosMap& map = inputs.map != nullptr ? *inputs.map : kEmptyMap;

  // 1. One draw per actor; only their number matters.
  if (const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>()) {
    for (std::size_t i = 0; i < slots->size(); ++i) dos_rng_next(world, kSiteActor);
  }
  // 2. One per rock tile.
  for (std::size_t i = 0; i < map.rock_tiles.size(); ++i) dos_rng_next(world, kSiteRock);
  // 3. Territory borders, in file order.
  std::vector<DosTerritoryRecord> territories(inputs.territories.begin(), inputs.territories.end());
  // Borders go by slot, and those sharing a slot keep their input order. The order matters once
  // the scan reaches its hit limit, as it decides which tiles are still counted.
  std::stable_sort(territories.begin(), territories.end(),
                   [](const DosTerritoryRecord& a, const DosTerritoryRecord& b) { return a.slot < b.slot; });
  std::vector<TileRect> rects;
  rects.reserve(territories.size());
  for (const DosTerritoryRecord& t : territories) rects.push_back({t.left, t.top, t.right, t.bottom});
  dos_ring_scan(world, rects, [&](std::int32_t x, std::int32_t y) -> int {
    // Rows are 128 tiles wide, so tile (5, 2) is at 261. The mask below drops the bit that belongs
    // to the tile number; a tile past the grid's end counts as class 0.
    const std::size_t at = static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x);
    return at < map.class_grid.size() ? (map.class_grid[at] & 0x7F) : 0;
  });
  // 4. Animated map tiles.
  init_tile_animations(world, map);
  // 5. The random variant of every initial computer order, in slot order.
  struct Order {
    std::int32_t slot;
    Entity entity;
  };
  std::vector<Order> orders;
  if (const Storage<InitialAiOrder>* initial = r.find_storage<InitialAiOrder>()) {
    for (std::size_t i = initial->size(); i-- > 0;) {
      const Entity e = initial->entities()[i];
      // An order whose entity has no actor slot is left out and costs no draw.
      if (const DosActorSlot* slot = r.try_get<DosActorSlot>(e)) orders.push_back({slot->slot, e});
    }
  }
  // Sorting by slot keeps the storage's order from deciding which actor gets which variant. Equal
  // slots stay in the reverse storage order of the walk above.
  std::stable_sort(orders.begin(), orders.end(), [](const Order& a, const Order& b) { return a.slot < b.slot; });
  for (const Order& o : orders) r.get<InitialAiOrder>(o.entity).variant = dos_rng_next(world, kSiteAiOrder) & 7;
  // 6.
  dos_rng_next(world, kSiteBeforeBirds);
  // 7. The resting birds: 80 draws at every detail level; only the slots depend on it.
  DosBirdFlock fresh;
  const DSprites* bank = native_sprite_bank();
  // Without a bank the flock counts as not full, which selects the shared sprite set.
  fresh.full_bank = bank != nullptr && bank->layout == kSpriteLayoutFull ? 1 : 0;
  DosBirdFlock& flock = r.ctx().insert_or_assign<DosBirdFlock>(fresh);
  const DosEffectSprites sprites = dos_bird_sprites(world.terrain_index, flock.full_bank == 1);
  const std::uint8_t kind = world.terrain_index == 2 ? 1 : 2;
  for (int i = 0; i < 20; ++i) {
    // Four separate statements fix the draw order; as arguments of one call, their order would be
    // unspecified. The second result is unused but still has to be drawn.
    const std::uint16_t r1 = dos_rng_next(world, kSiteBird[0]);
    dos_rng_next(world, kSiteBird[1]);
    const std::uint16_t r3 = dos_rng_next(world, kSiteBird[2]);
    const std::uint16_t r4 = dos_rng_next(world, kSiteBird[3]);
    if (world.fx_detail == 3) {
      // The masks keep positions within 0 to 1023, so no bird gets the free-slot mark -1 as its x.
      alloc_dos_effect_slot(flock, static_cast<std::int16_t>(r4 & 1023), static_cast<std::int16_t>(r3 & 1023),
                            static_cast<std::uint8_t>(r1 & 63), kind, sprites, true);
    }
  }
  // 8. Animals at the huts.
  const std::int32_t animals = spawn_animals(world, inputs.animal_huts);
  // 9. Start phases of the animated decorations; the draw is made even for an entity without one.
  for (const DecorPhase& d : inputs.decor_phases) {
    const std::uint16_t v16 = dos_rng_next(world, kSiteDecor);
    // Both 0 and 1 give 0, and 127 gives 126, so the fraction below stays under 1. A draw of 64
    // with period 2 gives 2 * 63 / 127, about 0.99.
    const int v = std::max(v16 & 0x7F, 1) - 1;
    if (!r.valid(d.entity)) continue;
    if (DecorAnim* anim = r.try_get<DecorAnim>(d.entity)) anim->hold = d.period * (static_cast<float>(v) / 127.0f);
  }
  return animals;
}

}  // namespace vorn
