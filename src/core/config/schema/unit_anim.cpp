// Schema rows of the per-kind animation clips of robots, vehicles and guns, the shared robot death
// styles and the flag strip. Almost every clip holds keep-the-built-in markers: the readers then
// use the original sprite layout and the shared cadence.
#include <string>

#include "core/config/schema/schema_rows.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/unit_anim_builtin.hpp"

namespace vorn {

namespace cfg {
// Describes the animation clips of all unit kinds as config rows and supplies the built-in values
// behind them. Spec tables say which of five possible fields a clip exposes; the provider pairs
// these specs with live and default clips and lets add_clip_rows emit the rows, then adds the
// shared death styles and the flag strip by hand. One fill function produces the live settings,
// the defaults and the table returned by builtin_unit_anim_settings, so the three start out equal.
// Filling and registration happen during static initialisation, in that order.
UnitAnimSettings unit_anim;
}  // namespace cfg

namespace {

// Not const because it is filled at startup. After that it must stay untouched, since the rows
// take their defaults from it; the provider reads it through a const reference.
UnitAnimSettings defaults_copy;

// A pair is the first picture and the frame count: the first style covers 406 to 415 and the next
// begins at 416. Readers choose among these strips, so they hold real numbers and not
// keep-the-built-in markers.
constexpr ShortClip kBuiltinDeathStyles[kDeathStyleCount] = {
    {406, 10},  {416, 10},  {426, 10},  {436, 8},   {1652, 8}, {1714, 9}, {1723, 9},
    {1732, 9},  {1741, 9},  {1750, 7},  {1757, 7},  {1764, 7}, {167, 17},
};
constexpr ShortClip kBuiltinFlag{1145, 4};

// The plain assignment has to come first. It resets the clips to their struct initialisers and
// would wipe the death styles and the flag if it ran after them.
void fill_builtin(UnitAnimSettings& s) {
  s = UnitAnimSettings{};
  for (int i = 0; i < kDeathStyleCount; ++i) s.death_styles[i] = kBuiltinDeathStyles[i];
  s.flag = kBuiltinFlag;
}

// Bits that can be combined; kAllFields is their sum, 1 + 2 + 4 + 8 + 16, and has to grow with a
// new bit.
enum ClipField : unsigned { kBase = 1, kFrames = 2, kFrameS = 4, kDir = 8, kFinish = 16, kAllFields = 31 };

// The setting stores the position in this list, 0 for built-in up to 3 for back to stand, so
// reordering the texts would change the meaning of saved configs.
const char* const kFinishChoices[] = {"built-in", "loop", "hold last frame", "back to stand", nullptr};

// With base 100 and 4 frames, frame 1 of slot 2 is picture 100 + 2 x 4 + 1 = 109; with 5 entered
// by mistake it would be 111.
constexpr const char* kFramesHelp =
    "Frames per direction in the strip. 0 = the built-in count. This is the playback length AND the stride when the "
    "strip is 8-directional (base + slot*frames + frame), so getting it wrong shifts every direction past the first "
    "onto the wrong art.";
constexpr const char* kFrameSHelp =
    "Seconds per frame. 0 = the shared cadence for this action (the anim.unit.* group), which is what every unit "
    "uses today. Lower is faster. A robot's FIRE cadence is driven by the weapon cooldown instead, so a value here "
    "only bounds how fast the muzzle art can cycle.";
constexpr const char* kDirHelp =
    "-1 = the built-in layout; 0 = single-direction art (frame f is base + f); 1 = eight directions (frame f of "
    "slot s is base + s*frames + f, slots clockwise from north).";
constexpr const char* kFinishHelp =
    "what follows the last frame. built-in keeps walk looping, fire returning to stand and death holding its last "
    "frame as the corpse.";

// Direction and finish have no text of their own here because their rows use the shared help for
// all clips.
struct ClipHelp {
  const char* base;
  const char* frames = nullptr;   // null: the shared frames text
  const char* frame_s = nullptr;  // null: the shared seconds-per-frame text
};

// The token becomes part of the config key, the label is what the user sees, and the mask decides
// which rows exist at all.
struct ClipSpec {
  const char* token;
  const char* label;
  unsigned fields;
  ClipHelp help;
};

// Unlike the sound rows, the prefix comes without a trailing dot, because the suffixes bring their
// own. The caller has to make the section current first; the group is set here.
void add_clip_rows(ConfigSchemaBuilder& b, const std::string& prefix, const char* label, AnimClip& s,
                   const AnimClip& d, const ClipHelp& help, unsigned fields) {
  b.group = "Animation";
  // A mask without a bit yields no row for it: the barrel, with base, frames and direction, gets
  // three rows and no timing.
  if (fields & kBase) {
    schema::sprite_row(b, config_add_entry_parts(prefix, ".base"), config_add_entry_parts(label, " base"), s.base,
                       d.base, 64, help.base);
  }
  // The lower bound is 0 and not 1 because 0 is the marker for the built-in count.
  if (fields & kFrames) {
    b.row(config_add_entry_parts(prefix, ".frames"), config_add_entry_parts(label, " frames"), s.frames, d.frames, 0,
          64, 64, help.frames ? help.frames : kFramesHelp);
  }
  if (fields & kFrameS) {
    b.row(config_add_entry_parts(prefix, ".frame_s"), config_add_entry_parts(label, " s/frame"), s.frame_s,
          d.frame_s, 0, 1, 64, help.frame_s ? help.frame_s : kFrameSHelp);
  }
  if (fields & kDir) {
    b.row(config_add_entry_parts(prefix, ".dir"), config_add_entry_parts(label, " 8-directional"), s.dir, d.dir, 0,
          0, 64, kDirHelp);
  }
  if (fields & kFinish) {
    schema::choice_row(b, config_add_entry_parts(prefix, ".finish"), config_add_entry_parts(label, " on finish"),
                       s.finish, d.finish, kFinishChoices, 64, kFinishHelp);
  }
}

// Indexed by clip number together with the second index of units, so the order here must be that
// of the clip constants. In the fire clip, a one-second reload over 5 frames gives 0.2 seconds per
// frame.
constexpr ClipSpec kRobotClips[kUnitClipCount] = {
    {"stand", "Stand", kAllFields,
     {"one frame per direction; all six kinds share the body strip of units.rob.stand. -1 = built-in."}},
    {"walk", "Walk", kAllFields, {"four frames per direction, shared by default through units.rob.walk."}},
    {"fire", "Fire", kAllFields,
     {"built-in strips: grunt and sniper 127 with 5 frames, tough 226 with 3, psycho 2109 with 2; pyro and laser "
      "draw nothing while firing.",
      "frames of the fire strip; the reload is divided by this count to get the time per frame. 0 = built-in."}},
    {"die", "Death", kAllFields,
     {"-1 = a shared death style chosen per robot; a base pins every death of this kind to one strip.",
      "0 = the length of the chosen style; the dying time is frames x seconds per frame."}},
    {"idle", "Idle", kAllFields, {"a base replaces the four shared idle strips for this kind."}},
};

// With 3 frames the medium tank's four clean directions take base to base + 11, and the damaged
// hull starts at base + 12.
constexpr ClipSpec kChassisClip{"chassis", "Chassis", kAllFields,
                                {"jeep strips have 8 directions x 2 frames; tank strips 4 forward directions x 3 "
                                 "frames with the back half drawn mirrored.",
                                 "frames per direction; the medium's damaged hull follows its four clean directions, "
                                 "at base + 4 x frames."}};
// One entry fewer than there are parts, as the chassis has its own spec; part p is found at p - 1.
// The finish bit is absent from all four.
constexpr ClipSpec kTankClips[kVehiclePartCount - 1] = {
    {"turret", "Turret", kBase | kFrames | kFrameS | kDir,
     {"turret body strip. -1 = built-in.", "stride only; the renderer always asks for frame 0.",
      "seconds per 45 degrees of turret rotation; 0 = anim.turret.cannon_idle_spin when idle and "
      "anim.turret.track_step when aiming."}},
    {"barrel", "Barrel", kBase | kFrames | kDir,
     {"only the medium tank has a barrel (505).", "stride only; the renderer always asks for frame 0."}},
    {"lid", "Hatch", kBase | kFrames | kFrameS | kDir,
     {"8 directions x 3 frames, shared 517; drawn only once the kind's turret has art.",
      "0 = 3; the gunner appears when the hatch is fully open."}},
    {"crew", "Crew", kBase | kFrames | kFrameS | kDir, {"8 directions x 2 frames, 1323; cosmetic.", "0 = 2."}},
};
// For slot 3 the gatling stands at 1464 and fires through 1464 and 1465, so the resting picture is
// also the first flash frame.
constexpr ClipSpec kGunClips[kGunClipCount] = {
    {"stand", "Stand", kAllFields, {"gatling 1458 + slot x 2, light gun 314 + slot; the howitzer has none."}},
    {"fire", "Fire", kAllFields, {"gatling muzzle flash 1458 + slot x 2 + frame."}},
};

void add_clip(ConfigSchemaBuilder& b, const char* cls, const char* kind, const ClipSpec& c, AnimClip& s,
              const AnimClip& d) {
  add_clip_rows(b, std::string("anim.") + cls + "." + kind + "." + c.token, c.label, s, d, c.help, c.fields);
}

}  // namespace

void config_provide_unit_anim(ConfigSchemaBuilder& b) {
  UnitAnimSettings& s = cfg::unit_anim;
  const UnitAnimSettings& d = defaults_copy;

  // Robots come first in the unit table, so their number is already the section row; vehicles and
  // cannons need their first row added.
  for (int r = 0; r < kRobotKindCount; ++r) {
    schema::use_unit_section(b, r);
    for (int c = 0; c < kUnitClipCount; ++c) add_clip(b, "rob", kRobotTokens[r], kRobotClips[c], s.units[r][c], d.units[r][c]);
  }
  for (int v = 0; v < kVehicleKindCount; ++v) {
    const int row = kFirstVehicleRow + v;
    schema::use_unit_section(b, row);
    // Vehicles and robots share the units array, but the second index means a part here and a clip
    // there.
    add_clip(b, "veh", kVehicleTokens[v], kChassisClip, s.units[row][kPartChassis], d.units[row][kPartChassis]);
    // The test goes by position, so adding a vehicle kind before the jeep or after the crane would
    // change which ones are skipped.
    if (v == 0 || v == kVehicleKindCount - 1) continue;  // the jeep and the crane have a chassis only
    for (int p = kPartTurret; p < kVehiclePartCount; ++p) {
      add_clip(b, "veh", kVehicleTokens[v], kTankClips[p - 1], s.units[row][p], d.units[row][p]);
    }
  }
  // Guns have an array of their own counted from zero, so the cannon offset applies to the section
  // and not to the clip lookup.
  for (int g = 0; g < kCannonKindCount; ++g) {
    schema::use_unit_section(b, kFirstCannonRow + g);
    for (int c = 0; c < kGunClipCount; ++c) add_clip(b, "can", kCannonTokens[g], kGunClips[c], s.guns[g][c], d.guns[g][c]);
  }

  b.use_section(schema::kRobotsSection);
  b.group = "Death";
  // Style numbers in keys and labels start at 1 and the array at 0: anim.die1.base sets
  // death_styles[0].
  for (int n = 1; n <= kDeathStyleCount; ++n) {
    const std::string digits = std::to_string(n);
    schema::sprite_row(b, config_add_entry_parts("anim.die", digits, ".base"),
                       config_add_entry_parts("Style ", digits, " base"), s.death_styles[n - 1].base,
                       d.death_styles[n - 1].base, 64, "first frame of this shared robot death strip.");
    b.row(config_add_entry_parts("anim.die", digits, ".frames"), config_add_entry_parts("Style ", digits, " frames"),
          s.death_styles[n - 1].frames, d.death_styles[n - 1].frames, 1, 64, 64,
          "frames of the strip; a style with fewer than 1 frame is never chosen.");
  }

  b.use_section(schema::kFortSection);
  b.group = "Animation";
  schema::sprite_row(b, "anim.flag.base", "Flag base", s.flag.base, d.flag.base, 64,
                     "non-directional waving strip; the team colour comes from a palette ramp, so one strip serves "
                     "every team and the neutral flag. Cadence: anim.unit.flag_wave_frame.");
  b.row("anim.flag.frames", "Flag frames", s.flag.frames, d.flag.frames, 1, 32, 64);
}

namespace {

// The settings and the defaults copy are filled before the provider can ever run.
const bool kRegistered = [] {
  // Both objects are defined earlier in this file and so exist by now. Registering last means the
  // provider finds complete tables even if it were run at once.
  fill_builtin(cfg::unit_anim);
  fill_builtin(defaults_copy);
  config_register_provider(51, config_provide_unit_anim);
  return true;
}();

}  // namespace

// Returns the built-in values even after a config has changed the live settings. The table is
// built on the first call, so a caller running during static initialisation also gets it filled.
const UnitAnimSettings& builtin_unit_anim_settings() {
  static const UnitAnimSettings table = [] {
    UnitAnimSettings s;
    fill_builtin(s);
    return s;
  }();
  return table;
}

}  // namespace vorn
