/*
 * Parses a sprite archive held in memory and turns its records into RGBA pictures. load_bytes
 * checks the size, takes over the bytes, copies the palette and picks the layout from the record
 * count. Lookups then pass through record_index, which maps a game index to a record, translating
 * demo numbering for a full bank; decode adds record_view for the bounds and colour_table for the
 * colours. The translation table is chosen by a process-wide flag, so loading one full bank
 * affects the lookups of others.
 */
#include "dos/graphics/sprite_bank.hpp"
#include "dos/graphics/sprite_translation.hpp"

#include <algorithm>
#include <cmath>

#include "core/byte_reader.hpp"
#include "core/log.hpp"

namespace vorn {
namespace {

// One run of consecutive demo indices that maps to consecutive full-bank records: index i becomes
// full_start + (i - demo_start). Rows must stay sorted by demo_start, because translate_full
// searches them by bisection.
struct TranslationRow {
  std::int32_t demo_start;
  std::int32_t full_start;
  std::int32_t count;
};

// Demo index ranges -> full-bank start; covers demo indices 0..4288 without gaps. The table for
// 7,211 records differs only in its last row.
constexpr std::array<TranslationRow, 48> kTranslationA{{
    {0, 0, 270},        {270, 286, 523},    {793, 821, 298},    {1091, 1129, 2},    {1093, 1134, 4},
    {1097, 1150, 12},   {1109, 1198, 48},   {1157, 1254, 46},   {1203, 1320, 10},   {1213, 1336, 4},
    {1217, 1366, 130},  {1347, 1532, 103},  {1450, 1651, 24},   {1474, 1687, 158},  {1632, 1883, 206},
    {1838, 2091, 34},   {1872, 2287, 17},   {1889, 2325, 84},   {1973, 2412, 11},   {1984, 2445, 168},
    {2152, 2634, 91},   {2243, 2743, 78},   {2321, 2829, 30},   {2351, 2867, 93},   {2444, 3097, 4},
    {2448, 3173, 4},    {2452, 3195, 56},   {2508, 3610, 100},  {2608, 4022, 4},    {2612, 4309, 61},
    {2673, 4494, 48},   {2721, 4692, 469},  {3190, 5165, 140},  {3330, 5345, 125},  {3455, 5545, 20},
    {3475, 5590, 65},   {3540, 5687, 72},   {3612, 5783, 4},    {3616, 5836, 27},   {3643, 5933, 25},
    {3668, 5988, 4},    {3672, 6014, 4},    {3676, 6269, 18},   {3694, 6294, 2},    {3696, 6309, 5},
    {3701, 6319, 37},   {3738, 6357, 263},  {4001, 6919, 288},
}};
// Replaces the table's last row for the larger bank. In both forms the run ends exactly at the
// record count: 6919 + 288 = 7207 and 6923 + 288 = 7211.
constexpr TranslationRow kTranslationBLastRow{4001, 6923, 288};

struct TerrainRange {
  std::int32_t first;
  std::int32_t count;
  std::array<std::int32_t, 5> start;  // per variant; the variant 3 column is what the table gives
};

// Terrain art (fort pieces, terrain-dependent effects) whose full-bank record depends on the mission.
constexpr std::array<TerrainRange, 13> kTerrainRanges{{
    {270, 4, {270, 282, 274, 286, 278}},
    {2300, 21, {809, 2127, 2304, 2800, 2613}},
    {2337, 14, {1675, 2148, 2431, 2845, 2725}},
    {2448, 4, {3157, 3169, 3165, 3173, 3161}},
    {2452, 12, {1566, 3307, 3251, 3195, 3363}},
    {2464, 12, {1566, 3319, 3263, 3207, 3375}},
    {2476, 8, {1594, 3331, 3275, 3219, 3387}},
    {2484, 8, {1602, 3339, 3283, 3227, 3395}},
    {2492, 8, {1578, 3347, 3291, 3235, 3403}},
    {2500, 8, {1586, 3355, 3299, 3243, 3411}},
    {3696, 2, {6292, 6314, 6299, 6309, 6304}},
    {3698, 2, {6296, 6316, 6301, 6311, 6306}},
    {3700, 1, {6298, 6318, 6303, 6313, 6308}},
}};

constexpr int kFullCountA = 7207;
constexpr int kFullCountB = 7211;

// Process-wide, like the original: the last full bank loaded decides the table for every bank.
bool g_translation_b = false;

// Maps a demo index to a full-bank record, or -1 when no row holds it. Index 800 falls in the row
// starting at 793, so it becomes 821 + 7 = 828.
std::int32_t translate_full(std::int32_t index, std::int32_t variant) {
  // Terrain ranges are tried first because the general table covers the same indices with the
  // variant 3 art. Index 2305 gives 2127 + 5 = 2132 for variant 1, but 2805 through the table.
  // Other variant numbers also fall through to the table, which keeps the array access in range.
  if (variant == 0 || variant == 1 || variant == 2 || variant == 4) {
    for (const TerrainRange& r : kTerrainRanges) {
      if (index >= r.first && index < r.first + r.count) return r.start[variant] + (index - r.first);
    }
  }
  if (index < 0 || index >= kDemoSpriteCount) return -1;
  // upper_bound finds the first row that starts after the index, so the row before it is the one
  // candidate.
  auto it = std::upper_bound(kTranslationA.begin(), kTranslationA.end(), index,
                             [](std::int32_t v, const TranslationRow& row) { return v < row.demo_start; });
  if (it == kTranslationA.begin()) return -1;
  TranslationRow row = *(it - 1);
  if (g_translation_b && row.demo_start == kTranslationBLastRow.demo_start) row = kTranslationBLastRow;
  if (index - row.demo_start >= row.count) return -1;
  return row.full_start + (index - row.demo_start);
}

}  // namespace

// Inverse of the general table by linear search; it assumes full-bank numbering. A record outside
// every run comes back as a raw index, which record_index resolves without translation: record 270
// lies between two runs and gives 0x100000 + 270. The terrain ranges are not consulted, so a demo
// index returned for terrain art leads back to the same record under variant 3, while record 2845
// gives 2337, which variant 1 resolves to 2148.
std::int32_t sprite_index_of_full_record(std::int32_t record) {
  for (TranslationRow row : kTranslationA) {
    if (g_translation_b && row.demo_start == kTranslationBLastRow.demo_start) row = kTranslationBLastRow;
    if (record >= row.full_start && record < row.full_start + row.count) return row.demo_start + (record - row.full_start);
  }
  return kRawSpriteIndexBase + record;
}

int sprite_translation_record_count() { return g_translation_b ? kFullCountB : kFullCountA; }

bool SpriteBank::load_bytes(std::string_view label, std::vector<std::uint8_t> bytes) {
  // Clearing first makes a rejected load leave an empty bank, for which record_count is 0 and
  // every lookup fails.
  offsets.clear();
  data.clear();
  if (bytes.size() < 6) return false;
  const std::uint64_t n = u16_at(bytes, 0);
  // The fixed part is 2 count bytes, 4n of offsets, n bytes not read here and 768 of palette: 5n +
  // 770 in all. With the size checked against it, the offset and palette reads below stay inside
  // the data.
  if (n == 0 || bytes.size() < 5 * n + 770) {
    log(kLogWarning, "DSprites: {} not a valid archive (count={})", label, n);
    return false;
  }
  data = std::move(bytes);
  const std::size_t file_size = data.size();
  offsets.reserve(n + 1);
  for (std::size_t r = 0; r < n; ++r) offsets.push_back(u32_at(data, 2 + 4 * r));
  // Offsets are 32-bit; a bank can never be 4 GiB, so the size entry always fits.
  offsets.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(file_size, 0xFFFFFFFFu)));
  const std::uint64_t want = 5 * n + 770;
  // A differing first offset is only logged. The offsets are taken as stored, so width, height and
  // record_view each check theirs against the data before reading.
  if (offsets[0] != want) {
    log(kLogWarning, "DSprites: unexpected first-record offset 0x{:x} (want 0x{:x})", offsets[0], want);
  }
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(5 * n + 2), palette.size(), palette.begin());

  const char* layout_name = "unknown";
  if (n == static_cast<std::uint64_t>(kDemoSpriteCount)) {
    layout = kSpriteLayoutDemo;
    layout_name = "demo";
  } else if (n == kFullCountA || n == kFullCountB) {
    layout = kSpriteLayoutFull;
    // Set only by a full bank; loading a demo or unknown bank leaves the earlier choice in force.
    g_translation_b = (n == kFullCountB);
    layout_name = "full";
  } else {
    layout = kSpriteLayoutUnknown;
    log(kLogWarning,
        "DSprites: {} has {} records, neither the demo ({}) nor the full game ({}) layout; indices are used "
        "unmapped",
        label, n, kDemoSpriteCount, sprite_translation_record_count());
  }
  log(kLogInfo, "DSprites: loaded {} ({} sprites, {} layout)", label, n, layout_name);
  return true;
}

// Common entry of all record lookups. Raw indices skip translation in every layout: 0x100000 + 12
// is record 12. The closing comparison also catches translated records beyond the end of the
// loaded bank.
int SpriteBank::record_index(std::int32_t index) const {
  std::int64_t record;
  if (index >= kRawSpriteIndexBase) {
    record = std::int64_t{index} - kRawSpriteIndexBase;
  } else if (layout != kSpriteLayoutFull) {
    if (index < 0) return -1;
    record = index;
  } else {
    record = translate_full(index, variant);
    if (record < 0) return -1;
  }
  return record < record_count() ? static_cast<int>(record) : -1;
}

// Reads the stored width byte, which counts units of 8 pixels: 3 means 24. It does not check the
// pixel data, so a record can report a size and still fail to decode.
int SpriteBank::width(std::int32_t index) const {
  const int r = record_index(index);
  if (r < 0) return 0;
  const std::size_t s = offsets[static_cast<std::size_t>(r)];
  return s + 2 <= data.size() ? 8 * data[s + 1] : 0;
}

int SpriteBank::height(std::int32_t index) const {
  const int r = record_index(index);
  if (r < 0) return 0;
  const std::size_t s = offsets[static_cast<std::size_t>(r)];
  return s + 2 <= data.size() ? data[s] : 0;
}

bool SpriteBank::record_view(std::int32_t index, RecordView& out) const {
  const int r = record_index(index);
  if (r < 0) return false;
  const std::uint64_t s = offsets[static_cast<std::size_t>(r)];
  const std::uint64_t e = offsets[static_cast<std::size_t>(r) + 1];
  // Also rejects offsets that run backwards, since the end would then not lie past the start.
  if (e <= s + 2 || e > data.size()) return false;
  const int rows = data[s];
  const int wbyte = data[s + 1];
  if (rows == 0 || wbyte == 0) return false;
  // The header is the two size bytes and one byte per row, padded to a multiple of four.
  const std::uint64_t pixels = s + ((static_cast<std::uint64_t>(rows) + 5) & ~std::uint64_t{3});
  const std::uint64_t w = 8 * static_cast<std::uint64_t>(wbyte);
  if (pixels + w * static_cast<std::uint64_t>(rows) > e) return false;
  out.rows = rows;
  out.width = static_cast<int>(w);
  out.pixels = static_cast<std::size_t>(pixels);
  return true;
}

// Builds the packed colour for each pixel value, red in the lowest byte. Entry 0 stays 0, fully
// transparent. The remap picks which palette entry is read, so its result depends on the palette
// at the time of the call.
std::array<std::uint32_t, 256> SpriteBank::colour_table(const PaletteRemap* remap, int flags) const {
  const std::array<std::uint8_t, 64> conv = dos_colour_table((flags & kSpriteDecodeDac) != 0);
  // The palette is public and may be overwritten, so components above 63 are held to the last
  // entry of the conversion table.
  auto channel = [&](std::uint8_t v) -> std::uint32_t { return conv[std::min<unsigned>(v, 63)]; };
  std::array<std::uint32_t, 256> table{};
  // Index 0 is transparent before any remap; a remap may still send another index to entry 0, which
  // then draws opaque.
  for (int i = 1; i < 256; ++i) {
    const int p = remap ? (*remap)[static_cast<std::size_t>(i)] : i;
    const std::uint8_t* rgb = palette.data() + 3 * p;
    table[static_cast<std::size_t>(i)] = channel(rgb[0]) | channel(rgb[1]) << 8 | channel(rgb[2]) << 16 | 0xFF000000u;
  }
  return table;
}

namespace {
// Writing the bytes one at a time keeps the R, G, B, A order independent of the host's byte order.
inline void put_rgba(std::uint8_t* dst, std::uint32_t c) {
  dst[0] = static_cast<std::uint8_t>(c);
  dst[1] = static_cast<std::uint8_t>(c >> 8);
  dst[2] = static_cast<std::uint8_t>(c >> 16);
  dst[3] = static_cast<std::uint8_t>(c >> 24);
}
}  // namespace

// Returns an image with ok false when record_view refuses the record. Otherwise each stored byte
// is looked up in a colour table made once per call, after any remap.
SpriteImage SpriteBank::decode(std::int32_t index, const PaletteRemap* remap, int flags) const {
  SpriteImage img;
  RecordView rec;
  if (!record_view(index, rec)) return img;
  const std::array<std::uint32_t, 256> colours = colour_table(remap, flags);
  img.width = rec.width;
  img.height = rec.rows;
  img.rgba.assign(static_cast<std::size_t>(rec.width) * rec.rows * 4, 0);
  // Planar VGA order: plane k holds the pixels x = 4j + k of every row.
  const int plane_row = rec.width / 4;
  const std::uint8_t* src = data.data() + rec.pixels;
  // For a width of 8, the first plane holds x = 0 and 4 of every row, the second x = 1 and 5, and
  // so on. The source is read straight through, so the loop order must remain plane, row, column.
  // It consumes width x rows bytes, the amount record_view checked.
  for (int k = 0; k < 4; ++k) {
    for (int y = 0; y < rec.rows; ++y) {
      std::uint8_t* row = img.rgba.data() + static_cast<std::size_t>(y) * rec.width * 4;
      for (int j = 0; j < plane_row; ++j) {
        const std::uint8_t i = *src++;
        if (i != 0) put_rgba(row + (4 * j + k) * 4, colours[i]);
      }
    }
  }
  img.ok = true;
  return img;
}

// Same colouring as decode, but for w x h palette indices in plain row order. The caller must
// supply that many bytes; only a null pointer and sizes below 1 are caught.
SpriteImage SpriteBank::to_rgba(const std::uint8_t* pixels, int w, int h, const PaletteRemap* remap,
                                int dac_flag) const {
  SpriteImage img;
  if (pixels == nullptr || w <= 0 || h <= 0) return img;
  const std::array<std::uint32_t, 256> colours = colour_table(remap, dac_flag);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  img.width = w;
  img.height = h;
  img.rgba.assign(count * 4, 0);
  for (std::size_t p = 0; p < count; ++p) {
    if (pixels[p] != 0) put_rgba(img.rgba.data() + p * 4, colours[pixels[p]]);
  }
  img.ok = true;
  return img;
}

// Unlike decode, this converts with the DAC flag set regardless of the caller. The index wraps to
// a byte, so 256 reads entry 0, and the top byte of the result stays 0.
std::uint32_t SpriteBank::palette_rgb(int index) const {
  const std::array<std::uint8_t, 64> conv = dos_colour_table(true);
  const std::uint8_t* rgb = palette.data() + 3 * (index & 0xFF);
  auto channel = [&](std::uint8_t v) -> std::uint32_t { return conv[std::min<unsigned>(v, 63)]; };
  return channel(rgb[0]) | channel(rgb[1]) << 8 | channel(rgb[2]) << 16;
}

// Maps each palette entry to the one among 80..95 closest in weighted brightness. It compares the
// stored 6-bit values, so the DAC level has no influence, but a changed palette needs a new ramp.
PaletteRemap SpriteBank::build_luma_ramp() const {
  auto luma = [&](int i) {
    const std::uint8_t* rgb = palette.data() + 3 * i;
    return 0.3f * static_cast<float>(rgb[0]) + 0.59f * static_cast<float>(rgb[1]) +
           0.11f * static_cast<float>(rgb[2]);
  };
  PaletteRemap remap{};
  for (int i = 1; i < 256; ++i) {
    const float l = luma(i);
    int best = 80;
    float best_diff = std::fabs(l - luma(80));
    for (int g = 81; g <= 95; ++g) {
      const float d = std::fabs(l - luma(g));
      // The strict comparison lets the lowest index win a tie.
      if (d < best_diff) {
        best = g;
        best_diff = d;
      }
    }
    remap[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(best);
  }
  return remap;
}

}  // namespace vorn
