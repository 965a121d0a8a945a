// Schema rows of the unit sprite bases: every drawn part of robots, vehicles and guns, the wrecks,
// and a per-direction nudge for every vehicle part. Readers resolve these on every draw, so a
// reload re-skins units already on the map.
#include <cstring>
#include <string>

#include "core/config/schema/schema_rows.hpp"
#include "core/config/settings_units.hpp"

namespace vorn {

namespace cfg {
// Maps the sprite numbers of unit parts, wrecks and alignment nudges to config rows, and answers
// which picture stands for a unit section. The provider works in blocks: vehicle parts one by one,
// wrecks and nudges in loops over the vehicle kinds, then the parts shared by tanks, and finally
// robots and guns. Blocks return to the same unit section several times and switch the group, so a
// vehicle's rows collect under one id though they are added far apart. The preview lookup hands
// out pointers into the same live settings the rows edit.
UnitSpriteSettings units;
}  // namespace cfg

namespace {

// Rows take their default from the same member of this object as their live value, so a mismatched
// pair would show another part's default.
const UnitSpriteSettings kDefaults{};

constexpr const char* kBaseHelp =
    "DSPRITES base index. Live: existing units re-skin immediately. -1 = not mapped (legacy/off).";
constexpr const char* kSearchHelp =
    "art not yet located in DSPRITES - this is a SEARCH knob, not a tuning one. -1 = the part does not render at "
    "all; point it at a candidate index (sprite browser) to hunt for the real strip.";
constexpr const char* kWreckHelp =
    "burnt-out wreck shown while the unit is Dying instead of vanishing. The turret tanks (Light/Medium/Heavy) have "
    "NO wreck in DOS Kolt (-1): they explode, fling debris and vanish. Set an index to override.";
constexpr const char* kAlignHelp =
    "px nudge added ON TOP of the built-in alignment (0 = unchanged). Chassis moves the hull+wheels; Turret drags "
    "turret+barrel+lid+crew together; Barrel/Lid/Crew add a further local extra. dx+ = right, dy+ = down. Indexed "
    "by chassis facing.";
constexpr const char* kAlignUnwiredHelp =
    "not wired yet - nothing draws this part, because no sprite is located for it, so this nudge cannot move a "
    "pixel. Kept as a search knob: find the part's base index first in this vehicle's Sprites group.";
constexpr const char* kIdleHelp =
    "single-direction strip a standing robot occasionally plays (cigarette 11f / beer 10f / area scan 12f / head "
    "stretch 11f). Timing lives on the same owner's Animation group.";
constexpr const char* kDuckHelp =
    "four facing pairs (N/NE, E/SE, S/SW, W/NW) of three frames each; single-direction art.";

// The tokens are written into config keys, so renaming one orphans saved values, while the labels
// below are display text. Both follow the part constants, with the chassis first.
constexpr const char* kPartTokens[kVehiclePartCount] = {"chassis", "turret", "barrel", "lid", "crew"};
constexpr const char* kPartLabels[kVehiclePartCount] = {"Chassis", "Turret", "Barrel", "Lid", "Crew"};
// Index 0 is east and the order runs clockwise, so north is 6. The animation clips count their
// slots clockwise from north, where east is 2; the two indexes must not be mixed.
constexpr const char* kDirections[8] = {"E", "SE", "S", "SW", "W", "NW", "N", "NE"};

// Parts whose art is located, so their nudge shows; every other part's nudge is a search knob.
bool nudge_is_wired(int kind, int part) {
  // Kinds 3 to 6, the heavy tank to the crane, fall into the default branch. Their sprite rows are
  // likewise added as not located, so finding the art for one means changing both places.
  switch (kind) {
    case 0: return part == kPartChassis;                              // jeep
    case 1: return part != kPartBarrel;                               // light tank
    case 2: return true;                                              // medium tank
    default: return false;
  }
}

// The located flag affects the row's flags and help text; the setting is bound in the same way in
// both cases. The kind counts from the jeep as 0.
void vehicle_part(ConfigSchemaBuilder& b, int kind, const char* key, const char* label, std::int32_t& setting,
                  const std::int32_t& def, bool located) {
  schema::use_unit_section(b, kFirstVehicleRow + kind);
  b.group = "Sprites";
  schema::sprite_row(b, key, label, setting, def, located ? 0 : 32, located ? kBaseHelp : kSearchHelp);
}

}  // namespace

void config_provide_unit_sprites(ConfigSchemaBuilder& b) {
  UnitSpriteSettings& s = cfg::units;
  const UnitSpriteSettings& d = kDefaults;

  // Block 1: vehicle parts.
  vehicle_part(b, 0, "units.veh.jeep_chassis", "Chassis", s.jeep_chassis, d.jeep_chassis, true);
  vehicle_part(b, 0, "units.veh.jeep_husk", "Husk", s.jeep_husk, d.jeep_husk, true);
  vehicle_part(b, 1, "units.veh.light_chassis", "Chassis", s.light_chassis, d.light_chassis, true);
  // The light tank has no barrel row, in line with nudge_is_wired, which excludes that part for
  // kind 1.
  vehicle_part(b, 1, "units.veh.light_turret", "Turret", s.light_turret, d.light_turret, true);
  vehicle_part(b, 1, "units.veh.light_husk", "Husk", s.light_husk, d.light_husk, true);
  vehicle_part(b, 2, "units.veh.medium_chassis", "Chassis", s.medium_chassis, d.medium_chassis, true);
  vehicle_part(b, 2, "units.veh.medium_turret", "Turret", s.medium_turret, d.medium_turret, true);
  // This is the one barrel sprite among the vehicle part rows, which is why the medium tank is
  // also the one kind whose barrel nudge counts as wired.
  vehicle_part(b, 2, "units.veh.medium_barrel", "Barrel", s.medium_barrel, d.medium_barrel, true);
  vehicle_part(b, 2, "units.veh.medium_husk", "Husk", s.medium_husk, d.medium_husk, true);
  // From here on the parts are added as not located and get the search help.
  vehicle_part(b, 3, "units.veh.heavy_chassis", "Chassis", s.heavy_chassis, d.heavy_chassis, false);
  vehicle_part(b, 3, "units.veh.heavy_turret", "Turret", s.heavy_turret, d.heavy_turret, false);
  vehicle_part(b, 4, "units.veh.apc_chassis", "Chassis", s.apc_chassis, d.apc_chassis, false);
  vehicle_part(b, 4, "units.veh.apc_turret", "Turret", s.apc_turret, d.apc_turret, false);
  vehicle_part(b, 5, "units.veh.missile_chassis", "Chassis", s.missile_chassis, d.missile_chassis, false);
  vehicle_part(b, 5, "units.veh.missile_turret", "Turret", s.missile_turret, d.missile_turret, false);
  vehicle_part(b, 6, "units.veh.crane_chassis", "Chassis", s.crane_chassis, d.crane_chassis, false);

  // Block 2: wrecks, in vehicle kind order.
  for (int k = 0; k < kVehicleKindCount; ++k) {
    schema::use_unit_section(b, kFirstVehicleRow + k);
    b.group = "Death";
    // The token is joined between two fixed pieces, so light gives units.veh.light_wreck. The
    // wreck is a separate setting from the husk rows above, kept in an array by vehicle kind.
    schema::sprite_row(b, config_add_entry_parts("units.veh.", kVehicleTokens[k], "_wreck"), "Wreck", s.wreck[k],
                       d.wreck[k], 0, kWreckHelp);
  }

  // Block 3: alignment nudges; dx and dy interleave per direction.
  for (int k = 0; k < kVehicleKindCount; ++k) {
    schema::use_unit_section(b, kFirstVehicleRow + k);
    b.group = "Alignment";
    // Five parts, eight directions and two axes make 80 rows for one vehicle.
    for (int p = 0; p < kVehiclePartCount; ++p) {
      const bool wired = nudge_is_wired(k, p);
      const std::string prefix = std::string("units.veh.") + kVehicleTokens[k] + "." + kPartTokens[p] + ".";
      for (int dir = 0; dir < 8; ++dir) {
        // A one-character text with its terminator: direction 3 becomes "3". This holds for a
        // single digit, which eight directions never exceed.
        const char digit[2] = {static_cast<char>('0' + dir), 0};
        // The axis is the inner loop, which gives the order dx0, dy0, dx1, dy1 and keeps the two
        // values of a direction next to each other.
        for (int axis = 0; axis < 2; ++axis) {
          // Both branches are array elements, so the reference binds to the stored value itself
          // and not to a copy. The default on the next line has to choose with the same condition.
          std::int32_t& setting = axis == 0 ? s.align[k][p].dx[dir] : s.align[k][p].dy[dir];
          const std::int32_t& def = axis == 0 ? d.align[k][p].dx[dir] : d.align[k][p].dy[dir];
          const char* axis_name = axis == 0 ? "dx" : "dy";
          // For the light tank's turret, direction 3 and the first axis, the key is
          // units.veh.light.turret.dx3 and the label "Turret dx SW": the key carries the number,
          // the label the compass name.
          b.row(config_add_entry_parts(prefix, axis_name, digit),
                config_add_entry_parts(kPartLabels[p], axis == 0 ? " dx " : " dy ", kDirections[dir]), setting, def,
                0.0f, 0.0f, wired ? 64 : 224, wired ? kAlignHelp : kAlignUnwiredHelp);
        }
      }
    }
  }

  // Block 4: parts every tank shares.
  b.use_section(schema::kVehiclesSection);
  // The vehicles section names no sprite bank, but the rows below can still be picked from it
  // because sprite_row sets the source on the entry itself.
  b.group = "Sprites";
  // One base serves all turrets. Eight directions of three frames occupy base to base + 23, and
  // the crew strip below takes 16 pictures.
  schema::sprite_row(b, "units.veh.lid_base", "Tank hatch (lid)", s.lid_base, d.lid_base, 0,
                     "the hatch cover that fills the hole in the centre of every turret body; 8 directions x 3 "
                     "frames (closed to open)");
  schema::sprite_row(b, "units.veh.crew_base", "Tank crew gunner", s.crew_base, d.crew_base, 0,
                     "the gunner that appears in the open hatch in combat; 8 directions x 2 frames, recoloured per "
                     "team");

  // Block 5: robots and guns.
  b.use_section({"global:robots", "All robots", "Robots", schema::kSpriteBank, &cfg::units.rob_stand, nullptr});
  // The section just opened has the id of kRobotsSection but is spelled out so that it can carry a
  // pointer to the stand sprite, which the shared constant leaves null.
  b.group = "Sprites";
  schema::sprite_row(b, "units.rob.stand", "Stand", s.rob_stand, d.rob_stand, 0, kBaseHelp);
  schema::sprite_row(b, "units.rob.walk", "Walk", s.rob_walk, d.rob_walk, 0, kBaseHelp);
  // The index into the idle array is fixed by these rows: 0 cigarette, 1 beer, 2 area scan, 3
  // stretch. The duck row in between is a field of its own and does not shift it.
  schema::sprite_row(b, "units.rob.idle_cig", "Idle: cigarette", s.idle[0], d.idle[0], 0, kIdleHelp);
  schema::sprite_row(b, "units.rob.duck", "Duck under shell", s.duck, d.duck, 0, kDuckHelp);
  schema::sprite_row(b, "units.rob.idle_beer", "Idle: beer", s.idle[1], d.idle[1], 0, kIdleHelp);
  schema::sprite_row(b, "units.rob.idle_scan", "Idle: area scan", s.idle[2], d.idle[2], 0, kIdleHelp);
  schema::sprite_row(b, "units.rob.idle_stretch", "Idle: stretch", s.idle[3], d.idle[3], 0, kIdleHelp);

  // Despite its name the struct also describes robot fire strips. A row finds its setting either
  // through the member pointer or through an index into the wasted array.
  struct GunRow {
    int unit_row;
    const char* group;
    const char* key;
    const char* label;
    // Null in the wasted rows, where using it would be undefined behaviour; wasted_index therefore
    // has to be tested first.
    std::int32_t UnitSpriteSettings::*field;
    int wasted_index;  // >= 0 for the wasted rows, which live in an array
  };
  // The wasted array is not in cannon order: the light gun is 0, the gatling 1 and the howitzer 2,
  // while the unit table starts with the howitzer. Of the robots, grunt, psycho and tough have a
  // fire row here.
  static constexpr GunRow kRows[] = {
      {0, "Sprites", "units.rob.fire_grunt", "Fire", &UnitSpriteSettings::fire_grunt, -1},
      {1, "Sprites", "units.rob.fire_psycho", "Fire", &UnitSpriteSettings::fire_psycho, -1},
      {3, "Sprites", "units.rob.fire_tough", "Fire", &UnitSpriteSettings::fire_tough, -1},
      {kFirstCannonRow + 1, "Sprites", "units.can.gatling_husk", "Husk", &UnitSpriteSettings::gatling_husk, -1},
      {kFirstCannonRow + 1, "Sprites", "units.can.gatling_manned", "Manned", &UnitSpriteSettings::gatling_manned, -1},
      {kFirstCannonRow + 1, "Death", "units.can.gatling_wasted", "Wasted", nullptr, 1},
      {kFirstCannonRow + 2, "Sprites", "units.can.gun_crewed", "Crewed", &UnitSpriteSettings::gun_crewed, -1},
      {kFirstCannonRow + 2, "Sprites", "units.can.gun_husk", "Husk", &UnitSpriteSettings::gun_husk, -1},
      {kFirstCannonRow + 2, "Death", "units.can.gun_wasted", "Wasted", nullptr, 0},
      {kFirstCannonRow + 0, "Death", "units.can.howitzer_wasted", "Wasted", nullptr, 2},
  };
  for (const GunRow& r : kRows) {
    schema::use_unit_section(b, r.unit_row);
    b.group = r.group;
    // Zero is a valid index, the light gun's, so the test has to include it; -1 marks the rows
    // that use the member pointer.
    if (r.wasted_index >= 0) {
      schema::sprite_row(b, r.key, r.label, s.wasted[r.wasted_index], d.wasted[r.wasted_index], 0, kWreckHelp);
    } else {
      schema::sprite_row(b, r.key, r.label, s.*r.field, d.*r.field, 0, kBaseHelp);
    }
  }
}

// Preview pictures of the unit-kind sections that the HUD rows create.
const std::int32_t* config_unit_section_preview(const char* section_id) {
  // The table stores addresses of live settings, so a preview follows a changed sprite number
  // without an update here. The howitzer and the missile cannon have no entry.
  static const struct {
    const char* id;
    const std::int32_t* preview;
  } kPreviews[] = {
      {"veh:jeep", &cfg::units.jeep_chassis},       {"veh:light", &cfg::units.light_chassis},
      {"veh:medium", &cfg::units.medium_chassis},   {"veh:heavy", &cfg::units.heavy_chassis},
      {"veh:apc", &cfg::units.apc_chassis},         {"veh:missile", &cfg::units.missile_chassis},
      {"veh:crane", &cfg::units.crane_chassis},     {"can:gatling", &cfg::units.gatling_manned},
      {"can:gun", &cfg::units.gun_crewed},
  };
  // Comparing four characters matches all robot kinds at once, since they share the stand strip;
  // "global:robots" starts differently and does not match.
  if (std::strncmp(section_id, "rob:", 4) == 0) return &cfg::units.rob_stand;
  for (const auto& p : kPreviews) {
    if (std::strcmp(p.id, section_id) == 0) return p.preview;
  }
  // Reached for the two cannons without an entry and for ids that are no unit section, so the
  // caller has to expect null.
  return nullptr;
}

}  // namespace vorn
