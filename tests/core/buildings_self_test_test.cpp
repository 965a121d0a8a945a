// The building table self-test: compares the built-in building records with the game's own table.
#include <gtest/gtest.h>

#include <string>

#include "core/config/buildings_config.hpp"
#include "core/config/config.hpp"

namespace vorn {
namespace {

// The game's own table as the match scene fills it.
BuildingSpecTable game_table() {
  return {{{10, 12, 2000, -1, -1},
           {10, 11, 2000, -1, -1},
           {4, 3, 1000, 2611, 2445},
           {5, 4, 1000, 2610, 2444},
           {5, 5, 1000, 2609, 2447},
           {5, 5, 1000, 2608, 2446},
           {1, 1, 500, -1, -1},
           {1, 1, 500, -1, -1}}};
}

// The probe is process-wide and never cleared, so the whole sequence lives in one test.
TEST(BuildingsSelfTest, SkipsWithoutAProbeThenReportsEachMismatch) {
  std::string report = "stale";
  EXPECT_TRUE(buildings_config_check(&report));
  EXPECT_EQ(report, "buildings: skipped (game/ has not called buildings_config_set_probe yet)");
  EXPECT_TRUE(buildings_config_check());

  static BuildingSpecTable table = game_table();
  buildings_config_set_probe(&table);
  EXPECT_TRUE(buildings_config_check(&report));
  EXPECT_EQ(report, "");

  // The configured values do not matter: the test guards the built-in records.
  load_config_text("bld.radar.hp = 900\nbld.repair.tile_w = 9\n", "");
  EXPECT_TRUE(buildings_config_check(&report));
  EXPECT_EQ(report, "");
  load_config();

  table[2].hp = 900;
  EXPECT_FALSE(buildings_config_check(&report));
  EXPECT_EQ(report, "buildings: radar.hp = 1000, building_spec says 900\n");
  EXPECT_FALSE(buildings_config_check());

  // One line per mismatch, in kind order and then field order.
  table[7].sprite_destroyed = 12;
  table[0].tile_h = 11;
  table[2].tile_w = 5;
  EXPECT_FALSE(buildings_config_check(&report));
  EXPECT_EQ(report,
            "buildings: fort_front.tile_h = 12, building_spec says 11\n"
            "buildings: radar.tile_w = 4, building_spec says 5\n"
            "buildings: radar.hp = 1000, building_spec says 900\n"
            "buildings: bridge_h.sprite_destroyed = -1, building_spec says 12\n");

  table = game_table();
  EXPECT_TRUE(buildings_config_check(&report));
  EXPECT_EQ(report, "");
}

TEST(BuildingsSelfTest, BuiltinRecords) {
  const BuildingsConfig& c = buildings_config_defaults;
  EXPECT_EQ(c.rows[5].level_dy, 55);
  EXPECT_EQ(c.rows[4].countdown_dx, 35);
  EXPECT_TRUE(c.rows[3].repairs_units);
  EXPECT_TRUE(c.rows[6].nav_walkable);
  EXPECT_FALSE(c.rows[6].selectable);
  EXPECT_FLOAT_EQ(c.rows[0].hud_glyph_scale, 0.7f);
  EXPECT_EQ(c.rows[1].art_h, 176);
  // The middle band of both forts is the same art.
  EXPECT_EQ(c.fort.front[2], 2300);
  EXPECT_EQ(c.fort.back[2], 2300);
  EXPECT_EQ(c.fort.front[3], 2301);
  EXPECT_EQ(c.fort.back[3], 2301);
  EXPECT_EQ(c.fort.door_dx, -1);
  EXPECT_EQ(c.fort.arrow_down_dy, 124);
  EXPECT_EQ(c.fort.arrow_up_sh, 7);
}

}  // namespace
}  // namespace vorn
