// Gun pictures: direction slots, colour sets, configured strips, the full game's raw records and
// the object kind table fallback, and the wrecks.
#include <gtest/gtest.h>

#include <string>

#include "core/config/config.hpp"
#include "dos/graphics/gun_textures.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "fixtures/install_edition_scope.hpp"
#include "support/config_with.hpp"

namespace vorn {
namespace {

using fixtures::Edition;
using fixtures::InstallEditionScope;

// Added to a record number to keep raw records apart from ordinary sprite indexes, as in kRaw +
// 5774.
constexpr std::int32_t kRaw = 0x100000;
// The order matters: these values 0 to 3 are passed as the kind argument of the functions under
// test.
enum { kHowitzer, kGatling, kLightGun, kMissile };

// Configuration and dos_unit_frame_table are global, so each test starts from a freshly loaded
// configuration and an empty table.
class GunTexturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_config();
    dos_unit_frame_table.clear();
  }
  // The same reset runs afterwards, so overrides and table rows do not leak into tests outside
  // this fixture.
  void TearDown() override { SetUp(); }
};

TEST_F(GunTexturesTest, SlotsAndColourSets) {
  // The expected slots fit (facing + 2) mod 8 by default, so 7 gives 1. With cannon_cw off they
  // fit (2 - facing) mod 8, so 3 gives 7.
  EXPECT_EQ(cannon_direction_slot(7), 1);
  test::load_config_with("facing.cannon_cw = off");
  EXPECT_EQ(cannon_direction_slot(1), 1);
  EXPECT_EQ(cannon_direction_slot(3), 7);
  // Teams 2 to 4 use set team - 1; the other values tried, including 5 and 8, fall back to set 0.
  for (const auto& [team, set] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {8, 0}}) {
    EXPECT_EQ(cannon_colour_set(team), set) << team;
  }
}

TEST_F(GunTexturesTest, BuiltInConfigurationInTheDemo) {
  InstallEditionScope demo(Edition::kDemo);
  struct Case {
    const char* name;
    int kind, team, pose, facing, frame;
    SpriteChoice want;
  };
  // Facing 2 is slot 4, and the crewed gatling has two pictures per slot, hence 1458 + 8. Standing
  // ignores the frame (9 adds nothing), while firing adds frame mod 2. Without crew the gatling
  // has one picture per slot, but the light gun has a single one, 336, for both facings tried. A
  // light gun with no fire strip keeps its standing picture when it fires.
  const Case cases[] = {
      {"gatling crewed, slot 4", kGatling, 3, 0, 2, 9, {1458 + 8, 2, false}},
      {"gatling pose 1 also stands", kGatling, 3, 1, 2, 0, {1458 + 8, 2, false}},
      {"gatling firing, odd frame", kGatling, 2, 2, 2, 3, {1458 + 8 + 1, 1, false}},
      {"gatling without crew", kGatling, 0, 0, 1, 0, {1450 + 3, 0, false}},
      {"gatling pose 3", kGatling, 2, 3, 0, 0, {}},
      {"light gun without crew, facing 0", kLightGun, 0, 0, 0, 0, {336, 0, false}},
      {"light gun without crew, facing 5", kLightGun, 0, 2, 5, 0, {336, 0, false}},
      {"light gun crewed", kLightGun, 2, 0, 0, 0, {314 + 2, 1, false}},
      {"light gun firing without a fire strip", kLightGun, 4, 2, 1, 5, {314 + 3, 3, false}},
      {"light gun pose 3", kLightGun, 2, 3, 0, 0, {}},
      {"howitzer has no strip in the demo", kHowitzer, 2, 0, 0, 0, {}},
      {"missile launcher in the demo", kMissile, 2, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const SpriteChoice got = cannon_sprite_choice(c.kind, c.team, c.pose, c.facing, c.frame);
    EXPECT_EQ(got, c.want) << c.name << ": got " << got.index << "/" << got.colour_set;
  }
}

TEST_F(GunTexturesTest, RawRecordsOfTheFullGame) {
  InstallEditionScope full(Edition::kFull);
  // Facing 1 is slot 3. The odd frame selects 5774 when firing, while the standing pose below
  // stays on 5773 with the same frame.
  EXPECT_EQ(cannon_sprite_choice(kHowitzer, 2, 2, 1, 7), (SpriteChoice{kRaw + 5774, 1, false}));  // slot 3, odd
  EXPECT_EQ(cannon_sprite_choice(kHowitzer, 2, 0, 1, 7), (SpriteChoice{kRaw + 5773, 1, false}));
  EXPECT_FALSE(cannon_sprite_choice(kHowitzer, 0, 0, 1, 7).valid());  // no crew: the fallback decides
  EXPECT_FALSE(cannon_sprite_choice(kHowitzer, 2, 3, 1, 7).valid());
  // Facing 6 is slot 0, so nothing is added to the record number; poses 0 to 2 share that picture.
  for (int pose = 0; pose <= 2; ++pose) {
    EXPECT_EQ(cannon_sprite_choice(kMissile, 4, pose, 6, 1), (SpriteChoice{kRaw + 1643 + 0, 3, false})) << pose;
  }
  EXPECT_FALSE(cannon_sprite_choice(kMissile, 0, 0, 0, 0).valid());
  EXPECT_FALSE(cannon_sprite_choice(kMissile, 2, 3, 0, 0).valid());

  // One configured howitzer strip ends the raw form.
  test::load_config_with("anim.can.howitzer.fire.base = 200\nanim.can.howitzer.fire.frames = 3");
  // Facing 7 is slot 1 and frame 4 mod 3 is 1, giving 204.
  EXPECT_EQ(cannon_sprite_choice(kHowitzer, 3, 2, 7, 4).index, 200 + 3 * 1 + 1);
  // No standing strip is configured and the raw records are no longer consulted, so this pose has
  // no picture.
  EXPECT_FALSE(cannon_sprite_choice(kHowitzer, 3, 0, 7, 4).valid());
}

TEST_F(GunTexturesTest, ConfiguredStrips) {
  InstallEditionScope demo(Edition::kDemo);
  test::load_config_with(
      "anim.can.missile.stand.base = 50\nanim.can.missile.fire.base = 60\nanim.can.missile.fire.frames = 4\n"
      "anim.can.gatling.stand.dir = 0\nanim.can.gun.fire.base = 900\nanim.can.gun.stand.frames = 3\n"
      "anim.can.howitzer.stand.base = 70\nanim.can.howitzer.stand.frames = 2");
  EXPECT_EQ(cannon_sprite_choice(kMissile, 2, 0, 0, 5).index, 50 + 2);  // one frame per slot
  // Facing 0 is slot 2, with four frames per slot: 60 + 8, plus 5 mod 4 = 1, gives 69.
  EXPECT_EQ(cannon_sprite_choice(kMissile, 2, 2, 0, 5).index, 60 + 4 * 2 + 1);
  EXPECT_FALSE(cannon_sprite_choice(kMissile, 0, 0, 0, 0).valid());
  EXPECT_EQ(cannon_sprite_choice(kGatling, 2, 0, 3, 0).index, 1458);  // one direction only
  // Only the base of this fire strip is set, so two frames per slot apply: 900 + 4, plus 3 mod 2 =
  // 1, gives 905.
  EXPECT_EQ(cannon_sprite_choice(kLightGun, 2, 2, 0, 3).index, 900 + 2 * 2 + 1);
  EXPECT_EQ(cannon_sprite_choice(kLightGun, 2, 0, 0, 4).index, 314 + 3 * 2 + 1);  // stand animates too
  EXPECT_EQ(cannon_sprite_choice(kHowitzer, 2, 0, 0, 1).index, 70 + 2 * 2);     // stand: no frame term
  // Kinds past the table use the howitzer's strips.
  EXPECT_EQ(cannon_sprite_choice(6, 2, 0, 0, 1).index, 70 + 2 * 2);
  EXPECT_FALSE(cannon_sprite_choice(6, 0, 0, 0, 1).valid());

  // A base of -1 means no picture: the slot and frame terms must not turn it into another sprite.
  test::load_config_with("units.can.gatling_manned = -1\nunits.can.gatling_husk = -1\nanim.can.gatling.fire.base = -1");
  // Facing 3 is slot 5, so adding the slot term to -1 blindly would give -1 + 5 * 2 = 9, which
  // looks like a real sprite.
  EXPECT_FALSE(cannon_sprite_choice(kGatling, 2, 0, 3, 0).valid());
  EXPECT_FALSE(cannon_sprite_choice(kGatling, 2, 2, 3, 1).valid());
  EXPECT_FALSE(cannon_sprite_choice(kGatling, 0, 0, 3, 0).valid());
}

TEST_F(GunTexturesTest, ObjectKindTableFallback) {
  EXPECT_FALSE(cannon_fallback_choice(kMissile, 2, 0).valid());  // empty table
  dos_unit_frame_table.push_back(DosObjectKindRow{5, 0, 0, -1});
  EXPECT_FALSE(cannon_fallback_choice(kMissile, 2, 0).valid());  // built-in row 21 holds 1157
  EXPECT_FALSE(cannon_fallback_choice(kHowitzer, 2, 0).valid());  // and row 23
  // Resizing keeps row 0 and fills rows 1 to 23 with the no-sprite marker, so rows 21 and 23 exist
  // before they are given pictures.
  dos_unit_frame_table.resize(24, DosObjectKindRow{kNoUnitFrameSprite, 0, 0, -1});
  dos_unit_frame_table[21].sprite = 900;
  dos_unit_frame_table[23].sprite = 901;
  EXPECT_EQ(cannon_fallback_choice(kMissile, 3, 2), (SpriteChoice{900, 2, false}));
  // Team 0 gets a picture here, although cannon_sprite_choice refuses a howitzer without crew.
  EXPECT_EQ(cannon_fallback_choice(kHowitzer, 0, 0), (SpriteChoice{901, 0, false}));
  EXPECT_FALSE(cannon_fallback_choice(kHowitzer, 2, 3).valid());
  EXPECT_FALSE(cannon_fallback_choice(kLightGun, 2, 0).valid());
  EXPECT_FALSE(cannon_fallback_choice(kGatling, 2, 0).valid());
}

TEST_F(GunTexturesTest, Wrecks) {
  EXPECT_FALSE(wasted_cannon_choice(kMissile, 2).valid());
  EXPECT_FALSE(wasted_cannon_choice(-1, 2).valid());
  // Wrecks use the same team colours as live guns: team 4 gives set 3, team 1 gives set 0. The
  // missile launcher and kind -1 have no wreck picture.
  EXPECT_EQ(wasted_cannon_choice(kGatling, 4), (SpriteChoice{3543, 3, false}));
  EXPECT_EQ(wasted_cannon_choice(kHowitzer, 1), (SpriteChoice{3547, 0, false}));
  EXPECT_EQ(wasted_cannon_choice(kLightGun, 2), (SpriteChoice{3544, 1, false}));
  test::load_config_with("units.can.gun_wasted = -1");
  EXPECT_FALSE(wasted_cannon_choice(kLightGun, 2).valid());
}

}  // namespace
}  // namespace vorn
