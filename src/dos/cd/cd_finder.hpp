#pragma once
// Recognises the original CD of the full game in what the user points at: a folder holding the
// disc's files (mounted or copied), or an image of the disc (.iso, .bin, .img, or a .cue sheet).
#include <filesystem>
#include <string>

namespace vorn {

// At most one of `folder` and `image` is set; `problem` explains a rejected image and is empty
// whenever one of them is set.
struct CdSourceSpec {
  std::string folder;
  std::string image;
  std::string problem;
};

// Never fails; problems end up in the result.
CdSourceSpec open_cd_source(const std::filesystem::path& path);
// An existing folder holding KOLT.PAC, KOLT/LEVELS.DAT and KOLT/WARDATA.PAC (any letter case).
bool is_cd_folder(const std::filesystem::path& folder);
// "CD image <image>" or "CD folder <folder>".
std::string describe_cd_source(const CdSourceSpec& spec);

}  // namespace vorn
