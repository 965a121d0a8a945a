#pragma once
// Prices, build times and choices of everything a factory, fort or gun site can build, from the
// original unit tables (the robots, units and weapons of ROBOTS.DAT and the multiplier blocks of
// MULT.DAT). Unsigned 32-bit arithmetic with truncating division unless a function says otherwise.
#include <cstdint>
#include <span>

#include "world/components/simulation_components.hpp"

namespace vorn {

struct Building;
struct DosWeaponRecord;

// A production item packed into a u32, byte 0 lowest: vehicle (1 for a vehicle), kind (255 = no
// item), cannon (1 for a gun), valid (1 only in items made from a unit record).
using PackedProductionItem = std::uint32_t;

inline constexpr PackedProductionItem pack_production_item(std::uint8_t vehicle, std::uint8_t kind,
                                                           std::uint8_t cannon, std::uint8_t valid = 0) {
  return static_cast<std::uint32_t>(vehicle) | static_cast<std::uint32_t>(kind) << 8 |
         static_cast<std::uint32_t>(cannon) << 16 | static_cast<std::uint32_t>(valid) << 24;
}
inline constexpr PackedProductionItem pack_production_item(const ProductionItem& item) {
  return pack_production_item(item.vehicle, item.kind, item.cannon);
}
inline constexpr ProductionItem unpack_production_item(PackedProductionItem packed) {
  return ProductionItem{static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                        static_cast<std::uint8_t>(packed >> 16)};
}
inline constexpr std::uint8_t production_item_valid(PackedProductionItem packed) {
  return static_cast<std::uint8_t>(packed >> 24);
}

// Offsets of the robot block (7 bytes) and weapon block (11 bytes) of weapon class 0..18 in MULT.DAT.
std::uint32_t mult_robot_block(int weapon_class);
std::uint32_t mult_weapon_block(int weapon_class);

std::int32_t production_item_unit_record(PackedProductionItem item);
PackedProductionItem unit_record_production_item(std::int32_t unit);

std::uint32_t robot_record_cost(std::int32_t robot);
std::uint32_t production_item_cost(PackedProductionItem item);
// `block` is the weapon block of 11 multipliers; fewer bytes give 0.
std::uint32_t mult_weighted_stat_sum(const DosWeaponRecord& weapon, std::span<const std::uint8_t> block,
                                     std::uint16_t a);
// The computer player's estimates with substituted statistics; -1 when the robot cannot be priced.
// e, f, g, h are ignored when negative.
std::int32_t robot_record_cost_with_overrides(std::int32_t weapon_robot, std::int32_t stats_robot, std::uint8_t b,
                                              std::uint16_t c, std::uint8_t d, std::int32_t e, std::int32_t f,
                                              std::int32_t g, std::int32_t h);
// d and e are ignored when negative.
std::int32_t robot_record_cost_estimate(std::int32_t robot, std::int32_t b, std::int32_t c, std::int32_t d,
                                        std::int32_t e);

// The HUD's next (or previous) buildable item after `current` for this factory or fort.
PackedProductionItem next_production_item(PackedProductionItem current, const Building& building, bool forward);
// The tier choice of a factory or fort (building kind) and of a gun site; b and c weigh where in the
// candidate list the pick falls (c = 0 the cheapest end).
PackedProductionItem pick_unit_record_for_tier(int building_kind, int tier, std::int32_t b, std::int32_t c);
PackedProductionItem pick_gun_item_for_tier(int building_kind, int tier, std::int32_t b, std::int32_t c);

// The production system's current build rate (set from the level and changed with the territory
// held); never below 1.
std::int32_t production_build_rate();
void set_production_build_rate(std::int32_t rate);
// The mission's unit cap per team, used while `gameplay.unit_cap` asks for the default.
inline constexpr std::int32_t kDefaultUnitCap = 50;
std::int32_t production_default_unit_cap();
void set_production_default_unit_cap(std::int32_t cap);
// The units a team may have: `gameplay.unit_cap` when set (1 or more), else the mission's default.
std::int32_t team_unit_cap();

// Build-clock units of an item: its cost (1000 when it has none) × 221 ÷ the build rate.
std::int64_t production_item_duration(ProductionItem item);

// Starts building the Production's current item: its duration is cost × 221 ÷ build rate.
void start_production_item(Production& production);

}  // namespace vorn
