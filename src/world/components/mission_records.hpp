#pragma once
// Records made at mission start: team control, initial computer orders, tile animations, the
// resting bird flock, random sites, actor map cells and move cycles, and the small per-match
// records of the effect services.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

// One byte per team 0..7, 1 = computer-controlled. Without it only team 2 is.
struct DosTeamControl {
  std::array<std::uint8_t, 8> computer{};
};

// A unit's initial computer-player order from the level data: the target point in pixels, a used
// flag and the order's variant, -1 until the mission's random start draws it.
struct InitialAiOrder {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t used = 0;
  std::int32_t variant = -1;
};

inline constexpr std::size_t kTileAnimationRecords = 20;
inline constexpr std::size_t kTileAnimationRecordSize = 34;
inline constexpr std::size_t kMaxTileAnimationEntries = 1000;

struct DosTileAnimationEntry {
  std::uint8_t record = 0;
  std::uint8_t frame_timer = 0;
  std::uint8_t pause = 0;
  std::uint8_t frame = 0;
  std::uint8_t frame_delay = 0;
  std::int16_t tile = 0;  // y * 128 + x
  std::uint8_t extra_a = 0;
  std::uint8_t extra_b = 0;
  std::uint8_t start_delay = 0;
  friend bool operator==(const DosTileAnimationEntry&, const DosTileAnimationEntry&) = default;
};

struct DosTileAnimations {
  std::array<std::uint8_t, kTileAnimationRecords * kTileAnimationRecordSize> table{};
  std::vector<DosTileAnimationEntry> entries;
};

// One bird of the flock; free while x is -1. Sprite fields are sprite-bank indices (raw records
// of the full-game bank when the flock's full_bank is 1); -1 as landing_sprite: it never lands.
struct DosBird {
  std::int16_t x = -1;
  std::int16_t y = 0;
  std::int16_t glide_timer = 0;  // ticks between altitude steps while gliding
  std::int16_t glide_sprite = 0;
  std::int16_t flight_frame_first = 0;  // first flight frame of the current direction quarter
  std::int16_t flight_sprite = 0;
  std::int16_t flight_frame_end = 0;
  std::int16_t wait = 0;  // passes before the bird is drawn or moved again
  std::int16_t altitude = 0;
  std::int16_t target_altitude = 0;
  std::int16_t landing_sprite = 0;
  std::int16_t walk_sprite = 0;
  std::uint8_t frames_per_quarter = 0;
  std::uint8_t direction = 0;  // 0 north, 64 east, clockwise
  std::uint8_t frame = 0;
  std::uint8_t tick = 0;
  std::uint8_t reserved = 0;
  std::uint8_t tick_interval = 0;
  std::uint8_t shadow_frame = 0;
  std::int8_t draw_offset = 0;
  std::uint8_t altitude_mode = 0;  // bit 0 sinking, bit 1 climbing, bits 2-3 shadow shown, bit 6 moving
  std::uint8_t state = 0;  // bit 0 turning, 1 turn left, 3 landing, 4 taking off, 5 walking, 6 gliding, 7 falling
  std::uint8_t flap_toggle = 0;
  std::uint8_t target_direction = 0;
  std::uint8_t step_count = 0;  // steps left in a ground phase
  std::uint8_t walk_length = 0;
  friend bool operator==(const DosBird&, const DosBird&) = default;
};
static_assert(offsetof(DosBird, walk_sprite) == 22 && offsetof(DosBird, draw_offset) == 31 &&
              offsetof(DosBird, walk_length) == 37 && sizeof(DosBird) == 38);

inline constexpr std::size_t kDosEffectSlots = 32;

// One bird in view as the battlefield drawing shows it: the shadow flag and frame are for birds
// whose shadow is shown; height lifts the bird above its shadow.
struct DosBirdDraw {
  std::int32_t sprite = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint8_t shadow = 0;
  std::uint8_t shadow_frame = 0;
  friend bool operator==(const DosBirdDraw&, const DosBirdDraw&) = default;
};

struct DosBirdFlock {
  std::array<DosBird, kDosEffectSlots> slots{};
  std::array<std::uint8_t, 24> state{};
  std::uint8_t full_bank = 0;  // 1 when the match's bank has the full game's layout
  std::vector<DosBirdDraw> draws;  // rebuilt by every DOS pass
};

// First frame, frame count, frame A, frame B, extra.
struct DosEffectSprites {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t frame_a = 0;
  std::uint32_t frame_b = 0;
  std::uint32_t extra = 0;
};

struct DosSiteTile {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  friend bool operator==(const DosSiteTile&, const DosSiteTile&) = default;
};

inline constexpr std::size_t kMaxRandomSites = 16'383;

// Tiles of the terrain classes where the simulation later places things at random.
struct DosRandomSites {
  std::vector<DosSiteTile> tiles;
};

struct DosMapCell {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

struct DosMoveCycle {
  std::int32_t move_class = -1;
  std::int32_t phase = 0;
  double timer = 0.0;
};

// DOS ticks (70 per second) of the voice code's clock. The match scene makes it at mission start and
// adds 4 per pass; without it the voices run on the platform's millisecond counter.
struct UnitSpeechClock {
  std::uint64_t ticks = 0;
};

// The battlefield rectangle in view, in pixels; the pass driver refreshes it every pass.
struct UnitSpeechViewport {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
};

// One sound of a class per DOS pass: 0 open, 1 claimed. Gate 0 explosions, gate 1 gunfire.
struct DosSoundGates {
  std::array<std::uint8_t, 2> gates{};
};

// Aim quality and fire rate of a hull or gun, computed once.
struct DosVehicleTier {
  std::uint8_t intelligence = 0;
  std::uint8_t fire_rate = 0;
};

}  // namespace vorn
