#pragma once
// Installs the full game from the original CD (a folder or an image): the disc's KOLT folder plus
// every member of its installer archive, into one folder of the user data folder.
#include <filesystem>

#include "core/result.hpp"
#include "dos/cd/cd_finder.hpp"

namespace vorn {

// The folder of the user data folder that callers install into.
inline constexpr const char* kCdInstallFolder = "KOLT-CD";
// The note in an installed folder naming the CD it came from (for playing its movies).
inline constexpr const char* kCdSourceNote = "cd-source.txt";

// Unpacks into a staging folder beside `destination` and moves the files into place only when
// they form a full install; a failure leaves `destination` as it was. Returns `destination`.
// Logs progress and one summary line.
Result<std::filesystem::path> install_from_cd(const CdSourceSpec& spec, const std::filesystem::path& destination);

}  // namespace vorn
