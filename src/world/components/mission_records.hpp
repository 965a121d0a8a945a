#pragma once
// Records made at mission start: team control, initial computer orders, tile animations, the
// resting bird flock, random sites, actor map cells and move cycles, and the small per-match
// records of the effect services.
#include <array>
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

// One record of the flock's effect table; free while x is -1.
struct DosEffectSlot {
  std::int16_t x = -1;
  std::int16_t y = 0;
  std::uint16_t word_a = 0;
  std::int16_t sprite_extra = 0;
  std::int16_t frame_first = 0;
  std::int16_t frame = 0;
  std::int16_t frame_end = 0;
  std::int16_t word_b = 0;
  std::int16_t word_c = 0;
  std::uint16_t word_d = 0;
  std::int16_t frame_a = 0;
  std::int16_t frame_b = 0;
  std::uint8_t frame_count = 0;
  std::uint8_t param = 0;
  std::uint8_t byte_a = 0;
  std::uint8_t kind = 0;
  std::uint8_t byte_b = 0;
  std::uint8_t kind_copy = 0;
  std::uint8_t byte_c = 0;
  std::uint8_t y_offset = 0;
  std::uint8_t byte_d = 0;
  std::uint8_t state = 0;  // bit 7: a startled bird
  std::uint8_t byte_e = 0;
  std::uint8_t byte_f = 0;
  std::uint8_t byte_g = 0;
  std::uint8_t byte_h = 0;
  friend bool operator==(const DosEffectSlot&, const DosEffectSlot&) = default;
};

inline constexpr std::size_t kDosEffectSlots = 32;

struct DosBirdFlock {
  std::array<DosEffectSlot, kDosEffectSlots> slots{};
  std::array<std::uint8_t, 24> state{};
  std::uint8_t full_bank = 0;  // 1 when the match's bank has the full game's layout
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
