// fuzz-links: vorn_dos vorn_core
// SINCOS.DAT bytes of any length: only exactly 1280 bytes give a table, and every entry stays in
// the range a shifted i16 can take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dos/tables/sincos_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table = vorn::parse_sincos_dat(std::span<const std::uint8_t>(data, size));
  if (table.has_value() != (size == 1280)) std::abort();
  if (table) {
    for (const std::int16_t v : *table) {
      if (v < -1024 || v > 1023) std::abort();
    }
  }
  return 0;
}
