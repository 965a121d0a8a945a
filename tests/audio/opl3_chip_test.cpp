// The chip against its own cases, against hand-worked values, and against the plain reference chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "audio/music/opl3_chip.hpp"
#include "fixtures/opl3_oracle.hpp"

namespace vorn {
namespace {

std::unique_ptr<Opl3Chip> fresh_chip() {
  auto chip = std::make_unique<Opl3Chip>();
  opl3_chip_reset(*chip, kOplRate);
  return chip;
}

std::unique_ptr<oracle::Opl3Chip> fresh_oracle() {
  auto chip = std::make_unique<oracle::Opl3Chip>();
  oracle::opl3_chip_reset(*chip, kOplRate);
  return chip;
}

// Both chips get the same writes at once.
struct ChipPair {
  std::unique_ptr<Opl3Chip> chip = fresh_chip();
  std::unique_ptr<oracle::Opl3Chip> ref = fresh_oracle();
  void write(std::uint16_t reg, std::uint8_t v) {
    opl3_write_register(*chip, reg, v);
    oracle::opl3_write_register(*ref, reg, v);
  }
  void buffered(std::uint16_t reg, std::uint8_t v) {
    opl3_write_buffered(*chip, reg, v);
    oracle::opl3_write_buffered(*ref, reg, v);
  }
  // Samples both; returns the engine's samples after checking they equal the reference's.
  std::vector<std::array<std::int16_t, 4>> run(int samples) {
    std::vector<std::array<std::int16_t, 4>> out;
    for (int i = 0; i < samples; ++i) {
      const auto a = opl3_generate_sample(*chip);
      const auto b = oracle::opl3_generate_sample(*ref);
      if (a != b) {
        ADD_FAILURE() << "sample " << i << " differs: " << a[0] << "," << a[1] << "," << a[2] << "," << a[3]
                      << " vs " << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
        break;
      }
      out.push_back(a);
    }
    return out;
  }
};

// A sustained sine voice on a chip channel (0..8 of bank 0).
template <typename Write>
void sine_voice(Write&& write, int ch, int fnum, int block) {
  constexpr int kOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  const int m = kOffset[ch], c = m + 3;
  write(0x20 + m, 0x21), write(0x40 + m, 0x10), write(0x60 + m, 0xF4), write(0x80 + m, 0x24);
  write(0x20 + c, 0x21), write(0x40 + c, 0x00), write(0x60 + c, 0xF2), write(0x80 + c, 0x14);
  write(0xC0 + ch, 0x32);
  write(0xA0 + ch, fnum & 0xFF), write(0xB0 + ch, 0x20 | block << 2 | fnum >> 8);
}

TEST(Opl3Chip, SilentAfterReset) {
  ChipPair pair;
  for (const auto& s : pair.run(3000)) ASSERT_EQ(s, (std::array<std::int16_t, 4>{0, 0, 0, 0}));
}

TEST(Opl3Chip, TablesFollowTheirFormulas) {
  const auto ls = opl3_log_sine_table();
  const auto ex = opl3_exp_table();
  EXPECT_EQ(ls[0], 2137);
  EXPECT_EQ(ls[1], 1731);
  EXPECT_EQ(ls[2], 1543);
  EXPECT_EQ(ls[255], 0);
  EXPECT_EQ(ex[0], 2042);
  EXPECT_EQ(ex[1], 2037);
  EXPECT_EQ(ex[2], 2031);
  EXPECT_EQ(ex[255], 1024);
}

TEST(Opl3Chip, SineAtFullLevelPeaksAt4084AndMinus4085) {
  for (const int phase : {256, 768}) {
    auto chip = fresh_chip();
    Opl3Slot& s = chip->slots[0];
    s.env_level = 0;
    s.env_phase = 2;  // sustain
    s.key = 1;
    s.phase_acc = static_cast<std::uint32_t>(phase) << 9;
    opl3_generate_sample(*chip);
    EXPECT_EQ(s.out, phase == 256 ? 4084 : -4085);
  }
}

TEST(Opl3Chip, UnusedRegistersChangeNothing) {
  ChipPair plain, poked;
  auto voice = [](ChipPair& p) { sine_voice([&](int r, int v) { p.write(r, v); }, 7, 580, 4); };
  voice(plain);
  voice(poked);
  plain.write(0x105, 1);
  poked.write(0x105, 1);
  poked.write(0xA9, 0xFF);
  poked.write(0x1BD, 0xFF);
  const auto a = plain.run(4000);
  const auto b = poked.run(4000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(poked.chip->rhythm, 0);
}

TEST(Opl3Chip, WithoutOpl3ModeWaveformsAndOutputBitsAreLimited) {
  auto chip = fresh_chip();
  opl3_write_register(*chip, 0xE0, 5);
  EXPECT_EQ(chip->slots[0].waveform_select, 1);
  opl3_write_register(*chip, 0xC0, 0x40);  // asks for output C only
  EXPECT_EQ(chip->channels[0].mask_a, 0xFFFF);
  EXPECT_EQ(chip->channels[0].mask_b, 0xFFFF);
  EXPECT_EQ(chip->channels[0].mask_c, 0);
  EXPECT_EQ(chip->channels[0].mask_d, 0);
  opl3_write_register(*chip, 0x105, 1);
  opl3_write_register(*chip, 0xE0, 5);
  EXPECT_EQ(chip->slots[0].waveform_select, 5);
  opl3_write_register(*chip, 0xC0, 0x40);
  EXPECT_EQ(chip->channels[0].mask_a, 0);
  EXPECT_EQ(chip->channels[0].mask_c, 0xFFFF);
}

struct Applied {
  std::vector<std::pair<std::uint64_t, std::uint16_t>> writes;
  static void observe(void* self, std::uint64_t n, std::uint16_t reg, std::uint8_t) {
    static_cast<Applied*>(self)->writes.push_back({n, reg});
  }
};

TEST(Opl3Chip, BufferedWritesAreSpacedTwoSamplesApart) {
  auto chip = fresh_chip();
  Applied applied;
  chip->observer = &Applied::observe;
  chip->observer_user = &applied;
  for (int i = 0; i < 100; ++i) opl3_generate_sample(*chip);
  ASSERT_EQ(chip->write_clock, 100u);
  opl3_write_buffered(*chip, 0x20, 1);
  opl3_write_buffered(*chip, 0x21, 2);
  opl3_write_buffered(*chip, 0x22, 3);
  EXPECT_EQ(chip->write_buffer[0].time, 100u);
  EXPECT_EQ(chip->write_buffer[1].time, 102u);
  EXPECT_EQ(chip->write_buffer[2].time, 104u);
  opl3_generate_sample(*chip);  // the sample whose counter is 100
  EXPECT_EQ(chip->slots[0].multiplier, 1);
  EXPECT_EQ(chip->slots[1].multiplier, 0);
  for (int i = 0; i < 4; ++i) opl3_generate_sample(*chip);
  EXPECT_EQ(chip->slots[2].multiplier, 3);
  const std::vector<std::pair<std::uint64_t, std::uint16_t>> want = {{101, 0x20}, {103, 0x21}, {105, 0x22}};
  EXPECT_EQ(applied.writes, want);
}

TEST(Opl3Chip, The1025thPendingWriteAppliesTheOldest) {
  ChipPair pair;
  pair.buffered(0x20, 0x0F);
  for (int i = 0; i < 1023; ++i) pair.buffered(0x40, 0x3F);
  EXPECT_EQ(pair.chip->slots[0].multiplier, 0);
  pair.buffered(0x21, 0x07);
  EXPECT_EQ(pair.chip->slots[0].multiplier, 15);
  EXPECT_EQ(pair.chip->write_clock, 2u);  // the oldest write's time
  EXPECT_EQ(pair.ref->slots[0].multiplier, 15);
  pair.run(2200);
  EXPECT_EQ(pair.chip->slots[1].multiplier, 7);
}

TEST(Opl3Chip, NoiseTremoloAndVibratoPeriods) {
  std::uint32_t reference = 1;
  std::uint32_t n = 1;
  for (int s = 0; s < 300; ++s) {  // nine-at-a-time stepping equals 36 single steps
    for (int k = 0; k < 36; ++k) reference = (reference >> 1) | (((reference ^ (reference >> 14)) & 1) << 22);
    n = opl3_noise_after_sample(n);
    ASSERT_EQ(n, reference);
  }
  // 36 and 2^23 - 1 share no factor, so the register's period in samples equals its period in steps.
  n = 1;
  std::uint64_t samples = 0;
  do {
    n = opl3_noise_after_sample(n);
    ++samples;
  } while (n != 1 && samples < 10'000'000);
  EXPECT_EQ(samples, 8'388'607u);

  auto chip = fresh_chip();
  std::vector<std::uint64_t> trem_wraps, vib_wraps;
  for (std::uint64_t i = 1; i <= 40000; ++i) {
    const auto trem = chip->trem_step, vib = chip->vib_step;
    opl3_generate_sample(*chip);
    if (trem != 0 && chip->trem_step == 0) trem_wraps.push_back(i);
    if (vib != 0 && chip->vib_step == 0) vib_wraps.push_back(i);
  }
  ASSERT_GE(trem_wraps.size(), 2u);
  ASSERT_GE(vib_wraps.size(), 2u);
  EXPECT_EQ(trem_wraps[1] - trem_wraps[0], 13440u);
  EXPECT_EQ(vib_wraps[1] - vib_wraps[0], 8192u);
}

TEST(Opl3Chip, OutputBFollowsOutputAOneSampleLater) {
  ChipPair pair;
  pair.write(0x105, 1);
  sine_voice([&](int r, int v) { pair.write(r, v); }, 1, 580, 4);
  const auto s = pair.run(3000);
  int changes = 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    ASSERT_EQ(s[i + 1][1], s[i][0]) << i;
    changes += s[i + 1][0] != s[i][0];
  }
  EXPECT_GT(changes, 1000);
}

// Square waves at F-number 0 stay at phase 0: every operator gives +4084 alone, and a modulated one
// lands on the phase its modulator's output points at. The sums below are worked out by hand.
TEST(Opl3Chip, SquareWavesGiveHandWorkedSumsForEveryConnection) {
  struct Case {
    bool four_op;
    int first_connection, second_connection;
    int want;
  };
  const Case cases[] = {
      {false, 0, 0, -4085},  // 4084 as phase is 1012: the negative half
      {false, 1, 0, 8168},   // both carriers unmodulated
      {true, 0, 0, -4085},   // S1 > S2 > S3 > S4: +, -, +, -
      {true, 0, 1, -8170},   // S1 > S2 and S3 > S4
      {true, 1, 0, 8168},    // S1 + (S2 > S3 > S4)
      {true, 1, 1, 4083},    // S1 + (S2 > S3) + S4
  };
  for (const Case& c : cases) {
    ChipPair pair;
    pair.write(0x105, 1);
    if (c.four_op) pair.write(0x104, 0x01);
    for (int op : {0, 3, 8, 11}) {  // the operators of channels 0 and 3
      pair.write(0x20 + op, 0x20);
      pair.write(0x40 + op, 0x00);
      pair.write(0x60 + op, 0xF0);
      pair.write(0x80 + op, 0x00);
      pair.write(0xE0 + op, 6);
    }
    pair.write(0xC0, static_cast<std::uint8_t>(0x30 | c.first_connection));
    pair.write(0xC3, static_cast<std::uint8_t>(0x30 | c.second_connection));
    pair.write(0xB0, 0x20);
    const auto s = pair.run(20);
    EXPECT_EQ(s.back()[0], c.want) << c.four_op << c.first_connection << c.second_connection;
  }
}

// A burst of random writes, biased toward registers that make sound, with every mode.
template <typename Write>
void random_burst(std::mt19937& rng, Write&& write, bool drums = true) {
  const int writes = static_cast<int>(rng() % 24);
  for (int w = 0; w < writes; ++w) {
    static constexpr std::uint16_t kGroups[] = {0x20, 0x40, 0x60, 0x80, 0xE0, 0xA0, 0xB0, 0xC0};
    const std::uint16_t bank = (rng() & 1) ? 0x100 : 0;
    std::uint16_t reg = kGroups[rng() % 8] + rng() % 0x16;
    std::uint8_t value = static_cast<std::uint8_t>(rng());
    const int pick = static_cast<int>(rng() % 40);
    if (pick == 0) reg = 0xBD, value = static_cast<std::uint8_t>(drums ? rng() | 0x20 : rng() & ~0x20u);
    if (pick == 1) reg = 0x104, value &= 0x3F;
    if (pick == 2) reg = 0x08;
    if (pick == 3) reg = 0x105, value &= 1;
    if ((reg & 0xF0) == 0x40 && pick > 20) value &= 0xC7;  // mostly loud
    if ((reg & 0xF0) == 0x60 && pick > 10) value |= 0x80;
    write(static_cast<std::uint16_t>(reg | (reg >= 0x100 ? 0 : bank)), value);
  }
}

// Random streams of buffered writes, sample by sample.
TEST(Opl3Chip, MatchesTheReferenceOnRandomStreams) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed);
    ChipPair pair;
    pair.buffered(0x105, seed % 3 ? 1 : 0);
    for (int burst = 0; burst < 20; ++burst) {
      random_burst(rng, [&](std::uint16_t r, std::uint8_t v) { pair.buffered(r, v); });
      if (pair.run(static_cast<int>(500 + rng() % 3000)).empty()) break;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// `opl3_render` makes its samples in blocks that end where a write is due; at any output rate,
// with any run lengths and writes both buffered and direct, its frames are the reference's.
TEST(Opl3Chip, RenderInBlocksMatchesTheReferenceFrameByFrame) {
  for (const int rate : {49716, 44100, 22050, 96000}) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed * 7919 + static_cast<std::uint32_t>(rate));
      auto chip = std::make_unique<Opl3Chip>();
      auto ref = std::make_unique<oracle::Opl3Chip>();
      opl3_chip_reset(*chip, rate);
      oracle::opl3_chip_reset(*ref, rate);
      auto buffered = [&](std::uint16_t r, std::uint8_t v) {
        opl3_write_buffered(*chip, r, v);
        oracle::opl3_write_buffered(*ref, r, v);
      };
      auto direct = [&](std::uint16_t r, std::uint8_t v) {
        opl3_write_register(*chip, r, v);
        oracle::opl3_write_register(*ref, r, v);
      };
      buffered(0x105, seed % 2);
      if (seed == 3) sine_voice(direct, 4, 580, 4);
      std::vector<std::int16_t> out;
      for (int burst = 0; burst < 30; ++burst) {
        if (rng() % 4) random_burst(rng, buffered);
        else random_burst(rng, direct);
        // Short runs end inside a block of pending writes, long ones span many blocks.
        const std::size_t frames = rng() % 3 == 0 ? rng() % 5 : 200 + rng() % 2500;
        out.assign(frames * 2, 0);
        opl3_render(*chip, out.data(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
          const auto want = oracle::opl3_generate_resampled(*ref);
          if (out[2 * i] != want[0] || out[2 * i + 1] != want[1]) {
            FAIL() << "rate " << rate << " seed " << seed << " burst " << burst << " frame " << i << ": " << out[2 * i]
                   << "," << out[2 * i + 1] << " vs " << want[0] << "," << want[1];
          }
        }
      }
      // The state a later sample-by-sample call starts from is the same too.
      for (int k = 0; k < 36; ++k) {
        const Opl3Slot& a = chip->slots[k];
        const oracle::Opl3Slot& b = ref->slots[k];
        EXPECT_EQ(std::tuple(a.out, a.previous_out, a.feedback_mod, a.env_level, a.env_phase, a.env_atten, a.phase_acc,
                             a.phase_out, a.phase_restart),
                  std::tuple(b.out, b.previous_out, b.feedback_mod, b.env_level, b.env_phase, b.env_atten, b.phase_acc,
                             b.phase_out, b.phase_restart))
            << "operator " << k;
      }
      EXPECT_TRUE(std::equal(chip->mix, chip->mix + 4, ref->mix));
      EXPECT_TRUE(std::equal(chip->current_frame, chip->current_frame + 4, ref->current_frame));
      EXPECT_TRUE(std::equal(chip->previous_frame, chip->previous_frame + 4, ref->previous_frame));
      EXPECT_EQ(std::tuple(chip->write_clock, chip->noise, chip->timer, chip->env_clock, chip->hat_bit8, chip->cym_bit5),
                std::tuple(ref->write_clock, ref->noise, ref->timer, ref->env_clock, ref->hat_bit8, ref->cym_bit5));
    }
  }
}

// Without drums a buffered write cuts the block only for the channels it can reach (a channel and
// its four-operator partner), and chip-wide writes end the block. Every channel sounds, bursts
// land on all of them, and the frames must still be the reference's; the writes must be reported
// in order with the samples made before each, as a chip run sample by sample reports them.
TEST(Opl3Chip, WritesCutTheBlockOnlyForTheirOwnChannels) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed * 104729);
    auto chip = fresh_chip();
    auto by_sample = fresh_chip();
    auto ref = fresh_oracle();
    Applied blocks, samples;
    chip->observer = &Applied::observe;
    chip->observer_user = &blocks;
    by_sample->observer = &Applied::observe;
    by_sample->observer_user = &samples;
    auto buffered = [&](std::uint16_t r, std::uint8_t v) {
      opl3_write_buffered(*chip, r, v);
      opl3_write_buffered(*by_sample, r, v);
      oracle::opl3_write_buffered(*ref, r, v);
    };
    buffered(0x105, 1);
    buffered(0x104, static_cast<std::uint8_t>(seed == 2 ? 0x3F : 0));
    for (int bank = 0; bank < 2; ++bank) {
      for (int ch = 0; ch < 9; ++ch) {
        sine_voice([&](int r, int v) { buffered(static_cast<std::uint16_t>(r + 0x100 * bank), static_cast<std::uint8_t>(v)); },
                   ch, 300 + 37 * ch, 3 + bank);
      }
    }
    std::vector<std::int16_t> out;
    for (int burst = 0; burst < 40; ++burst) {
      random_burst(rng, buffered, false);
      const std::size_t frames = rng() % 4 == 0 ? rng() % 7 : 100 + rng() % 1500;
      out.assign(frames * 2, 0);
      opl3_render(*chip, out.data(), frames);
      for (std::size_t i = 0; i < frames; ++i) {
        opl3_generate_resampled(*by_sample);  // one chip sample at a time
        const auto want = oracle::opl3_generate_resampled(*ref);
        if (out[2 * i] != want[0] || out[2 * i + 1] != want[1]) {
          FAIL() << "seed " << seed << " burst " << burst << " frame " << i << ": " << out[2 * i] << ","
                 << out[2 * i + 1] << " vs " << want[0] << "," << want[1];
        }
      }
    }
    EXPECT_FALSE(chip->rhythm & 0x20);
    EXPECT_GT(blocks.writes.size(), 400u);
    EXPECT_EQ(blocks.writes, samples.writes) << "seed " << seed;
    EXPECT_EQ(std::tuple(chip->write_clock, chip->noise, chip->timer, chip->env_clock),
              std::tuple(ref->write_clock, ref->noise, ref->timer, ref->env_clock));
  }
}

// The envelope clock wraps after 2^36 ticks; the blocks that cross the wrap step it sample by
// sample, the carry included, as the reference does.
TEST(Opl3Chip, EnvelopeClockWrapsAsTheReferenceDoes) {
  for (const std::uint64_t before_wrap : {std::uint64_t{300}, std::uint64_t{1}, std::uint64_t{0}}) {
    ChipPair pair;
    pair.chip->env_clock = pair.ref->env_clock = (std::uint64_t{1} << 36) - 1 - before_wrap;
    for (int ch = 0; ch < 3; ++ch) sine_voice([&](int r, int v) { pair.write(r, v); }, ch, 400 + 90 * ch, 4);
    pair.write(0x63, 0x53);  // a slow decay, which steps on the clock's shift bonus
    std::vector<std::int16_t> out(2 * 2000);
    opl3_render(*pair.chip, out.data(), 2000);
    for (std::size_t i = 0; i < 2000; ++i) {
      const auto want = oracle::opl3_generate_resampled(*pair.ref);
      if (out[2 * i] != want[0] || out[2 * i + 1] != want[1]) {
        FAIL() << before_wrap << " ticks before the wrap, frame " << i << ": " << out[2 * i] << "," << out[2 * i + 1]
               << " vs " << want[0] << "," << want[1];
      }
    }
    EXPECT_EQ(std::tuple(pair.chip->env_clock, pair.chip->env_clock_carry, pair.chip->env_shift_bonus),
              std::tuple(pair.ref->env_clock, pair.ref->env_clock_carry, pair.ref->env_shift_bonus));
    EXPECT_LT(pair.chip->env_clock, 2000u);
  }
}

// Every channel sounds with a feedback chain, the chains running in groups that share a feedback
// shift or mix shifts, carrying the operator they modulate or not (additive channels, pairs);
// with the processor's wide row loops and with the plain ones.
TEST(Opl3Chip, FeedbackChainsMatchTheReferenceHoweverTheyGroup) {
  struct Case {
    const char* name;
    int (*feedback)(int channel);
    std::uint8_t pairs;
  };
  const Case cases[] = {
      {"one feedback", [](int) { return 6; }, 0},
      {"a feedback a channel", [](int c) { return c % 7 + 1; }, 0},
      {"runs of one feedback", [](int c) { return 1 + c / 4; }, 0},
      {"two feedbacks and pairs", [](int c) { return c % 2 ? 7 : 3; }, 0x2D},
  };
  const bool wide = opl3_wide_vectors();
  struct Restore {
    bool wide;
    ~Restore() { opl3_set_wide_vectors(wide); }
  } restore{wide};
  for (const bool row_loops_wide : {wide, false}) {
    opl3_set_wide_vectors(row_loops_wide);
    for (const Case& c : cases) {
      auto chip = fresh_chip();
      auto ref = fresh_oracle();
      auto direct = [&](int r, int v) {
        opl3_write_register(*chip, static_cast<std::uint16_t>(r), static_cast<std::uint8_t>(v));
        oracle::opl3_write_register(*ref, static_cast<std::uint16_t>(r), static_cast<std::uint8_t>(v));
      };
      direct(0x105, 1);
      direct(0x104, c.pairs);
      for (int ch = 0; ch < 18; ++ch) {
        const int bank = ch / 9 * 0x100;
        constexpr int kOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
        const int m = bank + kOffset[ch % 9];
        sine_voice([&](int r, int v) { direct(r + bank, v); }, ch % 9, 250 + 41 * ch, 2 + ch % 5);
        // Every third channel is additive, so its chain carries nothing; waveforms vary, and
        // every other chain has tremolo.
        direct(bank + 0xC0 + ch % 9, 0x30 | c.feedback(ch) << 1 | (ch % 3 == 2));
        direct(m + 0xE0, ch % 8);
        direct(m + 0xE3, (ch + 3) % 8);
        if (ch % 2) direct(m + 0x20, 0xA1);
      }
      std::vector<std::int16_t> out(2 * 3000);
      opl3_render(*chip, out.data(), 3000);
      for (std::size_t i = 0; i < 3000; ++i) {
        const auto want = oracle::opl3_generate_resampled(*ref);
        if (out[2 * i] != want[0] || out[2 * i + 1] != want[1]) {
          FAIL() << c.name << (row_loops_wide ? "" : ", plain row loops") << " frame " << i << ": " << out[2 * i] << ","
                 << out[2 * i + 1] << " vs " << want[0] << "," << want[1];
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn
