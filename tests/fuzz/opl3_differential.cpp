// fuzz-links: vorn_audio
// Any register stream: the engine's chip and the plain reference chip give the same samples, both
// one sample at a time and rendered in blocks (a buffered write cuts a block only for the channels
// it reaches, a chip-wide one ends it).
// Input: records of 4 bytes: register low byte, bank bit and flags, data, samples to run after.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/music/opl3_chip.hpp"
#include "fixtures/opl3_oracle.cpp"  // the reference is test code, not an engine library

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto chip = std::make_unique<vorn::Opl3Chip>();
  auto ref = std::make_unique<vorn::oracle::Opl3Chip>();
  auto block_chip = std::make_unique<vorn::Opl3Chip>();
  auto block_ref = std::make_unique<vorn::oracle::Opl3Chip>();
  vorn::opl3_chip_reset(*chip, vorn::kOplRate);
  vorn::oracle::opl3_chip_reset(*ref, vorn::kOplRate);
  vorn::opl3_chip_reset(*block_chip, vorn::kOplRate);
  vorn::oracle::opl3_chip_reset(*block_ref, vorn::kOplRate);
  std::vector<std::int16_t> frames;
  // Samples per input: the instrumented reference chip runs four ways, and every input must end
  // well inside the fuzzer's 10 s timeout on a loaded machine.
  std::size_t budget = 10000;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::uint16_t reg = static_cast<std::uint16_t>(data[i] | (data[i + 1] & 1) << 8);
    const bool direct = data[i + 1] & 2;
    if (direct) {
      vorn::opl3_write_register(*chip, reg, data[i + 2]);
      vorn::oracle::opl3_write_register(*ref, reg, data[i + 2]);
      vorn::opl3_write_register(*block_chip, reg, data[i + 2]);
      vorn::oracle::opl3_write_register(*block_ref, reg, data[i + 2]);
    } else {
      vorn::opl3_write_buffered(*chip, reg, data[i + 2]);
      vorn::oracle::opl3_write_buffered(*ref, reg, data[i + 2]);
      vorn::opl3_write_buffered(*block_chip, reg, data[i + 2]);
      vorn::oracle::opl3_write_buffered(*block_ref, reg, data[i + 2]);
    }
    const std::size_t run = std::min<std::size_t>(static_cast<std::size_t>(data[i + 3]) * (data[i + 1] & 4 ? 64 : 1), budget);
    budget -= run;
    for (std::size_t s = 0; s < run; ++s) {
      if (vorn::opl3_generate_sample(*chip) != vorn::oracle::opl3_generate_sample(*ref)) __builtin_trap();
    }
    frames.resize(2 * run);
    vorn::opl3_render(*block_chip, frames.data(), run);
    for (std::size_t s = 0; s < run; ++s) {
      const auto want = vorn::oracle::opl3_generate_resampled(*block_ref);
      if (frames[2 * s] != want[0] || frames[2 * s + 1] != want[1]) __builtin_trap();
    }
  }
  return 0;
}
