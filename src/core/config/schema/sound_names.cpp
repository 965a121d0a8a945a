// Schema rows of the sound names: per unit kind the fire, select, order and death sounds, and the
// event sounds shared by the whole game. Empty texts select the built-in samples.
#include <string>

#include "core/config/schema/schema_rows.hpp"
#include "core/config/settings_units.hpp"

namespace vorn {

namespace cfg {
// Exposes the names of unit and event sounds as editable text settings. The provider first walks
// the unit table and adds four sound rows to the section of that kind, then walks the event table
// and puts its rows in the audio section. Both walks pair a live text in cfg::sounds with its
// counterpart in the constant defaults. A static registration object at the end hands the provider
// to the config system, so nothing here calls it directly.
SoundNamesConfig sounds;
}  // namespace cfg

namespace {

// Value-initialised, so a text without an initialiser of its own starts empty, the value that
// selects the built-in samples.
const SoundNamesConfig kDefaults{};

// The fire help exists once per unit class because the fallback for an empty text differs between
// robots, vehicles and cannons.
constexpr const char* kRobotFireHelp =
    "Weapon report. Empty = the kind's DOS sample (RIFLE3, MACHGUN2, MOBIMISS, FLAMER, LASERGUN). A squad throwing "
    "grenades is silent at the throw either way - the impact is the feedback.";
constexpr const char* kVehicleFireHelp =
    "Weapon report. Empty = the vehicle's DOS sample (JEEPMGUN, LTANKGUN, MTANKGUN, HTANKGUN, MOBIMISS). The unarmed "
    "APC and crane are heard only on an attack order given by hand, and then fall through to the gatling's sound "
    "(GATTGUN, or sfx.can.gatling.fire when set).";
constexpr const char* kCannonFireHelp =
    "Weapon report. Empty = LTGUN for the light gun, HTANKGUN for the howitzer, and for the gatling the global "
    "audio.sfx.gatling, which this row overrides when set.";
constexpr const char* kRobotSelectHelp =
    "Voice line when selecting this unit. Empty = the global override, then an equal chance of its type's line or "
    "ROB01..ROB06 (group selection uses ROB01..ROB06).";
constexpr const char* kOtherSelectHelp =
    "Voice line when selecting this unit. Empty = the global override, then the ROB01..ROB06 pool.";
constexpr const char* kAcknowledgeHelp =
    "Voice line when this unit receives an order. Empty = the global override, then the original movement or attack "
    "voice pool.";
constexpr const char* kDeathHelp =
    "Played when the unit dies. Empty = the EXP1,EXP2 pool. The death profile has its own sound field and outranks "
    "this one: death.<kind>.sfx wins whenever both are set.";

// The prefix must end in a dot, since bare field names are appended: "sfx.rob.grunt." becomes
// "sfx.rob.grunt.fire". The live and default rows passed in must belong to the same unit kind, as
// nothing in here compares them.
void add_unit_sound_rows(ConfigSchemaBuilder& b, const std::string& prefix, UnitSoundRow& s, const UnitSoundRow& d,
                         const char* fire_help, bool robot) {
  auto key = [&](const char* field) { return config_add_entry_parts(prefix, field); };
  b.row(key("fire"), "Fire sound", s.fire, d.fire, 0, 0, 64, fire_help);
  // The robot flag changes the help text and nothing else: an unset robot may speak its own type's
  // line, which the other classes do not have.
  b.row(key("select"), "Selected bark", s.select, d.select, 0, 0, 64, robot ? kRobotSelectHelp : kOtherSelectHelp);
  b.row(key("acknowledge"), "Order bark", s.acknowledge, d.acknowledge, 0, 0, 64, kAcknowledgeHelp);
  b.row(key("death"), "Death sound", s.death, d.death, 0, 0, 64, kDeathHelp);
}

// The field is a pointer to member and not an address, so one table entry reaches both the live
// text and its default.
struct EventRow {
  const char* key;
  const char* label;
  std::string SoundNamesConfig::*field;
  std::uint32_t flags;
  const char* help;
};

// Table order is the order in which the rows are added. The two entries whose help says they are
// not wired carry 192 in place of 64, so flag and help text need to change together once such a
// sound is connected.
constexpr EventRow kEventRows[] = {
    {"sfx.bld.death", "Building destroyed", &SoundNamesConfig::bld_death, 64,
     "Empty = the KOLTEXPLO3,KOLTEXPLO4,KOLTEXPLO5 pool."},
    {"sfx.fort.death", "Fort destroyed", &SoundNamesConfig::fort_death, 192,
     "not wired yet - a dying fort plays the same KOLTEXPLO3/4/5 pool as every other structure. The original has "
     "no separate fort boom - this row exists to split one out."},
    {"sfx.grenade.throw", "Grenade thrown", &SoundNamesConfig::grenade_throw, 192,
     "not wired yet - the throw is silent by design: a grenade lob plays no fire sound. Wiring this keeps a default "
     "install silent, since the sentinel is empty."},
    {"sfx.explosion.small", "Small explosion", &SoundNamesConfig::explosion_small, 64,
     "Blast an AoE impact or a dying unit makes. Empty = EXP1,EXP2."},
    {"sfx.explosion.big", "Big explosion", &SoundNamesConfig::explosion_big, 64,
     "Heavy boom a structure makes. Empty = KOLTEXPLO3,KOLTEXPLO4,KOLTEXPLO5."},
    {"sfx.voice.select", "Generic selected bark", &SoundNamesConfig::voice_select, 64,
     "Used when the unit has no sound override. Empty = infantry randomly uses its type's line or ROB01..ROB06; "
     "vehicles, cannons and groups use ROB01..ROB06."},
    {"sfx.voice.acknowledge", "Generic order bark", &SoundNamesConfig::voice_acknowledge, 64,
     "Overrides both movement and attack replies. Empty = ROB13..ROB20 for movement, ROB22..ROB24 for "
     "infantry/vehicle attacks, ROB15/17/18/19/20/21 for cannon attacks."},
    {"sfx.comp.robot_manufactured", "Robot manufactured", &SoundNamesConfig::comp_robot_manufactured, 64,
     "Computer voice when a robot squad rolls out. Empty = COMP02."},
    {"sfx.comp.vehicle_manufactured", "Vehicle manufactured", &SoundNamesConfig::comp_vehicle_manufactured, 64,
     "Empty = COMP01."},
    {"sfx.comp.territory_lost", "Territory lost", &SoundNamesConfig::comp_territory_lost, 64,
     "Empty = COMP08. The opposite event, territory taken, is audio.sfx.territory_taken."},
    {"sfx.comp.youre_losing", "Losing warnings", &SoundNamesConfig::comp_youre_losing, 64,
     "Computer warning pool. Empty = COMP10..COMP15 and COMP17..COMP20, using every line before repeating. A custom "
     "comma-separated pool replaces the sounds; the original event still sets the cooldown."},
    {"sfx.victory", "Victory sting", &SoundNamesConfig::victory, 64,
     "AUDIO/<name>.RAW played once when the match is won. Resolved ahead of the KOLTEXPLO3/4/5 interception, so "
     "setting the building-death row can no longer replace the victory sound by accident. Empty = KOLTEXPLO5, what "
     "the original plays."},
};

}  // namespace

void provide_sound_rows(ConfigSchemaBuilder& b) {
  // The same index selects the unit table entry, the live sounds and the defaults, so
  // cfg::sounds.units has to keep the order of kUnitKinds.
  for (int row = 0; row < kUnitKindCount; ++row) {
    const schema::UnitKindInfo& kind = schema::kUnitKinds[row];
    schema::use_unit_section(b, row);
    b.group = "Sound";
    // The class is told from the first letter of its token: "rob" takes the first branch, "can"
    // the second, and what remains is a vehicle.
    const char* fire_help = kind.robot() ? kRobotFireHelp : kind.cannon() ? kCannonFireHelp : kVehicleFireHelp;
    // The class has to be part of the key because the token missile occurs twice: the vehicle gets
    // sfx.veh.missile.fire and the cannon sfx.can.missile.fire.
    add_unit_sound_rows(b, std::string("sfx.") + kind.cls + "." + kind.token + ".", cfg::sounds.units[row],
                        kDefaults.units[row], fire_help, kind.robot());
  }
  // This leaves the section of the last unit kind; without it the event rows would be added to
  // that cannon.
  b.use_section({"global:audio", "Audio", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Sound";
  for (const EventRow& e : kEventRows) {
    b.row(e.key, e.label, cfg::sounds.*e.field, kDefaults.*e.field, 0, 0, e.flags, e.help);
  }
}

namespace {
// The object matters for its constructor, which runs at program start. The settings and defaults
// stand higher up in the same file and are therefore initialised before it.
const ConfigProviderRegistration kRegistration(90, provide_sound_rows);
}  // namespace

}  // namespace vorn
