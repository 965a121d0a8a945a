/*
 * Serves byte ranges from two kinds of source, handed out by the open functions as one interface:
 * an open file stream, or a vector the source owns. Both answer false for a range that runs past
 * the end. File reads move one stream position, so reads on the same source must not overlap.
 */
#include "dos/files/byte_source.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

namespace vorn {
namespace {

class FileSource final : public ByteSource {
 public:
  FileSource(std::ifstream stream, std::uint64_t size) : stream_(std::move(stream)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, char* buffer, std::uint64_t length) override {
    // Stream offsets are signed, so a larger value could turn negative in the casts below.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max());
    if (offset > kMax || length > kMax) return false;
    // Cleared first, so one failed read does not spoil later reads elsewhere.
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(buffer, static_cast<std::streamsize>(length));
    // Running into the end sets the fail bit, so a partial read gives false though the buffer may
    // have changed.
    return !stream_.fail() && !stream_.bad();
  }

 private:
  std::ifstream stream_;
  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, char* buffer, std::uint64_t length) override {
    // Subtracting after the offset check cannot wrap, as a sum could: of 10 bytes, offset 8 leaves
    // 2, so length 3 is refused.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), length, buffer);
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> open_memory_source(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<ByteSource> open_file_source(const std::filesystem::path& path) {
  // Only a regular file: a folder has no size to read within and opening a pipe waits for a writer.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::ifstream stream(path, std::ios::binary | std::ios::in);
  if (!stream) return nullptr;
  std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) size = 0;
  return std::make_unique<FileSource>(std::move(stream), size);
}

}  // namespace vorn
