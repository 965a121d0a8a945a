#pragma once
// What lies around for units to take: grenade boxes, and the clock of the idle robots' fetch scan.
namespace vorn {

// A grenade box lying on the map, beside its Transform (and, from a DOS level, its DosItem and
// DosGrenadeCrate).
struct GrenadeBox {};

// Seconds of step time gathered since the last auto-grab scan (registry context variable).
struct AutoGrabCadence {
  float elapsed = 0.0f;
};

}  // namespace vorn
