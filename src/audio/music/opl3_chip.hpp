#pragma once
// A sample-exact emulation of the OPL3 FM synthesis chip at its own rate of 49716 samples a
// second: 36 operators in 18 two-operator channels, four-operator pairs, rhythm mode, eight
// waveforms, tremolo and vibrato, four outputs A to D, a time-stamped register write buffer and a
// resampler. The music player owns one chip per song; the chip does no locking of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn {

inline constexpr int kOplRate = 49716;

struct Opl3Channel;

struct Opl3Slot {
  Opl3Channel* channel = nullptr;
  std::int16_t out = 0;
  std::int16_t feedback_mod = 0;
  const std::int16_t* mod = nullptr;
  std::int16_t previous_out = 0;
  std::uint16_t env_level = 0;
  std::uint16_t env_atten = 0;
  std::uint8_t env_phase = 0;
  std::uint8_t ksl_atten = 0;
  const std::uint8_t* tremolo_input = nullptr;
  std::uint8_t vib_on = 0, sustain_on = 0, ksr_on = 0, multiplier = 0;
  std::uint8_t ksl = 0, total_level = 0;
  std::uint8_t attack_rate = 0, decay_rate = 0;
  std::uint8_t sustain_level = 0, release_rate = 0;
  std::uint8_t waveform_select = 0;
  std::uint8_t key = 0;
  std::uint8_t phase_restart = 0;
  std::uint32_t phase_acc = 0;
  std::uint16_t phase_out = 0;
  std::uint8_t operator_index = 0;
  // Worked out on register writes, so the per-sample step reads them instead of recomputing.
  std::uint16_t atten_base = 0;      // total level × 4 + scaled key-scale level
  std::uint32_t phase_inc = 0;       // phase step without vibrato
  std::uint8_t rate_ks = 0;          // key-scale contribution to the envelope rate
  const std::uint16_t* wave = nullptr;  // log level and sign of the waveform per phase
  std::uint32_t vib_inc = 0;         // phase step with vibrato, for the vibrato position in vib_key
  std::uint8_t vib_key = 0xFF;       // vibrato step | depth shift << 3 that vib_inc was worked out for
  // The least shift bonus on an odd tick that can move the envelope from where its last step left
  // it, or -1 when that is not known (a register write touched the operator since).
  std::int8_t env_idle = -1;
};

struct Opl3Channel {
  Opl3Slot* slots[2] = {};
  Opl3Channel* pair = nullptr;
  const std::int16_t* out[4] = {};
  std::uint8_t channel_kind = 0;  // 0 two-operator, 1 first of a pair, 2 second of a pair, 3 drum
  std::uint16_t fnum = 0, fnum_written = 0;
  std::uint8_t block = 0, block_written = 0;
  std::uint8_t feedback = 0, connection = 0, algorithm = 0;
  std::uint8_t key_scale = 0;
  std::uint16_t mask_a = 0, mask_b = 0, mask_c = 0, mask_d = 0;
  std::uint8_t channel_index = 0;
};

struct Opl3WriteBufferEntry {
  std::uint64_t time = 0;
  std::uint16_t reg = 0;  // bit 9: pending
  std::uint8_t data = 0;
};

// Called for every write the buffer applies: how many chip samples were made before it takes
// effect, the register and the value. For register-write logs; null in play.
using Opl3WriteObserver = void (*)(void* user, std::uint64_t chip_samples, std::uint16_t reg, std::uint8_t data);

// The chip makes samples in blocks: each operator runs over the whole block before the next one,
// which keeps its state in registers. Blocks end where a buffered write takes effect.
// 512 halves the per-block work of 256 on a busy song; at 1024 the block's rows outgrow the
// processor's nearest caches and it runs slower.
inline constexpr int kOpl3Block = 512;
inline constexpr int kOpl3MaxBonus = 13;  // the envelope clock's shift bonus: trailing zeros of 13 bits, plus 1

struct Opl3BlockScratch {
  // Per operator: its output two samples and one sample before the block, then one per sample.
  std::int16_t out[36][kOpl3Block + 2];
  // The chip-wide clocks each sample of the block sees.
  std::uint8_t tick_parity[kOpl3Block], shift_bonus[kOpl3Block], clock_low[kOpl3Block];
  std::uint8_t tremolo[kOpl3Block], vib_step[kOpl3Block];
  std::int32_t tremolo8[kOpl3Block];  // the tremolo ×8, as attenuation rows add it
  std::uint32_t noise[kOpl3Block];
  std::int32_t vib_split;  // the first sample with the second vibrato position, or the block's end
  std::int8_t tick_bonus[kOpl3Block];  // the shift bonus on samples of odd tick parity, else 0
  // Bit t of row b: tick_bonus[t] is at least b.
  std::uint64_t tick_mask[kOpl3MaxBonus + 1][kOpl3Block / 64];
  // Up to eight operators' envelopes (attenuation ×8) and phases per sample, between their passes.
  // Phases are the accumulator's top bits, unmasked: the reader masks after adding its modulation,
  // and a 32-bit row lets it add straight from memory.
  std::int32_t atten8[8][kOpl3Block];
  std::uint32_t phase[8][kOpl3Block];
  std::int16_t carried[4][kOpl3Block];  // the outputs of operators that feedback chains carry
  std::int32_t mix[4][kOpl3Block];
  std::int16_t frames[kOpl3Block][4];  // outputs A to D per sample
};

struct Opl3Chip {
  Opl3Channel channels[18];
  Opl3Slot slots[36];
  std::uint16_t timer = 0;
  std::uint64_t env_clock = 0;
  std::uint8_t env_clock_carry = 0, env_tick_parity = 0, env_shift_bonus = 0, env_clock_low = 0;
  std::uint8_t opl3_mode = 0, note_select = 0;
  std::uint8_t rhythm = 0;
  std::uint8_t vib_step = 0, vib_depth_shift = 0;
  std::uint8_t tremolo = 0, trem_step = 0, trem_depth_shift = 0;
  std::uint32_t noise = 0;
  std::int16_t zero_value = 0;
  std::uint8_t zero_byte = 0;
  std::int32_t mix[4] = {};
  std::uint8_t hat_bit2 = 0, hat_bit3 = 0, hat_bit7 = 0, hat_bit8 = 0, cym_bit3 = 0, cym_bit5 = 0;
  std::int32_t rate_ratio = 0, sample_pos = 0;
  std::int16_t previous_frame[4] = {}, current_frame[4] = {};
  std::uint64_t write_clock = 0;
  std::uint32_t write_head = 0, write_tail = 0;
  std::uint64_t last_write_time = 0;
  Opl3WriteBufferEntry write_buffer[1024];
  std::uint64_t samples_made = 0;  // chip samples generated since the reset
  Opl3WriteObserver observer = nullptr;
  void* observer_user = nullptr;
  Opl3BlockScratch scratch;
};

// Clears the chip for a new song; `rate` is the output rate the resampler serves.
void opl3_chip_reset(Opl3Chip& chip, int rate);
// Applies one register write (0..0x1FF) at once.
void opl3_write_register(Opl3Chip& chip, std::uint16_t reg, std::uint8_t data);
// Queues a write; queued writes take effect at least two chip samples apart.
void opl3_write_buffered(Opl3Chip& chip, std::uint16_t reg, std::uint8_t data);
// One chip sample: outputs A, B, C and D.
std::array<std::int16_t, 4> opl3_generate_sample(Opl3Chip& chip);
// One output frame at the reset's rate: left from output A, right from output B.
std::array<std::int16_t, 2> opl3_generate_resampled(Opl3Chip& chip);
// `frames` resampled frames into interleaved stereo, as that many calls of the above would give.
void opl3_render(Opl3Chip& chip, std::int16_t* stereo, std::size_t frames);

// Whether the chip's row loops use the processor's AVX2 instructions, which it does where the
// processor has them. Both ways give the same samples; tests switch them off to check the other.
bool opl3_wide_vectors();
void opl3_set_wide_vectors(bool on);

// The quarter sine in log2 units of 1/256 and the exponent table, as worked out at start.
std::span<const std::uint16_t, 256> opl3_log_sine_table();
std::span<const std::uint16_t, 256> opl3_exp_table();
// The noise register after the 36 steps of one chip sample.
std::uint32_t opl3_noise_after_sample(std::uint32_t noise);

}  // namespace vorn
