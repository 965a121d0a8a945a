#include "audio/music/opl3_chip.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vorn {
namespace {

enum : std::uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

// The tables, worked out from their formulas once. Waveforms are tabled per phase as a log level
// (bits 0-14, 4096 meaning silence) and a sign (bit 15); the exponent table covers every limited
// log level, so an operator's output is two lookups.
struct Tables {
  std::uint16_t log_sine[256];
  std::uint16_t exp[256];
  std::uint16_t wave[8][1024];
  std::int16_t level[8192];
  Tables() {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
      log_sine[i] = static_cast<std::uint16_t>(std::lround(-std::log2(std::sin((i + 0.5) * pi / 512.0)) * 256.0));
      exp[i] = static_cast<std::uint16_t>(std::lround(std::exp2((255 - i) / 256.0) * 1024.0));
    }
    for (int l = 0; l < 8192; ++l) level[l] = static_cast<std::int16_t>((exp[l & 0xFF] * 2) >> (l >> 8));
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
  }
};
const Tables kTables;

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

// The envelope of one operator for one sample, from its current phase and level.
[[gnu::always_inline]] inline void envelope_step(const Opl3Chip& chip, Opl3Slot& s) {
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
      if (chip.env_tick_parity) {
        const int sv = rate_high + chip.env_shift_bonus;
        if (sv == 12) shift = 1;
        else if (sv == 13) shift = (rate_low >> 1) & 1;
        else if (sv == 14) shift = rate_low & 1;
      }
    } else {
      shift = (rate_high & 3) + kEnvStep[rate_low][chip.env_clock_low];
      if (shift >= 4) shift = 3;
      if (shift == 0) shift = chip.env_tick_parity;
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

// One operator for one sample. An operator that rests (released, no key, silent level) keeps its
// envelope as it is and can only give 0 or, on the negative half of a signed waveform, −1; it
// still turns its phase, which decides that sign and feeds the drums.
template <bool kDrumOp>
[[gnu::always_inline]] inline void operator_step(Opl3Chip& chip, Opl3Slot& s, std::uint32_t noise_start) {
  const Opl3Channel& ch = *s.channel;
  s.feedback_mod = ch.feedback ? static_cast<std::int16_t>((s.previous_out + s.out) >> (9 - ch.feedback)) : 0;
  s.previous_out = s.out;
  const bool resting = s.key == 0 && s.env_phase == kRelease && s.env_level == 0x1FF;
  s.env_atten = static_cast<std::uint16_t>(s.env_level + s.atten_base + *s.tremolo_input);
  // A held note in its sustain with a sustaining envelope keeps its level (its rate is 0), unless
  // the level sits in the silent band, which the full step snaps to silence.
  const bool holding = s.env_phase == kSustain && s.sustain_on && s.key && (s.env_level & 0x1F8) != 0x1F8;
  if (resting || holding) {
    s.phase_restart = 0;
  } else if (!chip.env_tick_parity && s.env_phase != kAttack && !(s.key && s.env_phase == kRelease) &&
             quiet_rate(s)) {
    // A slow rate on a tick without its clock moves nothing: the full step would only snap a
    // level in the silent band to silence and change phase.
    s.phase_restart = 0;
    const int level = (s.env_level & 0x1F8) == 0x1F8 ? 0x1FF : s.env_level;
    if (s.env_phase == kDecay && (s.env_level >> 4) == s.sustain_level) s.env_phase = kSustain;
    s.env_level = static_cast<std::uint16_t>(level);
    if (!s.key) s.env_phase = kRelease;
  } else {
    envelope_step(chip, s);
  }
  std::uint32_t inc = s.phase_inc;
  if (s.vib_on) {
    // The vibrato position moves every 1024 samples, so its step is worked out only when it moves.
    const std::uint8_t key = static_cast<std::uint8_t>(chip.vib_step | chip.vib_depth_shift << 3);
    if (s.vib_key != key) {
      int f = ch.fnum;
      int range = (f >> 7) & 7;
      if ((chip.vib_step & 3) == 0) range = 0;
      if (chip.vib_step & 1) range >>= 1;
      range >>= chip.vib_depth_shift;
      if (chip.vib_step & 4) range = -range;
      f += range;
      s.vib_inc = phase_step(f, ch.block, s.multiplier);
      s.vib_key = key;
    }
    inc = s.vib_inc;
  }
  s.phase_out = static_cast<std::uint16_t>(s.phase_acc >> 9);
  if (s.phase_restart) s.phase_acc = 0;
  s.phase_acc += inc;
  if constexpr (kDrumOp) {
    if (s.operator_index == 13) {
      chip.hat_bit2 = (s.phase_out >> 2) & 1;
      chip.hat_bit3 = (s.phase_out >> 3) & 1;
      chip.hat_bit7 = (s.phase_out >> 7) & 1;
      chip.hat_bit8 = (s.phase_out >> 8) & 1;
    }
    if (chip.rhythm & 0x20) {
      if (s.operator_index == 17) {
        chip.cym_bit3 = (s.phase_out >> 3) & 1;
        chip.cym_bit5 = (s.phase_out >> 5) & 1;
      }
      const int x = (chip.hat_bit2 ^ chip.hat_bit7) | (chip.hat_bit3 ^ chip.cym_bit5) | (chip.cym_bit3 ^ chip.cym_bit5);
      // The noise register moves once per operator step, so operator n sees bit n of its value at
      // the start of the sample.
      const int noise_bit = (noise_start >> s.operator_index) & 1;
      if (s.operator_index == 13) {
        s.phase_out = static_cast<std::uint16_t>(x * 512 | ((x ^ noise_bit) ? 0xD0 : 0x34));
      } else if (s.operator_index == 16) {
        s.phase_out = static_cast<std::uint16_t>(chip.hat_bit8 * 512 | (chip.hat_bit8 ^ noise_bit) * 256);
      } else {
        s.phase_out = static_cast<std::uint16_t>(x * 512 | 0x80);
      }
    }
  }
  const std::uint16_t w = s.wave[(s.phase_out + *s.mod) & 0x3FF];
  const std::int16_t sign = (w & 0x8000) ? -1 : 0;
  if (resting) {
    s.out = sign;
  } else {
    const int level = std::min((w & 0x7FFF) + s.env_atten * 8, 8191);
    s.out = static_cast<std::int16_t>(kTables.level[level] ^ sign);
  }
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

inline void sum_outputs(const Opl3Chip& chip, std::int32_t& m1, std::int32_t& m2, bool ac) {
  std::int32_t a = 0, b = 0;
  for (const Opl3Channel& ch : chip.channels) {
    const std::int32_t s = *ch.out[0] + *ch.out[1] + *ch.out[2] + *ch.out[3];
    a += static_cast<std::int16_t>(s & (ac ? ch.mask_a : ch.mask_b));
    b += static_cast<std::int16_t>(s & (ac ? ch.mask_c : ch.mask_d));
  }
  m1 = a;
  m2 = b;
}

inline void generate_into(Opl3Chip& chip, std::int16_t* out) {
  const std::uint32_t noise = chip.noise;
  Opl3Slot* sl = chip.slots;
  out[1] = clip(chip.mix[1]);
  out[3] = clip(chip.mix[3]);
  for (int i = 0; i <= 12; ++i) operator_step<false>(chip, sl[i], noise);
  operator_step<true>(chip, sl[13], noise);
  operator_step<false>(chip, sl[14], noise);
  sum_outputs(chip, chip.mix[0], chip.mix[2], true);
  operator_step<false>(chip, sl[15], noise);
  operator_step<true>(chip, sl[16], noise);
  operator_step<true>(chip, sl[17], noise);
  out[0] = clip(chip.mix[0]);
  out[2] = clip(chip.mix[2]);
  for (int i = 18; i <= 32; ++i) operator_step<false>(chip, sl[i], noise);
  sum_outputs(chip, chip.mix[1], chip.mix[3], false);
  for (int i = 33; i <= 35; ++i) operator_step<false>(chip, sl[i], noise);
  chip.noise = advance_noise(noise);

  if ((chip.timer & 0x3F) == 0x3F) {
    chip.trem_step = static_cast<std::uint8_t>((chip.trem_step + 1) % 210);
    chip.tremolo = static_cast<std::uint8_t>((chip.trem_step < 105 ? chip.trem_step : 210 - chip.trem_step) >>
                                             chip.trem_depth_shift);
  }
  if ((chip.timer & 0x3FF) == 0x3FF) chip.vib_step = (chip.vib_step + 1) & 7;
  chip.timer++;

  if (chip.env_tick_parity) {
    const std::uint32_t low = static_cast<std::uint32_t>(chip.env_clock & 0x1FFF);
    chip.env_shift_bonus = low ? static_cast<std::uint8_t>(std::countr_zero(low) + 1) : 0;
    chip.env_clock_low = chip.env_clock & 3;
  }
  if (chip.env_tick_parity || chip.env_clock_carry) {
    if (chip.env_clock == (std::uint64_t{1} << 36) - 1) {
      chip.env_clock = 0;
      chip.env_clock_carry = 1;
    } else {
      chip.env_clock++;
      chip.env_clock_carry = 0;
    }
  }
  chip.env_tick_parity ^= 1;
  chip.samples_made++;

  while ((chip.write_buffer[chip.write_head].reg & 0x200) && chip.write_buffer[chip.write_head].time <= chip.write_clock) {
    Opl3WriteBufferEntry& e = chip.write_buffer[chip.write_head];
    e.reg &= 0x1FF;
    opl3_write_register(chip, e.reg, e.data);
    if (chip.observer) chip.observer(chip.observer_user, chip.samples_made, e.reg, e.data);
    chip.write_head = (chip.write_head + 1) & 1023;
  }
  chip.write_clock++;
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

void opl3_render(Opl3Chip& chip, std::int16_t* stereo, std::size_t frames) {
  const std::int32_t r = chip.rate_ratio;
  for (std::size_t i = 0; i < frames; ++i) {
    while (chip.sample_pos >= r) {
      std::memcpy(chip.previous_frame, chip.current_frame, sizeof(chip.previous_frame));
      generate_into(chip, chip.current_frame);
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
