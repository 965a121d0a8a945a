// The cue sheet reader: only the first FILE command matters, since the original disc is one data
// track in one file.
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/ascii.hpp"
#include "dos/cd/iso9660.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;


// The name of a FILE line, or empty when the line is not one.
std::string_view file_name_of(std::string_view line) {
  line = trim_ascii_space(line);
  if (line.size() < 5 || !equal_ignoring_ascii_case(line.substr(0, 4), "file")) return {};
  line.remove_prefix(4);
  while (!line.empty() && is_ascii_space(line.front())) line.remove_prefix(1);
  if (!line.empty() && line.front() == '"') {
    line.remove_prefix(1);
    return line.substr(0, line.find('"'));
  }
  return line.substr(0, line.find(' '));
}

}  // namespace

fs::path parse_cue_sheet(const fs::path& path) {
  if (ascii_lower(path.extension().string()) != ".cue") return path;
  // A folder or a pipe named like a sheet names no data file (and a pipe would never end).
  std::error_code status_error;
  if (!fs::is_regular_file(path, status_error)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    name = std::string(file_name_of(line));
    if (!name.empty()) break;
  }
  if (name.empty()) return {};

  const fs::path folder = path.parent_path();
  fs::path data(name);
  if (!data.has_root_directory()) data = folder / data;
  std::error_code ec;
  if (fs::is_regular_file(data, ec)) return data;
  // Sheets written on systems that ignore case often name the data file in another case.
  const std::string wanted = ascii_lower(fs::path(name).filename().string());
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (candidate.size() == wanted.size() && ascii_lower(candidate) == wanted) return folder / candidate;
  }
  return data;
}

}  // namespace vorn
