// The music stream reaches the mixer's output: captured with SDL's disk audio driver, a constant
// 49716 Hz stereo signal comes out converted to the device format with its channels in place.
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <atomic>
#include <fstream>
#include <vector>

#include "core/app_harness.hpp"
#include "platform/music_stream.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

std::atomic<int> frames_asked{0};

void constant_signal(void*, std::int16_t* samples, int frames) {
  for (int i = 0; i < frames; ++i) {
    samples[2 * i] = 8000;
    samples[2 * i + 1] = -8000;
  }
  frames_asked += frames;
}

TEST(MusicStream, ConvertsTheSignalIntoTheMixerOutput) {
  test::TempDir dir;
  const std::string out = (dir / "out.raw").string();
  test::EnvVar driver("SDL_AUDIODRIVER", "disk");
  test::EnvVar file("SDL_DISKAUDIOFILE", out.c_str());
  test::EnvVar delay("SDL_DISKAUDIODELAY", "0");
  ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
  ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024), 0) << Mix_GetError();
  {
    MusicStream stream;
    ASSERT_TRUE(stream.open(&constant_signal, nullptr)) << SDL_GetError();
    const Uint32 until = SDL_GetTicks() + 5000;
    while (frames_asked < 20000 && SDL_GetTicks() < until) SDL_Delay(5);
    stream.close();
  }
  Mix_CloseAudio();
  SDL_Quit();
  ASSERT_GE(frames_asked.load(), 20000);

  std::ifstream in(out, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
  // The device keeps writing silence between closing the stream and closing the mixer, as much
  // as a busy machine lets it: only what the stream played counts.
  while (!samples.empty() && samples.back() == 0) samples.pop_back();
  ASSERT_GT(samples.size(), 8000u);
  // Past the converter's start-up, left stays near +8000 and right near −8000.
  int steady = 0;
  for (std::size_t i = 4000; i + 1 < samples.size(); i += 2) {
    if (samples[i] > 7000 && samples[i] < 9000 && samples[i + 1] < -7000 && samples[i + 1] > -9000) ++steady;
  }
  EXPECT_GT(steady, static_cast<int>((samples.size() - 4000) / 2 * 9 / 10));
}

}  // namespace
}  // namespace vorn
