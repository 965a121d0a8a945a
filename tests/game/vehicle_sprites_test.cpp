// Vehicle sprite resolution: chassis and turret frames, the object kind table fallback, husks,
// lids, gunners, wrecks, the APC and crane pieces, and the part offsets.
#include <gtest/gtest.h>

#include <string>

#include "core/config/config.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "fixtures/install_edition_scope.hpp"
#include "game/units/vehicle_sprites.hpp"
#include "support/config_with.hpp"

namespace vorn {
namespace {

using fixtures::Edition;
using fixtures::InstallEditionScope;

// Raw-record frames are expected as this offset plus the record number, which keeps them apart
// from configured bases such as 3475 or 517. A result without it in a raw-record case means the
// frame came from another source.
constexpr std::int32_t kRaw = 0x100000;
// The order fixes the kind numbers 0 to 6 that are passed to the resolvers. The tests use 7 and 9
// as kinds past the end, so a new kind added here would change what those cases mean.
enum { kJeep, kLight, kMedium, kHeavy, kApc, kMissile, kCrane };

// Configuration and the object kind table are global, so each test starts from the default
// configuration and an empty table. Tests that need other values load them in their own body.
class VehicleSpritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_config();
    dos_unit_frame_table.clear();
  }
  // The same reset runs afterwards, so overrides from load_config_with and rows put in the table
  // don't leak into later tests of the same program, including those of other fixtures.
  void TearDown() override { SetUp(); }
};

// A chassis frame is base + frame % frames + frames * slot. The jeep has two frames and eight
// slots, (2 + facing) & 7; the tanks have three frames and four slots, (2 + facing) & 3. For the
// light tank at facing 1 and frame 4, that is 3572 + 4 % 3 + 3 * 3 = 3582.
TEST_F(VehicleSpritesTest, ChassisFramesFromConfiguredBases) {
  InstallEditionScope demo(Edition::kDemo);
  struct Case {
    int kind, facing, frame;
    std::int32_t want;
  };
  for (const Case c : {
           Case{kJeep, 0, 5, 3475 + 1 + 2 * 2},   // frame 5 of two, jeep slot 2
           Case{kJeep, 7, 0, 3475 + 2 * 1},       // slot (2 + 7) & 7 = 1
           Case{kLight, 0, 0, 3572 + 3 * 2},      // tank slot (2 + 0) & 3
           Case{kLight, 4, 0, 3572 + 3 * 2},      // facings 0 and 4 share a block
           Case{kLight, 1, 4, 3572 + 1 + 3 * 3},  // frame 4 of three
           Case{kMedium, 2, 2, 472 + 2 + 0},      // slot 0
           Case{kHeavy, 0, 0, -1},                // no base and no raw records in the demo
           Case{kCrane, 0, 0, -1},
           Case{9, 0, 0, -1},
       }) {
    // The kind and facing are printed because the cases have no names; the frame argument is not
    // in the message.
    EXPECT_EQ(resolve_vehicle_chassis_frame(c.kind, c.facing, c.frame), c.want) << c.kind << " " << c.facing;
  }

  // The overrides lie on top of the defaults: the light tank below still starts at 3572. A base
  // for the heavy tank is enough to give it a frame in the demo, where it had -1 above. Here 6 % 4
  // = 2 gives 100 + 2.
  test::load_config_with(
      "anim.veh.heavy.chassis.base = 100\nanim.veh.heavy.chassis.frames = 4\nanim.veh.heavy.chassis.dir = 0\n"
      "facing.tank_cw = off");
  EXPECT_EQ(resolve_vehicle_chassis_frame(kHeavy, 3, 6), 102);           // one block: no slot term
  // With tank_cw off, the facing is subtracted instead of added. Facing 1 then gives slot 1 and
  // frame 3575, where the default gives slot 3 and frame 3581.
  EXPECT_EQ(resolve_vehicle_chassis_frame(kLight, 1, 0), 3572 + 3 * 1);  // slot (2 - 1) & 3
}

// The hulls without a configured base use the same three frames and four slots, counted from a raw
// record. The heavy tank at facing 1 and frame 4 gets record 5305 + 1 + 9 = 5315.
TEST_F(VehicleSpritesTest, FullGameFallsBackToRawRecords) {
  InstallEditionScope full(Edition::kFull);
  EXPECT_EQ(resolve_vehicle_chassis_frame(kHeavy, 1, 4), kRaw + 5305 + 1 + 3 * 3);
  EXPECT_EQ(resolve_vehicle_chassis_frame(kApc, 7, 2), kRaw + 5655 + 2 + 3 * 1);
  EXPECT_EQ(resolve_vehicle_chassis_frame(kMissile, 0, 0), kRaw + 1845 + 3 * 2);
  EXPECT_EQ(resolve_vehicle_chassis_frame(kCrane, 6, 3), kRaw + 5794 + 0 + 3 * 0);
  // Raw turrets have one frame for each of eight directions, so the slot is (2 + facing) & 7 and
  // the frame argument of 9 has no effect.
  EXPECT_EQ(resolve_vehicle_turret_frame(kHeavy, 1, 9), kRaw + 5329 + 3);
  EXPECT_EQ(resolve_vehicle_turret_frame(kMissile, 0, 0), kRaw + 1869 + 2);
  EXPECT_EQ(resolve_vehicle_turret_frame(kCrane, 7, 0), kRaw + 5818 + 1);
  // The APC has no turret frame even in the full game, so callers must be ready for -1 here.
  EXPECT_EQ(resolve_vehicle_turret_frame(kApc, 0, 0), -1);
  // A configured base wins over the raw records.
  test::load_config_with("units.veh.heavy_chassis = 40");
  // Only the base changes: the three frames and the slot rule stay, so facing 0 gives 40 + 3 * 2 =
  // 46 without the raw offset.
  EXPECT_EQ(resolve_vehicle_chassis_frame(kHeavy, 0, 0), 40 + 3 * 2);
}

// Turrets turn through eight slots, (2 + facing) & 7, where tank hulls have four. Facing 6
// therefore gives slot 0 for the medium tank. Only the jeep adds the frame: 3 % 2 = 1, so 3524 + 1
// + 4 = 3529.
TEST_F(VehicleSpritesTest, TurretFrames) {
  InstallEditionScope demo(Edition::kDemo);
  EXPECT_EQ(resolve_vehicle_turret_frame(kJeep, 0, 3), 3524 + 1 + 2 * 2);  // the jeep's gun animates
  EXPECT_EQ(resolve_vehicle_turret_frame(kLight, 0, 3), 3584 + 2);         // tank turrets show frame 0
  EXPECT_EQ(resolve_vehicle_turret_frame(kMedium, 6, 1), 497 + 0);
  EXPECT_EQ(resolve_vehicle_turret_frame(kHeavy, 0, 0), -1);
  EXPECT_EQ(resolve_vehicle_turret_frame(kCrane, 0, 0), -1);
  test::load_config_with(
      "anim.veh.medium.turret.base = 600\nanim.veh.medium.turret.frames = 2\nfacing.turret_offset = 0");
  // With the turret offset at 0 the slot is the facing itself, 3. Two frames widen the step
  // between slots to 2, but the tank still shows frame 0: passing frame 1 gives 606, not 607.
  EXPECT_EQ(resolve_vehicle_turret_frame(kMedium, 3, 1), 600 + 2 * 3);
}

// The table is the fallback for a hull that has no chassis frame. The heavy, APC, missile and
// crane kinds read rows 26, 31, 24 and 35, so these row numbers must stay in step with the lookup.
TEST_F(VehicleSpritesTest, ObjectKindTableStandsInForMissingHulls) {
  InstallEditionScope demo(Edition::kDemo);
  // The demo's heavy tank has no chassis frame: with an empty table nothing is drawn.
  EXPECT_EQ(vehicle_dos_table_frame(kHeavy), -1);
  EXPECT_FALSE(vehicle_part_sprite(kHeavy, 1, 0, 0).valid());
  // A table of one row takes row 26 from the built-in rows, which hold 1157.
  dos_unit_frame_table.push_back(DosObjectKindRow{5, 0, 0, -1});
  EXPECT_EQ(vehicle_dos_table_frame(kHeavy), -1);
  // Growing to 36 rows makes row 35, the highest one read here, exist. The resize fills only the
  // added rows with the no-sprite marker; row 0 keeps the sprite 5 pushed above.
  dos_unit_frame_table.resize(36, DosObjectKindRow{kNoUnitFrameSprite, 0, 0, -1});
  dos_unit_frame_table[26].sprite = 777;
  dos_unit_frame_table[31].sprite = 778;
  dos_unit_frame_table[24].sprite = 779;
  dos_unit_frame_table[35].sprite = 780;
  EXPECT_EQ(vehicle_dos_table_frame(kHeavy), 777);
  EXPECT_EQ(vehicle_dos_table_frame(kApc), 778);
  EXPECT_EQ(vehicle_dos_table_frame(kMissile), 779);
  EXPECT_EQ(vehicle_dos_table_frame(kCrane), 780);
  EXPECT_EQ(vehicle_dos_table_frame(kMedium), -1);
  // Team 3 becomes colour set 2, as colour sets count from 0 and teams from 1. Team 0 in the next
  // check asks for a husk and gets colour set 0.
  EXPECT_EQ(vehicle_part_sprite(kHeavy, 3, 0, 0), (SpriteChoice{777, 2, false}));
  EXPECT_EQ(vehicle_part_sprite(kHeavy, 0, 0, 0), (SpriteChoice{777, 0, false}));  // no husk: the table
}

// Teams 1 to 4 map to colour sets 0 to 3. Team 0 is a hull without a crew: it shows a husk and has
// no lid. Team 5 has no hull sprite, but its lid and crew are drawn in colour set 0 with the grey
// flag set.
TEST_F(VehicleSpritesTest, HullsLidsCrewsAndWrecks) {
  InstallEditionScope demo(Edition::kDemo);
  struct Case {
    const char* name;
    SpriteChoice got, want;
  };
  // The sprites are resolved while this array is being built, so they see the default
  // configuration. The override further down must come after it, or these cases would be resolved
  // with the changed values.
  const Case cases[] = {
      {"jeep husk follows the facing", vehicle_part_sprite(kJeep, 0, 1, 0), {3491 + 3, 0, false}},
      {"light husk", vehicle_part_sprite(kLight, 0, 5, 0), {3197, 0, false}},
      {"medium husk", vehicle_part_sprite(kMedium, 0, 5, 0), {3190, 0, false}},
      {"team 2 light hull", vehicle_part_sprite(kLight, 2, 0, 1), {3572 + 1 + 6, 1, false}},
      {"team 5 hull", vehicle_part_sprite(kLight, 5, 0, 0), {}},
      {"lid frame 7 clamps to 2", vehicle_lid_sprite(kLight, 1, 0, 7), {517 + 2 + 3 * 2, 0, false}},
      {"lid frame -1 clamps to 0", vehicle_lid_sprite(kMedium, 4, 1, -1), {517 + 3 * 3, 3, false}},
      {"team 5 lid in grey", vehicle_lid_sprite(kLight, 5, 0, 0), {517 + 6, 0, true}},
      {"no lid on a crewless tank", vehicle_lid_sprite(kLight, 0, 0, 0), {}},
      {"no lid on a jeep", vehicle_lid_sprite(kJeep, 1, 0, 0), {}},
      {"no lid without turret art", vehicle_lid_sprite(kHeavy, 1, 0, 0), {}},
      {"crew frame 7 of two", vehicle_crew_sprite(kMedium, 3, 0, 7), {1323 + 2 * 2 + 1, 2, false}},
      {"team 5 crew in grey", vehicle_crew_sprite(kLight, 5, 1, 0), {1323 + 2 * 3, 0, true}},
      {"jeep wreck", vehicle_wreck_sprite(kJeep, 2), {3540, 1, false}},
      {"apc wreck of team 7", vehicle_wreck_sprite(kApc, 7), {3541, 0, false}},
      {"no light wreck", vehicle_wreck_sprite(kLight, 1), {}},
      {"no wreck past the kinds", vehicle_wreck_sprite(7, 1), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.name << ": got " << c.got.index << "/" << c.got.colour_set;
  }
  // Each override changes one rule: -1 removes the jeep's husk, dir = 0 drops the facing from the
  // lid frame, and three crew frames change both the remainder and the step. Crew frame 7 then
  // gives 7 % 3 = 1 and 1323 + 3 * 2 + 1 = 1330.
  test::load_config_with("units.veh.jeep_husk = -1\nanim.veh.light.lid.dir = 0\nanim.veh.light.crew.frames = 3");
  EXPECT_FALSE(vehicle_part_sprite(kJeep, 0, 0, 0).valid());
  EXPECT_EQ(vehicle_lid_sprite(kLight, 1, 5, 1).index, 517 + 1);
  EXPECT_EQ(vehicle_crew_sprite(kLight, 1, 0, 7).index, 1323 + 3 * 2 + 1);
}

TEST_F(VehicleSpritesTest, ApcAndCranePiecesOnlyInTheFullGame) {
  // The array is reused and not cleared between calls, so only the entries below the returned
  // count belong to the latest call.
  std::array<VehicleExtraSprite, 2> out{};
  {
    // The inner block ends the demo scope before the full game scope opens, so the two editions
    // don't overlap.
    InstallEditionScope demo(Edition::kDemo);
    EXPECT_EQ(vehicle_extra_sprites(kApc, 1, 0, 0, out), 0);
  }
  InstallEditionScope full(Edition::kFull);
  EXPECT_EQ(vehicle_extra_sprites(kApc, 0, 0, 0, out), 0);  // team 0
  EXPECT_EQ(vehicle_extra_sprites(kHeavy, 1, 0, 0, out), 0);

  // ASSERT rather than EXPECT stops the test when the count is wrong; otherwise the checks below
  // would read pieces left from an earlier call.
  ASSERT_EQ(vehicle_extra_sprites(kApc, 1, 0, 11, out), 1);  // H = 2
  EXPECT_EQ(out[0].sprite, (SpriteChoice{kRaw + 5679 + 3, 0, false}));
  EXPECT_FLOAT_EQ(out[0].x, 2 - 6);
  EXPECT_FLOAT_EQ(out[0].y, 8 - 6);
  EXPECT_EQ(out[0].above, 0);

  // Facing slot 3: the arm comes first and lies above.
  ASSERT_EQ(vehicle_extra_sprites(kCrane, 2, 1, 0, out), 2);
  // The order of the two entries and the above flag depend on the facing, so look the pieces up by
  // position only for a known slot. The arm is placed from the body's (-3, -1) by adding 22 and
  // taking off 6, which gives (13, 15).
  EXPECT_EQ(out[0].sprite, (SpriteChoice{kRaw + 5826, 1, false}));
  EXPECT_FLOAT_EQ(out[0].x, -3 + 22 - 6);
  EXPECT_FLOAT_EQ(out[0].y, -1 + 22 - 6);
  EXPECT_EQ(out[0].above, 1);
  EXPECT_EQ(out[1].sprite, (SpriteChoice{kRaw + 5818 + 3, 1, false}));
  EXPECT_FLOAT_EQ(out[1].x, -3);
  EXPECT_FLOAT_EQ(out[1].y, -1 - 9);

  // Facing slot 2 with a body facing and an arm frame of their own.
  ASSERT_EQ(vehicle_extra_sprites(kCrane, 4, 0, 0, out, 13, 70), 2);
  EXPECT_EQ(out[0].sprite, (SpriteChoice{kRaw + 5818 + 5, 3, false}));
  EXPECT_FLOAT_EQ(out[0].x, -10);
  EXPECT_FLOAT_EQ(out[0].y, -1 - 9);
  EXPECT_EQ(out[1].sprite, (SpriteChoice{kRaw + 5826 + 6, 3, false}));
  EXPECT_FLOAT_EQ(out[1].x, -10 + 2);
  EXPECT_FLOAT_EQ(out[1].y, -1 + 20 - 9);
  EXPECT_EQ(out[1].above, 0);

  // The extra APC piece goes with the raw-record hull. Once a chassis base is configured, the
  // count is 0 even in the full game and for a team that had a piece before.
  test::load_config_with("units.veh.apc_chassis = 50");
  EXPECT_EQ(vehicle_extra_sprites(kApc, 1, 0, 0, out), 0);
}

TEST_F(VehicleSpritesTest, PartOffsets) {
  struct Case {
    const char* name;
    int kind, chassis, turret, hatch;
    float cx, cy, tx, ty, lx, ly, gx, gy;
    std::uint8_t layered;
  };
  // The two medium rows differ only in the hatch, 2 against 3, and mark the step from closed to
  // open: the gunner moves from x 0 to 4 while the lid stays. An unknown kind leaves hull, turret
  // and lid at 0, but its gunner still gets x 3.
  const Case cases[] = {
      {"light, hatch closed", kLight, 0, 0, 0, -11, -6, -9, -9, 2, -4, -2, -4, 1},
      {"jeep", kJeep, 1, 3, 0, -6, -6, -9, -5, 0, 0, -7, 1, 1},
      {"medium, hatch closed", kMedium, 1, 1, 2, -6, -7, -2, -6, 5, -6, 0, -6, 1},
      {"medium, hatch open", kMedium, 1, 1, 3, -6, -7, -2, -6, 5, -6, 4, -6, 1},
      {"heavy, hatch open", kHeavy, 0, 0, 5, -6, -6, -2, -7, 2, 2, 2, 2, 0},
      {"missile launcher", kMissile, 0, 0, 0, -6, -10, -6, -9, 0, 0, 3, 0, 0},
      {"crane", kCrane, 0, 0, 0, -6, -6, 0, -12, 0, 0, 3, 0, 0},
      {"unknown kind", 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VehiclePartOffsets o = resolve_vehicle_frames(c.kind, c.chassis, c.turret, c.hatch);
    // Exact comparison of floats is sound here because the expected offsets are small whole
    // numbers, which a float holds exactly.
    EXPECT_EQ(o.chassis_x, c.cx);
    EXPECT_EQ(o.chassis_y, c.cy);
    EXPECT_EQ(o.turret_x, c.tx);
    EXPECT_EQ(o.turret_y, c.ty);
    EXPECT_EQ(o.lid_x, c.lx);
    EXPECT_EQ(o.lid_y, c.ly);
    EXPECT_EQ(o.crew_x, c.gx);
    EXPECT_EQ(o.crew_y, c.gy);
    EXPECT_EQ(o.layered, c.layered);
  }

  // Nudges follow the raw chassis facing (0 here) and stack: the lid and the gunner ride the turret.
  test::load_config_with(
      "units.veh.light.chassis.dx0 = 3\nunits.veh.light.turret.dx0 = 1\nunits.veh.light.turret.dy0 = 2\n"
      "units.veh.light.barrel.dx0 = 7\nunits.veh.light.lid.dx0 = 10\nunits.veh.light.crew.dy0 = 5\n"
      "units.veh.light.turret.dx1 = 50");
  // The lid ends at 2 + 1 + 10 = 13, its own place plus the turret's nudge plus its own, and the
  // gunner's y at -4 + 2 + 5 = 3. The hull's 3 does not reach the turret, which is at -9 + 1 = -8.
  // The dx1 value of 50 belongs to facing 1 and must not show.
  const VehiclePartOffsets o = resolve_vehicle_frames(kLight, 0, 0, 0);
  EXPECT_EQ(o.chassis_x, -8);
  EXPECT_EQ(o.turret_x, -8);
  EXPECT_EQ(o.turret_y, -7);
  EXPECT_EQ(o.barrel_x, 7);
  EXPECT_EQ(o.barrel_y, 0);
  EXPECT_EQ(o.lid_x, 13);
  EXPECT_EQ(o.lid_y, -2);
  EXPECT_EQ(o.crew_x, -1);
  EXPECT_EQ(o.crew_y, 3);
}

}  // namespace
}  // namespace vorn
