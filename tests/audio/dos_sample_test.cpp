// DOS samples as bytes: the WAV wrapper, volume scaling, cache keys, menu pairs, and where the
// files are looked for.
#include "audio/dos_sample.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "fixtures/byte_writer.hpp"
#include "fixtures/install_builder.hpp"
#include "fixtures/sound_builders.hpp"
#include "platform/sdl.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What SDL's own WAV reader makes of the bytes: the data, or nothing when it refuses them.
std::optional<Bytes> sdl_read_wav(const Bytes& wav, int* channels = nullptr, int* rate = nullptr) {
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  // The 1 makes SDL close the memory stream itself, on failure too.
  if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1, &spec, &buffer, &length)) {
    return std::nullopt;
  }
  Bytes data(buffer, buffer + length);
  SDL_FreeWAV(buffer);
  if (channels) *channels = spec.channels;
  if (rate) *rate = spec.freq;
  return data;
}

TEST(DosSample, HeaderBytesForMonoAndStereo) {
  for (const int channels : {1, 2}) {
    const Bytes samples(10 * channels, 140);
    Bytes header;
    ASSERT_TRUE(build_wav_header(header, samples.size(), channels, 22050));
    const Bytes expected = fixtures::wav_8bit(samples, channels, 22050);
    ASSERT_EQ(header.size(), kWavHeaderSize);
    EXPECT_EQ(header, Bytes(expected.begin(), expected.begin() + 44)) << channels << " channels";
  }
  Bytes prefix{1, 2, 3};
  ASSERT_TRUE(build_wav_header(prefix, 0, 1, 11025));
  EXPECT_EQ(prefix.size(), 3 + kWavHeaderSize) << "the header is appended";
}

TEST(DosSample, LengthsThatDoNotFitTheHeaderAreRefused) {
  // The size field in the header counts the data plus 36 bytes of header, so this is the longest
  // length that still fits in 32 bits: 4294967259 + 36 = 4294967295.
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max() - 36u;
  Bytes header;
  EXPECT_TRUE(build_wav_header(header, kLargest, 1, 11025));
  // The last byte is widened to unsigned before its shift, because 0xFF << 24 does not fit a
  // signed int.
  EXPECT_EQ(header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24,
            std::numeric_limits<std::uint32_t>::max());
  // 2^32 and 2^40 would both become 0 if cut to 32 bits, so the length has to be checked at full
  // width.
  for (const std::uint64_t length : {kLargest + 1, std::uint64_t{1} << 32, std::uint64_t{1} << 40}) {
    Bytes refused{7};
    EXPECT_FALSE(build_wav_header(refused, length, 2, 11025)) << length;
    EXPECT_EQ(refused, Bytes{7}) << "nothing appended";
  }
}

TEST(DosSample, VolumeScalesAroundSilence) {
  const Bytes samples{0, 127, 128, 255};
  struct Case {
    int volume;
    Bytes out;
  };
  // Samples are unsigned with silence at 128. At volume 25, 0 lies 128 below it and 128 * 25 / 127
  // is 25, giving 103; 255 lies 127 above, giving 153; and 127 is cut toward silence, giving 128.
  // Volumes outside 0 to 127 are clamped.
  for (const Case& c : {Case{25, {103, 128, 128, 153}}, Case{127, samples}, Case{200, samples},
                        Case{0, {128, 128, 128, 128}}, Case{-5, {128, 128, 128, 128}}, Case{64, {64, 128, 128, 192}}}) {
    const Bytes wav = dos_sample_wav(samples, c.volume, 11025);
    ASSERT_EQ(wav.size(), 48u);
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), c.out) << "volume " << c.volume;
  }
  EXPECT_TRUE(dos_sample_wav({}, 127, 11025).empty()) << "an empty sample is no sound";
}

TEST(DosSample, KeysAndRates) {
  struct Case {
    int volume;
    int rate;
    const char* key;
    int header_rate;
  };
  // Defaults leave no mark in the key: full volume drops the @ part and 11025 drops the rate part.
  // The key shows clamped values, so volume 200 shares the key of 127, and a rate of -7 becomes 1
  // and 200000 becomes 96000, in the key and the header alike.
  for (const Case c :
       {Case{200, 11025, "RAW:X", 11025}, Case{127, 11025, "RAW:X", 11025}, Case{-5, 11025, "RAW:X@0", 11025},
        Case{25, 11025, "RAW:X@25", 11025}, Case{127, 0, "RAW:X:1", 1}, Case{127, -7, "RAW:X:1", 1},
        Case{127, 200000, "RAW:X:96000", 96000}, Case{100, 22050, "RAW:X@100:22050", 22050}}) {
    EXPECT_EQ(dos_sample_key("X", c.volume, c.rate), c.key);
    const Bytes wav = dos_sample_wav(Bytes{128}, c.volume, c.rate);
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, c.header_rate) << c.key;
  }
  EXPECT_EQ(dos_sample_key("MACHGUN2", 100, 22050), "RAW:MACHGUN2@100:22050");
  EXPECT_EQ(menu_stereo_key("BEEP3L", "BEEP3R", 30), "STEREO:BEEP3L:BEEP3R@30");
  EXPECT_EQ(menu_stereo_key("L", "R", 127), "STEREO:L:R@127") << "the volume is always part of a pair's key";
  EXPECT_EQ(menu_stereo_key("L", "R", 300), "STEREO:L:R@127");
}

TEST(DosSample, MenuPairsInterleaveAndPadTheShorterSide) {
  const Bytes left = fixtures::raw_square(100, 8, 50);
  const Bytes right = fixtures::raw_constant(60, 200);
  const Bytes wav = menu_stereo_wav(left, right, 127);
  int channels = 0, rate = 0;
  const auto data = sdl_read_wav(wav, &channels, &rate);
  ASSERT_TRUE(data);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 11025);
  ASSERT_EQ(data->size(), 200u) << "100 frames";
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ((*data)[2 * i], left[i]);
    // The right side has only 60 samples; frames 60 to 99 get 128, which is silence.
    EXPECT_EQ((*data)[2 * i + 1], i < 60 ? 200 : 128) << "frame " << i;
  }
  const Bytes quiet = menu_stereo_wav(Bytes{0, 255}, Bytes{255}, 25);
  // Each frame is left then right: 0 and 255 become 103 and 153, then 255 becomes 153 and the
  // missing right sample is 128.
  EXPECT_EQ(Bytes(quiet.begin() + 44, quiet.end()), (Bytes{103, 153, 153, 128}));
  EXPECT_TRUE(menu_stereo_wav({}, right, 127).empty());
  EXPECT_TRUE(menu_stereo_wav(left, {}, 127).empty());
}

TEST(DosSample, SdlReadsEveryBuiltSampleWithItsLength) {
  // RIFF pads a chunk of odd length to an even one, so the odd counts check that the reader still
  // gets back exactly the samples.
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1001}}) {
    const Bytes samples = fixtures::raw_square(n, 4, 90);
    const auto data = sdl_read_wav(dos_sample_wav(samples, 127, 11025));
    ASSERT_TRUE(data) << n << ": " << SDL_GetError();
    EXPECT_EQ(*data, samples);
  }
}

class DosSampleFiles : public ::testing::Test {
 protected:
  // dir comes first because the two members below take its path while they are constructed.
  // read_dos_audio_raw is given no directory, so it depends on the environment variable.
  test::TempDir dir;
  fixtures::InstallBuilder install{dir.path(), fixtures::NameCase::Lower};
  test::EnvVar dos_dir{"VORN_DOS_DIR", dir.path().c_str()};
};

TEST_F(DosSampleFiles, SamplesComeFromAudioFirstThenTheRoot) {
  install.file("AUDIO/BOTH.RAW", fixtures::raw_constant(10, 1));
  install.file("BOTH.RAW", fixtures::raw_constant(20, 2));
  install.file("ROOT.RAW", fixtures::raw_constant(30, 3));
  install.file("AUDIO/EMPTY.RAW", Bytes{});
  EXPECT_EQ(read_dos_sample_file(dir.path(), "BOTH"), fixtures::raw_constant(10, 1));
  EXPECT_EQ(read_dos_sample_file(dir.path(), "root"), fixtures::raw_constant(30, 3));
  // An empty file counts as found and gives empty bytes, unlike a missing one, which gives no
  // value. read_dos_audio_raw answers a missing file with empty bytes instead.
  EXPECT_EQ(read_dos_sample_file(dir.path(), "EMPTY"), Bytes{});
  EXPECT_FALSE(read_dos_sample_file(dir.path(), "NONE"));
  EXPECT_FALSE(read_dos_sample_file({}, "BOTH")) << "no install";
  // Menu samples are looked for in AUDIO/ only.
  EXPECT_EQ(read_dos_audio_raw("both"), fixtures::raw_constant(10, 1));
  EXPECT_TRUE(read_dos_audio_raw("ROOT").empty());
  EXPECT_TRUE(read_dos_audio_raw("NONE").empty());
}

TEST_F(DosSampleFiles, NamesNeverLeaveTheInstallAndOnlyFilesAreRead) {
  test::TempDir outside;
  fixtures::ByteWriter::write_file(outside / "SECRET.RAW", fixtures::raw_constant(8, 9));
  std::filesystem::create_directories(dir / "audio");
  // The file really exists, so a miss means the name was refused. The climb relies on both
  // temporary folders sharing a parent. The three names climb from the root, from AUDIO/, and from
  // the root by way of AUDIO/.
  const std::string climb = "../" + outside.path().filename().string() + "/SECRET";
  for (const std::string& name :
       {climb, "../" + climb, "AUDIO/../../" + outside.path().filename().string() + "/SECRET"}) {
    EXPECT_FALSE(read_dos_sample_file(dir.path(), name)) << name;
    EXPECT_TRUE(read_dos_audio_raw(name).empty()) << name;
  }
  std::filesystem::create_directories(dir / "audio" / "folder.raw");
  EXPECT_FALSE(read_dos_sample_file(dir.path(), "FOLDER")) << "a folder is no sample";
  EXPECT_TRUE(read_dos_audio_raw("FOLDER").empty());
  // Opening a named pipe for reading blocks until a writer comes, so a reader that tried would
  // hang the test here.
  ASSERT_EQ(mkfifo((dir / "audio" / "pipe.raw").c_str(), 0600), 0);
  EXPECT_FALSE(read_dos_sample_file(dir.path(), "PIPE")) << "a named pipe is never opened";
  EXPECT_TRUE(read_dos_audio_raw("PIPE").empty());
}

}  // namespace
}  // namespace vorn
