/*
 * Reads placement tables out of the DOS executable by finding which known build it is and
 * translating table offsets into file positions. open_dos_exe_bytes parses the header and picks a
 * layout; after that, table reads go through exe_bytes_at, which yields nothing unless the image
 * is valid. The deploy and gun site functions combine those tables with a LEVELS.DAT row, while
 * the read_ functions load the files and call them. The built-in object kinds at the end are a
 * separate constant table that needs no executable.
 */
#include "dos/level/exe_placement.hpp"

#include <algorithm>
#include <cstring>

#include "core/ascii.hpp"
#include "core/byte_reader.hpp"
#include "core/log.hpp"
#include "dos/files/original_file_io.hpp"
#include "dos/level/mission_list.hpp"

namespace vorn {

// Builds 2 and 3 share their letter and site offsets and builds 1 and 3 share a base, so a layout
// is told apart only by base and offsets together. The position in this array plus one becomes
// layout_number.
const std::array<DosExeLayout, 3> kDosExeLayouts = {{
    {0xD0000, 0x3D069, 0x3D15F, 0x3D255, 0x63BB8, 0x64990},
    {0xE0000, 0x3D0AD, 0x3D1A3, 0x3D299, 0x65088, 0x65E60},
    {0xD0000, 0x3D0AD, 0x3D1A3, 0x3D299, 0x65244, 0x6601C},
}};

namespace {

constexpr char kSignature[] = "DBFEAC";
// Reaches just past the last header field read, the four bytes at 0x80: 128 + 4 = 132.
constexpr std::size_t kLeHeaderSpan = 132;
constexpr std::uint32_t kMaxObjects = 32;

// Header and table fields that lie beyond the end of the file read as 0.
std::uint32_t u32_or_zero(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  return at > b.size() ? 0 : u32_at(b, static_cast<std::size_t>(at));
}

bool letter_ok(std::uint8_t c) { return c >= 'A' && c <= 'F'; }

// Letter -> translated letter -> site index, or -1 on any letter outside 'A'..'F'.
int site_of(std::uint8_t letter, std::span<const std::uint8_t> table) {
  // The table must hold at least six bytes. With the signature's table DBFEAC, letter 'C' picks
  // entry 2, which is 'F', and so site 5.
  if (!letter_ok(letter)) return -1;
  const std::uint8_t mapped = table[letter - 'A'];
  return letter_ok(mapped) ? mapped - 'A' : -1;
}

bool signature_at(const DosExeImage& image) {
  // The signature is the first letter map itself, so a matching build also has a usable
  // translation table at that place.
  auto sig = exe_bytes_at(image, image.layout.letter_map, 6);
  return sig && std::memcmp(sig->data(), kSignature, 6) == 0;
}

bool genuine_first_site(const DosExeImage& image) {
  // The first site is two signed words, x then y, and has to be exactly (17, 170).
  auto site = exe_bytes_at(image, image.layout.gun_sites, 4);
  return site && i16_at(*site, 0) == 17 && i16_at(*site, 2) == 170;
}

std::string lower_map_name(const std::filesystem::path& map_path) { return ascii_lower(file_name_of(map_path)); }

}  // namespace

DosExeImage open_dos_exe_bytes(std::vector<std::uint8_t> bytes) {
  DosExeImage image;
  image.bytes = std::move(bytes);
  const auto& b = image.bytes;
  // Files under 64 bytes get offset 0 and then fail the span test below, since they can't hold 132
  // bytes either.
  image.le_offset = b.size() < 64 ? 0 : u32_or_zero(b, 60);
  // 64-bit: an offset near 4 GiB must not wrap around to a small one.
  if (image.le_offset + kLeHeaderSpan > b.size()) return image;
  const std::size_t le = static_cast<std::size_t>(image.le_offset);
  if (b[le] != 'L' || b[le + 1] != 'E') return image;
  image.page_size = u32_or_zero(b, le + 0x28);
  // The object table offset counts from the LE header, so le_offset is added; the data pages
  // offset at 0x80 already counts from the start of the file.
  image.object_table = image.le_offset + u32_or_zero(b, le + 0x40);
  image.object_count = u32_or_zero(b, le + 0x44);
  image.data_pages = u32_or_zero(b, le + 0x80);
  // Returning here leaves `valid` false. The limit also bounds the object loop in exe_bytes_at.
  if (image.object_count < 1 || image.object_count > kMaxObjects) return image;

  // Two passes: a build whose first gun site is the genuine one wins over a signature match alone.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < kDosExeLayouts.size(); ++i) {
      image.layout = kDosExeLayouts[i];
      image.valid = true;  // exe_bytes_at needs it while probing
      if (signature_at(image) && (pass == 1 || genuine_first_site(image))) {
        image.layout_number = static_cast<int>(i) + 1;
        return image;
      }
      // Cleared after each failed probe, so an image that matches no layout ends up invalid; the
      // layout is then reset as well, to leave no trace of the last one tried.
      image.valid = false;
    }
  }
  image.layout = {};
  return image;
}

DosExeImage open_dos_exe_image(const std::filesystem::path& install) {
  // An empty install path or an unreadable file gives a default image, which callers recognise by
  // `valid` being false.
  if (install.empty()) return {};
  auto bytes = read_original_file(find_original_file(install, "QOP.EXE"));
  if (!bytes) return {};
  return open_dos_exe_bytes(std::move(*bytes));
}

std::optional<std::span<const std::uint8_t>> exe_bytes_at(const DosExeImage& image, std::uint64_t offset,
                                                          std::uint64_t length) {
  // The returned span points into image.bytes, so the image must outlive it and its bytes must not
  // change meanwhile.
  if (!image.valid || image.page_size == 0 || image.object_count < 1 || image.object_count > kMaxObjects)
    return std::nullopt;
  // All address and page arithmetic in 64 bits, checked against the file before any byte is read.
  const std::uint64_t address = std::uint64_t{image.layout.base} + offset;
  for (std::uint32_t i = 0; i < image.object_count; ++i) {
    const std::uint64_t entry = image.object_table + 24ull * i;
    const std::uint64_t object_base = u32_or_zero(image.bytes, entry + 4);
    const std::uint64_t first_page = u32_or_zero(image.bytes, entry + 12);
    const std::uint64_t page_count = u32_or_zero(image.bytes, entry + 16);
    // Page numbers count from 1, so a first page of 0 means the object has no data in the file.
    if (first_page == 0 || object_base > address) continue;
    const std::uint64_t inside = address - object_base;
    // The whole range has to fit in one object's pages; a range that runs past the end is not
    // joined to the next object.
    if (std::uint64_t{image.page_size} * page_count < inside + length) continue;
    // Pages are taken to lie one after another in the file. With 4096-byte pages, first page 3 and
    // 100 bytes inside the object, the data is at data_pages + 8192 + 100.
    const std::uint64_t at = std::uint64_t{image.page_size} * (first_page - 1) + inside + image.data_pages;
    // The first test keeps the subtraction from wrapping below zero. An object that matches but
    // lies beyond the file ends the search.
    if (at > image.bytes.size() || image.bytes.size() - at < length) return std::nullopt;
    return std::span<const std::uint8_t>(image.bytes).subspan(static_cast<std::size_t>(at),
                                                              static_cast<std::size_t>(length));
  }
  return std::nullopt;
}

DosDeployResult dos_player_deploy_from(const DosExeImage& image, std::span<const std::uint8_t> levels,
                                       std::size_t row, const RobotsDat& robots, int fort_x, int fort_y, int side) {
  DosDeployResult result;
  if (!image.valid || row >= levels.size() / kLevelsRowSize) return result;
  // An out-of-range side is clamped instead of rejected, so a side of 7 uses the tables of side 3.
  side = std::clamp(side, 0, 3);
  const DosExeLayout& l = image.layout;
  // Each side has a block of 204 bytes, which is 51 row pointers of four bytes. Side 2, row 3 is
  // at 408 + 12 = 420 from deploy_offsets.
  auto pointer = exe_bytes_at(image, std::uint64_t{l.deploy_offsets} + 204ull * side + 4ull * row, 4);
  // Even sides use the first letter map and odd sides the second, six bytes later.
  auto table = exe_bytes_at(image, std::uint64_t{l.letter_map} + 6ull * (side % 2), 6);
  auto sites = exe_bytes_at(image, l.gun_sites, 24);
  // Twelve letters are fetched although rows are six apart, so a seventh gun in one row reads on
  // into the next row's letters.
  auto letters = exe_bytes_at(image, std::uint64_t{l.player_letters} + 6ull * row, 12);
  if (!pointer || !table || !sites || !letters) return result;
  // The stored pointer is relative to the layout's base, which exe_bytes_at adds.
  const std::uint32_t pairs_at = u32_at(*pointer, 0);
  auto pairs = exe_bytes_at(image, pairs_at, 48);
  if (!pairs) return result;
  // Set only once every table has been found. From here on an early return means an inconsistent
  // row: `complete` stays false and the groups gathered in `out` are dropped.
  result.has_data = true;

  std::vector<DosDeployGroup> out;
  const std::size_t slots_at = row * kLevelsRowSize + kLevelsGroupSlotsAt;
  // Letters and pairs advance separately, each only when a group uses one, and empty slots use
  // neither. Both tables hold twelve entries, so kLevelsGroupSlots must not exceed 12.
  std::size_t next_letter = 0;
  std::size_t next_pair = 0;
  for (std::size_t slot = 0; slot < kLevelsGroupSlots; ++slot) {
    const std::uint8_t u = levels[slots_at + slot];
    if (u == 0xFF) continue;
    if (u >= robots.units.size()) return result;
    const DosUnitRecord& unit = robots.units[u];
    if (unit.defined != 1 || unit.members.empty()) return result;
    // The unit's first member alone decides the weapon class, and with it how the whole group is
    // placed.
    const std::uint8_t robot = unit.members.front();
    if (robot >= robots.robots.size()) return result;
    const std::uint8_t weapon = robots.robots[robot].weapon;
    if (weapon >= robots.weapons.size() || robots.weapons[weapon].defined != 1) return result;
    const std::uint8_t weapon_class = robots.weapons[weapon].weapon_class;

    long long x = fort_x;
    long long y = fort_y;
    // These classes stand on a gun site chosen by letter; the rest take the next offset pair. With
    // the fort at (100, 200) and a site at (17, 170), class 2 lands on (117, 370) and class 4 on
    // (115, 362).
    if (weapon_class == 2 || weapon_class == 4 || weapon_class == 5 || weapon_class == 6) {
      const int site = site_of((*letters)[next_letter++], *table);
      if (site < 0) return result;
      x += i16_at(*sites, 4 * static_cast<std::size_t>(site));
      y += i16_at(*sites, 4 * static_cast<std::size_t>(site) + 2);
      // Emplaced weapons other than class 2 stand a little up and left of their site.
      if (weapon_class != 2) {
        x -= 2;
        y -= 8;
      }
    } else {
      x += i16_at(*pairs, 4 * next_pair);
      y += i16_at(*pairs, 4 * next_pair + 2);
      ++next_pair;
    }
    // Checked in the wide type before narrowing to 16 bits. One position out of range discards the
    // whole row.
    if (x < 0 || y < 0 || x > 65535 || y > 65535) return result;
    out.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), u, static_cast<std::uint32_t>(slot)});
  }
  result.complete = true;
  result.groups = std::move(out);
  return result;
}

DosCpuGunSites dos_cpu_gun_sites_from(const DosExeImage& image, std::optional<std::size_t> row) {
  DosCpuGunSites out;
  if (!row || !image.valid) return out;
  const DosExeLayout& l = image.layout;
  auto letters = exe_bytes_at(image, std::uint64_t{l.cpu_letters} + 6ull * *row, 6);
  // The computer's letters go through the first map, with no choice by side.
  auto table = exe_bytes_at(image, l.letter_map, 6);
  auto sites = exe_bytes_at(image, l.gun_sites, 24);
  if (!letters || !table || !sites) return out;
  for (std::size_t i = 0; i < 6; ++i) {
    const int site = site_of((*letters)[i], *table);
    // Returns a fresh value so that sites filled in before the bad letter don't leak out. The
    // positions are the stored offsets, with no fort position added.
    if (site < 0) return DosCpuGunSites{};
    out.sites[i] = {i16_at(*sites, 4 * static_cast<std::size_t>(site)),
                    i16_at(*sites, 4 * static_cast<std::size_t>(site) + 2)};
  }
  out.valid = true;
  return out;
}

std::vector<DosExeUnitRow> exe_unit_table_from(const DosExeImage& image) {
  std::vector<DosExeUnitRow> out;
  if (!image.valid) return out;
  // At most 128 rows are read; an unreadable row, an empty name or an unprintable character ends
  // the table sooner.
  for (std::uint32_t k = 0; k < 128; ++k) {
    auto row = exe_bytes_at(image, kExeObjectKindTable + kExeObjectKindRowSize * k, kExeObjectKindRowSize);
    if (!row) break;
    const auto& r = *row;
    std::string name;
    // A name may fill all 16 bytes without a terminator.
    for (std::size_t i = 0; i < 16 && r[2 + i] != 0; ++i) {
      const std::uint8_t c = r[2 + i];
      if (c < 32 || c > 126) return out;  // not a name: the table has ended
      name.push_back(static_cast<char>(c));
    }
    // Tested before trailing spaces are trimmed, so a row whose name is all spaces is kept, with
    // an empty name, and does not end the table.
    if (name.empty()) break;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::uint16_t sprite2 = u16_at(r, 22);
    out.push_back({u16_at(r, 0), r[18], std::move(name), r[19], sprite2 == 0xFFFF ? -1 : sprite2});
  }
  return out;
}

std::vector<DosDeployGroup> read_dos_player_deploy(const std::filesystem::path& install,
                                                   const std::filesystem::path& map_path, int fort_x, int fort_y,
                                                   int side) {
  const auto levels = install.empty() ? std::nullopt : read_original_file(find_original_file(install, "LEVELS.DAT"));
  const DosExeImage image = open_dos_exe_image(install);
  if (!image.valid) {
    log(kLogWarning, "dos player deploy: missing/invalid QOP.EXE");
    return {};
  }
  const std::span<const std::uint8_t> rows = levels ? std::span<const std::uint8_t>(*levels) : std::span<const std::uint8_t>{};
  const auto row = find_levels_row_index(rows, map_path);
  DosDeployResult result;
  // Without a row the result keeps its defaults and falls into the warning below.
  if (row) {
    const auto robots_bytes = read_original_file(find_original_file(install, "ROBOTS.DAT"));
    const RobotsDat robots = robots_bytes ? parse_robots_dat(*robots_bytes) : RobotsDat{};
    result = dos_player_deploy_from(image, rows, *row, robots, fort_x, fort_y, side);
  }
  if (!result.has_data) {
    log(kLogWarning, "dos player deploy: no supported placement data for {}", lower_map_name(map_path));
    return {};
  }
  // A row whose data does not hold together gives no groups and no message.
  if (!result.complete) return {};
  log(kLogInfo, "dos player deploy: {} groups from LEVELS.DAT row {} + QOP.EXE", result.groups.size(), *row);
  return std::move(result.groups);
}

DosCpuGunSites read_dos_cpu_gun_sites(const std::filesystem::path& install, const std::filesystem::path& map_path) {
  if (install.empty()) return {};
  const auto levels = read_original_file(find_original_file(install, "LEVELS.DAT"));
  std::optional<std::size_t> row;
  // A missing LEVELS.DAT leaves the row empty, which gives an invalid result without a log message
  // from here.
  if (levels) row = find_levels_row_index(*levels, map_path);
  return dos_cpu_gun_sites_from(open_dos_exe_image(install), row);
}

std::vector<DosExeUnitRow> read_exe_unit_table(const std::filesystem::path& install) {
  return exe_unit_table_from(open_dos_exe_image(install));
}

std::optional<DosObjectKindRow> dos_builtin_object_kind(int kind) {
  constexpr std::int32_t kNone = 1157;  // the bank's empty sprite
  struct Span {
    int first, last;
    DosObjectKindRow row;
  };
  static constexpr Span kRows[] = {
      {0, 3, {kNone, 0x01, 0, -1}},     {4, 4, {kNone, 0x00, 0, -1}},     {5, 5, {336, 0x32, 238, -1}},
      {6, 6, {496, 0x02, 231, -1}},     {7, 7, {kNone, 0x01, 242, -1}},   {8, 8, {3190, 0x32, 226, -1}},
      {9, 9, {334, 0x31, 240, -1}},     {10, 10, {335, 0x31, 240, -1}},   {11, 12, {kNone, 0x01, 0, -1}},
      {13, 13, {2152, 0x02, 0, -1}},    {14, 14, {2160, 0x02, 0, -1}},    {15, 15, {2168, 0x02, 0, -1}},
      {16, 16, {2176, 0x02, 0, -1}},    {17, 17, {2423, 0x02, 0, 2428}},  {18, 20, {kNone, 0x02, 0, -1}},
      {21, 21, {kNone, 0x32, 225, -1}}, {22, 22, {1456, 0x32, 233, -1}},  {23, 24, {kNone, 0x32, 224, -1}},
      {25, 25, {kNone, 0x02, 227, -1}}, {26, 26, {kNone, 0x32, 227, -1}}, {27, 27, {kNone, 0x02, 224, -1}},
      {28, 28, {464, 0x01, 0, -1}},     {29, 29, {3197, 0x32, 226, -1}},  {30, 30, {3600, 0x02, 230, -1}},
      {31, 31, {kNone, 0x32, 0, -1}},   {32, 32, {kNone, 0x02, 227, -1}}, {33, 33, {3239, 0x32, 225, -1}},
      {34, 34, {3540, 0x02, 227, -1}},  {35, 35, {kNone, 0x32, 227, -1}}, {36, 36, {kNone, 0x02, 224, -1}},
      {37, 37, {kNone, 0x32, 0, -1}},   {38, 38, {kNone, 0x02, 0, -1}},   {39, 41, {kNone, 0x0E, 224, -1}},
      {42, 42, {kNone, 0x0E, 236, -1}}, {43, 43, {kNone, 0x0D, 240, -1}}, {44, 44, {kNone, 0x0E, 229, -1}},
      {45, 45, {kNone, 0x0E, 228, -1}}, {46, 46, {kNone, 0x0E, 227, -1}}, {47, 47, {kNone, 0x0E, 230, -1}},
      {48, 48, {kNone, 0x0E, 227, -1}}, {49, 50, {kNone, 0x0E, 225, -1}}, {51, 51, {kNone, 0x0E, 227, -1}},
      {52, 52, {3668, 0x0E, 227, 3670}}, {53, 53, {3669, 0x0E, 227, 3671}}, {54, 54, {kNone, 0x0E, 225, -1}},
  };
  // Spans are inclusive and cover 0 to 54 without gaps or overlaps, so kind 19 takes the row for
  // 18 to 20. Negative kinds and those above 54 match nothing.
  for (const Span& s : kRows)
    if (kind >= s.first && kind <= s.last) return s.row;
  return std::nullopt;
}

}  // namespace vorn
