// The generated key families of the unit, animation, death, building, decor and sound areas:
// their extent and order in the schema, the keys a class lacks, and what a load stores in them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/buildings_config.hpp"
#include "core/config/config.hpp"
#include "core/config/death_config.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_decor.hpp"
#include "core/config/settings_units.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

// Reports an unknown key as a failure and hands back row 0 in its place, so a loop over many keys
// goes on to check the others instead of stopping on an exception.
const ConfigEntry& entry(const char* key) {
  const int index = config_key_index(key);
  EXPECT_GE(index, 0) << key;
  return config_schema().entries.at(std::max(index, 0));
}

// Describes one unbroken run of schema rows by its first and last key, both included in the row
// count.
struct Family {
  const char* first;
  const char* last;
  int rows;
  std::vector<const char*> prefixes;  // every key of the family starts with one of these
};

// In provider order: each family starts right after the previous one ends.
const Family kFamilies[] = {
    {"units.veh.jeep_chassis", "units.can.howitzer_wasted", 602, {"units."}},
    {"unit.rob.grunt.dat_index", "unit.squad.off_y2", 338, {"unit.rob.", "unit.veh.", "unit.can.", "unit.squad."}},
    {"anim.portrait.talk_loop", "anim.turret.cannon_idle_spin", 18, {"anim.portrait.", "anim.unit.", "anim.turret."}},
    {"anim.rob.grunt.stand.base", "anim.flag.frames", 328, {"anim.rob.", "anim.veh.", "anim.can.", "anim.die", "anim.flag."}},
    {"death.rob.grunt.duration", "death.outcome_art_delay", 1121, {"death."}},
    {"bld.fort_front.name", "bld.fort.door_dx", 313, {"bld."}},
    {"decor.grenade", "ambient.effect.jitter", 47, {"decor.", "fort.", "anim.unit.flag_wave_frame", "ring.", "ambient."}},
    {"sfx.rob.grunt.fire", "sfx.victory", 80, {"sfx."}},
};

// Chains the families together: each must begin on the row after the previous one ends, so a row
// added, lost or moved shows up at the family where it happened. With net.group on row 121, the
// units family covers rows 122 to 723, and 723 - 122 + 1 = 602.
TEST(SchemaFamilies, RowCountsFirstAndLastKeysInProviderOrder) {
  const ConfigSchema& schema = config_schema();
  int previous_last = config_key_index("net.group");  // the global areas end here
  for (const Family& f : kFamilies) {
    const int first = config_key_index(f.first);
    const int last = config_key_index(f.last);
    ASSERT_GE(first, 0) << f.first;
    EXPECT_EQ(first, previous_last + 1) << f.first;
    EXPECT_EQ(last - first + 1, f.rows) << f.first;
    for (int i = first; i <= last; ++i) {
      const std::string key = schema.entries[i].key;
      // rfind with position 0 tries a match only at the start of the key, which makes it a prefix
      // test.
      EXPECT_TRUE(std::any_of(f.prefixes.begin(), f.prefixes.end(),
                              [&](const char* p) { return key.rfind(p, 0) == 0; }))
          << key;
      // Lookup returns the first row that holds a key, so a second row with the same key would get
      // a smaller index than its own.
      EXPECT_EQ(config_key_index(key), i) << "duplicate key " << key;
    }
    previous_last = last;
  }
}

TEST(SchemaFamilies, GeneratedKeysFollowTheirLoops) {
  // Alignment: kind, part, direction; dx before dy for each direction.
  const int align_first = config_key_index("units.veh.jeep.chassis.dx0");
  EXPECT_EQ(config_key_index("units.veh.jeep.chassis.dy0"), align_first + 1);
  EXPECT_EQ(config_key_index("units.veh.jeep.chassis.dx1"), align_first + 2);
  // Seven vehicle kinds, five parts, eight directions and two offsets make 7 * 5 * 8 * 2 = 560
  // rows, so the last one lies 559 after the first.
  EXPECT_EQ(config_key_index("units.veh.crane.crew.dy7"), align_first + 559);
  // Directions count clockwise from east in steps of 45 degrees: 0 is E, 3 is SW, 5 is NW and 7 is
  // NE.
  EXPECT_STREQ(entry("units.veh.medium.barrel.dy5").label, "Barrel dy NW");

  // Death profiles: 39 rows per robot and building kind, 48 per vehicle and cannon, 42 for the rock.
  struct Span {
    const char* first;
    const char* last;
    int rows;
  };
  // These spans add up to the family totals. Eight building kinds of 32 rows plus 57 for the fort
  // give 313. Six robots and eight buildings at 39, seven vehicles and four cannons at 48, and the
  // rock's 42 give 1116, which leaves 5 global rows of the 1121 death keys. Thirteen death styles
  // with two keys each make 26.
  const Span spans[] = {
      {"death.rob.grunt.duration", "death.rob.grunt.sfx", 39},
      {"death.veh.jeep.duration", "death.veh.jeep.sfx", 48},
      {"death.can.missile.duration", "death.can.missile.sfx", 48},
      {"death.bld.bridge_h.duration", "death.bld.bridge_h.sfx", 39},
      {"death.rock.explosion", "death.rock.sfx", 42},
      {"bld.radar.name", "bld.radar.spawn_dy", 32},
      {"bld.fort.front0", "bld.fort.door_dx", 57},
      {"anim.veh.light.chassis.base", "anim.veh.light.crew.dir", 20},
      {"anim.die1.base", "anim.die13.frames", 26},
  };
  for (const Span& s : spans) {
    EXPECT_EQ(config_key_index(s.last) - config_key_index(s.first) + 1, s.rows) << s.first;
  }
  EXPECT_EQ(config_key_index("death.rob.grunt.debris.count") + 1, config_key_index("death.rob.grunt.debris.base0"));
  // Front and back pieces alternate by index instead of forming two separate runs, and the x and y
  // of the fort pieces do the same.
  EXPECT_EQ(config_key_index("bld.fort.front0") + 1, config_key_index("bld.fort.back0"));
  EXPECT_EQ(config_key_index("bld.fort.piece_x0") + 1, config_key_index("bld.fort.piece_y0"));
}

TEST(SchemaFamilies, KeysAClassLacksAreReportedAsUnknown) {
  // Some of these are fields that a class does without, such as a cannon's speed. Others lie just
  // past the end of a generated range: death styles run from 1 to 13, directions from 0 to 7 and
  // fort pieces from 0 to 5.
  const char* const absent[] = {
      "unit.rob.grunt.armor_flat",      "unit.rob.laser.crew_hp",         "unit.veh.jeep.squad",
      "unit.veh.apc.take_grenades",     "unit.can.gun.speed_byte",        "unit.can.gun.move_pps",
      "unit.can.howitzer.squad",        "unit.can.missile.take_grenades", "death.rock.duration",
      "death.rock.wreck_linger",        "death.rock.turret_dist_lo",      "death.rock.turret_damage",
      "death.rock.debris.spd_lo",       "death.rock.sparks.spd_lo",       "death.rob.grunt.wreck",
      "death.rob.pyro.turret",          "death.bld.radar.wreck_linger",   "death.bld.fort_back.turret_life",
      "anim.veh.light.barrel.frame_s",  "anim.veh.light.turret.finish",   "anim.veh.medium.crew.finish",
      "anim.veh.jeep.turret.base",      "anim.veh.crane.lid.frames",      "anim.die0.base",
      "anim.die14.frames",              "units.veh.jeep.chassis.dx8",     "bld.fort.front6",
      "sfx.can.gun.reload",             "ring.a",
  };
  std::string text;
  std::vector<std::string> sorted;
  for (const char* key : absent) {
    text += std::string(key) + " = 1\n";
    sorted.emplace_back(key);
  }
  // The loader names the first unknown key in byte order, which is also how std::string sorts, so
  // the front of this list, anim.die0.base, is the name to expect.
  std::sort(sorted.begin(), sorted.end());
  test::LogCapture capture;
  load_config_text(text, "test.cfg");
  // The count has to equal the size of the list, so if a single one of these keys came into
  // existence, the message would no longer match.
  EXPECT_THAT(capture.texts(), testing::Contains("config: " + std::to_string(std::size(absent)) +
                                                 " unknown key(s) in test.cfg (first: " + sorted.front() + ")"));
  // The text above named no known key, so that load left the settings at their defaults; this one
  // brings the release values back.
  load_config();
}

TEST(SchemaFamilies, RowShapes) {
  // The expected face of one schema row: where it is listed, how its value is stored and how it is
  // labelled. Flags are compared as a whole number, so an extra bit fails just as a lost one does.
  struct Shape {
    const char* key;
    const char* section;
    const char* group;
    std::uint8_t type;
    std::uint32_t flags;
    const char* label;
  };
  const Shape shapes[] = {
      {"units.veh.heavy_chassis", "veh:heavy", "Sprites", kConfigSprite, 32, "Chassis"},
      {"units.veh.jeep.chassis.dx0", "veh:jeep", "Alignment", kConfigInt, 64, "Chassis dx E"},
      {"units.veh.jeep.turret.dx0", "veh:jeep", "Alignment", kConfigInt, 224, "Turret dx E"},
      {"units.veh.light.barrel.dy3", "veh:light", "Alignment", kConfigInt, 224, "Barrel dy SW"},
      {"units.veh.light.lid.dx7", "veh:light", "Alignment", kConfigInt, 64, "Lid dx NE"},
      {"units.can.howitzer_wasted", "can:howitzer", "Death", kConfigSprite, 0, "Wasted"},
      {"unit.rob.sniper.squad", "rob:sniper", "Stats", kConfigInt, 66, "Squad size"},
      {"unit.veh.apc.armed", "veh:apc", "Weapon", kConfigTri, 64, "Armed"},
      {"unit.can.gun.crew_hp", "can:gun", "Stats", kConfigInt, 64, "Crew HP"},
      {"unit.squad.off_y1", "global:robots", "Behaviour", kConfigInt, 66, "Slot 2 dy"},
      {"anim.portrait.talk_loop", "global:portrait", "Animation", kConfigBool, 16, "Loop talk (tuning)"},
      {"anim.turret.track_step", "global:vehicles", "Animation", kConfigFloat, 0, "Turret track (s/45deg)"},
      {"anim.rob.grunt.walk.frame_s", "rob:grunt", "Animation", kConfigFloat, 64, "Walk s/frame"},
      {"anim.veh.apc.lid.dir", "veh:apc", "Animation", kConfigTri, 64, "Hatch 8-directional"},
      {"anim.can.missile.fire.finish", "can:missile", "Animation", kConfigChoice, 64, "Fire on finish"},
      {"anim.die7.frames", "global:robots", "Death", kConfigInt, 64, "Style 7 frames"},
      {"anim.flag.base", "global:fort", "Animation", kConfigSprite, 64, "Flag base"},
      {"death.rock.debris.spd_hi", "dec:rock", "Death", kConfigFloat, 96, "debris scatter radius (px)"},
      {"death.rock.fireball_spread", "dec:rock", "Death", kConfigFloat, 96, "Shatter delay jitter (s)"},
      {"death.bld.robot_factory.sfx", "bld:robot_factory", "Death", kConfigText, 64, "Death sound"},
      {"death.veh.heavy.sparks.land_fx", "veh:heavy", "Death", kConfigBool, 96, "sparks puff on landing"},
      {"death.z.spark", "global:vfx", "Death", kConfigInt, 98, "Ground spark z-order"},
      {"bld.radar.sprite", "bld:radar", "Sprites", kConfigSprite, 64, "Sprite"},
      {"bld.bridge_v.sprite", "bld:bridge_v", "Sprites", kConfigSprite, 192, "Sprite"},
      {"bld.fort_back.nav_skip", "bld:fort_back", "Behaviour", kConfigBool, 196, "No nav overlay"},
      {"bld.fort.back5", "bld:fort", "Sprites", kConfigSprite, 72, "Back piece 5"},
      {"bld.fort.piece_y2", "bld:fort", "Layout", kConfigInt, 104, "Piece 2 y"},
      {"bld.fort.arrow_show", "bld:fort", "Behaviour", kConfigChoice, 64, "Entrance arrow"},
      {"decor.volc_dormant_dim", "dec:volcano_huge", "Animation", kConfigFloat, 0, "Dormant dim"},
      {"anim.unit.flag_wave_frame", "global:fort", "Animation", kConfigFloat, 0, "Flag wave (s/f)"},
      {"ring.color", "global:ring", "Ring", kConfigColor, 0, "Colour"},
      {"sfx.veh.apc.select", "veh:apc", "Sound", kConfigText, 64, "Selected bark"},
      {"sfx.grenade.throw", "global:audio", "Sound", kConfigText, 192, "Grenade thrown"},
  };
  for (const Shape& s : shapes) {
    const ConfigEntry& e = entry(s.key);
    EXPECT_STREQ(e.section, s.section) << s.key;
    EXPECT_STREQ(e.group, s.group) << s.key;
    EXPECT_EQ(e.type, s.type) << s.key;
    EXPECT_EQ(e.flags, s.flags) << s.key;
    EXPECT_STREQ(e.label, s.label) << s.key;
    // Sprite rows in these families pick from the sprite file, unlike the hud.weapon rows, which
    // name the HUD chrome as their source.
    if (s.type == kConfigSprite) {
      EXPECT_STREQ(e.picker_source, "DSPRITES.RSC") << s.key;
    }
    // Each sampled row needs both pointers: a load writes through the first, and the second
    // supplies the value for a key that the text leaves out.
    EXPECT_NE(e.setting, nullptr) << s.key;
    EXPECT_NE(e.default_value, nullptr) << s.key;
  }
  EXPECT_EQ(entry("bld.fort.width").tool_flag, 1);
  EXPECT_EQ(entry("bld.fort.arrow_up").tool_flag, 0);
}

TEST(SchemaFamilies, SectionsCarryTheirPreviews) {
  const ConfigSchema& schema = config_schema();
  // Returns the address held by the section, not the sprite number behind it. Because that address
  // is a live setting, a preview follows a reload without any change to the schema. An unknown
  // section id throws from at().
  auto preview = [&](const char* id) { return schema.sections.at(schema.section_index.at(id)).preview; };
  EXPECT_EQ(preview("rob:laser"), &cfg::units.rob_stand);
  // Shares its address with the laser robot's section, so one setting feeds both previews.
  EXPECT_EQ(preview("global:robots"), &cfg::units.rob_stand);
  EXPECT_EQ(preview("veh:crane"), &cfg::units.crane_chassis);
  EXPECT_EQ(preview("can:gatling"), &cfg::units.gatling_manned);
  EXPECT_EQ(preview("can:gun"), &cfg::units.gun_crewed);
  // A section may have no preview at all, so code that reads the pointer has to allow for null.
  EXPECT_EQ(preview("can:howitzer"), nullptr);
  EXPECT_EQ(preview("can:missile"), nullptr);
  EXPECT_EQ(preview("dec:volcano_small"), &cfg::decor.sprite[kDecorVolcanoSmall]);
  EXPECT_EQ(preview("bld:fort"), &buildings_config.fort.front[0]);
  EXPECT_STREQ(schema.sections.at(schema.section_index.at("global:robots")).title, "All robots");
}

TEST(SchemaValues, BuiltinTextAndDefaults) {
  load_config();
  EXPECT_EQ(cfg::anim.portrait.mouth_x, 26);
  EXPECT_EQ(cfg::anim.portrait.mouth_y, 28);
  EXPECT_FLOAT_EQ(cfg::anim.portrait.bob_px, 2.1f);
  EXPECT_FLOAT_EQ(cfg::anim.portrait.bob_hz, 4.7f);
  EXPECT_FLOAT_EQ(cfg::anim.portrait.talk_interval, 0.104f);
  // Compared exactly on purpose: the text's 0.114286 is a different float from the default 8.0f /
  // 70.0f, which the same setting must hold once the text is empty.
  EXPECT_EQ(cfg::anim.unit.robot_walk_frame, 0.114286f);
  EXPECT_EQ(cfg::anim.unit.vehicle_tread_frame, 4.0f / 70.0f);  // the text writes it exactly
  EXPECT_EQ(cfg::anim.turret.track_step, 0.1143f);
  EXPECT_EQ(cfg::fort.flag_x, 84);
  EXPECT_EQ(cfg::fort.flag_y, 27);
  EXPECT_EQ(cfg::ring.color, (Rgb{220, 30, 30}));
  EXPECT_EQ(cfg::decor.volcano_frame_s, 0.171429f);
  EXPECT_EQ(cfg::units.heavy_chassis, -1);
  EXPECT_EQ(cfg::units.wreck[kVehicleKindCount - 1], 3549);
  EXPECT_EQ(cfg::units.wasted_gun(0), 3547);  // howitzer
  EXPECT_EQ(cfg::units.wasted_gun(1), 3543);  // gatling
  EXPECT_EQ(cfg::units.wasted_gun(2), 3544);  // gun
  EXPECT_EQ(cfg::units.wasted_gun(3), -1);    // the missile gun has no wasted picture of its own

  // Families the text does not name hold their built-in values.
  for (int i = 0; i < kUnitKindCount; ++i) EXPECT_EQ(unit_stat_overrides[i], UnitStatRow{}) << i;
  // Squad slots count from 0 here while labels count from 1, so the key ending in off_y1 belongs
  // to the row labelled "Slot 2 dy".
  EXPECT_EQ(squad_slot_offsets.x[0], -16);
  EXPECT_EQ(squad_slot_offsets.y[2], 28);
  for (int i = 0; i < kDeathProfileCount; ++i) EXPECT_EQ(death_profiles[i], DeathProfile{}) << i;
  EXPECT_EQ(cfg::death, DeathGlobals{});
  EXPECT_EQ(cfg::death.z_debris, 1100);
  // Building rows hold real numbers, such as 1000 hp for the radar, so they are compared with the
  // defaults object and not with a blank record as the death profiles are.
  for (int k = 0; k < kBuildingKindCount; ++k) EXPECT_EQ(buildings_config.rows[k], buildings_config_defaults.rows[k]);
  EXPECT_EQ(buildings_config.fort, buildings_config_defaults.fort);
  // Keys number the death styles from 1 and the array from 0, so entry 12 is anim.die13 and entry
  // 4 is anim.die5.
  EXPECT_EQ(cfg::unit_anim.death_styles[12].frames, 17);
  EXPECT_EQ(cfg::unit_anim.death_styles[4].base, 1652);
  EXPECT_EQ(cfg::unit_anim.flag.frames, 4);
  EXPECT_EQ(cfg::unit_anim.units[8][kPartBarrel], AnimClip{});
  EXPECT_TRUE(cfg::sounds.units[16].fire.empty());
  EXPECT_TRUE(cfg::sounds.victory.empty());

  // Without their lines the text's keys fall back to the defaults.
  load_config_text("", "");
  EXPECT_EQ(cfg::anim.portrait.mouth_x, 24);
  EXPECT_EQ(cfg::anim.portrait.mouth_y, 34);
  EXPECT_EQ(cfg::anim.portrait.bob_px, 0.0f);
  EXPECT_EQ(cfg::anim.unit.robot_walk_frame, 8.0f / 70.0f);
  EXPECT_EQ(cfg::fort.flag_x, 72);
  EXPECT_EQ(cfg::fort.flag_y, 24);
  // Exact equality works because the expected value is written as the fraction itself; a rounded
  // decimal, about 7.257, would not match.
  EXPECT_EQ(cfg::decor.volcano_dwell, 127.0f / 17.5f);
  // Ends on the release values, since the empty text above left every built-in setting at its
  // default.
  load_config();
}

TEST(SchemaValues, RingColourComponentsFromAliases) {
  struct Case {
    const char* text;
    Rgb expected;
  };
  // The first two cases show that line order is irrelevant: the primary key is applied first and
  // ring.r then replaces red. In the last two, a refused primary value falls back to the default
  // colour, while a refused alias leaves the component that the primary line gave.
  const Case cases[] = {
      {"ring.r = 200\nring.color = 10,20,30\n", {200, 20, 30}},
      {"ring.color = 0,0,255\nring.r = 220\n", {220, 0, 255}},
      {"ring.color = 220, 30, 30\n", {220, 30, 30}},
      {"ring.color = 1,2\n", {220, 30, 30}},
      {"ring.color = 1,2,3\nring.g = x\n", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // None of the cases expects this colour, so a load that failed to write the setting could not
    // pass by keeping an earlier result.
    cfg::ring.color = {9, 9, 9};
    load_config_text(c.text, "");
    EXPECT_EQ(cfg::ring.color, c.expected) << c.text;
  }
  load_config();
}

// Feeds odd values to one key from many generated groups and checks that each lands in its own
// record. Most are stored as given, such as a hit chance of 2 or an arrow choice of 5. The tri
// values are the exception: 5 becomes 1 and -3 becomes -1.
TEST(SchemaValues, KeysWriteTheirOwnRecordAndAreNotClamped) {
  load_config_text(
      "unit.rob.grunt.armed = 5\n"
      "unit.rob.tough.missile = -3\n"
      "unit.rob.laser.hit_chance = 2\n"
      "unit.can.missile.damage = 77\n"
      "unit.veh.missile.damage = 11\n"
      "unit.squad.off_y1 = 40\n"
      "units.veh.medium.barrel.dy5 = -3\n"
      "anim.veh.light.barrel.frames = 6\n"
      "anim.rob.psycho.die.finish = 9\n"
      "death.can.missile.sfx = EXP1, EXP2\n"
      "death.rock.debris.spd_hi = 120\n"
      "death.bld.bridge_v.fireballs = 4\n"
      "bld.fort.arrow_show = 5\n"
      "bld.radar.hp = 900\n"
      "sfx.can.missile.fire = A\n"
      "sfx.veh.missile.fire = B\n"
      "decor.volc_dormant_dim = 0.5\n",
      "");
  EXPECT_EQ(unit_stat_overrides[0].armed, 1);
  EXPECT_EQ(unit_stat_overrides[3].missile, -1);
  EXPECT_EQ(unit_stat_overrides[5].hit_chance, 2.0f);
  // Units are numbered robots 0 to 5, vehicles 6 to 12 and cannons 13 to 16. The missile cannon is
  // therefore 13 + 3 = 16 and the missile vehicle 6 + 5 = 11, two records that share a kind name
  // and must not be mixed up.
  EXPECT_EQ(unit_stat_overrides[16].damage, 77);
  EXPECT_EQ(unit_stat_overrides[11].damage, 11);
  EXPECT_EQ(squad_slot_offsets.y[1], 40);
  // Index 2 is the medium tank, the third vehicle after jeep and light, and dy[5] is its
  // north-west offset.
  EXPECT_EQ(cfg::units.align[2][kPartBarrel].dy[5], -3);
  EXPECT_EQ(cfg::unit_anim.units[kFirstVehicleRow + 1][kPartBarrel].frames, 6);
  EXPECT_EQ(cfg::unit_anim.units[1][kClipDie].finish, 9);
  // A comma-separated list stays a single string at this level, spaces included.
  EXPECT_EQ(death_profiles[kDeathFirstCannon + 3].sfx, "EXP1, EXP2");
  // The vehicle of the same name had no line in the text, so its sound must still be empty.
  EXPECT_TRUE(death_profiles[kDeathFirstVehicle + 5].sfx.empty());
  EXPECT_EQ(death_profiles[kDeathRock].debris.spd_hi, 120.0f);
  EXPECT_EQ(death_profiles[kDeathFirstBuilding + 6].fireballs, 4);
  EXPECT_EQ(buildings_config.fort.arrow_show, 5);
  EXPECT_EQ(buildings_config.rows[2].hp, 900);
  // A load may write only the live rows. The defaults have to keep their 1000, because the next
  // load restores the radar from them.
  EXPECT_EQ(buildings_config_defaults.rows[2].hp, 1000);
  EXPECT_EQ(cfg::sounds.units[16].fire, "A");
  EXPECT_EQ(cfg::sounds.units[11].fire, "B");
  EXPECT_EQ(cfg::decor.volc_dormant_dim, 0.5f);

  // A reload without the lines restores every keep value in the same load.
  load_config();
  // The changed records are sampled again after the reload: a tri, an integer, a text and a whole
  // animation clip, each back at the value it had before the test text.
  EXPECT_EQ(unit_stat_overrides[0].armed, -1);
  EXPECT_EQ(buildings_config.rows[2].hp, 1000);
  EXPECT_TRUE(death_profiles[kDeathFirstCannon + 3].sfx.empty());
  EXPECT_EQ(cfg::unit_anim.units[kFirstVehicleRow + 1][kPartBarrel], AnimClip{});
  EXPECT_TRUE(cfg::sounds.units[16].fire.empty());
}

}  // namespace
}  // namespace vorn
