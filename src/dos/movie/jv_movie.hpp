#pragma once
// JV movies: 8-bit palettised pictures coded in 8x8 blocks, interleaved with unsigned 8-bit mono
// sound. The reader decodes frame after frame into a persistent frame buffer and palette; the
// player turns those into a texture and a sound stream.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.hpp"
#include "dos/files/byte_source.hpp"

namespace vorn {

struct JvFrame {
  std::uint64_t offset = 0;  // of the chunk in the file
  std::uint32_t chunk_size = 0;
  std::uint32_t audio_size = 0;
  std::uint32_t video_size = 0;
  bool has_palette = false;
  std::uint8_t video_type = 0;
};

class JvMovie {
 public:
  // Takes the source whatever the outcome; after a failure the movie must not be decoded.
  Status open(std::unique_ptr<ByteSource> source);
  // true after a frame, false at the end of the movie. Appends the frame's sound to `audio`.
  Result<bool> decode_frame(std::vector<std::uint8_t>& audio);

  std::unique_ptr<ByteSource> source;
  std::vector<JvFrame> frames;
  std::vector<std::uint8_t> frame_buffer;  // width x height palette indices, top row first
  std::array<std::uint8_t, 768> palette{};  // 6-bit red, green, blue
  std::vector<std::uint8_t> chunk;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t frame_ms = 0;
  std::int32_t audio_rate = 0;
  std::int32_t next_frame = 0;
  bool palette_changed = false;
  bool picture_changed = false;

 private:
  void decode_blocks(const std::uint8_t* bits, std::size_t size);
};

}  // namespace vorn
