// fuzz-links: vorn_dos
// The effects list parser on any text.
#include <cstdint>
#include <string_view>

#include "dos/tables/fx_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::DosFxList list;
  vorn::parse_fx_list(std::string_view(reinterpret_cast<const char*>(data), size), list);
  return 0;
}
