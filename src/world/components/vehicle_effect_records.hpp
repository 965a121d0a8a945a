#pragma once
// The ground marks and smoke puffs of vehicles: the slot table, its sprites and the exhaust of a world
// without DOS map data.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn {

// One mark or puff: x = -1 marks a free slot.
struct DosVehicleEffectSlot {
  std::int16_t x = -1;
  std::int16_t y = 0;
  std::uint8_t age = 0;
  std::uint8_t style = 0;
};
static_assert(sizeof(DosVehicleEffectSlot) == 6);

inline constexpr std::size_t kGroundEffectSlots = 500;
inline constexpr std::size_t kSmokeEffectSlots = 20;
inline constexpr std::size_t kVehicleEffectSlots = kGroundEffectSlots + kSmokeEffectSlots;

// Context variable: 500 ground slots (drift, dust and burn marks), then 20 smoke slots, then two
// words the end-of-turn step copies from the level's first rock record.
//  ground: y < 0 a drift mark drawn at (x, -y); else a burn mark with style bit 7, else dust (style
//          bit 6 marks a jeep's dust);
//  smoke:  style bit 7 type 2; y < 0 type 1; else type 0; the low three style bits are the
//          direction.
struct DosVehicleEffects {
  std::array<DosVehicleEffectSlot, kVehicleEffectSlots> slots{};
  std::array<std::uint16_t, 2> tail{};
  // Every ground slot below this one is taken: the search for a free one starts here, so that a
  // full table is not walked again on every vehicle's turn. Taking slots never breaks that; the
  // aging pass sets it back to 0, and anything else that frees a ground slot must do the same.
  std::uint16_t ground_taken_below = 0;
};

// Context variable of the drawn registry: the sprite entity of every slot (its entity value), -1
// for none.
struct DosVehicleEffectSprites {
  DosVehicleEffectSprites() { ids.fill(-1); }
  std::array<std::int32_t, kVehicleEffectSlots> ids;
};

// On a slot's sprite entity: 1 for drift marks and smoke puffs, drawn above the units' ground.
struct DosVehicleEffectVisual {
  std::uint8_t raised = 0;
};

// One exhaust puff of a world without DOS map data (drawn registry).
struct NativeExhaust {
  std::uint8_t type = 0;       // 0, 1 or 2
  std::uint8_t direction = 0;  // 0..7
  std::uint8_t age = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t done = 0;
};

// A vehicle's exhaust rhythm counter on a world without DOS map data.
struct VehicleEffectEmitter {
  std::int32_t counter = 0;
};

// Context variable: the 17.5 Hz clock of the native exhaust and its own generator.
struct VehicleEffectClock {
  double accumulator = 0.0;
  std::uint32_t state = 0xA17C3u;
  std::uint32_t steps = 0;
};

}  // namespace vorn
