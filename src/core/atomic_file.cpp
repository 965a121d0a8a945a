/*
 * Writes a file by filling a temporary one and renaming it over the target, so a failed write
 * leaves the old content in place.
 */
#include "core/atomic_file.hpp"

#include <cstdio>
#include <random>
#include <system_error>

#include <fmt/format.h>
#include <fmt/std.h>

namespace vorn {

Status write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  namespace fs = std::filesystem;
  // A name unique enough that two writers of one target never share a temporary file.
  std::random_device rd;
  // Placed in the target's own folder, because a rename can't replace a file across file systems.
  const fs::path temp = target.parent_path() / fmt::format(".{}.{:08x}.tmp", target.filename().string(), rd());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return make_error(fmt::format("cannot create {}: {}", temp, std::generic_category().message(errno)));
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  // The call stands left of the && so that the file is closed even after a failed write. Closing
  // can itself report a write error, so its result counts too.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return make_error(fmt::format("cannot write {}", temp));
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return make_error(fmt::format("cannot replace {}: {}", target, ec.message()));
  }
  return Ok{};
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vorn
