/*
 * Pins down the 16-bit step behind the World's main and cosmetic random streams, and the separate
 * 32-bit generator for effect draws. The first tests fix the bare step function and check the skip
 * against it; the later ones draw through a World and rely on those values. Both streams start at
 * 0x1234, so a first draw moves either one to 0x32ea. Draws change the World, so the order of
 * calls within a test decides the numbers it expects. Trace output is read back from whatever
 * stream is attached as `world.trace_file`.
 */
#include "world/dos_random.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "world/components/context_records.hpp"
#include "world/dos_random_skip.hpp"
#include "game/dos_world_support.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Reads back everything written to a temporary C stream.
std::string drain(std::FILE* file) {
  // C does not allow a read straight after a write on the same stream; the flush and the rewind
  // make the switch legal and start the read at the first byte.
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

int bit(std::uint16_t s, int i) { return (s >> i) & 1; }

TEST(DosRandom, StepVectorsPeriodAndZero) {
  const std::uint16_t expected[8] = {0x32ea, 0x5b52, 0xfa2f, 0x30c1, 0x5d84, 0xf103, 0x2e19, 0x78b6};
  std::uint16_t s = 0x1234;
  for (std::uint16_t e : expected) {
    s = dos_rng_step(s);
    EXPECT_EQ(s, e);
  }
  s = dos_rng_step(0x1234);
  int period = 1;
  // The cap lies above the 65,536 possible states, so a step that never came back to 0x1234 would
  // fail the check below instead of looping forever.
  while (s != 0x1234 && period < 70000) {
    s = dos_rng_step(s);
    ++period;
  }
  // 16,383 is 2^14 - 1: from this start the generator visits only a quarter of the 16-bit states.
  EXPECT_EQ(period, 16383);
  EXPECT_EQ(dos_rng_step(0), 0);
}

// Bit i of the next state is r[i], an XOR of old bits. For 0x1234 the set bits are 2, 4, 5, 9 and
// 12, which makes r[1], r[3], r[5], r[6], r[7], r[9], r[12] and r[13] one: 0x32ea.
TEST(DosRandom, StepMatchesTheBitEquationsForEveryState) {
  // The counter is wider than the state because a 16-bit one would wrap at 0xFFFF and never end
  // the loop.
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    const auto s = static_cast<std::uint16_t>(v);
    const int r[16] = {bit(s, 14),
                       bit(s, 12) ^ bit(s, 0),
                       bit(s, 13) ^ bit(s, 1),
                       bit(s, 14) ^ bit(s, 2),
                       bit(s, 15) ^ bit(s, 3),
                       bit(s, 4),
                       bit(s, 5),
                       bit(s, 9) ^ bit(s, 6),
                       bit(s, 7),
                       bit(s, 8) ^ bit(s, 9) ^ bit(s, 11),
                       bit(s, 9) ^ bit(s, 10) ^ bit(s, 12),
                       bit(s, 10) ^ bit(s, 11) ^ bit(s, 13),
                       bit(s, 11) ^ bit(s, 12) ^ bit(s, 14),
                       bit(s, 12) ^ bit(s, 13) ^ bit(s, 15),
                       bit(s, 13) ^ bit(s, 14),
                       bit(s, 14) ^ bit(s, 15)};
    std::uint16_t want = 0;
    for (int i = 0; i < 16; ++i) want |= static_cast<std::uint16_t>(r[i] << i);
    ASSERT_EQ(dos_rng_step(s), want) << "state " << v;
  }
}

TEST(DosRandom, SkipEqualsThatManySteps) {
  // One step for every state pins the bit matrix; the powers of two are then checked against plain
  // stepping over counts that use low, high and all bits, past the 16,383-step period.
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    ASSERT_EQ(dos_rng_skip(static_cast<std::uint16_t>(v), 1), dos_rng_step(static_cast<std::uint16_t>(v))) << v;
  }
  for (const std::uint16_t start : {std::uint16_t{0x1234}, std::uint16_t{1}, std::uint16_t{0x8000}, std::uint16_t{0xFFFF},
                                    std::uint16_t{0xBEEF}, std::uint16_t{0}}) {
    // Zero steps must return the start unchanged, 4095 sets the twelve low bits of the count, 4096
    // a single one, and 70001 needs bit 16, so a skip that cut the count to 16 bits would fail.
    for (const std::uint32_t steps : {0u, 2u, 3u, 255u, 4095u, 4096u, 16383u, 16384u, 70001u}) {
      std::uint16_t s = start;
      for (std::uint32_t i = 0; i < steps; ++i) s = dos_rng_step(s);
      EXPECT_EQ(dos_rng_skip(start, steps), s) << "start " << start << ", " << steps << " steps";
    }
  }
}

TEST(DosRandom, SeedSplitsIntoHalvesAndAZeroHalfSticks) {
  World world;
  // The low half seeds the main stream and the high half the cosmetic one. A zero half stays at
  // zero because each new bit is an XOR of old bits.
  seed_dos_streams(world, 0xBEEF0000u);
  EXPECT_EQ(world.rng_main, 0);
  EXPECT_EQ(world.rng_cosmetic, 0xBEEF);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dos_rng_next(world, 1), 0);
  seed_dos_streams(world, 0x00001234u);
  EXPECT_EQ(world.rng_main, 0x1234);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cosmetic_random_below(world, 0), 0u);
}

TEST(DosRandom, TraceLinesAreWrittenBeforeEachStep) {
  World world;
  EXPECT_EQ(dos_rng_next(world, 0x4c4cb), 0x32ea);  // no trace file: nothing to write, no crash
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The draw above already moved the main stream to 0x32ea, so that is the state the first trace
  // line shows.
  world.trace_file = file;
  world.trace_pass = 17;
  world.trace_actor = 5;
  dos_rng_next(world, 0x4c4cb);
  world.trace_actor = -1;
  dos_rng_next(world, 0x62d28);
  EXPECT_EQ(cosmetic_random_below(world, 3), 0u);  // 0x32ea / 21846
  // A small state shows that the state is padded to four hex digits, while the site is printed as
  // plain 0x1.
  world.rng_main = 0x0005;
  dos_rng_next(world, 0x1);
  EXPECT_EQ(drain(file),
            "17 main 0x4c4cb 5 0x32ea\n"
            "17 main 0x62d28 -1 0x5b52\n"
            "17 cosmetic 0x66bb9 -1 0x1234\n"
            "17 main 0x1 -1 0x0005\n");
  world.trace_file = nullptr;
  std::fclose(file);
}

TEST(DosRandom, CosmeticDrawBelowN) {
  struct Case {
    std::uint32_t n;
    std::uint32_t want;
  };
  // From 0x1234 the next state is 0x32ea = 13034.
  const Case cases[] = {{0, 0x32ea}, {1, 0}, {2, 0},        {3, 0},         {4, 0},
                        {5, 0},      {6, 1}, {65535, 6517}, {65536, 13034}, {100000, 13034}};
  for (const Case& c : cases) {
    DosCosmeticRandom stream;
    EXPECT_EQ(cosmetic_random_below(stream, c.n), c.want) << "n " << c.n;
    EXPECT_EQ(stream.state, 0x32ea) << "the stream advances for n " << c.n;
  }
  // Every result lies below n.
  DosCosmeticRandom stream;
  for (std::uint32_t n = 1; n < 3000; n += 7) EXPECT_LT(cosmetic_random_below(stream, n), n);

  // The World's own stream steps `rng_cosmetic`, not the record's state; a replaced record steps its own.
  World world;
  cosmetic_random_below(world, 0);
  EXPECT_EQ(world.rng_cosmetic, 0x32ea);
  EXPECT_EQ(world.registry.ctx().get<DosCosmeticRandom>().state, 0x1234);
  // With the record erased, the next draw puts a fresh one in the context. That one starts at
  // 0x1234 and is no longer tied to `rng_cosmetic`, which therefore stays where it was.
  world.registry.ctx().erase<DosCosmeticRandom>();
  cosmetic_random_below(world, 0);
  EXPECT_EQ(world.rng_cosmetic, 0x32ea);
  EXPECT_EQ(world.registry.ctx().get<DosCosmeticRandom>().state, 0x32ea);
}

TEST(DosRandom, EffectDrawUsesMainStreamOnlyWithAMap) {
  World world;
  EXPECT_EQ(world.effects_lcg, 0x00C0FFEEu);
  // The product wraps modulo 2^32 by unsigned arithmetic. The top 24 bits are then scaled to 0..1;
  // 24 bits are as many as a float holds exactly.
  const std::uint32_t state = 0x00C0FFEEu * 1664525u + 1013904223u;
  const float u = static_cast<float>(state >> 8) / 16777215.0f;
  EXPECT_EQ(dos_fx_random(world), static_cast<std::uint32_t>(u * 65535.0f));
  EXPECT_EQ(world.rng_main, 0x1234);
  EXPECT_EQ(world.effects_lcg, state);
  // Map data that is not empty is enough to switch the source: from here on draws step the main
  // stream and leave `effects_lcg` alone.
  world.dos_map.assign(4, 0);
  test::TraceCapture trace(world);
  EXPECT_EQ(dos_fx_random(world), 0x32eau);
  EXPECT_EQ(dos_fx_random(world, 0x12345), dos_rng_step(0x32ea));
  EXPECT_EQ(world.effects_lcg, state);
  EXPECT_EQ(trace.sites(), (std::vector<unsigned>{0x62d28, 0x12345}));
}

// The draw value is computed in single precision: where the float product rounds up past the
// double one, the draw is one higher.
TEST(DosRandom, EffectDrawValueIsSinglePrecision) {
  int differ = 0;
  World world;
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t s = world.effects_lcg * 1664525u + 1013904223u;
    const float u = static_cast<float>(s >> 8) / 16777215.0f;
    // The double product is exact, as 24 and 16 significant bits fit in its 53, so truncating it
    // shows where the float product was rounded up to the next whole number.
    const std::uint32_t wide = static_cast<std::uint32_t>(static_cast<double>(u) * 65535.0);
    const std::uint32_t draw = effects_lcg_draw(world);
    EXPECT_EQ(draw, static_cast<std::uint32_t>(u * 65535.0f));
    if (draw != wide) ++differ;
  }
  EXPECT_GT(differ, 0);
}

}  // namespace
}  // namespace vorn
