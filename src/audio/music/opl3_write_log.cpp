/*
 * Turns OPL3 register writes into text lines, reads such text back, and replays the result on a
 * freshly reset chip. parse_opl3_write_log cuts the text into lines, each line into three fields
 * and each field into a number, and stops at the first bad line with that line's number in the
 * error. The order of samples it enforces matters to render_opl3_write_log, which walks the writes
 * with one forward index.
 */
#include "audio/music/opl3_write_log.hpp"

#include <fmt/format.h>

#include <charconv>
#include <memory>

#include "audio/music/opl3_chip.hpp"

namespace vorn {

namespace {

// The whole text must be the number: from_chars stops at the first foreign character, so "12a"
// parses as 12 but fails the end check. A sign fails too, and so does a value that needs more than
// 64 bits.
bool parse_number(std::string_view text, int base, std::uint64_t& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string_view next_field(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find_first_of(" \t");
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

bool parse_hex_field(std::string_view field, std::uint64_t& out) {
  if (field.size() < 3 || field[0] != '0' || (field[1] != 'x' && field[1] != 'X')) return false;
  return parse_number(field.substr(2), 16, out);
}

}  // namespace

// {1234, 0x105, 1} becomes "1234 0x105 0x01", without a newline.
std::string format_opl3_log_line(const Opl3LogWrite& w) {
  return fmt::format("{} 0x{:03X} 0x{:02X}", w.chip_sample, w.reg, w.data);
}

Result<std::vector<Opl3LogWrite>> parse_opl3_write_log(std::string_view text) {
  std::vector<Opl3LogWrite> writes;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::uint64_t sample = 0, reg = 0, data = 0;
    const std::string_view a = next_field(line), b = next_field(line), c = next_field(line);
    if (!parse_number(a, 10, sample) || !parse_hex_field(b, reg) || !parse_hex_field(c, data) ||
        !next_field(line).empty() || reg > 0x1FF || data > 0xFF) {
      return make_error(fmt::format("line {}: expected \"<chip sample> 0x<reg> 0x<data>\"", line_number));
    }
    // Equal samples pass, and writes of one sample keep their line order.
    if (!writes.empty() && sample < writes.back().chip_sample) {
      return make_error(fmt::format("line {}: the chip sample goes back", line_number));
    }
    writes.push_back({sample, static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(data)});
  }
  return writes;
}

void render_opl3_write_log(std::span<const Opl3LogWrite> writes, std::int16_t* stereo, std::size_t frames) {
  auto chip = std::make_unique<Opl3Chip>();
  opl3_chip_reset(*chip, kOplRate);
  std::size_t next = 0;
  auto apply_due = [&] {
    while (next < writes.size() && writes[next].chip_sample <= chip->samples_made) {
      opl3_write_register(*chip, writes[next].reg, writes[next].data);
      ++next;
    }
  };
  // Writes already due must be in the chip before the first frame is made.
  apply_due();
  for (std::size_t i = 0; i < frames; ++i) {
    // One frame per call, so that pending writes can be checked against samples_made between
    // frames.
    opl3_render(*chip, stereo + 2 * i, 1);
    apply_due();
  }
}

}  // namespace vorn
