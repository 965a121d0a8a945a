#pragma once
// Writes a whole file atomically: a temporary file beside the target, flushed and checked, then
// renamed over it. A failed write leaves the old file as it was.
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace vorn {

Status write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
Status write_file_atomic(const std::filesystem::path& target, std::string_view text);

}  // namespace vorn
