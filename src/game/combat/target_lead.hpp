#pragma once
// How far ahead of a moving target a gunner aims: the shell's flight time over the distance, the
// target's progress at its DOS movement cadence, and one draw that decides whether the gunner leads.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

inline constexpr std::uint32_t kLeadDrawSkilled = 0x5AF36;  // flags' low byte non-zero
inline constexpr std::uint32_t kLeadDrawPlain = 0x5AF2B;    // flags' low byte zero

struct CellDistanceTime {
  bool valid = false;
  std::uint32_t ticks = 0;
};

// A shell's flight time in DOS ticks between two points at `speed` pixels per tick (0 counts as 8):
// the distance is rounded up to whole 16-pixel steps of the triangular ladder k(k + 1), capped at
// 32 steps. Flights of 256 ticks or more are invalid (ticks 0).
CellDistanceTime cell_distance_time(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                    std::uint8_t speed);

struct TargetLead {
  bool led = false;
  float dx = 0.0f;
  float dy = 0.0f;
};

// The lead of a shot from the shooter's point at the target's point. flags bit 0: the gunner's skill
// mode (the chance byte is the whole chance); a non-zero second byte selects the simple time model.
// A target that does not move is never led and costs no draw; a led target that cannot be measured
// gives (true, 0, 0).
TargetLead target_lead_offset(World& world, Entity target, std::int32_t shooter_x, std::int32_t shooter_y,
                              std::int32_t target_x, std::int32_t target_y, std::uint8_t shell_speed,
                              std::uint8_t chance, std::uint32_t flags);

}  // namespace vorn
