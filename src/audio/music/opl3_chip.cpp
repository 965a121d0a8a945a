#include "audio/music/opl3_chip.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Processors with AVX2 run the row loops eight 32-bit lanes wide; it is chosen at run time, so the
// program runs on any x86-64 processor, and both ways give the same integers.
#define VORN_OPL3_AVX2 1
#endif

namespace vorn {
namespace {

#if defined(VORN_OPL3_AVX2)
// Asked while static objects are made, which may come before the compiler's own start-up has
// looked at the processor, so it looks first.
bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
std::atomic<bool> g_wide_vectors{processor_has_avx2()};
inline bool wide() { return g_wide_vectors.load(std::memory_order_relaxed); }
#endif

enum : std::uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

// An operator's output is within ±4085, and a feedback modulation within half of that.
constexpr int kWaveReach = 4096;
constexpr int kWaveSpan = 1024 + 2 * kWaveReach;

// The tables, worked out from their formulas once. Waveforms are tabled per phase as a log level
// (bits 0-14, 4096 meaning silence) and a sign (bit 15); the exponent table covers every limited
// log level, so an operator's output is two lookups.
struct Tables {
  std::uint16_t log_sine[256];
  std::uint16_t exp[256];
  std::uint16_t wave[8][1024];
  // Every waveform again, over the phases a modulation can reach without masking them to 10 bits:
  // entry j of waveform w is phase (j - kWaveReach) & 0x3FF. A row holding the phase plus
  // wave_offset(w) takes any modulation within ±kWaveReach straight as an index.
  std::uint16_t reach_wave[8][kWaveSpan];
  std::int16_t level[8192];
  // The output for a waveform entry plus an attenuation ×8: bit 15 of the index is the sign, the
  // rest the summed log level, which past 8191 gives what 8191 gives (0). Entries are at most
  // 4096 and attenuations at most 1044 (×8 = 8352), so the sum never leaves the table.
  std::int16_t signed_level[0x10000];
  Tables() {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
      log_sine[i] = static_cast<std::uint16_t>(std::lround(-std::log2(std::sin((i + 0.5) * pi / 512.0)) * 256.0));
      exp[i] = static_cast<std::uint16_t>(std::lround(std::exp2((255 - i) / 256.0) * 1024.0));
    }
    for (int l = 0; l < 8192; ++l) level[l] = static_cast<std::int16_t>((exp[l & 0xFF] * 2) >> (l >> 8));
    for (int i = 0; i < 0x10000; ++i) {
      signed_level[i] = static_cast<std::int16_t>(level[std::min(i & 0x7FFF, 8191)] ^ ((i & 0x8000) ? -1 : 0));
    }
    auto entry = [](int log_level, bool negate) {
      return static_cast<std::uint16_t>(log_level | (negate ? 0x8000 : 0));
    };
    for (int p = 0; p < 1024; ++p) {
      const int sine = log_sine[(p & 0x100) ? 255 - (p & 255) : (p & 255)];
      const int alt = log_sine[((p & 0x7F) * 2) ^ ((p & 0x80) ? 254 : 0)];
      wave[0][p] = entry(sine, p & 0x200);
      wave[1][p] = entry((p & 0x200) ? 4096 : sine, false);
      wave[2][p] = entry(sine, false);
      wave[3][p] = entry((p & 0x100) ? 4096 : log_sine[p & 255], false);
      wave[4][p] = (p & 0x200) ? entry(4096, false) : entry(alt, (p & 0x300) == 0x100);
      wave[5][p] = entry((p & 0x200) ? 4096 : alt, false);
      wave[6][p] = entry(0, p & 0x200);
      wave[7][p] = entry(8 * ((p & 0x200) ? (~p & 0x1FF) : p), p & 0x200);
    }
    for (int w = 0; w < 8; ++w) {
      for (int j = 0; j < kWaveSpan; ++j) reach_wave[w][j] = wave[w][(j - kWaveReach) & 0x3FF];
    }
  }
};
const Tables kTables;

// Where a phase row of waveform w points into Tables::reach_wave, read as one flat array.
constexpr std::uint32_t wave_offset(int w) { return static_cast<std::uint32_t>(w * kWaveSpan + kWaveReach); }

// The waveform and level of one operator's sample. A resting operator's level indexes past the
// audible part of the table and gives 0, or −1 on the negative half of a signed waveform.
[[gnu::always_inline]] inline int wave_out(const std::uint16_t* wave, int phase, std::int32_t atten8) {
  // Both terms are non-negative and their sum stays below 0x10000, so the index needs no mask.
  return kTables.signed_level[std::uint32_t{wave[phase & 0x3FF]} + static_cast<std::uint32_t>(atten8)];
}

constexpr std::uint8_t kKslTable[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
constexpr std::uint8_t kKslShift[4] = {8, 1, 2, 0};
constexpr std::uint8_t kMult[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
constexpr std::uint8_t kEnvStep[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
constexpr std::uint8_t kChannelFirst[18] = {0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20, 24, 25, 26, 30, 31, 32};
constexpr std::int8_t kRegOperator[32] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,  9,  10, 11, -1, -1,
                                          12, 13, 14, 15, 16, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

std::int16_t clip(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

std::uint32_t phase_step(int f, int block, int multiplier) {
  return static_cast<std::uint32_t>((((f << block) >> 1) * kMult[multiplier]) >> 1);
}

// Everything a slot caches from its own and its channel's registers.
void refresh_slot(Opl3Slot& s) {
  const Opl3Channel& ch = *s.channel;
  s.atten_base = static_cast<std::uint16_t>(s.total_level * 4 + (s.ksl_atten >> kKslShift[s.ksl]));
  s.phase_inc = phase_step(ch.fnum, ch.block, s.multiplier);
  s.rate_ks = static_cast<std::uint8_t>(ch.key_scale >> (s.ksr_on ? 0 : 2));
  s.vib_key = 0xFF;  // the vibrato step is worked out again on the next sample
}

void update_ksl(Opl3Slot& s) {
  const Opl3Channel& ch = *s.channel;
  const int v = kKslTable[ch.fnum >> 6] * 4 - (8 - ch.block) * 32;
  s.ksl_atten = static_cast<std::uint8_t>(std::max(0, v));
  refresh_slot(s);
}

void opl3_channel_setup(Opl3Chip& chip, Opl3Channel& ch);

void set_outputs(Opl3Channel& ch, const std::int16_t* a, const std::int16_t* b, const std::int16_t* c,
                 const std::int16_t* d) {
  ch.out[0] = a;
  ch.out[1] = b;
  ch.out[2] = c;
  ch.out[3] = d;
}

void opl3_channel_setup(Opl3Chip& chip, Opl3Channel& ch) {
  const std::int16_t* z = &chip.zero_value;
  if (ch.channel_kind == 3) {
    Opl3Slot& a = *ch.slots[0];
    Opl3Slot& b = *ch.slots[1];
    if (ch.channel_index == 6) {
      a.mod = &a.feedback_mod;
      b.mod = ch.connection ? z : &a.out;
      set_outputs(ch, &b.out, &b.out, z, z);
    } else {
      a.mod = z;
      b.mod = z;
      set_outputs(ch, &a.out, &a.out, &b.out, &b.out);
    }
    return;
  }
  if (ch.channel_kind == 1) {
    ch.algorithm = 8;
    opl3_channel_setup(chip, *ch.pair);
    return;
  }
  if (ch.channel_kind == 2) {
    Opl3Channel& first = *ch.pair;
    ch.algorithm = static_cast<std::uint8_t>(4 | first.connection * 2 | ch.connection);
    first.algorithm = 8;
    Opl3Slot& s1 = *first.slots[0];
    Opl3Slot& s2 = *first.slots[1];
    Opl3Slot& s3 = *ch.slots[0];
    Opl3Slot& s4 = *ch.slots[1];
    set_outputs(first, z, z, z, z);
    s1.mod = &s1.feedback_mod;
    switch (ch.algorithm) {
      case 4:
        s2.mod = &s1.out, s3.mod = &s2.out, s4.mod = &s3.out;
        set_outputs(ch, &s4.out, z, z, z);
        break;
      case 5:
        s2.mod = &s1.out, s3.mod = z, s4.mod = &s3.out;
        set_outputs(ch, &s2.out, &s4.out, z, z);
        break;
      case 6:
        s2.mod = z, s3.mod = &s2.out, s4.mod = &s3.out;
        set_outputs(ch, &s1.out, &s4.out, z, z);
        break;
      default:
        s2.mod = z, s3.mod = &s2.out, s4.mod = z;
        set_outputs(ch, &s1.out, &s3.out, &s4.out, z);
        break;
    }
    return;
  }
  ch.algorithm = ch.connection;
  Opl3Slot& a = *ch.slots[0];
  Opl3Slot& b = *ch.slots[1];
  a.mod = &a.feedback_mod;
  if (ch.algorithm == 0) {
    b.mod = &a.out;
    set_outputs(ch, &b.out, z, z, z);
  } else {
    b.mod = z;
    set_outputs(ch, &a.out, &b.out, z, z);
  }
}

void opl3_set_4op(Opl3Chip& chip, std::uint8_t bits) {
  constexpr int kFirst[6] = {0, 1, 2, 9, 10, 11};
  for (int i = 0; i < 6; ++i) {
    Opl3Channel& a = chip.channels[kFirst[i]];
    Opl3Channel& b = chip.channels[kFirst[i] + 3];
    if (bits & (1 << i)) {
      a.channel_kind = 1;
      b.channel_kind = 2;
    } else {
      a.channel_kind = 0;
      b.channel_kind = 0;
      b.fnum = b.fnum_written;
      b.block = b.block_written;
      b.key_scale = static_cast<std::uint8_t>(b.block * 2 + ((b.fnum >> (9 - chip.note_select)) & 1));
      update_ksl(*b.slots[0]);
      update_ksl(*b.slots[1]);
    }
    opl3_channel_setup(chip, a);
    opl3_channel_setup(chip, b);
  }
}

void opl3_channel_frequency(Opl3Chip& chip, Opl3Channel& ch) {
  if (ch.channel_kind == 2) return;
  ch.fnum = ch.fnum_written;
  ch.block = ch.block_written;
  ch.key_scale = static_cast<std::uint8_t>(ch.block * 2 + ((ch.fnum >> (9 - chip.note_select)) & 1));
  update_ksl(*ch.slots[0]);
  update_ksl(*ch.slots[1]);
  if (ch.channel_kind == 1) {
    Opl3Channel& b = *ch.pair;
    b.fnum = ch.fnum;
    b.block = ch.block;
    b.key_scale = ch.key_scale;
    update_ksl(*b.slots[0]);
    update_ksl(*b.slots[1]);
  }
}

void opl3_key_on(Opl3Channel& ch) {
  if (ch.channel_kind == 2) return;
  ch.slots[0]->key |= 1;
  ch.slots[1]->key |= 1;
  if (ch.channel_kind == 1) {
    ch.pair->slots[0]->key |= 1;
    ch.pair->slots[1]->key |= 1;
  }
}

void opl3_key_off(Opl3Channel& ch) {
  if (ch.channel_kind == 2) return;
  ch.slots[0]->key &= ~1;
  ch.slots[1]->key &= ~1;
  if (ch.channel_kind == 1) {
    ch.pair->slots[0]->key &= ~1;
    ch.pair->slots[1]->key &= ~1;
  }
}

void set_rhythm(Opl3Chip& chip, std::uint8_t value) {
  chip.rhythm = value & 0x3F;
  if (chip.rhythm & 0x20) {
    for (int c = 6; c <= 8; ++c) {
      chip.channels[c].channel_kind = 3;
      opl3_channel_setup(chip, chip.channels[c]);
    }
    auto drum = [&](int op, bool on) {
      Opl3Slot& s = chip.slots[op];
      s.key = static_cast<std::uint8_t>(on ? (s.key | 2) : (s.key & ~2));
    };
    drum(13, chip.rhythm & 0x01);
    drum(17, chip.rhythm & 0x02);
    drum(14, chip.rhythm & 0x04);
    drum(16, chip.rhythm & 0x08);
    drum(12, chip.rhythm & 0x10);
    drum(15, chip.rhythm & 0x10);
  } else {
    for (int c = 6; c <= 8; ++c) {
      chip.channels[c].channel_kind = 0;
      opl3_channel_setup(chip, chip.channels[c]);
      chip.channels[c].slots[0]->key &= ~2;
      chip.channels[c].slots[1]->key &= ~2;
    }
  }
}

// The chip-wide envelope clock as one sample sees it.
struct EnvClock {
  std::uint8_t parity, bonus, low;
};

// The envelope of one operator for one sample, from its current phase and level.
[[gnu::always_inline]] inline void envelope_step(Opl3Slot& s, EnvClock clk) {
  const bool reset = s.key != 0 && s.env_phase == kRelease;
  std::uint8_t rate_reg;
  if (reset) {
    rate_reg = s.attack_rate;
  } else {
    switch (s.env_phase) {
      case kAttack: rate_reg = s.attack_rate; break;
      case kDecay: rate_reg = s.decay_rate; break;
      case kSustain: rate_reg = s.sustain_on ? 0 : s.release_rate; break;
      default: rate_reg = s.release_rate; break;
    }
  }
  s.phase_restart = reset;
  const int rate = s.rate_ks + rate_reg * 4;
  const int rate_high = std::min(rate >> 2, 15);
  const int rate_low = rate & 3;
  int shift = 0;
  if (rate_reg != 0) {
    if (rate_high < 12) {
      if (clk.parity) {
        const int sv = rate_high + clk.bonus;
        if (sv == 12) shift = 1;
        else if (sv == 13) shift = (rate_low >> 1) & 1;
        else if (sv == 14) shift = rate_low & 1;
      }
    } else {
      shift = (rate_high & 3) + kEnvStep[rate_low][clk.low];
      if (shift >= 4) shift = 3;
      if (shift == 0) shift = clk.parity;
    }
  }
  int level = s.env_level;
  const bool env_off = (s.env_level & 0x1F8) == 0x1F8;
  if (reset && rate_high == 15) level = 0;
  if (s.env_phase != kAttack && !reset && env_off) level = 0x1FF;
  int inc = 0;
  switch (s.env_phase) {
    case kAttack:
      if (s.env_level == 0) {
        s.env_phase = kDecay;
      } else if (s.key && shift > 0 && rate_high < 15) {
        inc = ~(static_cast<int>(s.env_level) >> (4 - shift));
      }
      break;
    case kDecay:
      if ((s.env_level >> 4) == s.sustain_level) {
        s.env_phase = kSustain;
      } else if (!env_off && !reset && shift > 0) {
        inc = 1 << (shift - 1);
      }
      break;
    default:
      if (!env_off && !reset && shift > 0) inc = 1 << (shift - 1);
      break;
  }
  s.env_level = static_cast<std::uint16_t>((level + inc) & 0x1FF);
  if (reset) s.env_phase = kAttack;
  if (!s.key) s.env_phase = kRelease;
}

// Whether the rate of a decaying, sustaining or releasing operator is below the band that steps
// on every tick, so that on a tick of even parity its envelope cannot move.
[[gnu::always_inline]] inline bool quiet_rate(const Opl3Slot& s) {
  const int rate_reg = s.env_phase == kDecay ? s.decay_rate
                       : s.env_phase == kSustain ? (s.sustain_on ? 0 : s.release_rate)
                                                 : s.release_rate;
  return rate_reg == 0 || ((s.rate_ks + rate_reg * 4) >> 2) < 12;
}

// An operator that rests (released, no key, silent level) or holds a sustained note keeps its
// envelope as it is for as long as no register changes.
inline bool envelope_still(const Opl3Slot& s) {
  const bool resting = s.key == 0 && s.env_phase == kRelease && s.env_level == 0x1FF;
  const bool holding = s.env_phase == kSustain && s.sustain_on && s.key && (s.env_level & 0x1F8) != 0x1F8;
  return resting || holding;
}

// The envelope for one sample, taking the short ways where the full step provably moves nothing.
[[gnu::always_inline]] inline void envelope_clocked(Opl3Slot& s, EnvClock clk) {
  if (envelope_still(s)) {
    s.phase_restart = 0;
  } else if (!clk.parity && s.env_phase != kAttack && !(s.key && s.env_phase == kRelease) && quiet_rate(s)) {
    // A slow rate on a tick without its clock moves nothing: the full step would only snap a
    // level in the silent band to silence and change phase.
    s.phase_restart = 0;
    const int level = (s.env_level & 0x1F8) == 0x1F8 ? 0x1FF : s.env_level;
    if (s.env_phase == kDecay && (s.env_level >> 4) == s.sustain_level) s.env_phase = kSustain;
    s.env_level = static_cast<std::uint16_t>(level);
    if (!s.key) s.env_phase = kRelease;
  } else {
    envelope_step(s, clk);
  }
}

// For an operator whose envelope sits between clock ticks: the least shift bonus at which a sample
// of odd tick parity can move it. Otherwise (it must step every sample for now) a negative value.
// A slow rate steps only on odd ticks whose bonus lifts it into the 12..14 band; on every other
// sample the full step changes nothing once the one-off changes (silent-band snap, decay to
// sustain, key-off to release) are behind it.
inline int idle_threshold(const Opl3Slot& s) {
  if (s.env_phase == kAttack) return -1;
  if ((s.key != 0) == (s.env_phase == kRelease)) return -1;  // a restart, or a release to come
  const bool env_off = (s.env_level & 0x1F8) == 0x1F8;
  if (env_off && s.env_level != 0x1FF) return -1;
  if (s.env_phase == kDecay && (s.env_level >> 4) == s.sustain_level) return -1;
  const int rate_reg = s.env_phase == kDecay ? s.decay_rate
                       : s.env_phase == kSustain ? (s.sustain_on ? 0 : s.release_rate)
                                                 : s.release_rate;
  if (rate_reg == 0 || env_off) return 64;  // it cannot move at all
  const int rate_high = (s.rate_ks + rate_reg * 4) >> 2;
  if (rate_high >= 12) return -1;
  return 12 - rate_high;
}

constexpr std::int16_t kZeroes[kOpl3Block] = {};
constexpr std::uint8_t kZeroBytes[kOpl3Block] = {};

// Which operator's output a pointer into the chip names, or -1 for anything else.
inline int slot_of(const Opl3Chip& chip, const std::int16_t* p) {
  const auto d = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(&chip.slots[0].out);
  if (d % sizeof(Opl3Slot) != 0 || d / sizeof(Opl3Slot) >= 36) return -1;
  return static_cast<int>(d / sizeof(Opl3Slot));
}


// The phase step of an operator with vibrato at vibrato position `step`. The position moves every
// 1024 samples, so the step is worked out only when it moves.
inline std::uint32_t vibrato_step(const Opl3Chip& chip, Opl3Slot& s, int step) {
  const std::uint8_t key = static_cast<std::uint8_t>(step | chip.vib_depth_shift << 3);
  if (s.vib_key != key) {
    const Opl3Channel& ch = *s.channel;
    int f = ch.fnum;
    int range = (f >> 7) & 7;
    if ((step & 3) == 0) range = 0;
    if (step & 1) range >>= 1;
    range >>= chip.vib_depth_shift;
    if (step & 4) range = -range;
    f += range;
    s.vib_inc = phase_step(f, ch.block, s.multiplier);
    s.vib_key = key;
  }
  return s.vib_inc;
}

// The first sample from t on whose tick can move an envelope idle at `idle`, or n.
inline int next_tick(const Opl3BlockScratch& g, int idle, int t, int n) {
  if (idle >= kOpl3MaxBonus + 1) return n;
  for (int w = t >> 6; w * 64 < n; ++w) {
    std::uint64_t m = g.tick_mask[idle][w];
    if (w == t >> 6) m &= ~std::uint64_t{0} << (t & 63);
    if (m) return std::min(n, w * 64 + std::countr_zero(m));
  }
  return n;
}

#if defined(VORN_OPL3_AVX2)
// The start of fill_atten eight lanes wide, from the block's tremolo ×8 (or none): how many
// samples of `count` it filled.
[[gnu::target("avx2")]] int fill_atten_avx2(std::int32_t* atten8, const std::int32_t* trem8, int base, int count) {
  const __m256i level = _mm256_set1_epi32(base * 8);
  int t = 0;
  if (!trem8) {
    for (; t + 16 <= count; t += 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(atten8 + t), level);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(atten8 + t + 8), level);
    }
    return t;
  }
  for (; t + 16 <= count; t += 16) {
    const auto* in = reinterpret_cast<const __m256i*>(trem8 + t);
    auto* out = reinterpret_cast<__m256i*>(atten8 + t);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(in), level));
    _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(in + 1), level));
  }
  return t;
}
#endif

// An envelope that stands still over samples [a, b): its level plus the tremolo, ×8 (`trem8`
// is the block's tremolo ×8, for the wide loop).
inline void fill_atten(std::int32_t* atten8, const std::uint8_t* trem, const std::int32_t* trem8, int base, int a, int b) {
  int t = a;
#if defined(VORN_OPL3_AVX2)
  if (wide()) t += fill_atten_avx2(atten8 + t, trem == kZeroBytes ? nullptr : trem8 + t, base, b - t);
#endif
#if defined(__SSE2__)
  if (trem == kZeroBytes) {
    // Sixteen samples a round in four stores (the library fill goes one sample at a time).
    const __m128i level = _mm_set1_epi32(base * 8);
    for (; t + 16 <= b; t += 16) {
      auto* out = reinterpret_cast<__m128i*>(atten8 + t);
      _mm_storeu_si128(out, level);
      _mm_storeu_si128(out + 1, level);
      _mm_storeu_si128(out + 2, level);
      _mm_storeu_si128(out + 3, level);
    }
    for (; t + 4 <= b; t += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(atten8 + t), level);
    std::fill(atten8 + t, atten8 + b, base * 8);
    return;
  }
  // Sixteen samples at a time: level and tremolo stay below 1100, so ×8 fits 16-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  const __m128i level = _mm_set1_epi16(static_cast<short>(base));
  for (; t + 16 <= b; t += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trem + t));
    const __m128i lo = _mm_slli_epi16(_mm_add_epi16(_mm_unpacklo_epi8(x, zero), level), 3);
    const __m128i hi = _mm_slli_epi16(_mm_add_epi16(_mm_unpackhi_epi8(x, zero), level), 3);
    auto* out = reinterpret_cast<__m128i*>(atten8 + t);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi, zero));
  }
#else
  if (trem == kZeroBytes) {
    std::fill(atten8 + a, atten8 + b, base * 8);
    return;
  }
#endif
  for (; t < b; ++t) atten8[t] = (base + trem[t]) * 8;
}

// The envelope of an operator over samples [a, b) of the block: its attenuation ×8 per sample
// into `atten8`. Returns the sample whose step restarted the phase, or -1 (a key-on restarts it
// at most once in a run, as the key cannot change inside one).
int envelope_block(Opl3Chip& chip, Opl3Slot& slot, const std::uint8_t* trem, int a, int n, std::int32_t* atten8) {
  const Opl3BlockScratch& g = chip.scratch;
  if (envelope_still(slot)) {
    const int base = slot.env_level + slot.atten_base;
    fill_atten(atten8, trem, g.tremolo8, base, a, n);
    slot.phase_restart = 0;
    return -1;
  }
  Opl3Slot& s = slot;
  int restart_at = -1;
  // Unless the last block left it idle and no write has touched it since, the first sample takes
  // the full step, which settles any one-off change.
  int idle = s.env_idle;
  for (int t = a; t < n;) {
    if (g.tick_bonus[t] >= idle) {
      atten8[t] = (s.env_level + s.atten_base + trem[t]) * 8;
      envelope_clocked(s, EnvClock{g.tick_parity[t], g.shift_bonus[t], g.clock_low[t]});
      if (s.phase_restart) restart_at = t;
      idle = idle_threshold(s);
      ++t;
      continue;
    }
    // Up to the next tick that can move it, the envelope stands still.
    const int e = next_tick(g, idle, t + 1, n);
    const int base = s.env_level + s.atten_base;
    fill_atten(atten8, trem, g.tremolo8, base, t, e);
    t = e;
  }
  s.env_idle = static_cast<std::int8_t>(std::min(idle, 127));
  return restart_at;
}

// The phase of an operator over the block: `emit(a, b, acc, inc)` takes samples [a, b), each
// reading the accumulator's top bits before adding the step. A restart zeroes the accumulator
// after its sample has read it.
template <typename Emit>
void phase_runs(Opl3Chip& chip, Opl3Slot& s, int restart_at, int first, int n, Emit&& emit) {
  const Opl3BlockScratch& g = chip.scratch;
  std::uint32_t acc = s.phase_acc;
  std::uint32_t before_last = 0;
  // A block is shorter than the vibrato's 1024-sample step, so its position changes at most once.
  const int split = s.vib_on ? g.vib_split : n;
  for (int a = first; a < n;) {
    const int b = a < split ? std::min(split, n) : n;
    const std::uint32_t inc = s.vib_on ? vibrato_step(chip, s, g.vib_step[a]) : s.phase_inc;
    if (restart_at >= a && restart_at < b) {
      emit(a, restart_at + 1, acc, inc);
      if (restart_at == n - 1) before_last = acc - inc;
      acc = inc;
      emit(restart_at + 1, b, acc, inc);
    } else {
      emit(a, b, acc, inc);
    }
    if (b == n && restart_at != n - 1) before_last = acc - inc;
    a = b;
  }
  s.phase_acc = acc;
  s.phase_out = static_cast<std::uint16_t>(before_last >> 9);
}

#if defined(VORN_OPL3_AVX2)
// The start of a phase row eight lanes wide, 32 samples a round: how many of `count` it made. The
// lanes hold the accumulator shifted up by 13 (its steps too, wrapping alike), so the phase's 10
// bits are the top ones and one shift takes them out.
[[gnu::target("avx2")]] int phase_row_avx2(std::uint32_t* po, std::uint32_t p, std::uint32_t inc, std::uint32_t offset,
                                           int count) {
  __m256i v0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(p << 13)),
                                _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(inc << 13)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(8 * inc << 13));
  __m256i v1 = _mm256_add_epi32(v0, eight);
  __m256i v2 = _mm256_add_epi32(v1, eight);
  __m256i v3 = _mm256_add_epi32(v2, eight);
  const __m256i step = _mm256_set1_epi32(static_cast<int>(32 * inc << 13));
  const __m256i base = _mm256_set1_epi32(static_cast<int>(offset));
  int t = 0;
  for (; t + 32 <= count; t += 32) {
#define VORN_CELL(v) _mm256_add_epi32(_mm256_srli_epi32(v, 22), base)
    auto* out = reinterpret_cast<__m256i*>(po + t);
    _mm256_storeu_si256(out, VORN_CELL(v0));
    _mm256_storeu_si256(out + 1, VORN_CELL(v1));
    _mm256_storeu_si256(out + 2, VORN_CELL(v2));
    _mm256_storeu_si256(out + 3, VORN_CELL(v3));
#undef VORN_CELL
    v0 = _mm256_add_epi32(v0, step);
    v1 = _mm256_add_epi32(v1, step);
    v2 = _mm256_add_epi32(v2, step);
    v3 = _mm256_add_epi32(v3, step);
  }
  return t;
}
#endif

// The phase into a row, for operators whose waveform pass runs later: the phase's 10 bits plus
// the waveform's offset into Tables::reach_wave, so the reader adds its modulation and looks the
// sum up with no mask, from one table for every waveform. Eight samples go at a time in SSE2
// (every x86-64 has it): the accumulator steps in 32-bit lanes, wrapping as the scalar sum does.
void phase_block(Opl3Chip& chip, Opl3Slot& s, int restart_at, int first, int n, std::uint32_t* row) {
  const std::uint32_t offset = wave_offset(s.waveform_select);
  phase_runs(chip, s, restart_at, first, n, [row, offset](int a, int b, std::uint32_t& acc, std::uint32_t inc) {
    // A local copy: the vector stores may alias anything, so a captured pointer would be read
    // back from the closure after every store.
    std::uint32_t* const po = row;
    std::uint32_t p = acc;
    int t = a;
#if defined(VORN_OPL3_AVX2)
    if (wide()) {
      const int made = phase_row_avx2(po + t, p, inc, offset, b - t);
      p += static_cast<std::uint32_t>(made) * inc;
      t += made;
    }
#endif
#if defined(__SSE2__)
    if (b - t >= 8) {
      // Two vectors of four samples each, eight samples a step, shifted up as in phase_row_avx2.
      const int from = t;
      __m128i v0 = _mm_set_epi32(static_cast<int>((p + 3 * inc) << 13), static_cast<int>((p + 2 * inc) << 13),
                                 static_cast<int>((p + inc) << 13), static_cast<int>(p << 13));
      __m128i v1 = _mm_add_epi32(v0, _mm_set1_epi32(static_cast<int>(4 * inc << 13)));
      const __m128i step = _mm_set1_epi32(static_cast<int>(8 * inc << 13));
      const __m128i base = _mm_set1_epi32(static_cast<int>(offset));
      for (; t + 8 <= b; t += 8) {
        auto* out = reinterpret_cast<__m128i*>(po + t);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_srli_epi32(v0, 22), base));
        _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_srli_epi32(v1, 22), base));
        v0 = _mm_add_epi32(v0, step);
        v1 = _mm_add_epi32(v1, step);
      }
      p += static_cast<std::uint32_t>(t - from) * inc;
    }
#endif
    for (; t < b; ++t) {
      po[t] = ((p >> 9) & 0x3FF) + offset;
      p += inc;
    }
    acc = p;
  });
}

// An operator modulated by another (or by nothing) over the block into its row of scratch.out,
// its phase worked out on the way.
void phase_wave_block(Opl3Chip& chip, Opl3Slot& s, int restart_at, const std::int16_t* mod, int first, int n,
                      const std::int32_t* atten8) {
  const std::uint16_t* wave = s.wave;
  std::int16_t* buf = chip.scratch.out[s.operator_index] + 2;
  phase_runs(chip, s, restart_at, first, n, [&](int a, int b, std::uint32_t& acc, std::uint32_t inc) {
    std::uint32_t p = acc;
    for (int t = a; t < b; ++t) {
      buf[t] = static_cast<std::int16_t>(wave_out(wave, static_cast<std::uint16_t>(p >> 9) + mod[t], atten8[t]));
      p += inc;
    }
    acc = p;
  });
}

// How many self-modulating operators run side by side: enough chains to cover the latency of
// one, few enough that their state stays in registers. Three chains, each carrying its operator,
// run a busy song a fifth faster than two; four take more instructions and no less time.
constexpr int kFeedbackGroup = 3;
static_assert(2 * kFeedbackGroup <= std::size(Opl3BlockScratch{}.phase), "chains and their carriers need rows");

// G operators that modulate themselves, side by side: each one's samples form a chain through
// two table lookups, so running several chains in one loop lets their latencies overlap. With
// `Carry`, each chain also drives the operator it modulates (row i + kFeedbackGroup of the
// envelope and phase scratch): that operator reads the chain's sample as it is made and nothing
// feeds back from it, so its lookups fill the chain's wait. With `SameShift` all G chains have
// the same feedback, so the loop holds one shift count instead of reloading one per chain.
//
// Kept out of the compiler's whole-program analysis: GCC 12 rewrites the loop's stores as offsets
// from the chip's address and then judges the function free of side effects, dropping calls to
// it (seen with two chains a group, where the reference tests caught a lost operator sample).
template <int G, bool Carry, bool SameShift>
[[gnu::noipa]] void wave_feedback_group(Opl3Chip& chip, const int* ks, const int* carried, int first, int n) {
  Opl3BlockScratch& g = chip.scratch;
  // The phase rows point each operator into its own waveform (phase_block), so every lookup
  // goes through one base.
  const std::uint16_t* const wave = &kTables.reach_wave[0][0];
  std::int16_t* buf[G];
  int shift[G];
  int prev[G], cur[G];
  for (int i = 0; i < G; ++i) {
    const Opl3Slot& s = chip.slots[ks[i]];
    buf[i] = g.out[ks[i]];
    shift[i] = 9 - s.channel->feedback;
    prev[i] = buf[i][first];
    cur[i] = buf[i][first + 1];
  }
  // A phase row's entry plus a modulation, as an index into the waveforms: within reach, so
  // never below zero.
  const auto at = [](std::uint32_t phase, int mod) { return phase + static_cast<std::uint32_t>(mod); };
  // One sample of chain i from its last two outputs; the carried operator's sample goes with it.
  const auto step = [&]<bool Store>(int i, int t, int before, int last) {
    // Two outputs (each within ±4085) shifted by at least 2 stay well inside 16 bits, so the
    // narrowing the step describes changes nothing and stays off the chain.
    const int m = (before + last) >> shift[SameShift ? 0 : i];
    const int o = kTables.signed_level[std::uint32_t{wave[at(g.phase[i][t], m)]} + static_cast<std::uint32_t>(g.atten8[i][t])];
    if constexpr (Store) buf[i][t + 2] = static_cast<std::int16_t>(o);
    if constexpr (Carry) {
      const std::uint32_t w = wave[at(g.phase[kFeedbackGroup + i][t], o)];
      g.carried[i][t] = kTables.signed_level[w + static_cast<std::uint32_t>(g.atten8[kFeedbackGroup + i][t])];
    }
    return o;
  };
  const auto run = [&]<bool Store>(int from, int to) {
    int t = from;
    // Two samples a round, the second reading the first: the last two outputs trade places
    // without a copy.
    for (; t + 2 <= to; t += 2) {
      for (int i = 0; i < G; ++i) {
        const int a = step.template operator()<Store>(i, t, prev[i], cur[i]);
        const int b = step.template operator()<Store>(i, t + 1, cur[i], a);
        prev[i] = a;
        cur[i] = b;
      }
    }
    if (t < to) {
      for (int i = 0; i < G; ++i) {
        const int o = step.template operator()<Store>(i, t, prev[i], cur[i]);
        prev[i] = cur[i];
        cur[i] = o;
      }
    }
  };
  if constexpr (Carry) {
    // A carried chain's output goes nowhere but into its carrier (run_operators checks that it
    // is not mixed), so its row needs only what is read after the loop: the last two samples
    // start the next run of the block, and the last three end it.
    const int tail = std::max(first, n - 3);
    run.template operator()<false>(first, tail);
    run.template operator()<true>(tail, n);
    // The carriers wrote into rows at fixed places beside the chains' rows, which the loop
    // reaches from one base and one index; they go to their own rows now.
    for (int i = 0; i < G; ++i) {
      std::memcpy(g.out[carried[i]] + 2 + first, g.carried[i] + first, sizeof(std::int16_t) * static_cast<std::size_t>(n - first));
    }
  } else {
    run.template operator()<true>(first, n);
  }
}

// Where an operator's modulation comes from: its own feedback (true), or a row of outputs by sample.
bool modulation_of(Opl3Chip& chip, int k, const std::int16_t*& mod) {
  const Opl3Slot& s = chip.slots[k];
  mod = kZeroes;
  if (s.mod == &s.feedback_mod) return s.channel->feedback != 0;
  if (const int j = slot_of(chip, s.mod); j >= 0) {
    // Operators run in order, so an earlier one has this sample's output and a later one
    // (never wired so) would still hold the previous sample's.
    mod = chip.scratch.out[j] + (j < k ? 2 : 1);
  }
  return false;
}

// The envelope of an operator over the block into row `row` of the scratch; returns the sample
// that restarted its phase, or -1.
int prepare_envelope(Opl3Chip& chip, int k, int first, int n, int row) {
  Opl3Slot& s = chip.slots[k];
  Opl3BlockScratch& g = chip.scratch;
  const std::uint8_t* trem = s.tremolo_input == &chip.tremolo ? g.tremolo : kZeroBytes;
  const int restart_at = envelope_block(chip, s, trem, first, n, g.atten8[row]);
  s.env_atten = static_cast<std::uint16_t>(g.atten8[row][n - 1] / 8);
  return restart_at;
}

// A group of up to kFeedbackGroup chains (with their carried operators when `carried` is set).
void run_feedback_group(Opl3Chip& chip, const int* ks, const int* carried, int count, int first, int n) {
  for (int i = 0; i < count; ++i) {
    const int restart_at = prepare_envelope(chip, ks[i], first, n, i);
    phase_block(chip, chip.slots[ks[i]], restart_at, first, n, chip.scratch.phase[i]);
    if (carried) {
      const int carrier_restart = prepare_envelope(chip, carried[i], first, n, kFeedbackGroup + i);
      phase_block(chip, chip.slots[carried[i]], carrier_restart, first, n, chip.scratch.phase[kFeedbackGroup + i]);
    }
  }
  bool same = true;
  for (int i = 1; i < count; ++i) same = same && chip.slots[ks[i]].channel->feedback == chip.slots[ks[0]].channel->feedback;
  const auto run = [&]<bool Carry>() {
    if (count == 1) return wave_feedback_group<1, Carry, true>(chip, ks, carried, first, n);
    if (count == 2) {
      return same ? wave_feedback_group<2, Carry, true>(chip, ks, carried, first, n)
                  : wave_feedback_group<2, Carry, false>(chip, ks, carried, first, n);
    }
    return same ? wave_feedback_group<kFeedbackGroup, Carry, true>(chip, ks, carried, first, n)
                : wave_feedback_group<kFeedbackGroup, Carry, false>(chip, ks, carried, first, n);
  };
  if (carried) {
    run.template operator()<true>();
  } else {
    run.template operator()<false>();
  }
}

// Chains waiting for a group: grouped by their feedback, so that a full group shares one shift
// count; what is left over at the end runs in mixed groups.
class FeedbackGroups {
 public:
  FeedbackGroups(Opl3Chip& chip, int first, int n) : chip_(chip), first_(first), n_(n) {}
  // A chain, with the operator it carries or -1.
  void add(int k, int carried) {
    Pending& p = pending_[carried >= 0][chip_.slots[k].channel->feedback];
    p.ks[p.count] = k;
    p.carried[p.count++] = carried;
    if (p.count == kFeedbackGroup) flush(p, carried >= 0);
  }
  void finish() {
    for (int carry = 0; carry < 2; ++carry) {
      Pending mixed;
      for (Pending& p : pending_[carry]) {
        for (int i = 0; i < p.count; ++i) {
          mixed.ks[mixed.count] = p.ks[i];
          mixed.carried[mixed.count++] = p.carried[i];
          if (mixed.count == kFeedbackGroup) flush(mixed, carry);
        }
        p.count = 0;
      }
      if (mixed.count) flush(mixed, carry);
    }
  }

 private:
  struct Pending {
    int ks[kFeedbackGroup], carried[kFeedbackGroup], count = 0;
  };
  void flush(Pending& p, bool carry) {
    run_feedback_group(chip_, p.ks, carry ? p.carried : nullptr, p.count, first_, n_);
    p.count = 0;
  }
  Opl3Chip& chip_;
  int first_, n_;
  Pending pending_[2][8];  // by carrying or not, then by feedback
};

// A drum operator for one sample: the hi-hat, snare and top cymbal read each other's phase
// sample by sample, so they step together rather than in blocks.
void drum_sample(Opl3Chip& chip, int k, int t) {
  Opl3BlockScratch& g = chip.scratch;
  Opl3Slot& s = chip.slots[k];
  std::int16_t* buf = g.out[k];
  const std::int16_t* mod = nullptr;
  const int m = modulation_of(chip, k, mod)
                    ? static_cast<std::int16_t>((buf[t] + buf[t + 1]) >> (9 - s.channel->feedback))
                    : mod[t];
  const int atten = s.env_level + s.atten_base + (s.tremolo_input == &chip.tremolo ? g.tremolo[t] : 0);
  s.env_atten = static_cast<std::uint16_t>(atten);
  envelope_clocked(s, EnvClock{g.tick_parity[t], g.shift_bonus[t], g.clock_low[t]});
  s.env_idle = -1;
  const std::uint32_t inc = s.vib_on ? vibrato_step(chip, s, g.vib_step[t]) : s.phase_inc;
  std::uint16_t phase_out = static_cast<std::uint16_t>(s.phase_acc >> 9);
  if (s.phase_restart) s.phase_acc = 0;
  s.phase_acc += inc;
  if (k == 13) {
    chip.hat_bit2 = (phase_out >> 2) & 1;
    chip.hat_bit3 = (phase_out >> 3) & 1;
    chip.hat_bit7 = (phase_out >> 7) & 1;
    chip.hat_bit8 = (phase_out >> 8) & 1;
  }
  if (k == 17) {
    chip.cym_bit3 = (phase_out >> 3) & 1;
    chip.cym_bit5 = (phase_out >> 5) & 1;
  }
  const int x = (chip.hat_bit2 ^ chip.hat_bit7) | (chip.hat_bit3 ^ chip.cym_bit5) | (chip.cym_bit3 ^ chip.cym_bit5);
  // The noise register moves once per operator step, so operator n sees bit n of its value at
  // the start of the sample.
  const int noise_bit = (g.noise[t] >> k) & 1;
  if (k == 13) {
    phase_out = static_cast<std::uint16_t>(x * 512 | ((x ^ noise_bit) ? 0xD0 : 0x34));
  } else if (k == 16) {
    phase_out = static_cast<std::uint16_t>(chip.hat_bit8 * 512 | (chip.hat_bit8 ^ noise_bit) * 256);
  } else {
    phase_out = static_cast<std::uint16_t>(x * 512 | 0x80);
  }
  s.phase_out = phase_out;
  buf[t + 2] = static_cast<std::int16_t>(wave_out(s.wave, phase_out + m, atten * 8));
}

// 36 steps of the 23-bit noise register, nine at a time: for up to nine steps no new bit reaches
// the tap at bit 14, so each batch's feedback bits come straight from the current value.
inline std::uint32_t advance_noise(std::uint32_t n) {
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t fb = (n ^ (n >> 14)) & 0x1FF;
    n = (n >> 9) | (fb << 14);
  }
  return n;
}

// The noise register after up to a block of samples at once, for blocks in which nothing reads it
// (the drums are off). Its steps are linear over the bits, so a jump of 2^k samples is a fixed bit
// matrix, tabled a byte of the register at a time.
struct NoiseJumps {
  static constexpr int kJumps = std::bit_width(static_cast<unsigned>(kOpl3Block));
  std::uint32_t table[kJumps][3][256];
  NoiseJumps() {
    for (int k = 0; k < kJumps; ++k) {
      std::uint32_t column[24] = {};
      for (int j = 0; j < 23; ++j) {
        std::uint32_t v = std::uint32_t{1} << j;
        for (int i = 0; i < (1 << k); ++i) v = advance_noise(v);
        column[j] = v;
      }
      for (int byte = 0; byte < 3; ++byte) {
        for (int x = 0; x < 256; ++x) {
          std::uint32_t v = 0;
          for (int bit = 0; bit < 8; ++bit) {
            if ((x >> bit) & 1) v ^= column[std::min(byte * 8 + bit, 23)];
          }
          table[k][byte][x] = v;
        }
      }
    }
  }
  std::uint32_t after(std::uint32_t noise, int samples) const {
    for (int k = 0; samples; ++k, samples >>= 1) {
      if (samples & 1) {
        noise = table[k][0][noise & 0xFF] ^ table[k][1][(noise >> 8) & 0xFF] ^ table[k][2][(noise >> 16) & 0xFF];
      }
    }
    return noise;
  }
};
const NoiseJumps kNoiseJumps;

// The envelope clock's rows for a run without a wrap, from where the clock stands: entries 2j and
// 2j + 1 are the shift bonus and low bits an odd tick leaves when the clock stands at j (modulo
// 2^13, which is all they read), for that sample's even neighbour and the next odd one.
struct ClockRows {
  static constexpr std::size_t kSpan = 2 * 8192 + kOpl3Block;
  std::uint8_t bonus[kSpan], low[kSpan];
  std::uint8_t parity[kOpl3Block + 1];  // 0, 1, 0, 1, ...
  ClockRows() {
    for (std::size_t i = 0; i < kSpan; ++i) {
      const std::uint32_t low13 = (i / 2) & 0x1FFF;
      bonus[i] = low13 ? static_cast<std::uint8_t>(std::countr_zero(low13) + 1) : 0;
      low[i] = low13 & 3;
    }
    for (int i = 0; i <= kOpl3Block; ++i) parity[i] = i & 1;
  }
};
const ClockRows kClockRows;

// Records the chip-wide clocks each of the next n samples sees and moves them past those samples.
void clock_block(Opl3Chip& chip, int n) {
  static_assert(kOpl3Block <= 1024, "a block holds at most one change of the vibrato position");
  Opl3BlockScratch& g = chip.scratch;
  g.vib_split = n;
  const bool drums = chip.rhythm & 0x20;
  if (!drums) chip.noise = kNoiseJumps.after(chip.noise, n);
#if !defined(__SSE2__)
  for (auto& row : g.tick_mask) std::fill(row, row + (n + 63) / 64, 0);
#endif
  // The clocks live in locals for the loop: the rows are bytes, and stores through bytes could
  // alias the chip's own fields, which would have them reloaded every sample.
  std::uint16_t timer = chip.timer;
  std::uint64_t env_clock = chip.env_clock;
  std::uint8_t carry = chip.env_clock_carry, parity = chip.env_tick_parity;
  std::uint8_t bonus = chip.env_shift_bonus, low = chip.env_clock_low;
  std::uint8_t tremolo = chip.tremolo, trem_step = chip.trem_step, vib_step = chip.vib_step;
  std::uint32_t noise = chip.noise;
  // Tremolo and vibrato move only on every 64th sample, so their rows fill in runs.
  for (int t = 0; t < n;) {
    const int e = std::min(n, t + 64 - (timer & 0x3F));
    if (t && vib_step != g.vib_step[t - 1]) g.vib_split = t;
    std::memset(g.tremolo + t, tremolo, static_cast<std::size_t>(e - t));
    std::fill(g.tremolo8 + t, g.tremolo8 + e, tremolo * 8);
    std::memset(g.vib_step + t, vib_step, static_cast<std::size_t>(e - t));
    timer = static_cast<std::uint16_t>(timer + (e - t));
    if ((timer & 0x3F) == 0) {  // the run's last sample had the timer at ...3F
      trem_step = static_cast<std::uint8_t>((trem_step + 1) % 210);
      tremolo = static_cast<std::uint8_t>((trem_step < 105 ? trem_step : 210 - trem_step) >> chip.trem_depth_shift);
      if ((timer & 0x3FF) == 0) vib_step = (vib_step + 1) & 7;
    }
    t = e;
  }
  if (drums) {
    for (int t = 0; t < n; ++t) {
      g.noise[t] = noise;
      noise = advance_noise(noise);
    }
  }
  // Sample t with its clocks as they stand; on odd tick parity the clock's bonus and low bits
  // then move on (the clock itself steps after).
  const auto record = [&](int t) {
    g.tick_parity[t] = parity;
    g.shift_bonus[t] = bonus;
    g.clock_low[t] = low;
    if (!parity) {
      g.tick_bonus[t] = 0;
      return;
    }
    g.tick_bonus[t] = static_cast<std::int8_t>(bonus);
#if !defined(__SSE2__)
    const std::uint64_t bit = std::uint64_t{1} << (t & 63);
    for (int b = 1; b <= bonus; ++b) g.tick_mask[b][t >> 6] |= bit;
#endif
    const std::uint32_t low13 = static_cast<std::uint32_t>(env_clock & 0x1FFF);
    bonus = low13 ? static_cast<std::uint8_t>(std::countr_zero(low13) + 1) : 0;
    low = env_clock & 3;
  };
  int t = 0;
#if defined(__SSE2__)
  // Unless the clock wraps within the block (once in 2^36 ticks), the carry stays clear and the
  // clock steps on the odd samples alone: after the first one or two samples, which see the
  // bonus and low bits carried in, the rows are runs of the clock tables.
  if (!carry && env_clock + static_cast<std::uint64_t>(n) < (std::uint64_t{1} << 36) - 1) {
    const int carried = std::min(n, parity ? 1 : 2);
    const int odd = parity ? (n + 1) / 2 : n / 2;  // samples of odd parity: the clock's steps
    const std::size_t from = 2 * static_cast<std::size_t>(env_clock & 0x1FFF);
    std::memcpy(g.tick_parity, kClockRows.parity + parity, static_cast<std::size_t>(n));
    std::memset(g.shift_bonus, bonus, static_cast<std::size_t>(carried));
    std::memset(g.clock_low, low, static_cast<std::size_t>(carried));
    std::memcpy(g.shift_bonus + carried, kClockRows.bonus + from, static_cast<std::size_t>(n - carried));
    std::memcpy(g.clock_low + carried, kClockRows.low + from, static_cast<std::size_t>(n - carried));
    for (int i = 0; i < n; ++i) g.tick_bonus[i] = static_cast<std::int8_t>(g.shift_bonus[i] & -g.tick_parity[i]);
    if (odd) {
      bonus = kClockRows.bonus[from + 2 * static_cast<std::size_t>(odd - 1)];
      low = kClockRows.low[from + 2 * static_cast<std::size_t>(odd - 1)];
    }
    env_clock += static_cast<std::uint64_t>(odd);
    parity ^= n & 1;
    t = n;
  }
#endif
  for (; t < n; ++t) {
    record(t);
    if (parity || carry) {
      if (env_clock == (std::uint64_t{1} << 36) - 1) {
        env_clock = 0;
        carry = 1;
      } else {
        env_clock++;
        carry = 0;
      }
    }
    parity ^= 1;
  }
#if defined(__SSE2__)
  // The rows of tick_mask from tick_bonus, sixteen samples a compare: samples past the block
  // count as ticks that move nothing.
  const int words = (n + 63) / 64;
  std::memset(g.tick_bonus + n, 0, static_cast<std::size_t>(words * 64 - n));
  for (int w = 0; w < words; ++w) {
    __m128i bonus16[4];
    for (int q = 0; q < 4; ++q) bonus16[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.tick_bonus + w * 64 + q * 16));
    for (int b = 1; b <= kOpl3MaxBonus; ++b) {
      const __m128i below = _mm_set1_epi8(static_cast<char>(b - 1));
      std::uint64_t m = 0;
      for (int q = 0; q < 4; ++q) {
        m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(bonus16[q], below)))} << (16 * q);
      }
      g.tick_mask[b][w] = m;
    }
  }
#endif
  chip.timer = timer;
  chip.env_clock = env_clock;
  chip.env_clock_carry = carry;
  chip.env_tick_parity = parity;
  chip.env_shift_bonus = bonus;
  chip.env_clock_low = low;
  chip.tremolo = tremolo;
  chip.trem_step = trem_step;
  chip.vib_step = vib_step;
  if (drums) chip.noise = noise;
}

// Adds rows of operator outputs into a row of the mix over n samples, in one pass: for each
// stretch of samples the rows are summed eight at a time in 16 bits (an operator gives at most
// 4085 in size, so eight of them cannot overflow) and widened once into the 32-bit sum. The row
// list is padded with rows of zeroes to a whole number of fours.
#if defined(VORN_OPL3_AVX2)
// The start of add_rows sixteen samples a round: how many samples of n it summed.
[[gnu::target("avx2")]] int add_rows_avx2(std::int32_t* __restrict mix, const std::int16_t* const* rows, int count, int n) {
  int t = 0;
  for (; t + 16 <= n; t += 16) {
#define VORN_ROW(i) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[i] + t))
    auto* out = reinterpret_cast<__m256i*>(mix + t);
    __m256i low = _mm256_loadu_si256(out);
    __m256i high = _mm256_loadu_si256(out + 1);
    for (const std::int16_t* const* r = rows; r < rows + count; r += 8) {
      __m256i sum = _mm256_add_epi16(_mm256_add_epi16(VORN_ROW(0), VORN_ROW(1)), _mm256_add_epi16(VORN_ROW(2), VORN_ROW(3)));
      if (r + 8 <= rows + count) {
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_add_epi16(VORN_ROW(4), VORN_ROW(5)),
                                                     _mm256_add_epi16(VORN_ROW(6), VORN_ROW(7))));
      }
      low = _mm256_add_epi32(low, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(sum)));
      high = _mm256_add_epi32(high, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(sum, 1)));
    }
#undef VORN_ROW
    _mm256_storeu_si256(out, low);
    _mm256_storeu_si256(out + 1, high);
  }
  return t;
}
#endif

void add_rows(std::int32_t* __restrict mix, const std::int16_t* const* rows, int count, int n) {
  int t = 0;
#if defined(VORN_OPL3_AVX2)
  if (wide()) t = add_rows_avx2(mix, rows, count, n);
#endif
#if defined(__SSE2__)
  for (; t + 8 <= n; t += 8) {
    const auto load = [t](const std::int16_t* row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + t)); };
    auto* out = reinterpret_cast<__m128i*>(mix + t);
    __m128i low = _mm_loadu_si128(out);
    __m128i high = _mm_loadu_si128(out + 1);
    const auto widen_add = [&](__m128i sum) {
      // Sign-extending widen: each 16-bit value lands in the top half of a lane, then shifts down.
      low = _mm_add_epi32(low, _mm_srai_epi32(_mm_unpacklo_epi16(sum, sum), 16));
      high = _mm_add_epi32(high, _mm_srai_epi32(_mm_unpackhi_epi16(sum, sum), 16));
    };
    const std::int16_t* const* r = rows;
    for (; r + 8 <= rows + count; r += 8) {
      widen_add(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(load(r[0]), load(r[1])), _mm_add_epi16(load(r[2]), load(r[3]))),
                              _mm_add_epi16(_mm_add_epi16(load(r[4]), load(r[5])), _mm_add_epi16(load(r[6]), load(r[7])))));
    }
    if (r != rows + count) widen_add(_mm_add_epi16(_mm_add_epi16(load(r[0]), load(r[1])), _mm_add_epi16(load(r[2]), load(r[3]))));
    _mm_storeu_si128(out, low);
    _mm_storeu_si128(out + 1, high);
  }
#endif
  for (; t < n; ++t) {
    std::int32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += rows[i][t];
    mix[t] += sum;
  }
}

// Channels that share operators or wiring run together: a channel and the one it can pair with
// for four operators. A register write reaches the channels of one such group at most, unless it
// is chip-wide.
constexpr int kGroups = 12;
constexpr std::int8_t kChannelGroup[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 7, 8, 9, 10, 11};

// The group whose channels a write can reach, or -1 when it may reach more (or the chip-wide clocks).
inline int write_group(std::uint16_t reg) {
  const int bank = (reg >> 8) & 1;
  const int r = reg & 0xFF;
  if ((r >= 0x20 && r < 0xA0) || r >= 0xE0) {
    const int op = kRegOperator[r & 0x1F];
    if (op < 0) return -1;
    return kChannelGroup[(op / 6) * 3 + op % 3 + 9 * bank];
  }
  if (r >= 0xA0 && r < 0xD0 && (r & 0x0F) < 9 && r != 0xBD) return kChannelGroup[(r & 0x0F) + 9 * bank];
  return -1;
}

// The four outputs over samples [a, b) from the rows of the channels in `channels`, with the
// outputs wiring they have now. Output A (and C) is summed after operator 14 of a sample and
// output B (and D) after operator 32, so operators past those points still count with their
// previous sample; B and D come out one sample later.
void mix_channels(Opl3Chip& chip, const bool* channels, int a, int b) {
  Opl3BlockScratch& g = chip.scratch;
  constexpr int kLastCounted[4] = {14, 32, 14, 32};
  const int n = b - a;
  const std::int16_t* rows[4][72];  // up to 72 operator rows an output, padded to a multiple of four
  int count[4] = {};
  for (int c = 0; c < 18; ++c) {
    if (!channels[c]) continue;
    const Opl3Channel& ch = chip.channels[c];
    const std::uint16_t masks[4] = {ch.mask_a, ch.mask_b, ch.mask_c, ch.mask_d};
    for (const std::int16_t* p : ch.out) {
      const int j = slot_of(chip, p);
      if (j < 0) continue;
      for (int o = 0; o < 4; ++o) {
        // The channel sums are within 16 bits, so a mask is all or nothing.
        if (masks[o]) rows[o][count[o]++] = g.out[j] + (j <= kLastCounted[o] ? 2 : 1) + a;
      }
    }
  }
  for (int o = 0; o < 4; ++o) {
    if (count[o] == 0) continue;
    while (count[o] % 4) rows[o][count[o]++] = kZeroes;
    add_rows(g.mix[o] + a, rows[o], count[o], n);
  }
}

// How many samples, up to `most`, the next block can take: up to a write that may reach beyond
// its own group (it applies after the block's last sample), or with rhythm mode on (the drums
// read across channels sample by sample) up to the first write.
inline int block_limit(const Opl3Chip& chip, int most) {
  const bool rhythm = chip.rhythm & 0x20;
  for (std::uint32_t i = chip.write_head;; i = (i + 1) & 1023) {
    const Opl3WriteBufferEntry& e = chip.write_buffer[i];
    if (!(e.reg & 0x200)) return most;
    const std::uint64_t p = e.time <= chip.write_clock ? 0 : e.time - chip.write_clock;
    if (p >= static_cast<std::uint64_t>(most)) return most;
    if (rhythm || write_group(e.reg & 0x1FF) < 0) return static_cast<int>(p) + 1;
    if (((i + 1) & 1023) == chip.write_head) return most;
  }
}

// Whether an operator's output goes into the mix: only its own channel and that channel's
// four-operator partner can route it there.
bool mixed(const Opl3Chip& chip, int k) {
  const Opl3Slot& s = chip.slots[k];
  for (const Opl3Channel* c : {s.channel, s.channel->pair}) {
    if (!c) continue;
    for (const std::int16_t* p : c->out) {
      if (p == &s.out) return true;
    }
  }
  return false;
}

// The operators of some channels, listed once for all the runs of a block that take them.
struct Members {
  int ops[36];  // in operator order
  int count = 0;
  std::uint64_t bits = 0;  // bit k: operator k is listed
};

Members members_of(const Opl3Chip& chip, const bool* channels) {
  Members m;
  for (int k = 0; k < 36; ++k) {
    if (!channels[chip.slots[k].channel->channel_index]) continue;
    m.ops[m.count++] = k;
    m.bits |= std::uint64_t{1} << k;
  }
  return m;
}

// The operators of the chosen channels over samples [a, b): their rows of scratch.out, envelopes
// and phases.
void run_operators(Opl3Chip& chip, const Members& member, int a, int b) {
  Opl3BlockScratch& g = chip.scratch;
  const bool rhythm = chip.rhythm & 0x20;
  auto drum = [&](int k) { return rhythm && (k == 13 || k == 16 || k == 17); };
  // Operators that modulate themselves read no other operator, so they all go first, in groups;
  // an operator that reads nothing but such a chain runs beside it.
  // Bit k: operator k is not listed, or has run.
  std::uint64_t done_bits = ~member.bits;
  const auto done = [&done_bits](int k) { return (done_bits >> k) & 1; };
  FeedbackGroups groups(chip, a, b);
  for (int i = 0; i < member.count; ++i) {
    const int k = member.ops[i];
    const std::int16_t* mod = nullptr;
    if (done(k) || drum(k) || !modulation_of(chip, k, mod)) continue;
    done_bits |= std::uint64_t{1} << k;
    const int c = k + 3;  // the only operator a channel or pair wires to k's output
    if (c < 36 && !done(c) && !drum(c) && chip.slots[c].mod == &chip.slots[k].out && !mixed(chip, k)) {
      done_bits |= std::uint64_t{1} << c;
      groups.add(k, c);
    } else {
      groups.add(k, -1);
    }
  }
  groups.finish();
  // The rest in order: each reads only operators before it.
  for (int i = 0; i < member.count; ++i) {
    const int k = member.ops[i];
    if (done(k) || (drum(k) && k != 13)) continue;
    if (drum(k)) {
      // The drum operators read each other's phase sample by sample; nothing else reads theirs.
      for (int t = a; t < b; ++t) {
        drum_sample(chip, 13, t);
        drum_sample(chip, 16, t);
        drum_sample(chip, 17, t);
      }
      continue;
    }
    const int restart_at = prepare_envelope(chip, k, a, b, 0);
    const std::int16_t* mod = nullptr;
    modulation_of(chip, k, mod);
    phase_wave_block(chip, chip.slots[k], restart_at, mod, a, b, g.atten8[0]);
  }
}

// A write from the buffer takes effect.
inline void apply_buffered(Opl3Chip& chip, Opl3WriteBufferEntry& e) {
  e.reg &= 0x1FF;
  opl3_write_register(chip, e.reg, e.data);
}

// n samples (1..kOpl3Block) into scratch.frames, and the buffered writes due in them. A write
// that reaches one group of channels only (see block_limit) cuts the block for that group alone:
// its channels run up to the write's sample, take the write, and go on, while every other
// channel runs the whole block in one go.
void generate_block(Opl3Chip& chip, int n) {
  Opl3BlockScratch& g = chip.scratch;
  clock_block(chip, n);
  for (int k = 0; k < 36; ++k) {
    g.out[k][0] = chip.slots[k].previous_out;
    g.out[k][1] = chip.slots[k].out;
  }
  for (auto& row : g.mix) std::fill(row, row + n, 0);
  // The writes due in this block, oldest first: their buffer entries and the samples they follow.
  // Queued writes are at least two samples apart and none is older than the block's first sample,
  // so a block holds at most kMaxDue of them.
  constexpr int kMaxDue = kOpl3Block / 2 + 1;
  const std::uint64_t clock0 = chip.write_clock;
  int due = 0;
  int after[kMaxDue];
  bool touched[kGroups] = {};
  for (std::uint32_t i = chip.write_head; due < kMaxDue; i = (i + 1) & 1023) {
    const Opl3WriteBufferEntry& e = chip.write_buffer[i];
    if (!(e.reg & 0x200)) break;
    const std::uint64_t p = e.time <= clock0 ? 0 : e.time - clock0;
    if (p >= static_cast<std::uint64_t>(n)) break;
    // block_limit keeps writes that reach further than one group at the block's last sample.
    if (const int grp = write_group(e.reg & 0x1FF); grp >= 0 && p + 1 < static_cast<std::uint64_t>(n)) {
      touched[grp] = true;
    }
    after[due++] = static_cast<int>(p);
  }
  bool in_group[18];
  for (int c = 0; c < 18; ++c) in_group[c] = !touched[kChannelGroup[c]];
  run_operators(chip, members_of(chip, in_group), 0, n);
  mix_channels(chip, in_group, 0, n);
  for (int grp = 0; grp < kGroups; ++grp) {
    if (!touched[grp]) continue;
    for (int c = 0; c < 18; ++c) in_group[c] = kChannelGroup[c] == grp;
    const Members member = members_of(chip, in_group);
    int a = 0;
    std::uint32_t i = chip.write_head;
    for (int w = 0; w < due; ++w, i = (i + 1) & 1023) {
      Opl3WriteBufferEntry& e = chip.write_buffer[i];
      const int p = after[w];
      if (p + 1 >= n) break;
      if (write_group(e.reg & 0x1FF) != grp) continue;
      if (p + 1 > a) {
        run_operators(chip, member, a, p + 1);
        mix_channels(chip, in_group, a, p + 1);
        a = p + 1;
      }
      apply_buffered(chip, e);
    }
    run_operators(chip, member, a, n);
    mix_channels(chip, in_group, a, n);
  }
  if (!(chip.rhythm & 0x20)) {
    const Opl3Slot& s = chip.slots[13];
    chip.hat_bit2 = (s.phase_out >> 2) & 1;
    chip.hat_bit3 = (s.phase_out >> 3) & 1;
    chip.hat_bit7 = (s.phase_out >> 7) & 1;
    chip.hat_bit8 = (s.phase_out >> 8) & 1;
  }
  for (int k = 0; k < 36; ++k) {
    Opl3Slot& s = chip.slots[k];
    const std::int16_t* buf = g.out[k];
    s.previous_out = buf[n];
    s.out = buf[n + 1];
    const int fb = s.channel->feedback;
    s.feedback_mod = fb ? static_cast<std::int16_t>((buf[n - 1] + buf[n]) >> (9 - fb)) : 0;
  }
  const auto frame = [&](int t) {
    g.frames[t][0] = clip(g.mix[0][t]);
    g.frames[t][1] = clip(t ? g.mix[1][t - 1] : chip.mix[1]);
    g.frames[t][2] = clip(g.mix[2][t]);
    g.frames[t][3] = clip(t ? g.mix[3][t - 1] : chip.mix[3]);
  };
  frame(0);  // B and D of the first sample come from the last block
  int t = 1;
#if defined(__SSE2__)
  // Four samples at a time: a signed pack saturates exactly as clip does, and two rounds of
  // unpacking interleave the outputs A, B, C, D per sample (B and D one sample late).
  for (; t + 4 <= n; t += 4) {
    const auto row = [&](int o, int from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.mix[o] + from)); };
    const __m128i ac = _mm_packs_epi32(row(0, t), row(2, t));
    const __m128i bd = _mm_packs_epi32(row(1, t - 1), row(3, t - 1));
    const __m128i lo = _mm_unpacklo_epi16(ac, bd);  // A B per sample, samples t .. t + 3
    const __m128i hi = _mm_unpackhi_epi16(ac, bd);  // C D per sample
    auto* out = reinterpret_cast<__m128i*>(g.frames[t]);
    _mm_storeu_si128(out, _mm_unpacklo_epi32(lo, hi));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(lo, hi));
  }
#endif
  for (; t < n; ++t) frame(t);
  for (int o = 0; o < 4; ++o) chip.mix[o] = g.mix[o][n - 1];
  // The rest of the due writes take effect after the last sample; every due write is reported in
  // order, with the chip samples made before it took effect.
  const std::uint64_t made = chip.samples_made;
  chip.samples_made += static_cast<std::uint64_t>(n);
  for (int w = 0; w < due; ++w) {
    Opl3WriteBufferEntry& e = chip.write_buffer[chip.write_head];
    if (e.reg & 0x200) apply_buffered(chip, e);
    if (chip.observer) {
      const std::uint64_t p = e.time <= clock0 ? 0 : e.time - clock0;
      chip.observer(chip.observer_user, made + p + 1, e.reg, e.data);
    }
    chip.write_head = (chip.write_head + 1) & 1023;
  }
  chip.write_clock = clock0 + static_cast<std::uint64_t>(n);
}

inline void generate_into(Opl3Chip& chip, std::int16_t* out) {
  generate_block(chip, 1);
  std::memcpy(out, chip.scratch.frames[0], sizeof(chip.scratch.frames[0]));
}


}  // namespace

namespace {

// A write can change an operator's key, rates or key scaling, so the envelopes it may reach are
// no longer known to be idle: the operator's own, or a channel's and its four-operator partner's,
// or (for the chip-wide registers) all of them.
void forget_idle(Opl3Chip& chip, int bank, int r) {
  if ((r >= 0x20 && r < 0xA0) || r >= 0xE0) {
    const int op = kRegOperator[r & 0x1F];
    if (op >= 0) chip.slots[op + 18 * bank].env_idle = -1;
    return;
  }
  if (r >= 0xA0 && r < 0xD0 && (r & 0x0F) < 9 && r != 0xBD) {
    Opl3Channel& ch = chip.channels[(r & 0x0F) + 9 * bank];
    for (Opl3Channel* c : {&ch, ch.pair}) {
      if (c) c->slots[0]->env_idle = c->slots[1]->env_idle = -1;
    }
    return;
  }
  for (Opl3Slot& s : chip.slots) s.env_idle = -1;
}

}  // namespace

void opl3_chip_reset(Opl3Chip& chip, int rate) {
  std::memset(static_cast<void*>(&chip), 0, sizeof(chip));
  for (int i = 0; i < 36; ++i) {
    Opl3Slot& s = chip.slots[i];
    const int bank = i / 18, j = i % 18;
    s.channel = &chip.channels[9 * bank + (j / 6) * 3 + j % 3];
    s.mod = &chip.zero_value;
    s.tremolo_input = &chip.zero_byte;
    s.env_level = s.env_atten = 0x1FF;
    s.env_phase = kRelease;
    s.operator_index = static_cast<std::uint8_t>(i);
    s.wave = kTables.wave[0];
    s.vib_key = 0xFF;
    s.env_idle = -1;
  }
  for (int c = 0; c < 18; ++c) {
    Opl3Channel& ch = chip.channels[c];
    ch.slots[0] = &chip.slots[kChannelFirst[c]];
    ch.slots[1] = &chip.slots[kChannelFirst[c] + 3];
    const int local = c % 9;
    if (local < 3) ch.pair = &chip.channels[c + 3];
    else if (local < 6) ch.pair = &chip.channels[c - 3];
    for (auto& o : ch.out) o = &chip.zero_value;
    ch.channel_kind = 0;
    ch.mask_a = ch.mask_b = 0xFFFF;
    ch.channel_index = static_cast<std::uint8_t>(c);
    opl3_channel_setup(chip, ch);
  }
  chip.noise = 1;
  chip.rate_ratio = std::max(1, static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * 1024 / 49716));
  chip.trem_depth_shift = 4;
  chip.vib_depth_shift = 1;
}

void opl3_write_register(Opl3Chip& chip, std::uint16_t reg, std::uint8_t v) {
  const int bank = (reg >> 8) & 1;
  const int r = reg & 0xFF;
  forget_idle(chip, bank, r);
  switch (r & 0xF0) {
    case 0x00:
      if (reg == 0x104) opl3_set_4op(chip, v & 0x3F);
      else if (reg == 0x105) chip.opl3_mode = v & 1;
      else if (reg == 0x008) chip.note_select = (v >> 6) & 1;
      return;
    case 0x20: case 0x30: case 0x40: case 0x50: case 0x60: case 0x70: case 0x80: case 0x90: case 0xE0: case 0xF0: {
      const int op = kRegOperator[r & 0x1F];
      if (op < 0) return;
      Opl3Slot& s = chip.slots[op + 18 * bank];
      switch (r & 0xE0) {
        case 0x20:
          s.tremolo_input = (v & 0x80) ? &chip.tremolo : &chip.zero_byte;
          s.vib_on = (v >> 6) & 1;
          s.sustain_on = (v >> 5) & 1;
          s.ksr_on = (v >> 4) & 1;
          s.multiplier = v & 0x0F;
          refresh_slot(s);
          break;
        case 0x40:
          s.ksl = v >> 6;
          s.total_level = v & 0x3F;
          update_ksl(s);
          break;
        case 0x60:
          s.attack_rate = v >> 4;
          s.decay_rate = v & 0x0F;
          break;
        case 0x80:
          s.sustain_level = v >> 4;
          if (s.sustain_level == 15) s.sustain_level = 31;
          s.release_rate = v & 0x0F;
          break;
        case 0xE0:
          s.waveform_select = v & (chip.opl3_mode ? 7 : 3);
          s.wave = kTables.wave[s.waveform_select];
          break;
      }
      return;
    }
    default: break;
  }
  if (r == 0xBD) {
    if (bank) return;
    chip.trem_depth_shift = (v & 0x80) ? 2 : 4;
    chip.vib_depth_shift = (v & 0x40) ? 0 : 1;
    set_rhythm(chip, v & 0x3F);
    return;
  }
  const int local = r & 0x0F;
  if (local >= 9) return;
  Opl3Channel& ch = chip.channels[local + 9 * bank];
  switch (r & 0xF0) {
    case 0xA0:
      ch.fnum_written = static_cast<std::uint16_t>((ch.fnum_written & 0x300) | v);
      opl3_channel_frequency(chip, ch);
      break;
    case 0xB0:
      ch.fnum_written = static_cast<std::uint16_t>((ch.fnum_written & 0xFF) | ((v & 3) << 8));
      ch.block_written = (v >> 2) & 7;
      opl3_channel_frequency(chip, ch);
      if (v & 0x20) opl3_key_on(ch);
      else opl3_key_off(ch);
      break;
    case 0xC0:
      ch.feedback = (v >> 1) & 7;
      ch.connection = v & 1;
      if (chip.opl3_mode) {
        ch.mask_a = (v & 0x10) ? 0xFFFF : 0;
        ch.mask_b = (v & 0x20) ? 0xFFFF : 0;
        ch.mask_c = (v & 0x40) ? 0xFFFF : 0;
        ch.mask_d = (v & 0x80) ? 0xFFFF : 0;
      } else {
        ch.mask_a = ch.mask_b = 0xFFFF;
        ch.mask_c = ch.mask_d = 0;
      }
      opl3_channel_setup(chip, ch);
      break;
    default: break;
  }
}

void opl3_write_buffered(Opl3Chip& chip, std::uint16_t reg, std::uint8_t data) {
  Opl3WriteBufferEntry& e = chip.write_buffer[chip.write_tail];
  if (e.reg & 0x200) {
    // The buffer is full: its oldest write takes effect now.
    opl3_write_register(chip, e.reg & 0x1FF, e.data);
    if (chip.observer) chip.observer(chip.observer_user, chip.samples_made, e.reg & 0x1FF, e.data);
    chip.write_head = (chip.write_tail + 1) & 1023;
    chip.write_clock = e.time;
  }
  e.time = std::max(chip.write_clock, chip.last_write_time + 2);
  e.reg = static_cast<std::uint16_t>((reg & 0x1FF) | 0x200);
  e.data = data;
  chip.last_write_time = e.time;
  chip.write_tail = (chip.write_tail + 1) & 1023;
}

std::array<std::int16_t, 4> opl3_generate_sample(Opl3Chip& chip) {
  std::array<std::int16_t, 4> out{};
  generate_into(chip, out.data());
  return out;
}

std::array<std::int16_t, 2> opl3_generate_resampled(Opl3Chip& chip) {
  while (chip.sample_pos >= chip.rate_ratio) {
    std::memcpy(chip.previous_frame, chip.current_frame, sizeof(chip.previous_frame));
    generate_into(chip, chip.current_frame);
    chip.sample_pos -= chip.rate_ratio;
  }
  const std::int32_t r = chip.rate_ratio, p = chip.sample_pos;
  std::array<std::int16_t, 2> out{};
  out[0] = static_cast<std::int16_t>((chip.previous_frame[0] * (r - p) + chip.current_frame[0] * p) / r);
  out[1] = static_cast<std::int16_t>((chip.previous_frame[1] * (r - p) + chip.current_frame[1] * p) / r);
  chip.sample_pos += 1024;
  return out;
}

std::span<const std::uint16_t, 256> opl3_log_sine_table() { return std::span<const std::uint16_t, 256>(kTables.log_sine); }
std::span<const std::uint16_t, 256> opl3_exp_table() { return std::span<const std::uint16_t, 256>(kTables.exp); }
std::uint32_t opl3_noise_after_sample(std::uint32_t noise) { return advance_noise(noise); }

#if defined(VORN_OPL3_AVX2)
bool opl3_wide_vectors() { return wide(); }
void opl3_set_wide_vectors(bool on) { g_wide_vectors.store(on && processor_has_avx2(), std::memory_order_relaxed); }
#else
bool opl3_wide_vectors() { return false; }
void opl3_set_wide_vectors(bool) {}
#endif

void opl3_render(Opl3Chip& chip, std::int16_t* stereo, std::size_t frames) {
  const std::int32_t r = chip.rate_ratio;
  // The chip samples these frames take: generated in blocks, never past the last one needed, so
  // writes queued after this call still land on their own samples. Each frame first makes samples
  // while the position is at least r, so by the last frame it has made all r-steps below its
  // position.
  if (frames == 0) return;
  std::uint64_t needed =
      (static_cast<std::uint64_t>(chip.sample_pos) + std::uint64_t{1024} * (frames - 1)) / static_cast<std::uint64_t>(r);
  const std::int16_t(*frame)[4] = chip.scratch.frames;
  if (r == 1024 && chip.sample_pos == 1024) {
    // At the chip's own rate every frame makes one sample and gives the one made before it.
    for (std::size_t i = 0; i < frames;) {
      const int n = block_limit(chip, static_cast<int>(std::min<std::size_t>(frames - i, kOpl3Block)));
      generate_block(chip, n);
      std::int16_t* o = stereo + 2 * i;
      o[0] = chip.current_frame[0];
      o[1] = chip.current_frame[1];
      for (int u = 1; u < n; ++u) {
        o[2 * u] = frame[u - 1][0];
        o[2 * u + 1] = frame[u - 1][1];
      }
      std::memcpy(chip.previous_frame, n > 1 ? frame[n - 2] : chip.current_frame, sizeof(chip.previous_frame));
      std::memcpy(chip.current_frame, frame[n - 1], sizeof(chip.current_frame));
      i += static_cast<std::size_t>(n);
    }
    return;
  }
  int available = 0, used = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    while (chip.sample_pos >= r) {
      if (used == available) {
        available = block_limit(chip, static_cast<int>(std::clamp<std::uint64_t>(needed, 1, kOpl3Block)));
        generate_block(chip, available);
        needed -= static_cast<std::uint64_t>(available);
        used = 0;
      }
      std::memcpy(chip.previous_frame, chip.current_frame, sizeof(chip.previous_frame));
      std::memcpy(chip.current_frame, frame[used++], sizeof(chip.current_frame));
      chip.sample_pos -= r;
    }
    const std::int32_t p = chip.sample_pos;
    if (p == 0) {  // the music rate: every frame is exactly the previous chip sample
      stereo[2 * i] = chip.previous_frame[0];
      stereo[2 * i + 1] = chip.previous_frame[1];
    } else {
      stereo[2 * i] = static_cast<std::int16_t>((chip.previous_frame[0] * (r - p) + chip.current_frame[0] * p) / r);
      stereo[2 * i + 1] = static_cast<std::int16_t>((chip.previous_frame[1] * (r - p) + chip.current_frame[1] * p) / r);
    }
    chip.sample_pos += 1024;
  }
}

}  // namespace vorn
