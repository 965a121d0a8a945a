/*
 * Pins down the embedded release configuration: the keys its text sets, its line format, the
 * values it gives and where they depart from the defaults, and the order of sections and rows in
 * the schema. Loads write into process-wide settings under cfg, which the tests then read back
 * either by name or through the pointers held in the schema's entries. Because those settings
 * outlive a test, one that loads an empty text loads the built-in one again before it ends. The
 * schema checks tie row positions to the order in which providers run, so inserting a row or
 * section early shifts the numbers here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/config/settings.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

// Distinct keys the built-in text sets.
constexpr int kBuiltinKeyCount = 212;

TEST(BuiltinConfig, LoadLogsTheKeyCountAndTheFiveUnknownHudKeys) {
  // The second pass shows that a repeated load logs the same two lines again instead of warning
  // only the first time.
  for (int load = 0; load < 2; ++load) {
    // A fresh capture for each pass keeps the first load's lines out of the second comparison,
    // which expects exactly two messages. The built-in text has an empty source name, hence the
    // two spaces after "in".
    test::LogCapture capture;
    ASSERT_TRUE(load_config());
    EXPECT_THAT(capture.texts(),
                testing::ElementsAre(
                    "config: using embedded release defaults (" + std::to_string(kBuiltinKeyCount) + " keys)",
                    "config: 5 unknown key(s) in  (first: hud.minimap.h)"));
  }
}

TEST(BuiltinConfig, EveryKeyIsSetOnceAndEveryLineHasAnEquals) {
  const std::string_view text = builtin_vorn_cfg();
  // The scan below depends on this final line feed: with it, find succeeds from every position
  // inside the text. Without it, end would be npos and end + 1 would wrap to 0, sending the scan
  // back to the start.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  int key_lines = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = config_trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    EXPECT_NE(line.find('='), std::string::npos) << line;
    ++key_lines;
  }
  // The load log counts distinct keys while this counts lines, so the two agree only if no key is
  // written twice: one repeat would give 213 lines for 212 keys.
  EXPECT_EQ(key_lines, kBuiltinKeyCount);
}

TEST(BuiltinConfig, TextValuesAndDefaultsWhereTheyDiffer) {
  load_config();
  EXPECT_FLOAT_EQ(cfg::camera.zoom_step, 1.25f);
  EXPECT_FLOAT_EQ(cfg::vfx.explosion_frame, 0.07f);
  EXPECT_FLOAT_EQ(cfg::gameplay.road_speed, 1.69f);
  EXPECT_FLOAT_EQ(cfg::combat.dodge_cooldown_s, 0.971f);
  EXPECT_EQ(cfg::audio.music_menu, "AOPTIONS");
  EXPECT_EQ(cfg::hud.weapon[kHudPsycho], 5);
  EXPECT_EQ(cfg::hud.weapon[kHudHowitzer], 102);

  // Without their lines the same keys take their built-in defaults.
  load_config_text("", "");
  EXPECT_FLOAT_EQ(cfg::camera.zoom_step, 1.025f);
  EXPECT_FLOAT_EQ(cfg::vfx.explosion_frame, 0.13f);
  EXPECT_FLOAT_EQ(cfg::gameplay.road_speed, 1.689f);
  // 68/70 is about 0.97143, far enough from the 0.971 in the text for a float comparison to tell
  // the two apart.
  EXPECT_FLOAT_EQ(cfg::combat.dodge_cooldown_s, 68.0f / 70.0f);
  EXPECT_FLOAT_EQ(cfg::combat.point_blank_px, 32.0f);
  // Puts the release values back, since the settings are shared with whatever test runs next.
  load_config();
}

// Compares a live setting with its default through untyped pointers, so the cast must match the
// stored type: a tri is one byte, and reading it as 32 bits would take in its neighbours. Both
// pointers must be non-null. Floats are compared exactly, so 0.114286 in the text counts as
// different from 8.0f / 70.0f.
bool holds_default(const ConfigEntry& e) {
  switch (e.type) {
    case kConfigFloat: return *static_cast<const float*>(e.setting) == *static_cast<const float*>(e.default_value);
    case kConfigBool: return *static_cast<const bool*>(e.setting) == *static_cast<const bool*>(e.default_value);
    case kConfigTri:
      return *static_cast<const std::int8_t*>(e.setting) == *static_cast<const std::int8_t*>(e.default_value);
    case kConfigText:
      return *static_cast<const std::string*>(e.setting) == *static_cast<const std::string*>(e.default_value);
    case kConfigColor: return *static_cast<const Rgb*>(e.setting) == *static_cast<const Rgb*>(e.default_value);
    default:
      return *static_cast<const std::int32_t*>(e.setting) == *static_cast<const std::int32_t*>(e.default_value);
  }
}

// The text writes every key at its default except these, so a slip in a value shows up here.
TEST(BuiltinConfig, TheTextDiffersFromTheDefaultsOnlyWhereIntended) {
  load_config();
  std::vector<std::string> differing;
  for (const ConfigEntry& e : config_schema().entries) {
    // Rows lacking either pointer have nothing to compare and would crash holds_default, so they
    // are passed over.
    if (e.setting && e.default_value && !holds_default(e)) differing.emplace_back(e.key);
  }
  // The match works both ways: a mistyped value adds a name to the list, and a listed key that
  // returns to its default leaves one out.
  EXPECT_THAT(differing, testing::UnorderedElementsAre(
                             "combat.dodge_cooldown_s", "gameplay.road_speed", "vfx.explosion_frame",
                             "camera.zoom_step", "anim.portrait.talk_interval", "anim.portrait.bob_px",
                             "anim.portrait.bob_hz", "anim.portrait.mouth_x", "anim.portrait.mouth_y",
                             "anim.unit.robot_walk_frame", "anim.unit.robot_die_frame", "decor.volcano_frame_s",
                             "decor.volcano_dwell", "fort.flag_x", "fort.flag_y"));
}

TEST(BuiltinConfig, AReloadOverwritesWhatScreensWrote) {
  load_config();
  // Each value written here differs from the one expected after the reload, so a key that the load
  // skipped would show up.
  cfg::menu.dac_bias = 0;
  cfg::ai.enabled = false;
  cfg::net.name = "Alice";
  cfg::net.group = 3;
  load_config();
  EXPECT_EQ(cfg::menu.dac_bias, -1);
  EXPECT_TRUE(cfg::ai.enabled);  // no line in the text: back to its default on every load
  EXPECT_EQ(cfg::net.name, "");
  EXPECT_EQ(cfg::net.group, 0);
}

TEST(BuiltinSchema, SectionsAndRowsInProviderOrder) {
  const ConfigSchema& schema = config_schema();
  const char* expected_sections[] = {
      "rob:grunt",      "rob:psycho",    "rob:sniper",    "rob:tough",     "rob:pyro",      "rob:laser",
      "veh:jeep",       "veh:light",     "veh:medium",    "veh:heavy",     "veh:apc",       "veh:missile",
      "veh:crane",      "can:howitzer",  "can:gatling",   "can:gun",       "global:hud",    "global:audio",
      "global:combat",  "global:economy", "global:ai",    "global:path",   "global:vfx",    "global:camera",
      "global:menu",    "global:facing", "global:install", "global:net",
      // unit sprites, unit statistics, portraits and cadence, unit animation
      "global:vehicles", "global:robots", "can:missile", "global:portrait", "global:cannons", "global:fort",
      // death profiles register the building sections and the rock; the buildings add the shared fort art
      "bld:fort_front", "bld:fort_back", "bld:radar", "bld:repair", "bld:robot_factory", "bld:vehicle_factory",
      "bld:bridge_v", "bld:bridge_h", "dec:rock", "bld:fort",
      // decor
      "dec:grenade", "dec:hut", "dec:item15", "dec:item16", "dec:larva", "dec:volcano_huge", "dec:volcano_big",
      "dec:volcano_small", "dec:volcano", "global:ring", "global:ambient"};
  // Only the leading sections are pinned, so later providers may add more. This has to be an
  // ASSERT because the loop indexes the vector up to the expected count.
  ASSERT_GE(schema.sections.size(), std::size(expected_sections));
  for (std::size_t i = 0; i < std::size(expected_sections); ++i) {
    EXPECT_STREQ(schema.sections[i].id, expected_sections[i]) << i;
  }

  const int hud = config_key_index("hud.weapon.grunt");
  const int audio = config_key_index("audio.gain");
  const int global = config_key_index("combat.damage_scale");
  EXPECT_EQ(hud, 0);
  EXPECT_EQ(audio, 21);
  EXPECT_EQ(global, 31);
  // Row 31 plus 90 is row 121, and counting both ends gives the 91 rows.
  EXPECT_EQ(config_key_index("net.group"), global + 90);  // the global areas push 91 rows

  const ConfigEntry& weapon = schema.entries[config_key_index("hud.weapon.laser")];
  EXPECT_EQ(weapon.type, kConfigSprite);
  // The key starts with "hud." but the row sits in the robot's own section, so a section cannot be
  // worked out from the key's prefix.
  EXPECT_STREQ(weapon.section, "rob:laser");
  EXPECT_STREQ(weapon.group, "HUD");
  EXPECT_STREQ(weapon.picker_source, "HUD chrome (NSNEWPAN)");
  // Wrapping the literal in std::string makes this compare characters; two plain char pointers
  // would compare addresses.
  EXPECT_EQ(schema.sections[schema.section_index.at("veh:medium")].title, std::string("Medium Tank"));

  const ConfigEntry& gain = schema.entries[audio];
  EXPECT_NE(gain.on_change, nullptr);
  EXPECT_EQ(gain.max, 1.0f);
  const ConfigEntry& path_delay = schema.entries[config_key_index("gameplay.path_delay")];
  EXPECT_STREQ(path_delay.section, "global:path");  // the gameplay keys span two sections
  EXPECT_STREQ(path_delay.group, "Pathfinder latency");
  EXPECT_EQ(schema.entries[config_key_index("install.demo_url")].flags, 160u);
  EXPECT_EQ(schema.entries[config_key_index("ai.enabled")].flags, 16u);
  EXPECT_EQ(schema.entries[config_key_index("facing.tank_flip")].type, kConfigBool);
}

TEST(FacingSlot, ClockwiseAndCounterClockwise) {
  // Results wrap round eight slots. Clockwise adds the arguments, so 7 + 2 = 9 becomes slot 1;
  // counter-clockwise subtracts the first from the second, so 2 - 3 = -1 becomes slot 7.
  EXPECT_EQ(facing_slot(0, 2, true), 2);
  EXPECT_EQ(facing_slot(7, 2, true), 1);
  EXPECT_EQ(facing_slot(3, 2, false), 7);
}

}  // namespace
}  // namespace vorn
