// The audio manager with DOS samples: loading and caching them, the loose fallback, menu pairs,
// random picks, the channels left for effects, and an effect-list sound heard end to end.
#include <SDL_mixer.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "audio/audio_manager.hpp"
#include "audio/sound_names.hpp"
#include "dos/tables/fx_list.hpp"
#include "ecs/registry.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/install_builder.hpp"
#include "fixtures/sound_builders.hpp"
#include "game/effects/effect_services.hpp"
#include "support/env_var.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An install with a few samples and a loose sounds folder, and a ready manager on the dummy driver.
class DosSampleManagerTest : public ::testing::Test {
 protected:
  // Starts only SDL's event subsystem and makes the loose sounds folder. The environment variables
  // and the install folder are already in place by then, because members are built before SetUp
  // runs.
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    std::filesystem::create_directories(dir / "assets" / "sounds");
    // A fixed seed keeps the test that draws from a list repeatable from run to run.
    seed_sound_pick_random(7);
  }
  void TearDown() override { SDL_Quit(); }

  // Puts a short mono 8-bit WAV of 400 samples in the loose sounds folder, where the fallback
  // looks when the install has no such RAW.
  void loose(const std::string& name) {
    fixtures::ByteWriter::write_file(dir / "assets" / "sounds" / name,
                                     fixtures::wav_8bit(fixtures::raw_square(400, 8, 50), 1, 11025));
  }

  // Each test builds its own AudioManager after these are set. A null value means the variable is
  // unset, so a VORN_NO_AUDIO from the caller's shell cannot switch the sound off.
  test::EnvVar driver{"SDL_AUDIODRIVER", "dummy"};
  test::EnvVar no_audio{"VORN_NO_AUDIO", nullptr};
  // Must stay above the three members below: members are initialised in declaration order, and
  // each of those builds its path from this folder.
  test::TempDir dir;
  test::EnvVar dos_dir{"VORN_DOS_DIR", (dir / "dos").c_str()};
  test::EnvVar assets{"VORN_ASSETS_DIR", (dir / "assets").c_str()};
  fixtures::InstallBuilder install{dir / "dos"};
};

TEST_F(DosSampleManagerTest, SamplesLoadFromAudioFirstAndMissesAreCached) {
  // The lengths tell the files apart: 100 samples under AUDIO/, 1000 at the root. If the root were
  // searched first, SAME would come out longer than OTHER.
  install.file("AUDIO/SAME.RAW", fixtures::raw_square(100, 4, 40));
  install.file("SAME.RAW", fixtures::raw_square(1000, 4, 40));
  install.file("AUDIO/OTHER.RAW", fixtures::raw_square(100, 4, 40));
  install.file("ROOTONLY.RAW", fixtures::raw_square(1000, 4, 40));
  install.file("AUDIO/ODD.RAW", fixtures::raw_constant(3, 200));
  install.file("AUDIO/EMPTY.RAW", std::vector<std::uint8_t>{});
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  // Captured only once the manager exists, so that its own start-up lines do not count.
  test::LogCapture log;

  Mix_Chunk* same = audio.load_dos_sample("SAME", 127, 11025);
  Mix_Chunk* other = audio.load_dos_sample("OTHER", 127, 11025);
  Mix_Chunk* root = audio.load_dos_sample("ROOTONLY", 127, 11025);
  ASSERT_TRUE(same && other && root);
  EXPECT_EQ(same->alen, other->alen) << "AUDIO/SAME.RAW, not the longer one at the root";
  EXPECT_GT(root->alen, same->alen);
  // The same pointer means that the cached chunk was handed out, not a second copy loaded from the
  // file.
  EXPECT_EQ(audio.load_dos_sample("SAME", 127, 11025), same);
  EXPECT_NE(audio.load_dos_sample("SAME", 100, 11025), same) << "each volume is a sound of its own";
  EXPECT_NE(audio.load_dos_sample("ODD", 127, 11025), nullptr) << "three samples are a short sound";
  EXPECT_EQ(audio.load_dos_sample("EMPTY", 127, 11025), nullptr);

  EXPECT_EQ(audio.load_dos_sample("LATER", 127, 22050), nullptr);
  // cached_sound has three answers: no value when the key was never looked up, a null pointer when
  // the lookup failed, and a chunk when it worked. The key holds the rate here because it is not
  // 11025; at volume 127 and 11025 Hz the key is just RAW: and the name.
  EXPECT_EQ(audio.cached_sound("RAW:LATER:22050"), std::optional<const Mix_Chunk*>(nullptr));
  install.file("AUDIO/LATER.RAW", fixtures::raw_square(100, 4, 40));
  EXPECT_EQ(audio.load_dos_sample("LATER", 127, 22050), nullptr) << "a miss is never looked up again";
  EXPECT_NE(audio.load_dos_sample("LATER", 127, 11025), nullptr) << "another key looks again";
  // Seen from the install's root this path leads back to AUDIO/SAME.RAW, which exists, so the null
  // shows that the name itself is refused and not that a file is missing.
  EXPECT_EQ(audio.load_dos_sample("../dos/AUDIO/SAME", 127, 11025), nullptr);
  EXPECT_THAT(log.texts(), IsEmpty()) << "missing samples are not logged";
}

// Checks through the cache keys which file each kind of call went for, since what is heard on the
// dummy driver cannot be examined.
TEST_F(DosSampleManagerTest, LogicalNamesLoopsAndVoicesFindDosSamples) {
  install.file("AUDIO/ROB01.RAW", fixtures::raw_square(2000, 30, 80));
  install.file("AUDIO/LAVA.RAW", fixtures::raw_square(2000, 30, 80));
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  // A logical sound name is first turned into a DOS sample, here ROB01, and the loose file of that
  // name is only the second choice.
  audio.play_sound("selected_00.wav");
  EXPECT_NE(audio.cached_sound("RAW:ROB01").value_or(nullptr), nullptr);
  EXPECT_FALSE(audio.cached_sound("selected_00.wav")) << "no loose file was looked for";
  audio.play_loop("LAVA", 100, 22050);
  EXPECT_EQ(audio.loop_name(), "LAVA");
  // Both parts differ from the defaults, so the key carries volume 100 and rate 22050.
  EXPECT_TRUE(audio.cached_sound("RAW:LAVA@100:22050"));
  // The first name is the DOS sample and the second the loose file to use without it. ROB01
  // exists, so the second is never looked up.
  audio.play_voice("ROB01", "voice.wav");
  EXPECT_FALSE(audio.cached_sound("voice.wav"));
}

TEST_F(DosSampleManagerTest, DosSampleFallsBackToTheLooseWav) {
  loose("BEEP.wav");
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  test::LogCapture log;
  audio.play_dos_sample("BEEP", 127, 11025);
  // The RAW miss is cached as a null first, then the name with .wav added is loaded from the loose
  // folder.
  EXPECT_EQ(audio.cached_sound("RAW:BEEP"), std::optional<const Mix_Chunk*>(nullptr));
  EXPECT_NE(audio.cached_sound("BEEP.wav").value_or(nullptr), nullptr);
  // The fallback name stays inside "sounds".
  audio.play_dos_sample("../x", 127, 11025);
  EXPECT_EQ(audio.cached_sound("../x.wav"), std::optional<const Mix_Chunk*>(nullptr));
  // One line for two calls: the missing RAW files are silent, and only the refused loose name is
  // reported.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find("sound name leaves the sounds folder"), std::string::npos);

  audio.set_muted(true);
  audio.play_dos_sample("QUIET", 127, 11025);
  EXPECT_FALSE(audio.cached_sound("RAW:QUIET")) << "nothing is even loaded while muted";
}

TEST_F(DosSampleManagerTest, NothingPlaysWithoutAReadyManager) {
  // Overrides the fixture's unset variable for this test and has to come before the manager, which
  // reads it when it is built.
  test::EnvVar off("VORN_NO_AUDIO", "1");
  // The sample does exist, so the null below comes from the manager being off and not from a
  // missing file.
  install.file("AUDIO/BEEP3L.RAW", fixtures::raw_constant(10, 200));
  AudioManager audio;
  test::LogCapture log;
  audio.play_dos_sample("BEEP3L", 127, 11025);
  audio.play_menu_stereo("BEEP3L", "NONE", 30);
  const std::array<std::string_view, 1> names{"a.wav"};
  audio.play_random_sound(names);
  EXPECT_EQ(audio.load_dos_sample("BEEP3L", 127, 11025), nullptr);
  EXPECT_FALSE(audio.cached_sound("RAW:BEEP3L"));
  EXPECT_THAT(log.texts(), IsEmpty());
}

TEST_F(DosSampleManagerTest, MenuPairsPlayOnTheirOwnTrack) {
  // Long enough to be still playing when the next one comes.
  install.file("AUDIO/LONGL.RAW", fixtures::raw_square(40000, 20, 60));
  // Shorter than its left side on purpose: a pair of unequal lengths must still load.
  install.file("AUDIO/LONGR.RAW", fixtures::raw_square(30000, 20, 60));
  install.file("AUDIO/OTHERL.RAW", fixtures::raw_square(40000, 10, 60));
  install.file("AUDIO/OTHERR.RAW", fixtures::raw_square(40000, 10, 60));
  // Lies at the root only, so a pair that names it counts as missing.
  install.file("ROOTR.RAW", fixtures::raw_square(100, 10, 60));
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  test::LogCapture log;
  audio.play_menu_stereo("LONGL", "LONGR", 30);
  EXPECT_NE(audio.cached_sound("STEREO:LONGL:LONGR@30").value_or(nullptr), nullptr);
  // Mix_Playing(-1) counts the busy channels of the whole mixer, so 1 means that the pair takes a
  // single channel for both sides.
  EXPECT_EQ(Mix_Playing(-1), 1);
  audio.play_menu_stereo("OTHERL", "OTHERR", 127);
  EXPECT_EQ(Mix_Playing(-1), 1) << "a new pair replaces the sound on the menu track";

  audio.play_menu_stereo("LONGL", "ROOTR", 30);  // menu samples come from AUDIO/ only
  // The repeat adds no second log line, because the failed pair is cached under its key.
  audio.play_menu_stereo("LONGL", "ROOTR", 30);
  // One missing side is enough to drop the whole pair, even though LONGR exists.
  audio.play_menu_stereo("NONE", "LONGR", 40);
  EXPECT_THAT(log.texts(),
              ElementsAre("audio: missing menu stereo pair LONGL/ROOTR", "audio: missing menu stereo pair NONE/LONGR"));
  EXPECT_EQ(audio.cached_sound("STEREO:LONGL:ROOTR@30"), std::optional<const Mix_Chunk*>(nullptr));

  // The synthetic install carries the pair of menu request 1.
  fixtures::write_synthetic_samples(install);
  const MenuStereoSound* beep = menu_sound_request(1);
  ASSERT_NE(beep, nullptr);
  audio.play_menu_stereo(beep->left, beep->right, beep->volume);
  EXPECT_NE(audio.cached_sound("STEREO:BEEP3L:BEEP3R@30").value_or(nullptr), nullptr);

  audio.set_muted(true);
  // Muting writes a log line of its own, which must go before the check for silence.
  log.clear();
  audio.play_menu_stereo("MUTEDL", "MUTEDR", 30);
  EXPECT_THAT(log.texts(), IsEmpty());
  EXPECT_FALSE(audio.cached_sound("STEREO:MUTEDL:MUTEDR@30"));
}

// None of the listed files exists. A failed load still leaves a cache entry, so the cache shows
// which names were drawn.
TEST_F(DosSampleManagerTest, RandomSoundPlaysOneOfItsList) {
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  test::LogCapture log;
  const std::array<std::string_view, 3> names{"one.wav", "two.wav", "three.wav"};
  audio.play_random_sound({});
  EXPECT_THAT(log.texts(), IsEmpty());
  audio.play_random_sound(names);
  int tried = 0;
  for (std::string_view name : names) tried += audio.cached_sound(name).has_value();
  EXPECT_EQ(tried, 1) << "exactly one name of the list was played";
  // With the draw above this makes 41. At even odds a given name would be left out with a chance
  // of (2/3)^41, about 6 in 100 million.
  for (int i = 0; i < 40; ++i) audio.play_random_sound(names);
  for (std::string_view name : names) EXPECT_TRUE(audio.cached_sound(name)) << name << " is drawn in time";
  audio.set_muted(true);
  const std::array<std::string_view, 1> muted{"muted.wav"};
  audio.play_random_sound(muted);
  EXPECT_FALSE(audio.cached_sound("muted.wav"));
}

TEST_F(DosSampleManagerTest, EffectsHaveThirtyTwoFreeChannels) {
  install.file("AUDIO/SHOT.RAW", fixtures::raw_square(40000, 6, 90));
  // Long enough that nothing ends before the count below, however slowly a loaded machine runs this.
  install.file("AUDIO/PAIRL.RAW", fixtures::raw_square(40000, 6, 90));
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  // An argument of -1 only asks for the number of channels and changes nothing.
  EXPECT_GE(Mix_AllocateChannels(-1), 32);
  audio.play_loop("SHOT", 127, 11025);
  // Loop, voice and menu pair each hold a track of their own, so 32 free channels and 3 tracks
  // give the 35 expected below.
  audio.play_voice("SHOT", "");
  audio.play_menu_stereo("PAIRL", "PAIRL", 50);
  EXPECT_GE(Mix_AllocateChannels(-1), 35) << "the tracks come on top of the free channels";
  test::LogCapture log;
  // At 11025 Hz each shot lasts about 3.6 seconds, so the early ones still play while the later
  // ones look for a channel.
  for (int i = 0; i < 60; ++i) audio.play_dos_sample("SHOT", 127, 11025);
  EXPECT_EQ(Mix_Playing(-1), Mix_AllocateChannels(-1)) << "every channel is busy";
  EXPECT_THAT(log.texts(), IsEmpty()) << "sounds beyond the free channels are dropped silently";
}

// The captured output of the disk driver as signed 16-bit samples.
std::vector<std::int16_t> read_capture(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty list, and an odd byte at the end is dropped.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
  return samples;
}

// Plays effect 5 of a level's list (a RAW of 2000 samples of +100) through the simulation's seam
// and captures what the device puts out.
std::vector<std::int16_t> capture_effect_sound(const std::filesystem::path& dir, bool muted) {
  // Each run has its own file, so the muted run can never read back the loud one's output.
  const std::string out = (dir / (muted ? "muted.raw" : "loud.raw")).string();
  // Replaces the dummy driver until the function returns. It must be set before the manager opens
  // the device.
  test::EnvVar driver("SDL_AUDIODRIVER", "disk");
  test::EnvVar file("SDL_DISKAUDIOFILE", out.c_str());
  // Lets the disk driver write without waiting between buffers, so the capture need not take real
  // time.
  test::EnvVar delay("SDL_DISKAUDIODELAY", "0");
  {
    // The inner block ends the manager's life, and with it the device, before the file is read.
    AudioManager audio;
    if (!audio.is_ready()) return {};
    audio.set_muted(muted);
    // The effect call gets only the registry, so it reaches the manager through this global. It is
    // cleared again before the manager goes, or it would dangle.
    global_audio_manager = &audio;
    Registry registry;
    registry.ctx().emplace<DosFxList>().entries[5] = DosFxEntry{"LOUD", 11025, 127};
    play_dos_fx_sound(registry, 5);
    global_audio_manager = nullptr;
    // 2000 samples at 11025 Hz are 8000 device frames at 44100 Hz; wait well past them. The wait
    // ends as soon as the file has grown that far, so a generous limit only matters on a loaded machine.
    const Uint32 until = SDL_GetTicks() + 60000;
    std::error_code ec;
    while (std::filesystem::file_size(out, ec) < 400000 && SDL_GetTicks() < until) SDL_Delay(5);
  }
  return read_capture(out);
}

TEST_F(DosSampleManagerTest, EffectListSoundReachesTheOutput) {
  // RAW samples are unsigned with 128 as silence, so 228 is +100, or 100 x 256 = 25600 in 16 bits
  // before any gain. The limit of 8000 below leaves room for the gains.
  install.file("AUDIO/LOUD.RAW", fixtures::raw_constant(2000, 228));
  const std::vector<std::int16_t> loud = capture_effect_sound(dir.path(), false);
  if (loud.empty()) GTEST_SKIP() << "no disk audio driver here";
  int strong = 0;
  for (std::int16_t s : loud) strong += s > 8000;
  EXPECT_GT(strong, 4000) << "a steady positive signal";
  // Read as signed, the byte 228 would be -28, about -7168 in 16 bits, and would fail here.
  for (std::int16_t s : loud) ASSERT_GT(s, -2000) << "never a negative swing";

  const std::vector<std::int16_t> muted = capture_effect_sound(dir.path(), true);
  // Without this an empty capture would pass the loop below with nothing checked.
  ASSERT_FALSE(muted.empty());
  for (std::int16_t s : muted) ASSERT_EQ(s, 0) << "silent while muted";
}

}  // namespace
}  // namespace vorn
