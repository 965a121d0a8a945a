/*
 * Decodes a movie one frame at a time into a frame buffer and palette that live on between frames.
 * open must succeed first: it checks the header, builds the table of chunk positions and resets
 * the picture. Each decode_frame call then loads one chunk, which holds sound, picture and palette
 * in that order, and moves on to the next. Picture data runs through a bit reader shared by all
 * blocks, so every block must consume exactly its own bits or all later ones go wrong.
 */
#include "dos/movie/jv_movie.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/byte_reader.hpp"

namespace vorn {
namespace {

constexpr std::size_t kHeaderSize = 104;
constexpr std::size_t kIndexRow = 16;
constexpr std::size_t kPaletteSize = 768;
// Only the first 20 characters of the signature are checked: what follows is the same author's
// name in every movie, and no movie is needed to know the format by its opening words.
constexpr std::string_view kSignature = "JV00 Compression by ";
// A frame buffer is allocated from the header's geometry before any frame is read; far beyond
// any screen of the era, a picture size is refused rather than allocated.
constexpr int kMaxSide = 4096;

// Most significant bit first; bits past the end read as 0, which decodes as "keep the block".
class MsbBits {
 public:
  MsbBits(const std::uint8_t* data, std::size_t size) : data_(data), bits_(std::uint64_t{size} * 8) {}
  unsigned bit() {
    // The position stops at the end, so a short picture yields zeros for as long as blocks are
    // asked for.
    if (position_ >= bits_) return 0;
    const unsigned b = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return b;
  }
  unsigned bits(unsigned count) {
    unsigned v = 0;
    for (unsigned i = 0; i < count; ++i) v = v << 1 | bit();
    return v;
  }
  std::uint8_t colour() { return static_cast<std::uint8_t>(bits(8)); }

 private:
  const std::uint8_t* data_;
  std::uint64_t bits_;
  std::uint64_t position_ = 0;
};

// Writes straight into the frame buffer without bounds checks. The caller must pass block corners
// that keep the whole block inside the picture.
class BlockPainter {
 public:
  BlockPainter(std::uint8_t* pixels, int stride, MsbBits& in) : pixels_(pixels), stride_(stride), in_(in) {}

  void block8(int x, int y) {
    // Code 0 keeps the previous picture, 1 fills with one colour, 2 gives two colours and one bit
    // per pixel, and 3 splits the block into quarters with codes of their own. A two-colour block
    // takes 2 + 16 + 64 = 82 bits.
    switch (in_.bits(2)) {
      case 0: return;
      case 1: return fill(x, y, 8, in_.colour());
      case 2: {
        const std::uint8_t c0 = in_.colour(), c1 = in_.colour();
        // Rows are stored bottom up at this size. The smaller sizes use other orders, so the three
        // loops can't be merged as they stand.
        for (int row = 7; row >= 0; --row) pattern_row(x, y + row, 8, c0, c1);
        return;
      }
      default:
        block4(x, y);
        block4(x + 4, y);
        block4(x, y + 4);
        block4(x + 4, y + 4);
    }
  }

 private:
  void block4(int x, int y) {
    switch (in_.bits(2)) {
      case 0: return;
      case 1: return fill(x, y, 4, in_.colour());
      case 2: {
        const std::uint8_t c0 = in_.colour(), c1 = in_.colour();
        // At this size the lower two rows come first, each pair running downwards.
        for (int row : {2, 3, 0, 1}) pattern_row(x, y + row, 4, c0, c1);
        return;
      }
      default:
        block2(x, y);
        block2(x + 2, y);
        block2(x, y + 2);
        block2(x + 2, y + 2);
    }
  }

  void block2(int x, int y) {
    switch (in_.bits(2)) {
      case 0: return;
      case 1: return fill(x, y, 2, in_.colour());
      case 2: {
        const std::uint8_t c0 = in_.colour(), c1 = in_.colour();
        pattern_row(x, y, 2, c0, c1);
        pattern_row(x, y + 1, 2, c0, c1);
        return;
      }
      default:
        // A 2x2 block is not split further: code 3 is followed by four colours, left to right and
        // top to bottom, 34 bits with the code.
        for (int i = 0; i < 4; ++i) at(x + i % 2, y + i / 2) = in_.colour();
    }
  }

  std::uint8_t& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * stride_ + x]; }
  void fill(int x, int y, int side, std::uint8_t c) {
    for (int row = 0; row < side; ++row) std::memset(&at(x, y + row), c, side);
  }
  void pattern_row(int x, int y, int side, std::uint8_t c0, std::uint8_t c1) {
    for (int i = 0; i < side; ++i) at(x + i, y) = in_.bit() ? c1 : c0;
  }

  std::uint8_t* pixels_;
  int stride_;
  MsbBits& in_;
};

}  // namespace

Status JvMovie::open(std::unique_ptr<ByteSource> new_source) {
  if (!new_source) return make_error("no movie data");
  source = std::move(new_source);
  // With the table emptied first, any failure below leaves no frames, and decode_frame would
  // report the end of the movie. A null source returns earlier and leaves the previous movie as it
  // was.
  frames.clear();

  std::uint8_t header[kHeaderSize];
  if (source->size() < kHeaderSize || !source->read_at(0, reinterpret_cast<char*>(header), kHeaderSize))
    return make_error("movie header unreadable");
  if (std::memcmp(header, kSignature.data(), kSignature.size()) != 0) return make_error("not a JV movie");

  ByteReader r(header, kHeaderSize);
  r.seek(80);
  const std::uint16_t w = r.u16().value_or(0), h = r.u16().value_or(0);
  const std::uint16_t count = r.u16().value_or(0), ms = r.u16().value_or(0);
  r.seek(92);
  const std::uint16_t rate = r.u16().value_or(0);
  // Sides must be multiples of 8 because the picture is painted in whole 8x8 blocks. A width of
  // 100 would let the last block of a row run past its end.
  if (w == 0 || h == 0 || w % 8 != 0 || h % 8 != 0 || w > kMaxSide || h > kMaxSide || count == 0 || ms == 0)
    return make_error(fmt::format("unsupported movie geometry {}x{}, {} frames, {} ms", w, h, count, ms));
  // The player opens its sound stream at this rate; 0 Hz cannot be played.
  if (rate == 0) return make_error("unsupported movie sound rate 0 Hz");

  std::vector<std::uint8_t> index(std::size_t{count} * kIndexRow);
  if (!source->read_at(kHeaderSize, reinterpret_cast<char*>(index.data()), index.size()))
    return make_error("movie index unreadable");
  std::vector<JvFrame> table;
  table.reserve(count);
  // The index stores sizes, not positions, so each offset is the sum of the chunks before it. With
  // 10 frames the first chunk starts at 104 + 160 = 264.
  std::uint64_t offset = kHeaderSize + index.size();
  ByteReader rows(index);
  for (int i = 0; i < count; ++i) {
    JvFrame f;
    f.offset = offset;
    f.chunk_size = rows.u32().value_or(0);
    f.audio_size = rows.u32().value_or(0);
    f.video_size = rows.u32().value_or(0);
    f.has_palette = rows.u8().value_or(0) != 0;
    f.video_type = rows.u8().value_or(0);
    rows.skip(2);
    // Added in 64 bits, since two 32-bit sizes can exceed 32 bits. decode_frame relies on this
    // check when it slices the chunk without testing again.
    const std::uint64_t parts = std::uint64_t{f.audio_size} + f.video_size + (f.has_palette ? kPaletteSize : 0);
    if (parts > f.chunk_size) return make_error(fmt::format("movie frame {} is inconsistent", i));
    offset += f.chunk_size;
    table.push_back(f);
  }
  if (offset > source->size()) return make_error("movie is truncated");

  // The movie's fields are set only after every check has passed.
  frames = std::move(table);
  width = w;
  height = h;
  frame_ms = ms;
  audio_rate = rate;
  frame_buffer.assign(std::size_t{w} * h, 0);
  palette.fill(0);
  next_frame = 0;
  palette_changed = picture_changed = false;
  return Ok{};
}

Result<bool> JvMovie::decode_frame(std::vector<std::uint8_t>& audio) {
  // Both flags describe this call alone, so the caller has to act on them before the next one.
  palette_changed = picture_changed = false;
  if (next_frame < 0 || static_cast<std::size_t>(next_frame) >= frames.size()) return false;
  const JvFrame& f = frames[next_frame];
  chunk.resize(f.chunk_size);
  if (f.chunk_size != 0 && !source->read_at(f.offset, reinterpret_cast<char*>(chunk.data()), f.chunk_size))
    return make_error(fmt::format("movie frame {} unreadable", next_frame));
  // Sound is appended before the picture type is checked, so it is in the caller's buffer even
  // when that check fails.
  audio.insert(audio.end(), chunk.begin(), chunk.begin() + f.audio_size);

  const std::uint8_t* picture = chunk.data() + f.audio_size;
  if (f.video_size != 0) {
    if (f.video_type > 2)
      return make_error(fmt::format("movie frame {} has unknown type {}", next_frame, f.video_type));
    if (f.video_type == 2) {
      // Type 2 paints the whole picture in one colour, the first picture byte. Types 0 and 1 both
      // go through the block decoder.
      std::fill(frame_buffer.begin(), frame_buffer.end(), picture[0]);
    } else {
      decode_blocks(picture, f.video_size);
    }
    picture_changed = true;
  }
  if (f.has_palette) {
    const std::uint8_t* colours = picture + f.video_size;
    // Masking keeps each component within 0 to 63: a stored 255 becomes 63.
    for (std::size_t i = 0; i < kPaletteSize; ++i) palette[i] = colours[i] & 0x3F;
    palette_changed = true;
  }
  // Reached only on success, so after an error the index still points at the failed frame.
  ++next_frame;
  return true;
}

void JvMovie::decode_blocks(const std::uint8_t* bits, std::size_t size) {
  MsbBits in(bits, size);
  BlockPainter painter(frame_buffer.data(), width, in);
  for (int y = 0; y < height; y += 8)
    for (int x = 0; x < width; x += 8) painter.block8(x, y);
}

}  // namespace vorn
