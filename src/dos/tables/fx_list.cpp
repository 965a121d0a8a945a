/*
 * Turns effects list text into numbered entries, line by line, with a later line for the same
 * number replacing the earlier one. The reader falls back to a second file name when the letter's
 * own file does not exist, and returns untouched default entries when nothing can be read.
 */
#include "dos/tables/fx_list.hpp"

#include <sstream>

#include "core/ascii.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {

void parse_fx_list(std::string_view text, DosFxList& list) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);

    // Stream extraction on purpose: a malformed number reads as 0 and stops every later field,
    // which then keeps its default.
    std::istringstream in(line);
    int number = 0;
    std::string name;
    // Blank and comment-only lines fail here too, as they hold no number.
    if (!(in >> number >> name) || number < 0 || number > 255) continue;
    int ignored_int = 0;
    std::string ignored_word;
    int rate = 11025;
    int volume = 127;
    in >> ignored_int >> ignored_word >> ignored_int >> rate >> volume;

    // The extension goes: "12 boom.wav 0 x 0 22050 90" stores BOOM, 22050 and 90 in entry 12.
    if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    list.entries[static_cast<std::size_t>(number)] = DosFxEntry{ascii_upper(name), rate, volume};
  }
}

DosFxList read_fx_list(const std::filesystem::path& install, char letter) {
  DosFxList list;
  if (install.empty()) return list;
  std::error_code ec;
  std::filesystem::path path = find_original_file(install, std::string("AUDIO/") + letter + "FX.LST");
  if (!std::filesystem::exists(path, ec)) path = find_original_file(install, "DEMOFX.LST");
  if (auto bytes = read_original_file(path))
    parse_fx_list(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), list);
  return list;
}

}  // namespace vorn
