// Music synthesis speed on one core. Goals: `render` of a minute of an 18-voice song at 300 times
// real time or more (14,914,800 stereo frames a second), and a 1024-frame music callback within
// 0.1 ms. Also the chip with all 36 operators busy, and the plain reference chip for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/music/opl3_chip.hpp"
#include "audio/music/opl_music_player.hpp"
#include "audio/music/opl_timbre_bank.hpp"
#include "fixtures/music_builders.hpp"
#include "fixtures/opl3_oracle.hpp"

namespace {

constexpr std::size_t kMinute = 60 * 49716;

// Every program sounds with feedback, vibrato on the carrier and tremolo on the modulator.
const vorn::OplTimbreBank& busy_bank() {
  static const vorn::OplTimbreBank bank = [] {
    std::vector<vorn::fixtures::OplBankEntry> entries;
    for (int p = 0; p < 128; ++p) {
      entries.push_back({static_cast<std::uint8_t>(p), 0,
                         {0, 0xA1, 0x18, 0xF3, 0x25, static_cast<std::uint8_t>(p & 3), 0x0C, 0x61, 0x00, 0xF2, 0x15,
                          static_cast<std::uint8_t>(p & 7)}});
    }
    vorn::OplTimbreBank b;
    const auto file = vorn::fixtures::sample_opl(entries);
    vorn::load_opl_timbre_bank(std::span<const std::uint8_t>(file), b);
    return b;
  }();
  return bank;
}

// 18 voices sounding all the time: each MIDI channel but the drums holds one or two notes that are
// replaced every second, with pitch bends sweeping along.
std::vector<std::uint8_t> eighteen_voice_song() {
  vorn::fixtures::XmiBuilder song;
  const int channels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
  for (int c : channels) song.program(0, c, c * 7);
  for (std::uint32_t bar = 0; bar < 60; ++bar) {
    for (int v = 0; v < 18; ++v) {
      const int c = channels[v % 15];
      song.note(bar * 120, c, 36 + (v * 5 + static_cast<int>(bar) * 3) % 48, 100, 119);
    }
    for (int step = 0; step < 4; ++step) {
      for (int c : channels) song.pitch_bend(bar * 120 + step * 30, c, 8192 + (step - 2) * 1500);
    }
  }
  song.end_of_track(60 * 120);
  return song.file();
}

void BM_Opl3Render18Voices(benchmark::State& state) {
  const auto song = eighteen_voice_song();
  std::vector<std::int16_t> out(kMinute * 2);
  for (auto _ : state) {
    state.PauseTiming();
    auto player = std::make_unique<vorn::OplMusicPlayer>(&busy_bank());
    player->load_song(song.data(), song.size());
    state.ResumeTiming();
    player->render(out.data(), kMinute);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMinute));
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMinute) / 49716.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Opl3Render18Voices)->Unit(benchmark::kMillisecond)->UseRealTime();

// All 36 operators keyed on: OPL3 mode, two four-operator pairs, every other channel two-operator.
template <typename Chip, typename Reset, typename Write>
void key_every_operator(Chip& chip, Reset reset, Write write) {
  reset(chip, 49716);
  write(chip, 0x105, 1);
  write(chip, 0x104, 0x09);
  constexpr int kOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  for (int bank = 0; bank < 2; ++bank) {
    const int base = bank * 0x100;
    for (int ch = 0; ch < 9; ++ch) {
      for (int op : {kOffset[ch], kOffset[ch] + 3}) {
        write(chip, base + 0x20 + op, 0xE1);
        write(chip, base + 0x40 + op, 0x08);
        write(chip, base + 0x60 + op, 0xF3);
        write(chip, base + 0x80 + op, 0x24);
        write(chip, base + 0xE0 + op, (ch + op) & 7);
      }
      write(chip, base + 0xC0 + ch, 0x3D);
      const int fnum = 300 + ch * 40;
      write(chip, base + 0xA0 + ch, fnum & 0xFF);
      write(chip, base + 0xB0 + ch, 0x20 | (3 + bank) << 2 | fnum >> 8);
    }
  }
}

// The report names how many operators were keyed on (as the chip itself holds it) and so worked.
template <typename Chip>
std::string all_operators_label(const Chip& chip) {
  int keyed = 0;
  for (const auto& s : chip.slots) keyed += s.key != 0;
  return std::to_string(keyed) + " operators";
}

void BM_Opl3AllOperators(benchmark::State& state) {
  auto chip = std::make_unique<vorn::Opl3Chip>();
  key_every_operator(*chip, vorn::opl3_chip_reset,
                     [](vorn::Opl3Chip& c, int r, int v) { vorn::opl3_write_register(c, static_cast<std::uint16_t>(r), static_cast<std::uint8_t>(v)); });
  std::vector<std::int16_t> out(49716 * 2);
  for (auto _ : state) {
    vorn::opl3_render(*chip, out.data(), 49716);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 49716));
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(all_operators_label(*chip));
}
BENCHMARK(BM_Opl3AllOperators)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Opl3ReferenceAllOperators(benchmark::State& state) {
  auto chip = std::make_unique<vorn::oracle::Opl3Chip>();
  key_every_operator(*chip, vorn::oracle::opl3_chip_reset, [](vorn::oracle::Opl3Chip& c, int r, int v) {
    vorn::oracle::opl3_write_register(c, static_cast<std::uint16_t>(r), static_cast<std::uint8_t>(v));
  });
  for (auto _ : state) {
    for (int i = 0; i < 49716; ++i) benchmark::DoNotOptimize(vorn::oracle::opl3_generate_resampled(*chip));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 49716));
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(all_operators_label(*chip));
}
BENCHMARK(BM_Opl3ReferenceAllOperators)->Unit(benchmark::kMillisecond)->UseRealTime();

// The synthesis part of one 1024-frame music callback: the player's frames and the gain chain.
void BM_MusicCallback1024(benchmark::State& state) {
  const auto song = eighteen_voice_song();
  auto player = std::make_unique<vorn::OplMusicPlayer>(&busy_bank());
  player->load_song(song.data(), song.size());
  std::vector<std::int16_t> out(1024 * 2);
  const float gain = 1.0f * 0.75f * 3.0f * 0.5f;
  for (auto _ : state) {
    player->render(out.data(), 1024);
    for (auto& s : out) {
      const float v = std::trunc(gain * static_cast<float>(s));
      s = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MusicCallback1024)->Unit(benchmark::kMicrosecond);

}  // namespace
