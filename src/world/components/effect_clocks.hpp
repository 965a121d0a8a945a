#pragma once
// The clocks of the repair bays and of the factory and building-damage effects. Context variables,
// made by the first pass that needs them.
#include <cstdint>

namespace vorn {

// Step time gathered since the last repair tick, in seconds.
struct RepairCadence {
  float accumulated = 0.0f;
};

// The 17.5 Hz clock of the building effects. `generator` (state x 1664525 + 1013904223, value
// state >> 16) stands in for the cosmetic stream on a world without DOS map data and feeds the
// damage bursts on every world; it only ever decides what is drawn.
struct FactoryEffectClock {
  double accumulator = 0.0;  // 17.5 Hz steps not yet run
  std::uint8_t phase = 0;    // flips at every clock step
  std::uint32_t generator = 498285;
};

}  // namespace vorn
