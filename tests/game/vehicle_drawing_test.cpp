// Vehicle and gun pictures turned into textures of the match's sprite bank and drawn: the pixels
// read back show each part in its place and colours.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/config/config.hpp"
#include "dos/graphics/gun_textures.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/palette_source.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "fixtures/install_edition_scope.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "game/units/vehicle_sprites.hpp"
#include "support/config_with.hpp"
#include "support/software_canvas.hpp"

namespace vorn {
namespace {

using fixtures::Edition;
using fixtures::InstallEditionScope;
using fixtures::SpriteBankBuilder;
using Rgba = std::array<std::uint8_t, 4>;

constexpr int kLight = 1;
constexpr int kApc = 4;
constexpr int kCrane = 6;

Rgba shown(const SpriteBank& bank, int i) {
  return {dac_convert(bank.palette[3 * i]), dac_convert(bank.palette[3 * i + 1]), dac_convert(bank.palette[3 * i + 2]),
          255};
}

// Draws a texture at its own size with its top-left corner at (x, y).
void draw_at(SDL_Renderer* renderer, SDL_Texture* texture, float x, float y) {
  ASSERT_NE(texture, nullptr);
  int w = 0, h = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
  const SDL_FRect dst{x, y, static_cast<float>(w), static_cast<float>(h)};
  SDL_RenderCopyF(renderer, texture, nullptr, &dst);
}

class VehicleDrawingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_native_sprite_bank(nullptr);
    bank.destroy_all_textures();
    dos_unit_frame_table.clear();
    load_config();
  }

  // Installs `builder`'s bank as the match's bank on the canvas.
  void publish(const SpriteBankBuilder& builder) {
    ASSERT_TRUE(bank.load_bytes("TEST.RSC", builder.build()));
    bank.renderer = canvas.renderer();
    set_native_sprite_bank(&bank);
  }

  test::SoftwareCanvas canvas{200, 200};
  DSprites bank;
};

TEST_F(VehicleDrawingTest, NothingWithoutAMatchBank) {
  EXPECT_EQ(resolve_vehicle_part_texture(nullptr, kLight, 1, 0, 0), nullptr);
  EXPECT_EQ(resolve_vehicle_lid_texture(nullptr, kLight, 1, 0, 0), nullptr);
  EXPECT_EQ(resolve_vehicle_crew_texture(nullptr, kLight, 1, 0, 0), nullptr);
  EXPECT_EQ(resolve_vehicle_wreck_texture(0, 1), nullptr);
  std::array<VehicleExtraPart, 2> out{};
  EXPECT_EQ(resolve_vehicle_draw(kApc, 1, 0, 0, out), 0);
  EXPECT_EQ(cannon_sprite_texture(1, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(wasted_cannon_texture(1, 2), nullptr);
}

TEST_F(VehicleDrawingTest, LightTankWithTurretAndGunnerDrawsEachPartInPlace) {
  // Record 0: the hull, 32 x 16 in team ramp entry 20; 1: the turret, 8 x 8 of entry 7; 2..4: the
  // hatch lid frames, 8 x 8 of entry 9; 5..6: the gunner, 8 x 4 of entry 11. One direction each.
  SpriteBankBuilder b;
  b.test_palette().solid(16, 4, 20).solid(8, 1, 7).solid(8, 1, 9).solid(8, 1, 9).solid(8, 1, 9).solid(4, 1, 11).solid(
      4, 1, 11);
  publish(b);
  test::load_config_with(
      "units.veh.light_chassis = 0\nunits.veh.light_turret = 1\nunits.veh.lid_base = 2\n"
      "units.veh.crew_base = 5\nanim.veh.light.chassis.frames = 1\nanim.veh.light.chassis.dir = 0\n"
      "anim.veh.light.turret.dir = 0\nanim.veh.light.lid.dir = 0\nanim.veh.light.crew.dir = 0");

  const int team = 2;  // colour set 1: the team ramp 16..31 draws as 32..47
  const VehiclePartOffsets at = resolve_vehicle_frames(kLight, 0, 0, 3);  // hatch open
  SDL_Texture* hull = resolve_vehicle_part_texture(nullptr, kLight, team, 0, 0);
  SDL_Texture* lid = resolve_vehicle_lid_texture(nullptr, kLight, team, 0, 0);
  SDL_Texture* crew = resolve_vehicle_crew_texture(nullptr, kLight, team, 0, 0);
  SDL_Texture* turret = native_sprite_texture(SpriteChoice{resolve_vehicle_turret_frame(kLight, 0, 0), team - 1});

  const float x = 100, y = 100;
  canvas.clear(0, 0, 0, 255);
  draw_at(canvas.renderer(), hull, x + at.chassis_x, y + at.chassis_y);
  draw_at(canvas.renderer(), turret, x + at.turret_x, y + at.turret_y);
  draw_at(canvas.renderer(), lid, x + at.lid_x, y + at.lid_y);
  draw_at(canvas.renderer(), crew, x + at.crew_x, y + at.crew_y);

  // Offsets: hull (-11, -6), turret (-9, -9), lid (2, -4), gunner (3, -5).
  EXPECT_EQ(canvas.pixel(100 + 15, 100 + 5), shown(bank, 36));  // hull, in the team's colours
  EXPECT_EQ(canvas.pixel(100 - 11, 100 - 6), shown(bank, 36));  // the hull's top-left corner
  EXPECT_EQ(canvas.pixel(100 - 12, 100 - 6), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(canvas.pixel(100 - 5, 100 - 8), shown(bank, 7));    // turret above the hull's top edge
  EXPECT_EQ(canvas.pixel(100 + 5, 100 + 1), shown(bank, 9));    // lid below the gunner
  EXPECT_EQ(canvas.pixel(100 + 6, 100 - 5), shown(bank, 11));   // gunner in the hatch
  EXPECT_EQ(canvas.pixel(100 + 2, 100 + 3), shown(bank, 9));    // the lid's bottom-left corner

  // A team without a colour set draws the hatch parts in the grey ramp.
  EXPECT_EQ(resolve_vehicle_crew_texture(nullptr, kLight, 5, 0, 0), bank.texture_luma_ramp(5));
  EXPECT_EQ(resolve_vehicle_part_texture(nullptr, kLight, 5, 0, 0), nullptr);
  int out_value = 7;
  resolve_vehicle_part_texture(nullptr, kLight, 1, 0, 0, &out_value);
  EXPECT_EQ(out_value, 0);
}

TEST_F(VehicleDrawingTest, ExtraPiecesWithoutAPictureAreLeftOut) {
  InstallEditionScope full(Edition::kFull);
  publish(SpriteBankBuilder().test_palette().tiny_records(5700));  // raw records up to 5699
  std::array<VehicleExtraPart, 2> out{};
  ASSERT_EQ(resolve_vehicle_draw(kApc, 1, 0, 3, out), 1);
  EXPECT_EQ(out[0].texture, bank.texture(0x100000 + 5682, 0));
  EXPECT_FLOAT_EQ(out[0].x, -4);
  EXPECT_FLOAT_EQ(out[0].y, 2);
  EXPECT_EQ(resolve_vehicle_draw(kCrane, 1, 0, 0, out), 0);  // body and arm lie past the bank
}

TEST_F(VehicleDrawingTest, GunsFallBackToTheObjectKindTable) {
  InstallEditionScope full(Edition::kFull);
  publish(SpriteBankBuilder().test_palette().tiny_records(8));
  dos_unit_frame_table.assign(24, DosObjectKindRow{kNoUnitFrameSprite, 0, 0, -1});
  dos_unit_frame_table[23].sprite = 6;
  dos_unit_frame_table[21].sprite = 5;
  // The howitzer's raw record is not in this bank: the table's picture stands in.
  EXPECT_EQ(cannon_sprite_texture(0, 3, 2, 1, 1), bank.texture(6, 2));
  EXPECT_EQ(cannon_sprite_texture(3, 4, 0, 0, 0), bank.texture(5, 3));
  EXPECT_EQ(cannon_sprite_texture(3, 4, 3, 0, 0), nullptr);  // nothing to draw in pose 3
  EXPECT_EQ(cannon_sprite_texture(2, 4, 0, 0, 0), nullptr);  // no light gun frame, no fallback
  test::load_config_with("units.can.gatling_wasted = 3");
  EXPECT_EQ(wasted_cannon_texture(1, 4), bank.texture(3, 3));
  EXPECT_EQ(wasted_cannon_texture(3, 4), nullptr);
}

}  // namespace
}  // namespace vorn
