// Schema rows of the death profiles: per unit kind, building kind and the rock column the
// fireball, two particle bursts, wreck, flung part and sound, plus the draw orders of the effects.
#include <string>

#include "core/config/buildings_config.hpp"
#include "core/config/death_config.hpp"
#include "core/config/schema/schema_rows.hpp"

namespace vorn {

// One profile per slot: unit kinds first, buildings from kDeathFirstBuilding on, and the rock
// column at kDeathRock. provide_death_rows derives the keys from this order.
DeathProfile death_profiles[kDeathProfileCount];
// The slots start out identical, since each takes the member initialisers of DeathProfile.
// Differences between kinds come from special values such as -1 that stand for a built-in choice.
const DeathProfile death_profile_defaults[kDeathProfileCount]{};

namespace cfg {
DeathGlobals death;
}  // namespace cfg

namespace {

const DeathGlobals kGlobalDefaults{};

// Selects which optional rows a profile gets. The initial values suit robots and buildings, which
// have neither a wreck row nor a flung part, so their help pointers may stay null.
struct DeathRowOptions {
  bool wreck = false;     // wreck sprite and linger rows
  bool flung = false;     // flung-part rows
  bool rock = false;      // the rock column's reduced and relabelled set
  const char* wreck_help = nullptr;
  const char* turret_help = nullptr;
};

constexpr const char* kDurationHelp =
    "How long the corpse stays before the entity is removed. 0 = derive it as today (buildings 2 s, robots their die "
    "animation, wrecks vfx.wreck_linger_s, everything else the 7-frame explosion).";
constexpr const char* kExplosionHelp =
    "first frame of the fireball strip; -1 = the DOS side explosion at frame 457 with 7 frames.";
constexpr const char* kScaleHelp =
    "0 = the built-in scale for this class: 1.0 units, 2.0 buildings and forts, 1.5 bridge spans and the rock "
    "shatter.";
constexpr const char* kFireballsHelp =
    "-1 = the built-in count: 1 for a unit and for a rock, 3 across the footprint for a building, 3 + 12 scattered "
    "for a fort, one per deck tile for a bridge. 0 = no fireball at all.";
constexpr const char* kStaggerHelp =
    "on a building it replaces the delays 0.00, 0.18 and 0.35 s of the first three fireballs only; 0 = built-in (0, "
    "or 0.06 s on a bridge). On the rock: the delay between successive shatter fireballs.";
constexpr const char* kSpreadHelp =
    "on a building: the delay window (s) of the fireballs beyond the first three; on a unit: a pixel radius around "
    "the tile centre.";
constexpr const char* kRockSpreadHelp = "random start delay of the shatter fireball; 0 = the built-in 0.25 s.";
constexpr const char* kCountHelp =
    "How many particles fly out. -1 keeps this object's built-in burst (the built-in death profiles); "
    "0 means it throws none.";
constexpr const char* kJitterHelp =
    "a multiplier window centred on 1.0 (0.4 means 0.8x to 1.2x).";
constexpr const char* kRockJitterHelp =
    "seconds added to life to get the top of the window (built-in window 1.1 to 2.1 s).";
constexpr const char* kRockScatterHelp =
    "scatter radius; the speed is scatter divided by life (built-in 80 px for the chips, 40 px for the mid chunks).";
constexpr const char* kSfxHelp =
    "Comma-separated pool of AUDIO/*.RAW basenames, one picked at random. Empty = the built-in pool (EXP1,EXP2 for "
    "units, KOLTEXPLO3,KOLTEXPLO4,KOLTEXPLO5 for buildings, silence for a rock).";
constexpr const char* kUnitWreckHelp =
    "-2 = the kind's wreck setting of the unit sprites (units.veh.*_wreck, units.can.*_wasted); -1 = no wreck; 0 or "
    "more pins a sprite.";
constexpr const char* kRockWreckHelp =
    "The permanent rubble pile left on the column's base tile. -2 = the built-in 2458 + rand(0..4), -1 = leave bare "
    "terrain, >=0 pins one sprite. (The rock has no Dying phase, so there is no linger time to go with it.)";
constexpr const char* kVehicleTurretHelp =
    "The turret pops off, tumbles through the air and explodes where it lands. -2 = the unit's own turret sprite, -1 "
    "= throw nothing.";
constexpr const char* kCannonTurretHelp =
    "The gun pops off and explodes where it lands. -2 = the cannon's wasted sprite, -1 = throw nothing.";
constexpr const char* kRockTurretHelp =
    "The occasional large tumbling boulder the shatter throws (base 2452, 12 frames, 50% chance of one). -2 keeps "
    "it, -1 throws none.";
constexpr const char* kTurretLifeHelp =
    "0 = 3 s for a vehicle, 5 s for a cannon; for the rock 0 = the built-in 1.1 to 2.1 s window, any other value "
    "pins both ends.";
constexpr const char* kTurretArcHelp = "-1 = 6.0, 0 = a flat throw; for the rock -1 = the built-in 8 to 22 window.";
constexpr const char* kTurretSpinHelp = "-1 = +-320 degrees per second (rock +-240), 0 = no tumble.";
constexpr const char* kTurretDamageHelp =
    "Damage of the blast where it lands, in raw DOS scale. -1 = 40, the original's value. The blast has no owning "
    "team, so it hurts your own units too.";

// Adds the rows of one particle burst. The name of the block serves twice, as part of the key and
// as the start of the label, so the suffixes of the labels begin with a space.
void add_death_particle_rows(ConfigSchemaBuilder& b, const std::string& key_prefix, const char* block,
                             DeathParticles& s, const DeathParticles& d, bool rock) {
  // For the rock's debris the prefix becomes "death.rock.debris.", and the count row gets the key
  // "death.rock.debris.count".
  const std::string prefix = key_prefix + block + ".";
  auto key = [&](const char* field) { return config_add_entry_parts(prefix, field); };
  auto label = [&](const char* suffix) { return config_add_entry_parts(block, suffix); };
  b.row(key("count"), label(" count"), s.count, d.count, -1, 64, 64, kCountHelp);
  schema::sprite_row(b, key("base0"), label(" sprite"), s.base[0], d.base[0], 64, nullptr);
  // Starts at 1 because base0 has its own row above, with a plain label and different flags.
  for (int i = 1; i < 4; ++i) {
    const char digit[2] = {static_cast<char>('0' + i), 0};
    schema::sprite_row(b, config_add_entry_parts(prefix, "base", digit), config_add_entry_parts(block, " sprite alt ", digit),
                       s.base[i], d.base[i], 96, nullptr);
  }
  b.row(key("frames"), label(" frames"), s.frames, d.frames, 1, 32, 96);
  // The rock has no minimum speed: its particles get their speed from scatter divided by life, so
  // 80 px over 2 s gives 40 px per second.
  if (!rock) b.row(key("spd_lo"), label(" speed min"), s.spd_lo, d.spd_lo, 0, 400, 96);
  // One field with two meanings: the top speed of a burst, or the scatter radius in pixels for the
  // rock. The key is the same in both cases; the label and the help differ.
  b.row(key("spd_hi"), label(rock ? " scatter radius (px)" : " speed max"), s.spd_hi, d.spd_hi, 0, 400, 96,
        rock ? kRockScatterHelp : nullptr);
  b.row(key("arc_lo"), label(" arc min"), s.arc_lo, d.arc_lo, 0, 24, 96);
  b.row(key("arc_hi"), label(" arc max"), s.arc_hi, d.arc_hi, 0, 24, 96);
  b.row(key("life"), label(rock ? " life min (s)" : " life (s)"), s.life, d.life, 0.1f, 8, 96);
  // For the rock the value is added: 1.1 s of life plus 1.0 gives the window of 1.1 to 2.1 s.
  // Elsewhere it is a multiplier window, so 2 s with 0.4 gives 1.6 to 2.4 s. The limit of 1 then
  // means 0.5x to 1.5x, which keeps the life above zero.
  b.row(key("life_jitter"), label(rock ? " life max extra (s)" : " life jitter"), s.life_jitter, d.life_jitter, 0,
        rock ? 8 : 1, 96, rock ? kRockJitterHelp : kJitterHelp);
  b.row(key("spin"), label(" spin (deg/s)"), s.spin, d.spin, 0, 720, 96);
  b.row(key("scale"), label(" scale"), s.scale, d.scale, 0.1f, 4, 96);
  b.row(key("land_fx"), label(" puff on landing"), s.land_fx, d.land_fx, 0, 0, 96);
}

// Adds the rows of one profile to the section and group that the caller has set. The prefix must
// end in a dot, as the field name is appended directly.
void add_death_profile_rows(ConfigSchemaBuilder& b, const std::string& prefix, DeathProfile& s,
                            const DeathProfile& d, const DeathRowOptions& o) {
  auto key = [&](const char* field) { return config_add_entry_parts(prefix, field); };
  const bool rock = o.rock;
  // The rock is left out because it has no dying phase that a duration could stretch.
  if (!rock) b.row(key("duration"), "Death duration (s)", s.duration, d.duration, 0, 12, 64, kDurationHelp);
  schema::sprite_row(b, key("explosion"), "Explosion sprite", s.explosion, d.explosion, 64, kExplosionHelp);
  b.row(key("explosion_frames"), "Explosion frames", s.explosion_frames, d.explosion_frames, 0, 32, 96,
        "0 = 7 frames.");
  b.row(key("explosion_frame_s"), "Explosion frame (s)", s.explosion_frame_s, d.explosion_frame_s, 0, 0.5f, 96,
        "0 = vfx.explosion_frame.");
  b.row(key("explosion_scale"), "Explosion scale", s.explosion_scale, d.explosion_scale, 0, 4, 64, kScaleHelp);
  b.row(key("fireballs"), "Fireball count", s.fireballs, d.fireballs, -1, 32, 64, kFireballsHelp);
  b.row(key("fireball_stagger"), "Fireball stagger (s)", s.fireball_stagger, d.fireball_stagger, 0, 2, 64,
        kStaggerHelp);
  // The unit depends on the class, and so does the limit: for the rock it is a delay of up to 2 s,
  // while other profiles share a range that has to fit a pixel radius of up to 256.
  b.row(key("fireball_spread"), rock ? "Shatter delay jitter (s)" : "Fireball spread (px)", s.fireball_spread,
        d.fireball_spread, 0, rock ? 2 : 256, 96, rock ? kRockSpreadHelp : kSpreadHelp);
  add_death_particle_rows(b, prefix, "debris", s.debris, d.debris, rock);
  add_death_particle_rows(b, prefix, "sparks", s.sparks, d.sparks, rock);
  if (o.wreck) {
    schema::sprite_row(b, key("wreck"), "Wreck sprite", s.wreck, d.wreck, 64, o.wreck_help);
    // The rubble of the rock is permanent, so it has a sprite to choose but no time to linger.
    if (!rock) {
      b.row(key("wreck_linger"), "Wreck linger (s)", s.wreck_linger, d.wreck_linger, 0, 30, 64,
            "0 = vfx.wreck_linger_s.");
    }
  }
  if (o.flung) {
    schema::sprite_row(b, key("turret"), "Flung part sprite", s.turret, d.turret, 64, o.turret_help);
    b.row(key("turret_life"), rock ? "Boulder life (s)" : "Flung part flight (s)", s.turret_life, d.turret_life, 0,
          12, 96, kTurretLifeHelp);
    // Here 0 is a real setting, a flat throw, so the built-in choice needs -1 and the range starts
    // there. The life row above can use 0 for it, because a flight of no length is of no use.
    b.row(key("turret_arc"), rock ? "Boulder arc" : "Flung part arc", s.turret_arc, d.turret_arc, -1, 24, 96,
          kTurretArcHelp);
    b.row(key("turret_spin"), rock ? "Boulder spin (deg/s)" : "Flung part spin (deg/s)", s.turret_spin,
          d.turret_spin, -1, 900, 96, kTurretSpinHelp);
    // The boulder scatters within a radius, so a minimum distance does not apply to it.
    if (!rock) {
      b.row(key("turret_dist_lo"), "Flung part distance min (px)", s.turret_dist_lo, d.turret_dist_lo, -1, 400, 96,
            "-1 = 40 px, 0 lands on the exact centre.");
    }
    b.row(key("turret_dist_hi"), rock ? "Boulder scatter radius (px)" : "Flung part distance max (px)",
          s.turret_dist_hi, d.turret_dist_hi, -1, 400, 96, "-1 = 120 px (rock: 140 px scatter radius).");
    if (!rock) {
      b.row(key("turret_damage"), "Flung part blast damage", s.turret_damage, d.turret_damage, -1, 400, 64,
            kTurretDamageHelp);
    }
  }
  b.row(key("sfx"), "Death sound", s.sfx, d.sfx, 0, 0, 64, kSfxHelp);
}

}  // namespace

// Walks the profile slots and works out section, key prefix and options from the slot number, then
// adds the draw orders and the outcome delay that belong to no single profile.
void provide_death_rows(ConfigSchemaBuilder& b) {
  for (int i = 0; i < kDeathProfileCount; ++i) {
    std::string prefix;
    DeathRowOptions options;
    // The slot number is used directly as the index into kUnitKinds, so the order of the unit
    // kinds must match the order of the profiles.
    if (i < kDeathFirstBuilding) {
      const schema::UnitKindInfo& kind = schema::kUnitKinds[i];
      schema::use_unit_section(b, i);
      prefix = std::string("death.") + kind.cls + "." + kind.token + ".";
      // Robots keep the initial options and so get no wreck and no flung-part rows; vehicles and
      // cannons get both.
      if (!kind.robot()) {
        options.wreck = options.flung = true;
        options.wreck_help = kUnitWreckHelp;
        options.turret_help = kind.cannon() ? kCannonTurretHelp : kVehicleTurretHelp;
      }
    } else if (i < kDeathRock) {
      // Turns the slot number into a building kind: the slot kDeathFirstBuilding itself becomes
      // kind 0. The section is the one the building's other rows use, so its death settings appear
      // beside them.
      const int k = i - kDeathFirstBuilding;
      b.use_section({kBuildingSections[k], kBuildingTitles[k], "Buildings", nullptr, nullptr, nullptr});
      prefix = std::string("death.bld.") + kBuildingTokens[k] + ".";
    } else {
      b.use_section({"dec:rock", "Rock column", "Map objects", nullptr, nullptr, nullptr});
      prefix = "death.rock.";
      // Filled by position: wreck, flung, rock, then the two help texts. Reordering the members of
      // DeathRowOptions would change what this line sets.
      options = {true, true, true, kRockWreckHelp, kRockTurretHelp};
    }
    b.group = "Death";
    // The live and the default profile must come from the same slot.
    add_death_profile_rows(b, prefix, death_profiles[i], death_profile_defaults[i], options);
  }

  b.use_section({"global:vfx", "Visual effects", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Death";
  DeathGlobals& g = cfg::death;
  const DeathGlobals& d = kGlobalDefaults;
  b.row("death.z.explosion", "Explosion z-order", g.z_explosion, d.z_explosion, 0, 2000, 98,
        "draw order of the fireballs, above units and below debris; shared by the death fireballs, the rock shatter, "
        "the area blast puff and the dust of a landing building fragment.");
  b.row("death.z.debris", "Debris z-order", g.z_debris, d.z_debris, 0, 2000, 96,
        "flying rubble and sparks, re-applied every frame.");
  b.row("death.z.spark", "Ground spark z-order", g.z_spark, d.z_spark, 0, 2000, 98);
  b.row("death.z.ruin", "Ruin z-order", g.z_ruin, d.z_ruin, 0, 2000, 98,
        "the permanent rubble of a destroyed building, which must stay below units.");
  // The limit of 10 s lies just above the built-in timing, as 169 passes at 17.5 Hz take about 9.7
  // s. A value of 0 is a real choice, art without delay, hence -1 for the built-in one.
  b.row("death.outcome_art_delay", "Victory/defeat art delay (s)", g.outcome_art_delay, d.outcome_art_delay, -1, 10,
        64,
        "-1 follows the original demolition through phase 170 (169 logic passes at 17.5 Hz). A nonnegative value "
        "overrides the delay in seconds.");
}

namespace {
// Registers the function during static initialisation; the profiles and globals above are defined
// earlier in the same file and are initialised before it.
const ConfigProviderRegistration kRegistration(60, provide_death_rows);
}  // namespace

}  // namespace vorn
