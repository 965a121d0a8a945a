// The audio manager without the application: the switch-off variable, gains, mute, and the loose
// sound cache.
#include "audio/audio_manager.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "core/app_harness.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/sound_builders.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

// Gives each test the dummy sound driver and SDL's event subsystem. VORN_NO_AUDIO is left to the
// tests, which set or clear it before building a manager.
class AudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0); }
  void TearDown() override { SDL_Quit(); }
  test::EnvVar driver{"SDL_AUDIODRIVER", "dummy"};
};

// Only the first character counts: unset, empty or starting with 0 leaves the sound on, and
// anything else switches it off. So 0no keeps it on, while a single space turns it off.
TEST_F(AudioManagerTest, NoAudioVariable) {
  struct Case {
    const char* value;
    bool disabled;
  };
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"0no", false}, Case{"1", true},
                       Case{" ", true}, Case{"yes", true}}) {
    // Lives for one round of the loop, so no case sees the value of the one before.
    test::EnvVar v("VORN_NO_AUDIO", c.value);
    EXPECT_EQ(audio_disabled_by_environment(), c.disabled) << (c.value ? c.value : "(unset)");
  }
  test::EnvVar v("VORN_NO_AUDIO", "1");
  // Starts before the manager here, unlike in the next test, because the line wanted is written
  // while the manager is built.
  test::LogCapture log;
  AudioManager audio;
  EXPECT_FALSE(audio.is_ready());
  EXPECT_THAT(log.texts(), ::testing::ElementsAre("audio: disabled by VORN_NO_AUDIO"));
}

TEST_F(AudioManagerTest, DisabledManagerOnlyTogglesMute) {
  test::EnvVar v("VORN_NO_AUDIO", "1");
  AudioManager audio;
  test::LogCapture log;
  // The mute flag changes without a device, but the change is not logged: the list of lines is
  // still empty at the end.
  audio.toggle_mute();
  EXPECT_TRUE(audio.is_muted());
  audio.play_sound("selected_grunt.wav");
  audio.play_voice("RIFLE3", "x.wav");
  audio.play_loop("LAVA", 100, 11025);
  EXPECT_EQ(audio.load_loose_sound("x.wav", true), nullptr);
  EXPECT_EQ(audio.loop_name(), "");
  EXPECT_TRUE(log.lines().empty());
}

// Gains are kept even when the manager is off, so the clamping can be checked without a sound
// device.
TEST_F(AudioManagerTest, GainsAreClampedToUnit) {
  test::EnvVar v("VORN_NO_AUDIO", "1");
  AudioManager audio;
  EXPECT_FLOAT_EQ(audio.get_master_gain(), 0.75f);
  // NaN has a case of its own because every ordering comparison with it is false, so a plain clamp
  // could let it through. It must become 0.
  for (const auto& [in, out] :
       {std::pair{1.7f, 1.0f}, std::pair{-1.0f, 0.0f}, std::pair{0.5f, 0.5f}, std::pair{std::nanf(""), 0.0f}}) {
    audio.apply_master_gain(in);
    EXPECT_FLOAT_EQ(audio.get_master_gain(), out);
  }
  audio.set_volumes(2.0f, -3.0f);
  EXPECT_FLOAT_EQ(audio.music_volume(), 1.0f);
  EXPECT_FLOAT_EQ(audio.effects_volume(), 0.0f);
}

TEST_F(AudioManagerTest, ReadyManagerLogsMuteAndCachesFailedLooseSounds) {
  test::EnvVar v("VORN_NO_AUDIO", nullptr);
  test::TempDir dir;
  test::EnvVar assets("VORN_ASSETS_DIR", dir.path().c_str());
  test::LogCapture log;
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  EXPECT_TRUE(audio.has_music_stream());
  EXPECT_THAT(log.texts(), ::testing::Contains("audio: SDL_mixer ready"));
  log.clear();
  // Two toggles bring the manager back to unmuted, so the loads below run with the sound on.
  audio.toggle_mute();
  audio.toggle_mute();
  EXPECT_THAT(log.texts(), ::testing::ElementsAre("audio: muted", "audio: unmuted"));

  log.clear();
  EXPECT_EQ(audio.load_loose_sound("missing.wav", true), nullptr);
  EXPECT_EQ(audio.load_loose_sound("missing.wav", true), nullptr);
  ASSERT_EQ(log.lines().size(), 1u);  // the failure is cached
  // rfind with position 0 can match only at the very start, so this checks the beginning of the
  // line and leaves the reason after it open.
  EXPECT_EQ(
      log.lines()[0].text.rfind("audio: MIX_LoadAudio(" + (dir / "sounds" / "missing.wav").string() + ") failed: ", 0),
      0u);

  // A name from the configuration that would leave the sounds folder is never opened.
  std::filesystem::create_directories(dir / "sounds");
  log.clear();
  EXPECT_EQ(audio.load_loose_sound("../secret.wav", true), nullptr);
  // An absolute name needs its own case: joining it to a folder with the path operator / drops the
  // folder altogether.
  EXPECT_EQ(audio.load_loose_sound("/etc/passwd", true), nullptr);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_NE(log.lines()[0].text.find("sound name leaves the sounds folder"), std::string::npos);

  // Nor is a folder or a named pipe in a sound's place, which would wait for a writer.
  std::filesystem::create_directories(dir / "sounds" / "folder.wav");
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(mkfifo((dir / "sounds" / "pipe.wav").c_str(), 0600), 0);
  log.clear();
  EXPECT_EQ(audio.load_loose_sound("folder.wav", true), nullptr);
  EXPECT_EQ(audio.load_loose_sound("pipe.wav", true), nullptr);
  EXPECT_THAT(log.texts(), ::testing::Each(::testing::HasSubstr("failed: not a regular file")));
  // Each also accepts an empty list, so the count is what proves that both names were reported.
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(AudioManagerTest, LooseSoundPlaysAndVoiceTracksWork) {
  test::EnvVar v("VORN_NO_AUDIO", nullptr);
  test::TempDir dir;
  test::EnvVar assets("VORN_ASSETS_DIR", dir.path().c_str());
  // A tiny 8-bit mono WAV.
  std::filesystem::create_directories(dir / "sounds");
  // The value 128 is silence in unsigned 8-bit sound, and 1000 samples at 11025 Hz last about 90
  // milliseconds.
  fixtures::ByteWriter::write_file(dir / "sounds" / "beep.wav",
                                   fixtures::wav_8bit(fixtures::raw_constant(1000, 128), 1, 11025));
  AudioManager audio;
  if (!audio.is_ready()) GTEST_SKIP() << "no sound device here";
  test::LogCapture log;
  EXPECT_NE(audio.load_loose_sound("beep.wav", true), nullptr);
  audio.play_sound("beep.wav");
  // With an empty DOS sample name the voice comes from the loose file.
  audio.play_voice("", "beep.wav");
  audio.stop_voice();
  audio.set_muted(true);
  audio.play_voice("", "beep.wav");  // stops the line and starts nothing
  // A failed load would have logged a line, so finding only the mute message shows that the calls
  // above went through without complaint.
  EXPECT_THAT(log.texts(), ::testing::ElementsAre("audio: muted"));
}

}  // namespace
}  // namespace vorn
