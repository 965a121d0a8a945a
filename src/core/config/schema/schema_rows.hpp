#pragma once
// Row and section helpers shared by the schema providers of the unit, animation, death, building,
// decor and sound areas.
#include <cstdint>

#include "core/config/config.hpp"
#include "core/config/settings_units.hpp"

namespace vorn::schema {

inline constexpr const char* kSpriteBank = "DSPRITES.RSC";

// A sprite-index row: an i32 setting that names a picture of the sprite bank.
inline ConfigEntry& sprite_row(ConfigSchemaBuilder& b, const char* key, const char* label, std::int32_t& setting,
                               const std::int32_t& default_value, std::uint32_t flags, const char* help) {
  ConfigEntry& e = b.row(key, label, setting, default_value, 0.0f, 0.0f, flags, help);
  e.type = kConfigSprite;
  e.picker_source = kSpriteBank;
  return e;
}

// A choice row: an i32 index into `choices` (null-terminated). The loader does not bound it.
inline ConfigEntry& choice_row(ConfigSchemaBuilder& b, const char* key, const char* label, std::int32_t& setting,
                               const std::int32_t& default_value, const char* const* choices, std::uint32_t flags,
                               const char* help) {
  ConfigEntry& e = b.row(key, label, setting, default_value, 0.0f, 0.0f, flags, help);
  e.type = kConfigChoice;
  e.choices = choices;
  return e;
}

// One unit kind in table order: its key class, token and section.
struct UnitKindInfo {
  const char* cls;  // "rob", "veh" or "can"
  const char* token;
  const char* section;
  const char* title;
  const char* tab;
  bool robot() const { return cls[0] == 'r'; }
  bool cannon() const { return cls[0] == 'c'; }
};

inline constexpr UnitKindInfo kUnitKinds[kUnitKindCount] = {
    {"rob", "grunt", "rob:grunt", "Grunt", "Robots"},
    {"rob", "psycho", "rob:psycho", "Psycho", "Robots"},
    {"rob", "sniper", "rob:sniper", "Sniper", "Robots"},
    {"rob", "tough", "rob:tough", "Tough", "Robots"},
    {"rob", "pyro", "rob:pyro", "Pyro", "Robots"},
    {"rob", "laser", "rob:laser", "Laser", "Robots"},
    {"veh", "jeep", "veh:jeep", "Jeep", "Vehicles"},
    {"veh", "light", "veh:light", "Light Tank", "Vehicles"},
    {"veh", "medium", "veh:medium", "Medium Tank", "Vehicles"},
    {"veh", "heavy", "veh:heavy", "Heavy Tank", "Vehicles"},
    {"veh", "apc", "veh:apc", "APC", "Vehicles"},
    {"veh", "missile", "veh:missile", "Missile Launcher", "Vehicles"},
    {"veh", "crane", "veh:crane", "Crane", "Vehicles"},
    {"can", "howitzer", "can:howitzer", "Howitzer", "Cannons"},
    {"can", "gatling", "can:gatling", "Gatling", "Cannons"},
    {"can", "gun", "can:gun", "Light Gun", "Cannons"},
    {"can", "missile", "can:missile", "Missile", "Cannons"},
};

// Makes a unit kind's section current (registering it, with the sprite-bank picker, when absent).
inline void use_unit_section(ConfigSchemaBuilder& b, int row) {
  const UnitKindInfo& k = kUnitKinds[row];
  b.use_section({k.section, k.title, k.tab, kSpriteBank, nullptr, nullptr});
}

// The same for the sections every provider reuses by id.
inline constexpr ConfigSection kRobotsSection{"global:robots", "All robots", "Robots", kSpriteBank, nullptr, nullptr};
inline constexpr ConfigSection kVehiclesSection{"global:vehicles", "All vehicles", "Vehicles", nullptr, nullptr,
                                                nullptr};
inline constexpr ConfigSection kFortSection{"global:fort", "Flags & fort", "World", kSpriteBank, nullptr, nullptr};

}  // namespace vorn::schema
