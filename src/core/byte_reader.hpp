#pragma once
// The one bounds-checked little-endian reader over outside bytes. Every read checks what is left;
// a read past the end fails (and sets the sticky `failed` flag) instead of returning zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const void* data, std::size_t size) : bytes_(static_cast<const std::uint8_t*>(data), size) {}

  std::size_t size() const { return bytes_.size(); }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool failed() const { return failed_; }
  bool has(std::size_t n) const { return n <= remaining(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // Moves the cursor; false (and failed) when the position lies past the end.
  bool seek(std::size_t position) {
    if (position > bytes_.size()) return fail();
    pos_ = position;
    return true;
  }
  bool skip(std::size_t n) {
    if (!has(n)) return fail();
    pos_ += n;
    return true;
  }

  bool u8(std::uint8_t& out) { return read_le(out); }
  bool u16(std::uint16_t& out) { return read_le(out); }
  bool u32(std::uint32_t& out) { return read_le(out); }
  bool i8(std::int8_t& out) { return read_le(out); }
  bool i16(std::int16_t& out) { return read_le(out); }
  bool i32(std::int32_t& out) { return read_le(out); }

  std::optional<std::uint8_t> u8() { return get<std::uint8_t>(); }
  std::optional<std::uint16_t> u16() { return get<std::uint16_t>(); }
  std::optional<std::uint32_t> u32() { return get<std::uint32_t>(); }
  std::optional<std::int16_t> i16() { return get<std::int16_t>(); }
  std::optional<std::int32_t> i32() { return get<std::int32_t>(); }

  std::uint16_t u16be_or(std::uint16_t fallback) {
    if (!has(2)) return fail(), fallback;
    std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::optional<std::uint32_t> u32be() {
    if (!has(4)) return fail(), std::nullopt;
    std::uint32_t v = std::uint32_t{bytes_[pos_]} << 24 | std::uint32_t{bytes_[pos_ + 1]} << 16 |
                      std::uint32_t{bytes_[pos_ + 2]} << 8 | bytes_[pos_ + 3];
    pos_ += 4;
    return v;
  }

  // The next n bytes as a view; empty optional (and failed) when fewer are left.
  std::optional<std::span<const std::uint8_t>> take(std::size_t n) {
    if (!has(n)) return fail(), std::nullopt;
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  bool copy(void* out, std::size_t n) {
    if (!has(n)) return fail();
    if (n) std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // A fixed-size text field: up to n bytes, cut at the first NUL.
  std::optional<std::string> fixed_string(std::size_t n) {
    auto field = take(n);
    if (!field) return std::nullopt;
    std::size_t len = 0;
    while (len < n && (*field)[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(field->data()), len);
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  template <typename T>
  bool read_le(T& out) {
    if (!has(sizeof(T))) return fail();
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    out = static_cast<T>(v);
    pos_ += sizeof(T);
    return true;
  }
  template <typename T>
  std::optional<T> get() {
    T v;
    if (!read_le(v)) return std::nullopt;
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// A little-endian field at a fixed offset of a record whose size the caller has measured; a field that
// would run past the end reads as 0 rather than reading beyond the bytes.
inline std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  ByteReader r(bytes);
  std::uint16_t v = 0;
  return r.seek(at) && r.u16(v) ? v : 0;
}
inline std::int16_t i16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int16_t>(u16_at(bytes, at));
}
inline std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  ByteReader r(bytes);
  std::uint32_t v = 0;
  return r.seek(at) && r.u32(v) ? v : 0;
}
// A text field of up to n bytes at a fixed offset, cut at the first NUL and at the end of the bytes.
inline std::string text_at(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && at + i < bytes.size() && bytes[at + i] != 0; ++i) {
    out.push_back(static_cast<char>(bytes[at + i]));
  }
  return out;
}

}  // namespace vorn
