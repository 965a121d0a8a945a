/*
 * Decodes an IFF picture, planar ILBM or byte-per-pixel PBM, into a palette and RGBA pixels. The
 * chunk walk only collects the header fields, the palette and a view of the BODY data; checking,
 * unpacking and pixel conversion follow once it has ended, so the order of the chunks does not
 * matter. The file loader reads the bytes and hands them to the same decoder.
 */
#include "dos/graphics/iff_picture.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <span>

#include "core/byte_reader.hpp"
#include "dos/files/original_file_io.hpp"
#include "dos/graphics/colour_table.hpp"

namespace vorn {
namespace {

bool tag_is(std::span<const std::uint8_t> tag, const char* want) { return std::memcmp(tag.data(), want, 4) == 0; }

}  // namespace

std::vector<std::uint8_t> byterun1_decode(const std::uint8_t* packed, std::size_t packed_size, std::size_t expected) {
  std::vector<std::uint8_t> out;
  // A two-byte run makes at most 128 bytes: never reserve more than the input can produce, whatever
  // size the header claims.
  const std::uint64_t reachable = static_cast<std::uint64_t>(packed_size) * 64 + 128;
  // Ten packed bytes, for example, reserve at most 10 * 64 + 128 = 768 bytes.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, reachable)));
  std::size_t pos = 0;
  while (pos < packed_size && out.size() < expected) {
    // A control byte below 128 copies the next n + 1 bytes, one above 128 repeats the next byte,
    // and 128 itself does nothing.
    const std::uint8_t n = packed[pos++];
    if (n < 128) {
      // A literal run cut off by the end of the input copies what is left.
      const std::size_t count = std::min<std::size_t>(std::size_t{n} + 1, packed_size - pos);
      out.insert(out.end(), packed + pos, packed + pos + count);
      pos += count;
    } else if (n > 128) {
      if (pos >= packed_size) break;
      // 254 repeats the byte 3 times and 129 repeats it 128 times.
      out.insert(out.end(), 257 - std::size_t{n}, packed[pos++]);
    }
  }
  // The last run is not trimmed, so the result can exceed `expected` by up to 127 bytes; it is
  // shorter when the input ends early.
  return out;
}

Result<DosPicture> decode_iff_picture(const std::uint8_t* bytes, std::size_t size, int flags) {
  // Twelve bytes cover the FORM tag, its length and the type. The length is not read; the buffer's
  // own size bounds the walk.
  if (bytes == nullptr || size < 12 || std::memcmp(bytes, "FORM", 4) != 0) {
    return make_error("not an IFF FORM container");
  }
  const bool pbm = std::memcmp(bytes + 8, "PBM ", 4) == 0;
  if (!pbm && std::memcmp(bytes + 8, "ILBM", 4) != 0) return make_error("FORM type is neither ILBM nor PBM");

  DosPicture pic;
  int masking = 0;
  int compression = 0;
  int transparent_field = 0;
  bool have_body = false;
  std::span<const std::uint8_t> body;

  ByteReader in(bytes, size);
  in.seek(12);
  while (in.remaining() >= 8) {
    // The loop condition guarantees the eight header bytes, so both results are dereferenced
    // unchecked.
    const auto tag = *in.take(4);
    const std::uint32_t length = *in.u32be();
    // A chunk whose data runs past the end ends the walk; what came before still counts.
    if (length > in.remaining()) break;
    const auto chunk = *in.take(length);
    // Chunks start at even offsets: one of 5 bytes takes up 6.
    if (length & 1) in.skip(1);  // the pad byte; may be missing after the last chunk
    if (tag_is(tag, "BMHD")) {
      if (length < 20) return make_error("BMHD too small");
      // Header fields are big-endian: bytes 0x01 0x40 give a width of 320.
      pic.width = chunk[0] << 8 | chunk[1];
      pic.height = chunk[2] << 8 | chunk[3];
      pic.planes = chunk[8];
      masking = chunk[9];
      compression = chunk[10];
      transparent_field = chunk[12] << 8 | chunk[13];
    } else if (tag_is(tag, "CMAP")) {
      pic.cmap.fill(0);
      // A 48-byte CMAP gives 16 colours; the entries after them stay black from the fill.
      pic.colour_count = static_cast<std::int32_t>(std::min<std::uint32_t>(length / 3, 256));
      std::copy_n(chunk.begin(), 3 * pic.colour_count, pic.cmap.begin());
    } else if (tag_is(tag, "BODY")) {
      body = chunk;
      have_body = true;
    }
  }

  // A file without a BMHD fails here too. The limit of 8 planes keeps pixel indices below 256, the
  // size of the colour table.
  if (pic.width < 1 || pic.height < 1 || pic.planes < 1 || pic.planes > 8) {
    return make_error(fmt::format("unsupported BMHD ({}x{}, {} planes)", pic.width, pic.height, pic.planes));
  }
  if (!have_body) return make_error("no BODY chunk");
  // -1 equals no colour index, so the picture is then fully opaque.
  pic.transparent = masking == 2 ? transparent_field : -1;
  pic.compressed = compression == 1;

  const std::size_t width = static_cast<std::size_t>(pic.width);
  const std::size_t height = static_cast<std::size_t>(pic.height);
  // ILBM rows are padded to 16 bits per plane, PBM rows to an even byte count: a width of 321
  // takes 42 bytes per plane or 322 bytes.
  const std::size_t plane_bytes = pbm ? (width + 1) & ~std::size_t{1} : 2 * ((width + 15) / 16);
  // Masking 1 stores an extra mask plane in each row. It counts towards the stride so that rows
  // line up, but the pixel loop doesn't read it.
  const std::size_t blocks = pbm ? 1 : static_cast<std::size_t>(pic.planes) + (masking == 1 ? 1 : 0);
  const std::size_t stride = plane_bytes * blocks;
  const std::uint64_t expected = static_cast<std::uint64_t>(stride) * height;

  std::vector<std::uint8_t> unpacked;
  if (pic.compressed) {
    unpacked = byterun1_decode(body.data(), body.size(), static_cast<std::size_t>(expected));
    // `unpacked` is declared outside this block because the span keeps pointing into it through
    // the pixel loop.
    body = unpacked;
  }
  if (body.size() < expected) return make_error(fmt::format("BODY short: {} < {} bytes", body.size(), expected));

  const std::array<std::uint8_t, 64> conv = dos_colour_table((flags & kPictureDac) != 0);
  std::array<std::array<std::uint8_t, 4>, 256> colours{};
  for (int i = 0; i < 256; ++i) {
    // CMAP bytes are cut to 6 bits before conversion: 130 becomes 32, which the plain widening
    // turns back into 130.
    for (int c = 0; c < 3; ++c) colours[static_cast<std::size_t>(i)][c] = conv[pic.cmap[static_cast<std::size_t>(3 * i + c)] >> 2];
    colours[static_cast<std::size_t>(i)][3] = i == pic.transparent ? 0 : 255;
  }

  pic.rgba.resize(width * height * 4);
  std::uint8_t* dst = pic.rgba.data();
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = body.data() + y * stride;
    for (std::size_t x = 0; x < width; ++x, dst += 4) {
      unsigned index;
      if (pbm) {
        index = row[x];
      } else {
        index = 0;
        const unsigned bit = 7 - static_cast<unsigned>(x & 7);
        // Plane k supplies bit k of the index. Pixel 10 reads bit 5 of byte 1 in each plane, and
        // bits 1, 0, 1 from planes 0 to 2 make index 5.
        for (int k = 0; k < pic.planes; ++k) index |= ((row[k * plane_bytes + x / 8] >> bit) & 1u) << k;
      }
      std::memcpy(dst, colours[index].data(), 4);
    }
  }
  return pic;
}

Result<DosPicture> load_iff_picture(const std::filesystem::path& path, int flags) {
  if (!is_readable_file(path)) return make_error(fmt::format("cannot open {}", path.string()));
  const auto bytes = read_original_file(path);
  if (!bytes) return make_error(fmt::format("cannot read {}", path.string()));
  if (bytes->empty()) return make_error("empty file");
  return decode_iff_picture(bytes->data(), bytes->size(), flags);
}

}  // namespace vorn
