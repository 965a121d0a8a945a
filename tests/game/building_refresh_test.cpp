// The building refresh: a reloaded `hp` rescales the hit points of running buildings (forts one above
// the setting), a changed footprint is reported once per kind in use, and sprites follow the bank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "game/bank_scope.hpp"
#include "game/production/building_refresh.hpp"
#include "game/territory_support.hpp"
#include "support/config_with.hpp"
#include "support/log_capture.hpp"

namespace vorn {
namespace {

class BuildingRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override { load_config(); }
  void TearDown() override { load_config(); }
};

// The refresh's own warnings (the loader warns about keys of its own).
std::vector<std::string> warnings(const test::LogCapture& log) {
  std::vector<std::string> out;
  for (const test::LogLine& line : log.lines()) {
    if (line.priority == SDL_LOG_PRIORITY_WARN && line.text.rfind("building ", 0) == 0) out.push_back(line.text);
  }
  return out;
}

TEST_F(BuildingRefreshTest, ReloadedHitPointsRescaleRunningBuildings) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    const char* before;
    const char* after;
    Health health;
    Health expected;
  };
  const Case cases[] = {
      {"radar at half health", 2, "bld.radar.hp = 100", "bld.radar.hp = 200", {50, 100}, {100, 200}},
      {"full fort", 0, "bld.fort_front.hp = 100", "bld.fort_front.hp = 150", {101, 101}, {151, 151}},
      {"a building at 0 keeps 0", 3, "bld.repair.hp = 100", "bld.repair.hp = 300", {0, 100}, {0, 300}},
      {"a fort at 1 (0 above the setting) keeps it", 1, "bld.fort_back.hp = 100", "bld.fort_back.hp = 50", {1, 101}, {1, 51}},
      {"a barely alive radar stays alive", 2, "bld.radar.hp = 1000", "bld.radar.hp = 10", {1, 1000}, {1, 10}},
      {"another kind's setting changes nothing", 4, "bld.radar.hp = 100", "bld.radar.hp = 200", {50, 100}, {50, 100}},
  };
  for (const Case& c : cases) {
    test::load_config_with(c.before);
    World w;
    const Entity b = test::make_building(w.registry, c.kind, 1, 4, 4, 2, 2);
    w.registry.emplace<Sprite>(b);
    w.registry.get<Health>(b) = c.health;
    run_building_refresh_system(w);
    run_building_refresh_system(w);  // nothing changed: returns early
    EXPECT_EQ(w.registry.get<Health>(b).max, c.health.max) << c.name;
    test::load_config_with(c.after);
    run_building_refresh_system(w);
    EXPECT_EQ(w.registry.get<Health>(b).current, c.expected.current) << c.name;
    EXPECT_EQ(w.registry.get<Health>(b).max, c.expected.max) << c.name;
  }
}

TEST_F(BuildingRefreshTest, FootprintChangeWarnsOncePerKindInUse) {
  World w;
  Entity radar = kNullEntity;
  for (int i = 0; i < 3; ++i) {
    radar = test::make_building(w.registry, 2, 1, static_cast<std::uint16_t>(4 + 5 * i), 4, 2, 2);
    w.registry.emplace<Sprite>(radar);
  }
  run_building_refresh_system(w);
  test::LogCapture log;
  test::load_config_with("bld.radar.tile_w = 7\nbld.repair.tile_h = 9");
  run_building_refresh_system(w);
  EXPECT_EQ(warnings(log), (std::vector<std::string>{
                               "building 'Radar' footprint 4x3 -> 7x3: reload the level to apply (the nav grid still "
                               "describes the old size)"}));
  EXPECT_EQ(w.registry.get<TileFootprint>(radar).w, 2);  // a footprint needs a level reload
  log.clear();
  run_building_refresh_system(w);  // no reload since: silent
  test::load_config_with("bld.radar.tile_w = 7\nbld.repair.tile_h = 9");
  run_building_refresh_system(w);  // reloaded, but the same sizes as last seen
  EXPECT_TRUE(warnings(log).empty());
}

// A newly composed fort texture refreshes every sprite from the bank without touching hit points;
// a sprite number of -1 keeps the sprite.
TEST_F(BuildingRefreshTest, SpritesFollowTheBank) {
  test::BankScope scope(8);
  test::load_config_with("bld.radar.sprite = 3\nbld.repair.sprite = -1\nbld.radar.hp = 100");
  World w;
  Registry& r = w.registry;
  const Entity radar = test::make_building(r, 2, 2, 4, 4, 2, 2);
  const Entity repair = test::make_building(r, 3, 1, 10, 4, 2, 2);
  const Entity fort = test::make_building(r, 0, 1, 20, 20, 10, 12);
  SDL_Texture* marker = reinterpret_cast<SDL_Texture*>(&scope);  // never drawn, only compared
  for (const Entity e : {radar, repair, fort}) r.emplace<Sprite>(e).texture = marker;
  r.get<Health>(radar) = Health{40, 80};

  run_building_refresh_system(w);  // first call: snapshot only
  EXPECT_EQ(r.get<Sprite>(radar).texture, marker);
  SDL_Texture* fort_texture = scope.bank.fort_texture(1, false);  // the bank composes a fort
  run_building_refresh_system(w);
  EXPECT_EQ(r.get<Sprite>(radar).texture, scope.bank.texture(3, 1));
  EXPECT_NE(r.get<Sprite>(radar).texture, nullptr);
  EXPECT_EQ(r.get<Sprite>(repair).texture, marker);
  EXPECT_EQ(r.get<Sprite>(fort).texture, fort_texture);
  EXPECT_EQ(r.get<Health>(radar).current, 40);
  EXPECT_EQ(r.get<Health>(radar).max, 80);
}

}  // namespace
}  // namespace vorn
