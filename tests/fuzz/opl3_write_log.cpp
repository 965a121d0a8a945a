// fuzz-links: vorn_audio
// Any text as a register-write log: parsing never crashes, and what parses formats back to lines
// that parse to the same writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "audio/music/opl3_write_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto writes = vorn::parse_opl3_write_log(text);
  if (!writes) return 0;
  std::string again;
  for (const auto& w : *writes) again += vorn::format_opl3_log_line(w) + "\n";
  const auto reparsed = vorn::parse_opl3_write_log(again);
  if (!reparsed || reparsed->size() != writes->size()) __builtin_trap();
  for (std::size_t i = 0; i < writes->size(); ++i) {
    const auto& a = (*writes)[i];
    const auto& b = (*reparsed)[i];
    if (a.chip_sample != b.chip_sample || a.reg != b.reg || a.data != b.data) __builtin_trap();
  }
  return 0;
}
