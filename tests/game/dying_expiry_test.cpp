// The Dying expiry and the destroyed look: when corpses and buildings go, what a building's ruin
// keeps, and a factory's leftover layer.
#include <gtest/gtest.h>

#include "ecs/registry.hpp"
#include "game/death/dying_expiry.hpp"
#include "game/dos_world_support.hpp"
#include "platform/sdl.hpp"
#include "support/software_canvas.hpp"
#include "world/components/death_components.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A headless world whose dead buildings carry a real texture, made by a software renderer.
struct ExpiryWorld {
  // Member order matters: `r` refers to `world`, and the texture is made with the canvas's
  // renderer, so both must come after what they use. The destructor body runs before members are
  // destroyed, which releases the texture while its renderer still exists.
  World world;
  Registry& r = world.registry;
  test::SoftwareCanvas canvas{8, 8};
  SDL_Texture* texture = SDL_CreateTexture(canvas.renderer(), SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
  ExpiryWorld() { test::make_dos_world(world, 32, 32, 0); }
  ~ExpiryWorld() { SDL_DestroyTexture(texture); }
  // A copy would refer to the first object's registry and destroy the same texture twice.
  ExpiryWorld(const ExpiryWorld&) = delete;
  ExpiryWorld& operator=(const ExpiryWorld&) = delete;

  // Builds a building that is already dead: health 0 of 300 and a Dying record with 0.5 s to run.
  // It stands at pixel (64, 80), which is tile (4, 5) at 16 px a tile, and covers 4 x 3 tiles.
  Entity dead_building(std::uint8_t kind, std::uint8_t team, bool textured = true) {
    const Entity e = r.create();
    Building b;
    b.kind = kind;
    b.record = 12;
    r.emplace<Building>(e, b);
    r.emplace<Transform>(e, Transform{64, 80});
    r.emplace<TileFootprint>(e, TileFootprint{4, 5, 4, 3});
    r.emplace<Health>(e, Health{0, 300});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    Sprite s;
    s.texture = textured ? texture : nullptr;
    s.z = 10;
    r.emplace<Sprite>(e, s);
    r.emplace<Dying>(e, Dying{0.0f, 0.5f, 0});
    // The footprint, columns 4 to 7 and rows 5 to 7 of the 32-wide grid, is set to cost 0, so a
    // later cost of 100 shows that the expiry opened it.
    for (int y = 5; y < 8; ++y) {
      for (int x = 4; x < 8; ++x) world.nav_grid.cost[static_cast<std::size_t>(y) * 32 + x] = 0;
    }
    return e;
  }
  // Finds the ruin as the first Sprite without a Building. This works only while the test world
  // holds no other such sprite; kNullEntity means no ruin was left.
  Entity ruin_of() {
    for (const Entity e : r.view<Sprite>()) {
      if (!r.all_of<Building>(e)) return e;
    }
    return kNullEntity;
  }
};

TEST(DyingExpiry, ExpiresInTheStepThatReachesItsDuration) {
  World world;
  const Entity e = world.registry.create();
  world.registry.emplace<Dying>(e, Dying{0.0f, 0.8f, 0});
  // Three steps of 0.2 s reach 0.6 and the entity stays; the fourth reaches 0.8 and removes it in
  // that same call, so equality with the duration counts as expired.
  for (int i = 0; i < 3; ++i) {
    run_building_destruction_pass(world, 0.2f);
    ASSERT_TRUE(world.registry.valid(e)) << i;
  }
  run_building_destruction_pass(world, 0.2f);
  EXPECT_FALSE(world.registry.valid(e));

  // A bridge never expires and its time stands still.
  const Entity bridge = world.registry.create();
  // A duration of 0 would end any other entity at once, so only the BridgeState can keep this one.
  world.registry.emplace<Dying>(bridge, Dying{0.0f, 0.0f, 0});
  world.registry.emplace<BridgeState>(bridge);
  run_building_destruction_pass(world, 5.0f);
  EXPECT_TRUE(world.registry.valid(bridge));
  EXPECT_EQ(world.registry.get<Dying>(bridge).elapsed, 0.0f);
}

TEST(DyingExpiry, FortWaitsForPhase17AndItsRuinKeepsTheBurn) {
  ExpiryWorld w;
  const Entity fort = w.dead_building(0, 1);
  // While FortDestruction is present its phase decides, not the clock: a 10 s step against a 0.5 s
  // duration removes nothing in phase 5, and a 0.01 s step is enough in phase 17.
  w.r.emplace<FortDestruction>(fort).phase = 5;
  w.r.emplace<BuildingDamageFx>(fort).previous_health = 3;
  // Two health values are given so the source can be told apart: the ruin must take 37 from the
  // burn record, not the 3 in the fort's own damage record.
  w.r.emplace<FortBurnHealth>(fort, FortBurnHealth{37});
  // This record gives a radar a BuildingRuin in the next test; here it is present to show that a
  // fort gets none even so.
  w.r.emplace<NativeBuildingRuin>(fort);
  run_building_destruction_pass(w.world, 10.0f);
  ASSERT_TRUE(w.r.valid(fort)) << "duration long passed, demolition running";
  w.r.get<FortDestruction>(fort).phase = 17;
  run_building_destruction_pass(w.world, 0.01f);
  EXPECT_FALSE(w.r.valid(fort)) << "gone in the step the phase reached 17";
  const Entity ruin = w.ruin_of();
  ASSERT_NE(ruin, kNullEntity);
  EXPECT_FALSE(w.r.all_of<BuildingRuin>(ruin)) << "a fort's ruin is never rebuilt";
  EXPECT_EQ(w.r.get<BuildingDamageFx>(ruin).previous_health, 37);
  // The ruin is a new entity that takes over the texture but is drawn at z 4 instead of the
  // building's 10.
  EXPECT_EQ(w.r.get<Sprite>(ruin).z, 4);
  EXPECT_EQ(w.r.get<Sprite>(ruin).texture, w.texture);
}

TEST(DyingExpiry, RadarRuinWithAndWithoutRubble) {
  for (const bool rubble : {true, false}) {
    ExpiryWorld w;
    const Entity radar = w.dead_building(2, 3);
    w.r.emplace<DosProducer>(radar, DosProducer{70, 90});
    // Twelve rubble cells match the 4 x 3 footprint, and their presence decides two things: the
    // nav costs are left as they are, and the ruin gets the BuildingRuin record with the old kind,
    // size and health.
    if (rubble) w.r.emplace<NativeBuildingRuin>(radar, NativeBuildingRuin{4, 5, 4, 3, std::vector<std::uint8_t>(12, 7)});
    run_building_destruction_pass(w.world, 1.0f);
    EXPECT_FALSE(w.r.valid(radar));
    const Entity ruin = w.ruin_of();
    ASSERT_NE(ruin, kNullEntity);
    EXPECT_EQ(w.r.get<Transform>(ruin).y, 80);
    // Tile (5, 6) lies inside the footprint, so it still reads the 0 set by `dead_building` when
    // nothing touched it.
    EXPECT_EQ(w.world.nav_grid.cost_at(5, 6), rubble ? 0 : 100) << "costs left alone only over rubble";
    EXPECT_EQ(w.r.all_of<BuildingRuin>(ruin), rubble);
    if (rubble) {
      const BuildingRuin& b = w.r.get<BuildingRuin>(ruin);
      EXPECT_EQ(b.kind, 2);
      EXPECT_EQ(b.record, 12);
      EXPECT_EQ(b.tile_w, 4);
      EXPECT_EQ(b.max_health, 300);
      // The producer flag and position come from the DosProducer put on the radar above, as the
      // radar itself is gone by now.
      EXPECT_EQ(b.producer, 1);
      EXPECT_EQ(b.producer_y, 90);
      EXPECT_EQ(b.rubble_h, 3u);
      EXPECT_EQ(b.rubble.size(), 12u);
      EXPECT_EQ(b.rebuilt, 0);
    }
  }
  // Without a texture there is no ruin at all; the footprint still opens.
  ExpiryWorld w;
  w.dead_building(2, 3, false);
  run_building_destruction_pass(w.world, 1.0f);
  EXPECT_EQ(w.ruin_of(), kNullEntity);
  EXPECT_EQ(w.world.nav_grid.cost_at(5, 6), 100);
}

TEST(DyingExpiry, FactoryRuinsKeepALeftoverLayer) {
  struct Case {
    std::uint8_t kind, team;
    std::int32_t layers, sprite, palette;
  };
  // Team 6 leaves no layer. For the other two the palette is the team number less one: team 2
  // gives 1 and team 4 gives 3. The sprite differs between kinds 4 and 5.
  for (const Case c : {Case{4, 6, 0, 0, 0}, Case{4, 2, 1, 3697, 1}, Case{5, 4, 1, 3695, 3}}) {
    ExpiryWorld w;
    const Entity factory = w.dead_building(c.kind, c.team);
    FactoryAnimation anim;
    // Running values are filled in on purpose, so the zeros checked below show that the ruin
    // starts from a reset animation and does not inherit the factory's.
    anim.working_phase = 9;
    anim.smoke_shown = 1;
    anim.layer_count = 7;
    w.r.emplace<FactoryAnimation>(factory, anim);
    run_building_destruction_pass(w.world, 1.0f);
    const Entity ruin = w.ruin_of();
    ASSERT_NE(ruin, kNullEntity);
    const FactoryAnimation& left = w.r.get<FactoryAnimation>(ruin);
    EXPECT_EQ(left.layer_count, c.layers) << int(c.team);
    EXPECT_EQ(left.working_phase, 0);
    EXPECT_EQ(left.smoke_shown, 0);
    if (c.layers == 1) {
      EXPECT_EQ(left.layers[0].sprite, c.sprite);
      EXPECT_EQ(left.layers[0].palette, c.palette);
    }
  }
}

TEST(DyingExpiry, DestroyedLookOnceAndNotBeforeTheDemolition) {
  World world;
  Registry& r = world.registry;
  const Entity factory = r.create();
  r.emplace<Building>(factory).kind = 4;
  r.emplace<OwnerTeam>(factory, OwnerTeam{1});
  r.emplace<Sprite>(factory);
  r.emplace<Dying>(factory);
  r.emplace<FactoryAnimation>(factory).layer_count = 5;
  run_destroyed_sprite_pass(world);
  EXPECT_EQ(r.get<Building>(factory).state, 1);
  EXPECT_EQ(r.get<FactoryAnimation>(factory).layer_count, 1);
  // The look replaced the five layers by one. Putting five back and asking again shows that state
  // 1 stops a second run, which would cut them to one once more.
  r.get<FactoryAnimation>(factory).layer_count = 5;
  building_sprite_frame(r, factory);
  EXPECT_EQ(r.get<FactoryAnimation>(factory).layer_count, 5) << "applied once";

  const Entity fort = r.create();
  r.emplace<Building>(fort).kind = 1;
  r.emplace<Sprite>(fort);
  // Phase 16 is the last one that still holds the destroyed look back; 17 is the same phase that
  // lets a fort expire.
  r.emplace<FortDestruction>(fort).phase = 16;
  building_sprite_frame(r, fort);
  EXPECT_EQ(r.get<Building>(fort).state, 0);
  r.get<FortDestruction>(fort).phase = 17;
  building_sprite_frame(r, fort);
  EXPECT_EQ(r.get<Building>(fort).state, 1);

  // Without a Sprite it ends silently.
  const Entity bare = r.create();
  r.emplace<Building>(bare).kind = 2;
  building_sprite_frame(r, bare);
  EXPECT_EQ(r.get<Building>(bare).state, 0);
}

}  // namespace
}  // namespace vorn
