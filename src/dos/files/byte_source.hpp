#pragma once
// A random-access, read-only view of one file's bytes, whether the file lies on disk or inside a
// CD image. The movie reader reads only through this, so a movie plays from either.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "dos/cd/iso9660.hpp"

namespace vorn {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies `length` bytes from `offset` into `buffer`; false when the range cannot be read.
  virtual bool read_at(std::uint64_t offset, char* buffer, std::uint64_t length) = 0;
};

// Null when the file cannot be opened; a file whose size cannot be had reports size 0.
std::unique_ptr<ByteSource> open_file_source(const std::filesystem::path& path);

// Bytes already in memory (a member unpacked from an archive, a test's movie).
std::unique_ptr<ByteSource> open_memory_source(std::vector<std::uint8_t> bytes);

// A file inside an opened image. Every source of one image shares it, so reads through them
// must not overlap in time (they reposition one stream).
class CdSource final : public ByteSource {
 public:
  CdSource(std::shared_ptr<CdImage> image, CdDirEntry entry) : image_(std::move(image)), entry_(std::move(entry)) {}
  std::uint64_t size() const override { return entry_.size; }
  bool read_at(std::uint64_t offset, char* buffer, std::uint64_t length) override {
    return image_->read(entry_, offset, buffer, length);
  }

 private:
  std::shared_ptr<CdImage> image_;
  CdDirEntry entry_;
};

}  // namespace vorn
