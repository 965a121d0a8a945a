#pragma once
// Buildings, bridges, their satellites, animals and decoration.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

struct Building {
  std::uint8_t kind = 2;
  std::uint8_t level = 1;
  std::uint8_t terrain = 0;
  std::uint8_t state = 0;
  std::int32_t record = -1;
  std::int32_t value = 0;
  std::int32_t site_x = -1;
  std::int32_t site_y = -1;
};

// A road tile a collapsed bridge cleared: its cell (row x 128 + column) and its DOS map byte.
struct BridgeRoadTile {
  std::int32_t cell = 0;
  std::uint8_t map_byte = 0;
};

// Every bridge's record: its shown state (0 intact, 1 damaged, 2 collapsed), whether the damage
// burst was shown, the silent flag (the next change kills nobody and makes no noise), the entities
// drawing its deck, the area record it took over at the collapse with that record's rectangle and
// the road tiles it cleared, and the hit points cranes have restored so far.
struct BridgeState {
  std::int32_t state = 0;
  std::uint8_t burst_shown = 0;
  std::uint8_t silent = 0;
  std::vector<std::uint32_t> deck_sprites;
  std::int32_t area_record = -1;
  std::int32_t saved_rect[4] = {};
  std::vector<BridgeRoadTile> saved_roads;
  std::int32_t rebuild_progress = 0;
  std::uint8_t level_byte = 0;
  std::int32_t tail = -1;
};

// What a destroyed building leaves for a crane to rebuild it: its Building record (without the
// destroyed-look flag; `record` is the DOS building number stable ids read), footprint, full health,
// producer point and the rubble it was painted with; then the rebuild progress.
struct BuildingRuin {
  std::uint8_t kind = 2;
  std::uint8_t level = 1;
  std::uint8_t terrain = 0;
  std::int32_t record = -1;
  std::int32_t value = 0;
  std::int32_t site_x = -1;
  std::int32_t site_y = -1;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  std::int32_t tile_w = 0;
  std::int32_t tile_h = 0;
  std::int32_t max_health = 0;
  std::uint8_t producer = 0;
  std::int32_t producer_x = 0;
  std::int32_t producer_y = 0;
  std::uint32_t rubble_x = 0;
  std::uint32_t rubble_y = 0;
  std::uint32_t rubble_w = 0;
  std::uint32_t rubble_h = 0;
  std::vector<std::uint8_t> rubble{};
  std::int32_t rebuilt = 0;
  std::int8_t rebuild_team = 0;
  std::uint8_t claimed = 0;
};

// The point a factory or pseudo-fort produces at.
struct DosProducer {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A piece of a fort drawn as a building of its own: its number, copies of its health, and flags
// (bit 0: the piece does not produce).
struct DosPseudoFort {
  std::int32_t number = -1;
  std::uint16_t health = 0;
  std::uint16_t max_health = 0;
  std::int32_t flags = 0;
};

// The flag waving over a fort: its fort, the wave frame and the seconds gathered toward the next.
struct FortFlag {
  Entity fort = kNullEntity;
  std::uint8_t frame = 0;
  float timer = 0.0f;
};

struct ChimneySmoke {
  Entity factory = kNullEntity;
  std::uint8_t frame = 0;
  std::int32_t timer = 0;
};

// One animal. The DOS pass and the ambient pass of a world without DOS map data read the same bytes
// under their own meanings, so the names say both: type is the DOS kind or the ambient species (0..3);
// walking_or_idle and looking_or_resting are the ambient walk and look flags or the DOS idle and
// resting flags; state bit 0 marks it squashed (ambient) or dead (DOS), out of every search; code is
// 255 at spawn (the DOS species: 255 takes it from the kind). pos_x, pos_y: where it walks to.
struct Animal {
  std::uint8_t type = 0;
  std::uint8_t walking_or_idle = 0;
  std::uint8_t looking_or_resting = 0;
  std::uint8_t frame = 0;
  float timer = 0.0f;  // seconds into the current frame
  float dwell = 0.0f;  // seconds left to stand still
  std::int32_t home_x = 0;
  std::int32_t home_y = 0;
  float pos_x = 0.0f;
  float pos_y = 0.0f;
  std::uint8_t state = 0;
  std::uint8_t code = 255;
  std::uint8_t unused_30[2] = {};
};
static_assert(offsetof(Animal, timer) == 4 && offsetof(Animal, home_x) == 12 && offsetof(Animal, pos_x) == 20 &&
              offsetof(Animal, state) == 28 && offsetof(Animal, code) == 29 && sizeof(Animal) == 32);

// How an animal of a DOS map walks. Directions count 256 steps, 0 north, clockwise.
// move_flags: bit 0 heading home, bit 6 stepping, bit 7 hurrying. turn_flags: bit 0 no rest, bit 1
// turning counter-clockwise, bit 6 resting. wait is non-zero while the animal sits in its hut; when
// walking drops to 0 the animal leaves the map. The animals take their turns by order_key.
struct DosAnimalMotion {
  std::uint8_t direction = 64;
  std::uint8_t target_direction = 64;
  std::uint8_t previous_direction = 64;
  std::uint8_t frame = 0;
  std::uint8_t step_timer = 2;
  std::uint8_t step_interval = 2;
  std::uint8_t behaviour_counter = 16;  // the behaviour is due when it wraps to 16
  std::uint8_t turns_left = 0;
  std::uint8_t move_flags = 68;
  std::uint8_t turn_flags = 0;
  std::int16_t wait = 0;
  std::int16_t alarm_delay = 0;  // behaviour ticks before robots nearby can alarm it
  std::uint8_t speed_shift = 1;  // a step moves 2^speed_shift pixels per axis unit
  std::uint8_t wanders = 1;      // 1: may pause and rest
  std::uint8_t walking = 1;
  std::uint8_t frame_count = 4;
  std::uint8_t water = 0;  // 2: may enter water
  std::uint8_t dived = 0;
  std::uint16_t order_key = 0;
};
static_assert(offsetof(DosAnimalMotion, move_flags) == 8 && offsetof(DosAnimalMotion, wait) == 10 &&
              offsetof(DosAnimalMotion, speed_shift) == 14 && offsetof(DosAnimalMotion, order_key) == 20 &&
              sizeof(DosAnimalMotion) == 22);

// An item that belongs to an animal hut; it goes when a blast destroys the hut.
struct DosAnimalHutItem {
  std::int32_t hut = -1;
};

struct DecorAnim {
  std::int32_t base_frame = -1;
  std::uint8_t frames = 1;
  std::uint8_t frame = 0;
  float phase = 0.0f;
  float frame_time = 0.12f;
  float hold_base = 0.0f;
  float hold_jitter = 0.0f;
  float hold = -1.0f;
  float brightness = 1.0f;
};

}  // namespace vorn
