// Decorations: their animation definitions from the settings, the pass that places and animates
// them, the vents' rest on frame 0, and the sound pool splitter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/config/settings_decor.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "fixtures/sprite_bank_builder.hpp"
#include "game/bank_scope.hpp"
#include "game/effects/decor_anim.hpp"
#include "game/effects/sound_requests.hpp"
#include "support/software_canvas.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Copies the global decoration settings and puts them back in the destructor, so a test may change
// them freely and they are restored even if an ASSERT ends it early. Create it before the first
// change.
struct DecorScope {
  DecorScope() : saved(cfg::decor) {}
  ~DecorScope() { cfg::decor = saved; }
  DecorSettings saved;
};

// Takes the place in tiles and leaves the Transform at its default, so a correct pixel position
// can only come from the pass under test.
Entity decoration(World& w, std::uint8_t kind, std::uint16_t tx, std::uint16_t ty) {
  Registry& r = w.registry;
  const Entity e = r.create();
  r.emplace<Decor>(e, Decor{kind, tx, ty, kNullEntity});
  r.emplace<Transform>(e);
  r.emplace<Sprite>(e);
  r.emplace<DecorAnim>(e);
  return e;
}

TEST(DecorAnim, DefinitionsOfObjectKinds) {
  DecorScope scope;
  // The offset is set under the hut's index and read back below through object kind 17, which
  // checks the mapping between the two numberings.
  cfg::decor.offset[kDecorHut] = {3, -2};
  struct Case {
    int kind;
    std::int32_t sprite, frames;
  };
  // The four vents have strips of 8 frames that follow each other: 2152 + 8 = 2160, and so on up
  // to 2176. The other kinds are single pictures.
  for (const Case c : {Case{10, 335, 1}, Case{13, 2152, 8}, Case{14, 2160, 8}, Case{15, 2168, 8}, Case{16, 2176, 8},
                       Case{17, 2423, 1}, Case{52, 3668, 1}, Case{53, 3669, 1}}) {
    const DecorAnimDef d = decor_anim_def(c.kind);
    EXPECT_EQ(d.sprite_base, c.sprite) << c.kind;
    EXPECT_EQ(d.frames, c.frames) << c.kind;
  }
  EXPECT_EQ(decor_anim_def(17).dx, 3);
  EXPECT_EQ(decor_anim_def(17).dy, -2);
  EXPECT_FLOAT_EQ(decor_anim_def(14).dwell, cfg::decor.volcano_dwell);
  EXPECT_FLOAT_EQ(decor_anim_def(13).frame_time, 8.0f / 70.0f);

  // Still objects come from the actor-type table, and only while it has rows.
  const std::vector<DosObjectKindRow> saved = dos_unit_frame_table;
  dos_unit_frame_table.clear();
  EXPECT_EQ(decor_anim_def(22).sprite_base, -1);
  EXPECT_EQ(decor_anim_def(45).sprite_base, -1);
  // 46 rows make 45 the last valid index. All rows start with sprite 1157, and then row 45 alone
  // gets a real one, so kinds 44 and 45 show the two outcomes.
  dos_unit_frame_table.assign(46, DosObjectKindRow{1157, 0, 0, -1});
  dos_unit_frame_table[45].sprite = 900;
  EXPECT_EQ(decor_anim_def(45).sprite_base, 900);
  EXPECT_EQ(decor_anim_def(44).sprite_base, -1) << "1157 is the empty sprite";
  EXPECT_EQ(decor_anim_def(22).sprite_base, -1) << "kind 22 is no still object";
  dos_unit_frame_table = saved;
}

TEST(DecorAnim, PassPlacesAndDimsTheRestingVents) {
  DecorScope scope;
  cfg::decor.volc_dormant_dim = 0.5f;
  cfg::decor.offset[kDecorVolcanoHuge] = {4, 6};
  World w;
  run_decor_anim_pass(w, 0.1f);  // without a bank: nothing, not even a crash
  test::BankScope bank(2400);
  const Entity huge = decoration(w, 14, 10, 20);
  const Entity big = decoration(w, 15, 2, 2);
  const Entity link = w.registry.create();
  w.registry.emplace<Transform>(link);
  w.registry.emplace<Sprite>(link);
  w.registry.get<Decor>(huge).linked = link;
  // Fixes the C library's random sequence, so that whatever the pass draws from it repeats from
  // run to run.
  std::srand(7);
  // A step of no length still places the sprites, sets their textures and picks the rest delay,
  // but moves no animation on.
  run_decor_anim_pass(w, 0.0f);
  // Tile 10 is pixel 160 plus the offset 4; in y it is 320 + 6 = 326. The linked sprite goes one
  // tile further right, at 164 + 16 = 180.
  EXPECT_EQ(w.registry.get<Transform>(huge).x, 164);
  EXPECT_EQ(w.registry.get<Transform>(huge).y, 326);
  EXPECT_EQ(w.registry.get<Transform>(link).x, 180);
  EXPECT_EQ(w.registry.get<Sprite>(link).texture, bank.bank.texture(2241, 0));
  EXPECT_EQ(w.registry.get<Sprite>(huge).texture, bank.bank.texture(2160, 0));
  // 255 at half brightness is 127.5, which rounds to 128.
  EXPECT_EQ(w.registry.get<Sprite>(huge).colour[0], 128) << "a resting huge vent is dimmed";
  EXPECT_EQ(w.registry.get<Sprite>(big).colour[0], 255) << "big and small vents are not";

  // The rest delay is chosen once per vent, between 0 and the dwell.
  const DecorAnim& a = w.registry.get<DecorAnim>(huge);
  const float rest = a.hold;
  EXPECT_GE(rest, 0.0f);
  EXPECT_LE(rest, cfg::decor.volcano_dwell);
  // Stops 0.001 s short of the end of frame 0. The next step of 0.002 s passes that end by 0.001
  // s, so the two calls enclose the moment of change.
  run_decor_anim_pass(w, cfg::decor.volcano_frame_s + rest - 0.001f);
  EXPECT_EQ(a.frame, 0) << "frame 0 lasts one frame plus the rest";
  EXPECT_FLOAT_EQ(a.hold, rest);
  run_decor_anim_pass(w, 0.002f);
  EXPECT_EQ(a.frame, 1);
  EXPECT_EQ(w.registry.get<Sprite>(huge).texture, bank.bank.texture(2161, 0));
  EXPECT_EQ(w.registry.get<Sprite>(huge).colour[0], 255);
  // Three frame times on top of the 0.001 s already spent in frame 1 lead to frame 4, since frames
  // after the first have no rest.
  run_decor_anim_pass(w, cfg::decor.volcano_frame_s * 3.0f);
  EXPECT_EQ(a.frame, 4) << "a long step catches up several frames";
}

// Frame 0 lasts a frame time plus the rest, so a large negative dwell could make its length
// negative and the catch-up loop would never use up its time. That the call returns is the main
// check here.
TEST(DecorAnim, NegativeDwellCannotStallTheFrameLoop) {
  DecorScope scope;
  cfg::decor.volcano_dwell = -100.0f;
  test::BankScope bank(2400);
  World w;
  const Entity vent = decoration(w, 16, 1, 1);
  run_decor_anim_pass(w, 1.0f);  // an empty frame 0 would loop for ever
  EXPECT_LT(w.registry.get<DecorAnim>(vent).frame, 8);
}

TEST(SoundPool, SplitsAtCommasAndTrims) {
  struct Case {
    std::string pool;
    std::vector<std::string_view> names;
  };
  // The names are views that own no characters, so the pools stay in this array while they are
  // compared. Blank entries are dropped wherever they stand: the first pool has two names and two
  // blank entries.
  const Case cases[] = {
      {"EXP1,EXP2 , ,", {"EXP1", "EXP2"}},
      {"  ONE  ", {"ONE"}},
      {"", {}},
      {", ,,", {}},
      {"A,B,C", {"A", "B", "C"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_sound_pool(c.pool), c.names) << c.pool;
}

}  // namespace
}  // namespace vorn
