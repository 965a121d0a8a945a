#pragma once
// Building specifications (one record per building kind plus the shared fort art) and the
// self-test that compares the built-in records with the game's own building table.
#include <array>
#include <cstdint>
#include <string>

namespace vorn {

// Building kinds as the simulation counts them.
constexpr int kBuildingKindCount = 8;
inline constexpr const char* kBuildingTokens[kBuildingKindCount] = {
    "fort_front", "fort_back", "radar", "repair", "robot_factory", "vehicle_factory", "bridge_v", "bridge_h"};
inline constexpr const char* kBuildingSections[kBuildingKindCount] = {
    "bld:fort_front",    "bld:fort_back",        "bld:radar",    "bld:repair",
    "bld:robot_factory", "bld:vehicle_factory", "bld:bridge_v", "bld:bridge_h"};
inline constexpr const char* kBuildingTitles[kBuildingKindCount] = {
    "Fort (front)",    "Fort (back)",     "Radar",           "Repair Bay",
    "Robot Factory",   "Vehicle Factory", "Bridge (vertical)", "Bridge (horizontal)"};

// Sprite fields are indices into the sprite bank; -1 means none.
struct BuildingConfigRow {
  std::string name;  // empty = the kind token in title case
  std::int32_t tile_w = 1;
  std::int32_t tile_h = 1;
  std::int32_t hp = 1;
  std::int32_t sprite = -1;
  std::int32_t sprite_destroyed = -1;
  std::int32_t z = 10;
  std::int32_t art_w = 0;
  std::int32_t art_h = 0;
  bool headquarters = false;
  bool capturable = false;
  bool selectable = false;
  bool leaves_rubble = false;
  bool grants_radar = false;
  bool repairs_units = false;
  bool can_produce = false;
  bool show_on_radar = false;
  bool nav_skip = false;
  bool nav_walkable = false;
  std::int32_t blip_w = 0;
  std::int32_t blip_h = 0;
  std::int32_t blip_dy = 0;
  std::int32_t spawn_dx = 0;
  std::int32_t spawn_dy = 0;
  bool hud_level = false;
  bool hud_countdown = false;
  std::int32_t level_dx = 0;
  std::int32_t level_dy = 0;
  std::int32_t countdown_dx = 0;
  std::int32_t countdown_dy = 0;
  float hud_glyph_scale = 0.55f;
  float countdown_tracking = 1.0f;
  friend bool operator==(const BuildingConfigRow&, const BuildingConfigRow&) = default;
};

// The fort is composited from six pieces per side; the gate light and breach geometry go with it.
struct FortArtConfig {
  std::int32_t front[6] = {};
  std::int32_t back[6] = {};
  std::int32_t piece_x[6] = {};
  std::int32_t piece_y[6] = {};
  std::int32_t ruin_shift = 0;
  std::int32_t width = 0;
  std::int32_t front_height = 0;
  std::int32_t back_height = 0;
  std::int32_t breach_inset = 0;
  std::int32_t door_w = 0;
  std::int32_t door_depth = 0;
  std::int32_t door_dx = 0;
  std::int32_t arrow_show = 0;  // 0 never, 1 the player's fort only, 2 any owned fort
  bool arrow_blink = false;
  std::int32_t arrow_on_ticks = 0;
  std::int32_t arrow_off_ticks = 0;
  bool arrow_dark_draw = false;
  std::int32_t arrow_up = -1;
  std::int32_t arrow_down = -1;
  std::int32_t arrow_up_sx = 0;
  std::int32_t arrow_up_sy = 0;
  std::int32_t arrow_up_sw = 0;
  std::int32_t arrow_up_sh = 0;
  std::int32_t arrow_down_sx = 0;
  std::int32_t arrow_down_sy = 0;
  std::int32_t arrow_down_sw = 0;
  std::int32_t arrow_down_sh = 0;
  std::int32_t arrow_up_dark = -1;
  std::int32_t arrow_down_dark = -1;
  std::int32_t arrow_up_dark_sx = 0;
  std::int32_t arrow_up_dark_sy = 0;
  std::int32_t arrow_down_dark_sx = 0;
  std::int32_t arrow_down_dark_sy = 0;
  std::int32_t arrow_up_dx = 0;
  std::int32_t arrow_up_dy = 0;
  std::int32_t arrow_down_dx = 0;
  std::int32_t arrow_down_dy = 0;
  friend bool operator==(const FortArtConfig&, const FortArtConfig&) = default;
};

struct BuildingsConfig {
  BuildingConfigRow rows[kBuildingKindCount];
  FortArtConfig fort;
};

// The built-in building records and fort art.
BuildingsConfig make_buildings_config();

// What the configuration writes and game code reads, and the rows' defaults (never written).
extern BuildingsConfig buildings_config;
extern const BuildingsConfig buildings_config_defaults;

// One record of the game's own building table, which the match scene fills.
struct BuildingSpec {
  std::int32_t tile_w = 0;
  std::int32_t tile_h = 0;
  std::int32_t hp = 0;
  std::int32_t sprite = -1;
  std::int32_t sprite_destroyed = -1;
};
using BuildingSpecTable = std::array<BuildingSpec, kBuildingKindCount>;

// Stores the table the self-test compares against; the caller keeps it alive.
void buildings_config_set_probe(const BuildingSpecTable* table);
// Compares the built-in records (not the configured ones) with the probe. True when they agree or
// when no probe is set; `report`, when given, receives one line per mismatch (or the skip text).
bool buildings_config_check(std::string* report = nullptr);
// Appends one report line when the two values differ.
void report_building_mismatch(std::string& report, int kind, const char* field, std::int32_t builtin,
                              std::int32_t probe);

}  // namespace vorn
