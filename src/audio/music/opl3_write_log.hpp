#pragma once
// The register-write log of a chip: one applied write per line, "<chip sample> 0x<reg> 0x<data>",
// where the chip sample is how many samples the chip had made when the write took effect. Another
// emulator fed the same log can be compared with ours sample by sample.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vorn {

struct Opl3LogWrite {
  std::uint64_t chip_sample = 0;
  std::uint16_t reg = 0;
  std::uint8_t data = 0;
};

std::string format_opl3_log_line(const Opl3LogWrite& write);
// Every line must hold a write; blank lines are skipped. Chip samples must not go back.
Result<std::vector<Opl3LogWrite>> parse_opl3_write_log(std::string_view text);
// Renders `frames` stereo frames at 49716 Hz from a reset chip, applying each write once the chip
// has made its number of samples: the same frames the song gave while the log was taken.
void render_opl3_write_log(std::span<const Opl3LogWrite> writes, std::int16_t* stereo, std::size_t frames);

}  // namespace vorn
