/*
 * Decides whether a path leads to the original CD, either as a disc image or as a folder; the same
 * three marker files settle both cases. A regular file is first tried as an image, and if that
 * fails the search goes on from its parent folder upward. The reason for rejecting an image
 * survives only when no folder matches either.
 */
#include "dos/cd/cd_finder.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include "core/ascii.hpp"
#include "dos/cd/iso9660.hpp"
#include "dos/files/file_lookup.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kMarkers{"KOLT.PAC", "KOLT/LEVELS.DAT", "KOLT/WARDATA.PAC"};

std::string lower_extension(const fs::path& p) { return ascii_lower(p.extension().string()); }

}  // namespace

bool is_cd_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return false;
  // An empty marker file disqualifies the folder just as a missing one does.
  for (std::string_view marker : kMarkers) {
    const fs::path p = dos_find_file(folder, marker);
    if (p.empty() || !fs::is_regular_file(p, ec)) return false;
    const std::uintmax_t size = fs::file_size(p, ec);
    if (ec || size == 0) return false;
  }
  return true;
}

CdSourceSpec open_cd_source(const fs::path& path) {
  CdSourceSpec spec;
  if (path.empty()) return spec;
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  if (ec) return spec;

  fs::path start = p;
  if (fs::is_regular_file(p, ec)) {
    const std::string extension = lower_extension(p);
    const bool image_extension = extension == ".cue" || extension == ".iso" || extension == ".bin" || extension == ".img";
    const fs::path data = parse_cue_sheet(p);
    if (!data.empty() && fs::is_regular_file(data, ec)) {
      CdImage image;
      if (auto opened = image.open(data); opened) {
        bool all = true;
        for (std::string_view marker : kMarkers)
          if (!image.find(marker)) {
            all = false;
            break;
          }
        if (all) {
          // Keeps the path as given, so a cue sheet is recorded itself rather than its data file.
          spec.image = p.string();
          return spec;
        }
        spec.problem = "the CD image " + data.filename().string() + " (volume " + image.volume_id() +
                       ") is not the original Kolt CD";
      } else if (image_extension) {
        // Other files, such as one picked inside the disc's folder, go on to the folder search
        // without a message.
        spec.problem = opened.error();
      }
    } else if (extension == ".cue") {
      spec.problem = data.empty() ? std::string("the cue sheet names no data file")
                                  : "the data file " + data.filename().string() + " named by the cue sheet is not next to it";
    }
    start = p.parent_path();
  }

  fs::path folder = start;
  // Tries the start and at most two parents: for /cd/KOLT/LEVELS.DAT the first pass rejects
  // /cd/KOLT, which lacks the markers, and the second accepts /cd.
  for (int i = 0; i < 3 && !folder.empty(); ++i) {
    if (is_cd_folder(folder)) {
      spec.folder = folder.string();
      spec.problem.clear();
      return spec;
    }
    const fs::path parent = folder.parent_path();
    if (parent == folder) break;  // the root is its own parent
    folder = parent;
  }
  return spec;
}

std::string describe_cd_source(const CdSourceSpec& spec) {
  return spec.image.empty() ? "CD folder " + spec.folder : "CD image " + spec.image;
}

}  // namespace vorn
