// Sound names: configured pools, the order in which a logical name finds its DOS sample, and the
// per-kind overrides.
#include "audio/sound_names.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "core/config/settings.hpp"
#include "core/config/settings_units.hpp"

namespace vorn {
namespace {

// Every test starts from the built-in sound settings and leaves them so.
class SoundNamesTest : public ::testing::Test {
 protected:
  // Saves the global settings before replacing them, so TearDown can put them back for tests
  // elsewhere. The fixed seed makes the random picks the same on each run.
  void SetUp() override {
    saved_sounds_ = cfg::sounds;
    saved_audio_ = cfg::audio;
    cfg::sounds = SoundNamesConfig{};
    cfg::audio = AudioSettings{};
    seed_sound_pick_random(1234);
  }
  void TearDown() override {
    cfg::sounds = saved_sounds_;
    cfg::audio = saved_audio_;
  }

 private:
  SoundNamesConfig saved_sounds_;
  AudioSettings saved_audio_;
};

// Collects the distinct results of repeated picks. With enough draws the set shows both which
// names a pool can yield and which it cannot.
std::set<std::string> draws(std::string_view pool, int times) {
  std::set<std::string> seen;
  for (int i = 0; i < times; ++i) seen.insert(pick_sound_from_list(pool));
  return seen;
}

TEST_F(SoundNamesTest, PoolsTrimDropExtensionsAndUpperCase) {
  // The blank middle entry must not count as a choice: if it did, 200 draws would almost surely
  // put an empty string in the set.
  EXPECT_EQ(draws(" exp2.WAV , ,boom ", 200), (std::set<std::string>{"EXP2", "BOOM"}));
  struct Case {
    const char* pool;
    const char* pick;
  };
  // One usable name at most makes each pick certain. Just the last extension goes, so a.b.wav
  // gives A.B; .wav has nothing left and is dropped like a blank; a space inside a name stays.
  for (const Case c : {Case{"", ""}, Case{" , ,\t,", ""}, Case{".wav", ""}, Case{"\trifle3.raw\t", "RIFLE3"},
                       Case{"a.b.wav", "A.B"}, Case{"Machgun2", "MACHGUN2"}, Case{" x y ", "X Y"}}) {
    EXPECT_EQ(pick_sound_from_list(c.pool), c.pick) << c.pool;
  }
}

TEST_F(SoundNamesTest, SeededPicksRepeat) {
  std::string first, second;
  seed_sound_pick_random(99);
  for (int i = 0; i < 20; ++i) first += pick_sound_from_list("A,B,C,D");
  seed_sound_pick_random(99);
  for (int i = 0; i < 20; ++i) second += pick_sound_from_list("A,B,C,D");
  EXPECT_EQ(first, second);
  // Each pick is one letter, so the string has twenty characters and is compared with its first
  // letter repeated. Without this, a generator stuck on one name would pass the equality check
  // above.
  EXPECT_NE(first, std::string(20, first[0])) << "twenty draws of four names are not all alike";
}

TEST_F(SoundNamesTest, TableHoldsFortyTwoNamesMatchedExactly) {
  ASSERT_EQ(dos_sample_table().size(), 42u);
  // A set drops repeats, so its size matching the table's shows that no logical name has two rows.
  std::set<std::string_view> logical;
  for (const DosSampleName& row : dos_sample_table()) logical.insert(row.logical);
  EXPECT_EQ(logical.size(), 42u);
  struct Case {
    const char* name;
    const char* dos;
  };
  // The losing lines do not follow their numbers (00 gives COMP19, 07 gives COMP15), so the sample
  // has to be looked up, not computed. The upper-case name misses the table and falls through to
  // the plain rule: drop the extension and upper-case the rest.
  for (const Case c : {Case{"selected_grunt.wav", "ROB07"}, Case{"selected_pyro.wav", "ROB12"},
                       Case{"selected_laser.wav", "ROB11"}, Case{"selected_03.wav", "ROB04"},
                       Case{"acknowledge_11.wav", "ROB24"}, Case{"comp_gun_manufactured.wav", "COMP03"},
                       Case{"comp_youre_losing_00.wav", "COMP19"}, Case{"comp_youre_losing_07.wav", "COMP15"},
                       Case{"comp_youre_losing_09.wav", "COMP18"}, Case{"SELECTED_GRUNT.WAV", "SELECTED_GRUNT"}}) {
    EXPECT_EQ(dos_sample_for_sound(c.name), c.dos) << c.name;
  }
}

TEST_F(SoundNamesTest, LogicalNamesResolveInOrder) {
  struct Case {
    const char* what;
    std::function<void()> configure;
    const char* name;
    const char* dos;
  };
  // A configured pool beats the built-in sample, and a pool for one kind beats the generic one:
  // the sniper tries units[2].select, then voice_select, then ROB09. Structure explosions try
  // bld_death, then explosion_big, then their own name, while the victory sting ignores bld_death.
  // Fixed keys are returned untouched, so rob49.raw keeps its case and extension. An empty result
  // means there is no DOS sample to play, as with music files.
  const Case cases[] = {
      {"victory without its pool", [] { cfg::sounds.bld_death = "FOO"; }, "victory_sting.wav", "KOLTEXPLO5"},
      {"victory pool", [] { cfg::sounds.victory = "fanfare.wav"; }, "victory_sting.wav", "FANFARE"},
      {"structure explosion, first pool",
       [] {
         // Both pools are set so that the result shows which is asked first.
         cfg::sounds.bld_death = "foo";
         cfg::sounds.explosion_big = "bar";
       },
       "KOLTEXPLO4.wav", "FOO"},
      {"structure explosion, second pool", [] { cfg::sounds.explosion_big = "bar"; }, "KOLTEXPLO3.wav", "BAR"},
      {"structure explosion, no pool", [] {}, "KOLTEXPLO5.wav", "KOLTEXPLO5"},
      {"small explosion pool", [] { cfg::sounds.explosion_small = "pop"; }, "EXP2.wav", "POP"},
      {"sniper, no pools", [] {}, "selected_sniper.wav", "ROB09"},
      {"sniper, generic pool", [] { cfg::sounds.voice_select = "hey"; }, "selected_sniper.wav", "HEY"},
      {"sniper, kind pool first",
       [] {
         cfg::sounds.units[2].select = "snipe";
         cfg::sounds.voice_select = "hey";
       },
       "selected_sniper.wav", "SNIPE"},
      {"generic select", [] { cfg::sounds.voice_select = "hey"; }, "selected_04.wav", "HEY"},
      {"acknowledge pool", [] { cfg::sounds.voice_acknowledge = "ok"; }, "acknowledge_02.wav", "OK"},
      {"losing pool", [] { cfg::sounds.comp_youre_losing = "doom"; }, "comp_youre_losing_05.wav", "DOOM"},
      {"territory lost pool", [] { cfg::sounds.comp_territory_lost = "lost"; }, "comp_territory_lost.wav", "LOST"},
      {"vehicle pool", [] { cfg::sounds.comp_vehicle_manufactured = "v"; }, "comp_vehicle_manufactured.wav", "V"},
      {"robot pool", [] { cfg::sounds.comp_robot_manufactured = "r"; }, "comp_robot_manufactured.wav", "R"},
      {"gatling fixed key", [] {}, "GATTGUN.wav", "GATTGUN"},
      {"gatling kind pool", [] { cfg::sounds.units[14].fire = "brrt"; }, "GATTGUN.wav", "BRRT"},
      {"fixed key kept as written", [] { cfg::audio.sfx_territory_taken = "rob49.raw"; }, "territory_taken.wav",
       "rob49.raw"},
      {"empty fixed key means the loose file", [] { cfg::audio.sfx_radar.clear(); }, "comp_radar_activated.wav", ""},
      {"fort attack", [] {}, "comp_fort_under_attack.wav", "COMP16"},
      {"manufacture start", [] {}, "comp_starting_manufacture.wav", "COMP04"},
      {"music file", [] {}, "music_city.ogg", ""},
      {"midi file", [] {}, "x.mid", ""},
      {"upper-case midi file", [] {}, "X.MID", ""},
      {"sample name without a dot", [] {}, "beep", "BEEP"},
      {"sample name with its extension", [] {}, "RIFLE3.wav", "RIFLE3"},
      {"only an extension", [] {}, ".wav", ""},
  };
  for (const Case& c : cases) {
    // The fixture resets once per test, not per row, so each row clears what the previous one
    // configured.
    cfg::sounds = SoundNamesConfig{};
    cfg::audio = AudioSettings{};
    c.configure();
    EXPECT_EQ(dos_sample_for_sound(c.name), c.dos) << c.what;
  }
}

TEST_F(SoundNamesTest, UnitOverridesByClassKindAndEvent) {
  // The units array is flat: robots take slots 0 to 5, vehicles 6 to 12 and cannons 13 to 16.
  // Class 2 with kind 3 thus reads slot 13 + 3 = 16, and class 1 with kind 1 reads slot 6 + 1 = 7.
  cfg::sounds.units[0].fire = "bang";        // grunt
  cfg::sounds.units[5].select = "zap";       // laser, the last robot
  cfg::sounds.units[12].acknowledge = "ok";  // crane, the last vehicle
  cfg::sounds.units[16].death = "boom";      // missile cannon, the last cannon
  cfg::sounds.units[7].fire = "light";       // light tank
  struct Case {
    int unit_class;
    int kind;
    const char* event;
    const char* pick;
  };
  // A kind is bounded by its own class, so robot kind 6 yields nothing instead of running on into
  // the vehicles. Unknown classes, negative kinds, unset pools and a null event also give an empty
  // string, and event names must match in case.
  for (const Case c :
       {Case{0, 0, "fire", "BANG"}, Case{0, 5, "select", "ZAP"}, Case{1, 6, "acknowledge", "OK"},
        Case{2, 3, "death", "BOOM"}, Case{1, 1, "fire", "LIGHT"}, Case{1, 7, "fire", ""}, Case{0, 6, "fire", ""},
        Case{2, 4, "death", ""}, Case{-1, 0, "fire", ""}, Case{3, 0, "fire", ""}, Case{0, -1, "fire", ""},
        Case{0, 0, "Fire", ""}, Case{0, 0, "shoot", ""}, Case{0, 0, nullptr, ""}, Case{0, 1, "fire", ""}}) {
    // The event is replaced in the message when null, because a null character pointer must not be
    // streamed.
    EXPECT_EQ(unit_sound_override(c.unit_class, c.kind, c.event), c.pick)
        << c.unit_class << "/" << c.kind << "/" << (c.event ? c.event : "(null)");
  }
}

TEST_F(SoundNamesTest, MenuSoundRequests) {
  struct Case {
    int request;
    const char* left;
    const char* right;
    int volume;
  };
  for (const Case c : {Case{1, "BEEP3L", "BEEP3R", 30}, Case{2, "RSSBLIPL", "RSSBLIPR", 40},
                       Case{3, "BEEP7L", "BEEP7R", 35}, Case{4, "CLICK6L", "CLICK6R", 25}}) {
    const MenuStereoSound* sound = menu_sound_request(c.request);
    // Stops the test on null, since the next lines read through the pointer.
    ASSERT_NE(sound, nullptr) << c.request;
    EXPECT_EQ(sound->left, c.left);
    EXPECT_EQ(sound->right, c.right);
    EXPECT_EQ(sound->volume, c.volume);
  }
  // Requests run from 1 to 4; the numbers on either side give null, which a caller has to check
  // for.
  EXPECT_EQ(menu_sound_request(0), nullptr);
  EXPECT_EQ(menu_sound_request(5), nullptr);
}

TEST_F(SoundNamesTest, GenericVoiceOverrides) {
  cfg::sounds.voice_select = "sel.wav";
  cfg::sounds.voice_acknowledge = " ack ";
  EXPECT_EQ(generic_voice_override(false), "SEL");
  EXPECT_EQ(generic_voice_override(true), "ACK");
  // The select pool is still set here, so the empty result shows that an acknowledgement does not
  // borrow from it.
  cfg::sounds.voice_acknowledge.clear();
  EXPECT_EQ(generic_voice_override(true), "");
}

}  // namespace
}  // namespace vorn
