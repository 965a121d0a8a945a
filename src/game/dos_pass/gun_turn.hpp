#pragma once
// The bytes of DosGunState by what a gun's turn does with them. The record keeps its stored layout
// (other readers take the bytes by position: target keeping reads the turn delay as its look
// countdown and the search delay as its look counter, speech reads the cooldown byte).
#include <cstdint>

#include "world/components/unit_components.hpp"

namespace vorn {

// 0xFFFF: ready; any other value counts up once a turn, and the gun is ready when it reaches 7.
inline std::uint16_t& gun_startup(DosGunState& s) { return s.slot; }
// Passes before the next turn or sweep step; tested as a signed byte.
inline std::uint8_t& gun_turn_delay(DosGunState& s) { return s.reload; }
// Passes until the odd-pass sweep may search again.
inline std::uint8_t& gun_search_delay(DosGunState& s) { return s.bytes_3[0]; }
// The compass direction searched on even passes.
inline std::uint8_t& gun_look_direction(DosGunState& s) { return s.bytes_3[1]; }
// Passes until the gun may fire again.
inline std::uint8_t& gun_cooldown(DosGunState& s) { return s.bytes_3[2]; }
// Bit d set: compass direction d is in the gun's field of fire (255: all).
inline std::uint8_t& gun_sweep_mask(DosGunState& s) { return s.target_dir; }

}  // namespace vorn
