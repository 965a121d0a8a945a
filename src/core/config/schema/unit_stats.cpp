// Schema rows that override the statistics of every unit kind (otherwise read from the original
// unit tables) and the formation slots of a robot squad. Every default is a keep value.
#include "core/config/schema/schema_rows.hpp"
#include "core/config/settings_units.hpp"

namespace vorn {

// Indexed by the same row number as schema::kUnitKinds. Reordering or inserting a kind there moves
// these records with it, so both must stay in one order.
UnitStatRow unit_stat_overrides[kUnitKindCount];
// Value-initialised, so a field gets the initialiser written in UnitStatRow, or zero where it has
// none. A new field needs its keep value set there, since nothing here sets it.
const UnitStatRow unit_stat_defaults[kUnitKindCount]{};
// The x and y arrays are indexed by follower slot 0 to 2; the leader has no slot of its own.
SquadSlotOffsets squad_slot_offsets;

namespace {

const SquadSlotOffsets kSquadSlotDefaults{};

constexpr const char* kMovePpsHelp =
    "not wired yet - unreachable on a supported install. It counts only when this kind's speed byte AND its "
    "ROBOTS.DAT speed byte are both 0, "
    "and every robot/vehicle in the demo DAT has a non-zero speed byte. It survives as the no-DAT degradation path "
    "(literal px/s on the synthetic movement model: smooth diagonals, soft separation). Use Speed byte instead.";
constexpr const char* kSquadHelp =
    "robots in a produced squad, leader included. 0 = the built-in DOS group size (Grunt, Psycho and Sniper 3, "
    "Tough 2, Pyro and Laser 4). A squad has at most three followers whatever the size. Applied at spawn.";
// Worked case: a unit at 50 of 100 points is at half health, so raising the row to 200 puts it at
// 100, not at 200.
constexpr const char* kHpHelp =
    "applied live by ratio: a wounded unit keeps its damage fraction; raising it never heals, lowering it never "
    "kills.";
// The ratio counts from the effective value: going from 0 (meaning 30) to 60 takes a driver with
// 15 points to 30.
constexpr const char* kCrewHpHelp =
    "hit points of the driver or gunner; 0 = 30. Applied live by ratio; a crewless hull is never re-manned by a "
    "change here.";
constexpr const char* kRangeHelp =
    "firing range in px; 0 = the DOS weapon range. An effective range of 0 also marks an unarmed unit, which never "
    "acquires a target but stays one; use Armed = 0 to disarm.";
// Keep is -1 here because 0 is a valid record index.
constexpr const char* kDatIndexHelp =
    "ROBOTS.DAT record this kind reads; -1 = the built-in map. An index past the last record keeps the built-in "
    "fallback statistics; the production price does not follow this row.";
constexpr const char* kSlotHelp =
    "formation offset of a follower from its leader (px); stamped when the squad spawns and when a follower is "
    "promoted. Squads already on the map keep their slots.";

// The key of one field of one kind: class prefix, kind token, field name.
struct KeyMaker {
  // Borrowed pointers: the prefix is a string literal and the token belongs to the kind table, so
  // the maker frees nothing.
  const char* cls;
  const char* token;
  // The class prefix already ends in a dot, so a single dot is added, between token and field:
  // "unit.rob.", a token T and "hp" give "unit.rob.T.hp".
  const char* operator()(const char* field) const { return config_add_entry_parts(cls, token, ".", field); }
};

// Expects s and d to be the override and the default of the same kind; a mismatched pair would
// compile and reset the row to another kind's values.
void add_unit_body_rows(ConfigSchemaBuilder& b, const KeyMaker& key, UnitStatRow& s, const UnitStatRow& d,
                        bool with_speed, bool robot) {
  b.group = "Stats";
  b.row(key("dat_index"), "ROBOTS.DAT record", s.dat_index, d.dat_index, -1, 255, 64, kDatIndexHelp);
  b.row(key("hp"), "Hit points", s.hp, d.hp, 0, 6400, 64, kHpHelp);
  // Skipped for cannons, which therefore get no speed keys.
  if (with_speed) {
    b.row(key("speed_byte"), "Speed byte (DOS)", s.speed_byte, d.speed_byte, 0, 127, 64);
    b.row(key("move_pps"), "Speed px/s (fallback)", s.move_pps, d.move_pps, 0, 80, 224, kMovePpsHelp);
  }
  if (robot) {
    // Robots get a squad size; vehicles and cannons take the other branch and get hull armour and
    // a crew.
    b.row(key("squad"), "Squad size", s.squad, d.squad, 0, 8, 66, kSquadHelp);
  } else {
    // Zero is a usable threshold (no damage ignored), so the request for the global value has to
    // be -1.
    b.row(key("armor_flat"), "Armour threshold", s.armor_flat, d.armor_flat, -1, 64, 64,
          "flat damage a hull ignores per hit; -1 = the global threshold 5.");
    b.row(key("crew_hp"), "Crew HP", s.crew_hp, d.crew_hp, 0, 255, 64, kCrewHpHelp);
  }
}

// Where 0 can be a real setting, as for hit chance or scatter, the range starts at -1 to leave
// room for a keep value below it.
void add_unit_weapon_rows(ConfigSchemaBuilder& b, const KeyMaker& key, UnitStatRow& s, const UnitStatRow& d,
                          bool robot) {
  b.group = "Weapon";
  b.row(key("armed"), "Armed", s.armed, d.armed, 0, 0, 64, "0 disarms the kind; 1 and -1 both keep its weapon.");
  b.row(key("range"), "Range px", s.range, d.range, 0, 400, 64, kRangeHelp);
  // Example: with a range of 100 px, an aggro of 0 gives an engage radius of 140 px.
  b.row(key("aggro"), "Aggro px", s.aggro, d.aggro, 0, 500, 64, "auto-engage radius in px; 0 = range + 40.");
  b.row(key("damage"), "Damage", s.damage, d.damage, 0, 255, 64);
  b.row(key("fire_rate"), "Fire rate byte", s.fire_rate, d.fire_rate, -1, 100, 64);
  b.row(key("shot_speed"), "Shot speed byte", s.shot_speed, d.shot_speed, 0, 64, 64);
  b.row(key("intelligence"), "Intelligence", s.intelligence, d.intelligence, -1, 255, 64);
  b.row(key("hit_chance"), "Hit chance", s.hit_chance, d.hit_chance, -1, 1, 96);
  b.row(key("snipe"), "Snipe chance", s.snipe, d.snipe, -1, 1, 96);
  b.row(key("scatter"), "Scatter px", s.scatter, d.scatter, -1, 64, 96);
  b.row(key("missile"), "AoE shell", s.missile, d.missile, 0, 0, 64);
  b.row(key("aoe_w"), "Blast box W", s.aoe_w, d.aoe_w, 0, 256, 64);
  b.row(key("aoe_h"), "Blast box H", s.aoe_h, d.aoe_h, 0, 256, 64);
  b.row(key("break_rock"), "Can break rock", s.break_rock, d.break_rock, 0, 0, 64);
  if (robot) b.row(key("take_grenades"), "Can take grenades", s.take_grenades, d.take_grenades, 0, 0, 64);
}

}  // namespace

// Opens one section per kind and fills it before moving on, because rows land in whichever section
// and group the builder currently holds. The shared robot section comes last.
void provide_unit_stat_rows(ConfigSchemaBuilder& b) {
  // The order is tied to the index chosen in the loop: 0 robot, 1 vehicle, 2 cannon.
  static const char* const kPrefixes[] = {"unit.rob.", "unit.veh.", "unit.can."};
  for (int row = 0; row < kUnitKindCount; ++row) {
    const schema::UnitKindInfo& kind = schema::kUnitKinds[row];
    const bool robot = kind.robot();
    // A kind that is neither robot nor cannon falls through to the vehicle prefix, so a fourth
    // class would need its own test here.
    const KeyMaker key{kPrefixes[robot ? 0 : kind.cannon() ? 2 : 1], kind.token};
    schema::use_unit_section(b, row);
    b.group = "General";
    add_unit_body_rows(b, key, unit_stat_overrides[row], unit_stat_defaults[row], !kind.cannon(), robot);
    add_unit_weapon_rows(b, key, unit_stat_overrides[row], unit_stat_defaults[row], robot);
  }

  b.use_section({"global:robots", "Robots (shared)", "Robots", nullptr, nullptr, "Rules shared by every foot unit."});
  b.group = "Behaviour";
  static const char* const kSlotLabels[3][2] = {
      {"Slot 1 dx", "Slot 1 dy"}, {"Slot 2 dx", "Slot 2 dy"}, {"Slot 3 dx", "Slot 3 dy"}};
  // Labels count from 1 but keys and array indices count from 0: slot 0 is shown as "Slot 1 dx"
  // and stored under "unit.squad.off_x0".
  for (int slot = 0; slot < 3; ++slot) {
    // One digit plus the terminator, which holds for slots up to 9. The buffer dies at the end of
    // the pass, so the key has to be built from it inside the loop.
    const char digit[2] = {static_cast<char>('0' + slot), 0};
    b.row(config_add_entry_parts("unit.squad.off_x", digit), kSlotLabels[slot][0], squad_slot_offsets.x[slot],
          kSquadSlotDefaults.x[slot], -64, 64, 66, kSlotHelp);
    b.row(config_add_entry_parts("unit.squad.off_y", digit), kSlotLabels[slot][1], squad_slot_offsets.y[slot],
          kSquadSlotDefaults.y[slot], -64, 64, 66, kSlotHelp);
  }
}

namespace {
// Constructed during static initialisation, which is how the provider is handed over; no function
// here calls it by name.
const ConfigProviderRegistration kRegistration(41, provide_unit_stat_rows);
}  // namespace

}  // namespace vorn
