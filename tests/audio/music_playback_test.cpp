// Music through the audio manager: roles, the swap of songs, fades, mute and the gain chain. The
// tests pull the music themselves (the device's pull is closed), so every frame is accounted for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include <SDL_mixer.h>

#include "audio/audio_manager.hpp"
#include "audio/music/music_roles.hpp"
#include "audio/music/opl_timbre_bank.hpp"
#include "core/config/settings.hpp"
#include "dos/files/install.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/music_builders.hpp"
#include "support/config_with.hpp"
#include "support/env_var.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using fixtures::ByteWriter;

TEST(MusicRoles, MapToTracksByEdition) {
  struct Case {
    const char* role;
    int edition;
    const char* track;
  };
  // In these cases the terrain tracks need edition 2: jungle is AJ1 there but AV1 in edition 1,
  // and an unknown music_ name also falls back to AV1. A plain track name just loses its ending,
  // and a name that fits nothing gives an empty string.
  const Case cases[] = {
      {"defeat", 1, "ALOSE"},
      {"victory", 2, "AWIN"},
      {"loading", 1, "ABATTLE"},
      {"AOPTIONS.MID", 1, "AOPTIONS"},
      {"music_volcanic.ogg", 2, "AV1"},
      {"music_desert.ogg", 1, "AV1"},
      {"music_desert.ogg", 2, "AD1"},
      {"music_arctic.ogg", 2, "AA1"},
      {"music_city.ogg", 2, "AC1"},
      {"music_jungle.ogg", 2, "AJ1"},
      {"music_jungle.ogg", 1, "AV1"},
      {"music_other", 2, "AV1"},
      {"theme.ogg", 2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(music_track_for_role(c.role, c.edition), c.track) << c.role << " " << c.edition;
}

TEST(MusicGain, TruncatesAndSaturates) {
  std::vector<std::int16_t> s = {20000, -20000, 3, -3, 0, 1000};
  // The gain is 2.25: 20000 would become 45000 and stops at 32767, while 3 becomes 6.75 and is cut
  // to 6. Cutting goes toward zero, so -3 gives -6, not -7.
  apply_music_gain(s.data(), s.size(), 1.0f * 0.75f * 3.0f);
  EXPECT_EQ(s, (std::vector<std::int16_t>{32767, -32768, 6, -6, 0, 2250}));
  std::vector<std::int16_t> t = {7, -7};
  apply_music_gain(t.data(), t.size(), 0.5f);
  EXPECT_EQ(t, (std::vector<std::int16_t>{3, -3}));
}

class MusicPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only events are started here; the audio side is left to AudioManager, and the tests skip
    // when it is not ready.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    test::load_config_with("");
    ByteWriter::write_file(dir.path() / "SAMPLE.OPL", fixtures::synthetic_sample_opl());
    int seed = 0;
    for (const char* name : {"AOPTIONS", "ABATTLE", "AV1", "AWIN", "ALOSE"}) {
      ByteWriter::write_file(dir.path() / "AUDIO" / (std::string(name) + ".XMI"), fixtures::synthetic_song(seed++));
    }
    // A song file of zero length: present, yet with nothing to play.
    ByteWriter::write_file(dir.path() / "AUDIO" / "AD1.XMI", std::vector<std::uint8_t>{});
  }
  void TearDown() override { SDL_Quit(); }

  std::unique_ptr<AudioManager> manager() {
    auto audio = std::make_unique<AudioManager>();
    // Closing the stream stops the device from pulling music by itself; otherwise it would take
    // frames between the tests' pulls and the comparisons by position would fail.
    if (audio->is_ready()) audio->close_music_stream();
    return audio;
  }
  static std::vector<std::int16_t> pull(AudioManager& audio, int frames) {
    // Two samples a frame, left and right, so offsets into a pulled vector are twice the frame
    // count.
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    audio.render_music(out.data(), frames);
    return out;
  }

  // Members are built before SetUp runs, so the driver and the install path are in the environment
  // by the time an AudioManager is made. dir must stay above install, which takes its path.
  test::EnvVar driver{"SDL_AUDIODRIVER", "dummy"};
  test::EnvVar enabled{"VORN_NO_AUDIO", nullptr};
  test::TempDir dir;
  test::EnvVar install{"VORN_DOS_DIR", dir.path().c_str()};
};

TEST_F(MusicPlayback, SameRoleKeepsPlayingAndStopClears) {
  auto a = manager();
  if (!a->is_ready()) GTEST_SKIP() << "no sound device here";
  a->play_music("victory", 0.0f);
  ASSERT_TRUE(a->has_music_player());
  EXPECT_EQ(a->current_music(), "victory");
  const auto first = pull(*a, 3000);
  a->play_music("victory", 0.0f);  // not restarted
  const auto second = pull(*a, 3000);

  auto b = manager();
  b->play_music("victory", 0.0f);
  const auto whole = pull(*b, 6000);
  // The two pulls of 3000 frames must equal one unbroken run of 6000 by a second manager; a
  // restart would make the second pull repeat the opening. The second half starts at sample 6000,
  // which is 3000 frames times two.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), whole.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), whole.begin() + 6000));
  // Guards against two silent runs comparing equal.
  EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](std::int16_t v) { return v != 0; }));

  a->stop_music();
  EXPECT_FALSE(a->has_music_player());
  EXPECT_EQ(a->current_music(), "");
  const auto silent = pull(*a, 500);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t v) { return v == 0; }));
}

TEST_F(MusicPlayback, MissingOrEmptySongIsSilentWithoutMessage) {
  auto a = manager();
  if (!a->is_ready()) GTEST_SKIP() << "no sound device here";
  test::LogCapture log;
  a->play_music("music_desert.ogg", 0.0f);  // not the full game: the gameplay track
  EXPECT_TRUE(a->has_music_player());
  test::load_config_with("audio.music.gameplay = NOSUCH");
  // A different role is needed here, because asking again for the playing one would leave its song
  // running. The role is remembered even though no player was made.
  a->play_music("music_arctic.ogg", 0.0f);
  EXPECT_FALSE(a->has_music_player());
  EXPECT_EQ(a->current_music(), "music_arctic.ogg");
  EXPECT_THAT(log.texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("OPL load failed"))));
}

// Muted, the stream gets silence and the song stands still: after unmuting it goes on from where
// it was, as if the muted time had not been.
TEST_F(MusicPlayback, MutedMusicDoesNotAdvance) {
  auto a = manager();
  if (!a->is_ready()) GTEST_SKIP() << "no sound device here";
  a->play_music("AOPTIONS.MID", 0.0f);
  const auto before = pull(*a, 2000);
  a->set_muted(true);
  const auto muted = pull(*a, 5000);
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](std::int16_t v) { return v == 0; }));
  a->set_muted(false);
  const auto after = pull(*a, 2000);
  auto b = manager();
  b->play_music("AOPTIONS.MID", 0.0f);
  const auto straight = pull(*b, 4000);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), straight.begin()));
  // The muted 5000 frames leave no gap: the song resumes at frame 2000 of the straight run, which
  // is sample 4000.
  EXPECT_TRUE(std::equal(after.begin(), after.end(), straight.begin() + 4000));
}

TEST_F(MusicPlayback, FadeInEndsAfterItsTimeWhateverTheBufferSize) {
  auto a = manager();
  if (!a->is_ready()) GTEST_SKIP() << "no sound device here";
  const int full = static_cast<int>(std::ceil(0.8 * 49716));  // 39773 frames
  for (const int buffer : {1, 2, 7, 100, 441, 1024, 4095, 4096}) {
    // Asking for the role that is already playing keeps its song, so the music is stopped first to
    // let each buffer size begin a new fade at level 0.
    a->stop_music();
    a->play_music("loading", 0.8f);
    EXPECT_EQ(a->fade_level(), 0.0f);
    int done = 0;
    std::vector<std::int16_t> out(static_cast<std::size_t>(buffer) * 2);
    // Stops one buffer short of the full fade: with 4096 the ninth pull ends at 36864 frames,
    // still fading, and the tenth passes 39773 at 40960.
    while (done + buffer < full) {
      a->render_music(out.data(), buffer);
      done += buffer;
      ASSERT_LT(a->fade_level(), 1.0f) << buffer << " at " << done;
    }
    a->render_music(out.data(), buffer);
    EXPECT_EQ(a->fade_level(), 1.0f) << buffer;
  }
}

TEST_F(MusicPlayback, FadeOutHoldsAtZeroAndStopRestores) {
  auto a = manager();
  if (!a->is_ready()) GTEST_SKIP() << "no sound device here";
  a->play_music("loading", 0.0f);
  // The second argument is a speed in levels a second, so 1 / 0.6 takes 0.6 s, about 29830 frames:
  // 29 pulls of 1024 make 29696 and the thirtieth crosses the end.
  a->fade_music(0.0f, 1.0f / 0.6f);
  for (int i = 0; i < 29; ++i) pull(*a, 1024);  // 0.597 s
  EXPECT_GT(a->fade_level(), 0.0f);
  pull(*a, 1024);
  EXPECT_EQ(a->fade_level(), 0.0f);
  const auto quiet = pull(*a, 4096);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::int16_t v) { return v == 0; }));
  a->stop_music();
  EXPECT_EQ(a->fade_level(), 1.0f);

  // A rate that is not above 0, or NaN, is no fade: the level stays where it is.
  a->play_music("loading", 0.0f);
  for (const float rate : {-1.0f, 0.0f, std::nanf("")}) {
    a->fade_music(0.0f, rate);
    pull(*a, 49716);
    EXPECT_EQ(a->fade_level(), 1.0f) << rate;
  }
}

TEST_F(MusicPlayback, MissingBankLogsEveryAttempt) {
  // SetUp wrote the bank, so it is taken away before the manager is made. The log names the track,
  // not the role.
  std::filesystem::remove(dir.path() / "SAMPLE.OPL");
  auto a = manager();
  if (!a->is_ready()) GTEST_SKIP() << "no sound device here";
  test::LogCapture log;
  a->play_music("victory", 0.0f);
  a->play_music("defeat", 0.0f);
  EXPECT_THAT(log.texts(), ::testing::Contains("audio: OPL load failed for AWIN"));
  EXPECT_THAT(log.texts(), ::testing::Contains("audio: OPL load failed for ALOSE"));
}

// The whole road to a device: a one-note song at key 69, written by SDL's disk driver to a file at
// the mixer's own rate, measures 440 Hz by its zero crossings.
TEST(MusicOnDevice, MiddleAReachesTheDeviceAt440Hz) {
  test::TempDir dir;
  const auto capture = dir.path() / "capture.raw";
  test::EnvVar driver("SDL_AUDIODRIVER", "disk");
  test::EnvVar file("SDL_DISKAUDIOFILE", capture.c_str());
  test::EnvVar enabled("VORN_NO_AUDIO", nullptr);
  test::EnvVar install("VORN_DOS_DIR", dir.path().c_str());
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
  test::load_config_with("");
  // A carrier-only sine, so every period crosses zero once upward.
  const std::array<std::uint8_t, 12> sine = {0, 0x21, 0x3F, 0xF0, 0x0F, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x0F, 0x00};
  ByteWriter::write_file(dir.path() / "SAMPLE.OPL", fixtures::sample_opl({{0, 0, sine}}));
  ByteWriter::write_file(dir.path() / "AUDIO" / "AWIN.XMI",
                         fixtures::XmiBuilder().note(0, 0, 69, 127, 1200).end_of_track(1200).file());
  int rate = 0, channels = 0;
  Uint16 format = 0;
  {
    // The braces destroy the manager before SDL shuts down and before the capture is read back.
    // The device settings are asked for inside, while the mixer is open.
    AudioManager audio;
    if (!audio.is_ready() || !audio.has_music_stream()) {
      SDL_Quit();
      GTEST_SKIP() << "no disk audio here";
    }
    Mix_QuerySpec(&rate, &format, &channels);
    audio.play_music("victory", 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  SDL_Quit();
  ASSERT_EQ(format, AUDIO_S16LSB);
  std::ifstream in(capture, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> left;
  // One step is a whole frame, so only the left channel is kept. The casts to an unsigned byte
  // keep a low byte above 127 from filling the high byte with sign bits.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2 * static_cast<std::size_t>(channels)) {
    left.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  }
  // Positive-going zero crossings after the first tenth of a second.
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = static_cast<std::size_t>(rate / 10); i < left.size(); ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  // Also keeps last - first above zero for the division below.
  ASSERT_GT(crossings, 100u) << "captured " << left.size() << " frames at " << rate;
  // The device's own rate conversion adds a little (about 0.6 Hz here) to the 0.5 Hz of the chip.
  EXPECT_NEAR(static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first), 440.0, 1.0);
}

}  // namespace
}  // namespace vorn
