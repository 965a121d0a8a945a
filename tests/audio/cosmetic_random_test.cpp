/*
 * Checks the cosmetic random stream: how it steps, how bounded draws are cut from the new state,
 * and what speech draws write to a World's trace. A World's own registry draws from
 * world.rng_cosmetic, while a bare Registry gets a private generator that leaves the World
 * untouched. TraceCapture points the World's trace at memory so that a test can compare the text.
 * Expected values come from calling dos_rng_step alongside.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/speech/unit_radio.hpp"
#include "audio/speech/unit_speech.hpp"
#include "audio/speech_support.hpp"
#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Collects what a World writes to its trace file.
class TraceCapture {
 public:
  explicit TraceCapture(World& world) : world_(world) {
    file_ = open_memstream(&buffer_, &size_);
    world_.trace_file = file_;
    world_.trace_pass = 7;
    world_.trace_actor = 3;
  }
  // The World lets go of the stream before it closes, and the buffer is freed last because fclose
  // may still write to it. A capture must therefore end before its World does.
  ~TraceCapture() {
    world_.trace_file = nullptr;
    std::fclose(file_);
    std::free(buffer_);
  }
  std::string text() {
    // open_memstream brings buffer_ and size_ up to date only on a flush or close, and may move
    // the buffer.
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  World& world_;
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

TEST(CosmeticRandom, ARegistryWithoutTheStreamStepsAPrivateOneAndTracesNothing) {
  World world;
  TraceCapture trace(world);
  Registry other;
  DosCosmeticRandom& rng = cosmetic_random(other);
  EXPECT_EQ(rng.state, 0x1234);
  EXPECT_EQ(rng.state_ref, nullptr);
  EXPECT_EQ(&cosmetic_random(other), &rng);
  EXPECT_EQ(cosmetic_random_raw(rng, 0x3ffa7), dos_rng_step(0x1234));
  cosmetic_random_below(other, 7);
  EXPECT_EQ(rng.state, dos_rng_step(dos_rng_step(0x1234)));
  EXPECT_EQ(world.rng_cosmetic, 0x1234);
  EXPECT_TRUE(trace.text().empty());
}

TEST(CosmeticRandom, BoundedDrawsTakeTheTopOfTheNewState) {
  struct Case {
    std::uint16_t state;
    std::uint32_t n;
  };
  for (const Case c : {Case{0x1234, 7}, Case{0xBEEF, 7}, Case{0x8001, 0}, Case{0x4321, 1}, Case{0xFFFE, 10}}) {
    World world;
    world.rng_cosmetic = c.state;
    const std::uint16_t next = dos_rng_step(c.state);
    // For 7 the divisor is 65535 / 7 + 1 = 9363, so the largest state gives 65535 / 9363 = 6 and
    // the result stays below n. An n of 0 cannot be divided by and returns the whole state.
    const std::uint32_t expected = c.n == 0 ? next : c.n == 1 ? 0u : next / (0xFFFFu / c.n + 1u);
    EXPECT_EQ(cosmetic_random_below(world.registry, c.n), expected) << c.state << " below " << c.n;
    if (c.n == 7) {
      EXPECT_EQ(expected, next / 9363u);
    }
    if (c.n > 1) {
      EXPECT_LT(expected, c.n);
    }
    EXPECT_EQ(world.rng_cosmetic, next);
  }
}

TEST(CosmeticRandom, EachSpeechDrawWritesOneCosmeticLineWithItsSite) {
  World world;
  test::SpeechRecorder recorder;
  TraceCapture trace(world);
  Registry& r = world.registry;
  const std::uint16_t before = world.rng_cosmetic;
  cosmetic_random_raw(cosmetic_random(r), 0x3fff4);
  EXPECT_EQ(
      trace.text(), "7 cosmetic 0x3fff4 3 " + [&] {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%#06x", before);
        return std::string(hex);
      }() + "\n");

  // A select of a grunt: the own-line choice (0x41ddd), and the pool draw (0x66bb9) when it is odd.
  const Entity grunt = test::make_robot(r, 0);
  const std::uint16_t start = world.rng_cosmetic;
  unit_voice_event(r, grunt, kVoiceSelect, 0);
  const std::string text = trace.text();
  const bool own_line = (dos_rng_step(start) & 1) == 0;
  EXPECT_NE(text.find(" cosmetic 0x41ddd 3 "), std::string::npos);
  EXPECT_EQ(text.find(" cosmetic 0x66bb9 3 ") != std::string::npos, !own_line);
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  // The text still holds the line of the raw draw above, so one speech draw makes two lines and
  // two make three.
  EXPECT_EQ(lines, own_line ? 2u : 3u);

  // A chatter draw once the wait is over.
  std::uint8_t countdown = 0;
  radio_chatter_phrase(countdown, true, r);
  EXPECT_NE(trace.text().find(" cosmetic 0x3ffa7 3 "), std::string::npos);
}

}  // namespace
}  // namespace vorn
