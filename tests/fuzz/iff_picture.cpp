// fuzz-links: vorn_dos
// The IFF ILBM/PBM decoder and ByteRun1 on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "dos/graphics/iff_picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vorn::decode_iff_picture(data, size, static_cast<int>(size & 1));
  // The header-claimed size is what a hostile file controls; keep it large but bounded here.
  (void)vorn::byterun1_decode(data, size, size * 97 % 65536);
  return 0;
}
