/*
 * Turns key = value text into typed values written straight into the settings records. A load
 * first splits the text into the store, then walks the schema in entry order: each setting takes
 * its parsed value or is reset to its default, and aliases are applied on top. Change hooks run
 * next, unknown keys are reported, and the generation counter rises last. Store and settings are
 * shared by the whole program, so loads must run one at a time.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/config/config.hpp"
#include "core/log.hpp"

namespace vorn {

std::uint32_t config_generation = 1;

namespace {

std::unordered_map<std::string, std::string>& text_store() {
  static std::unordered_map<std::string, std::string> store;
  return store;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decimal integer as strtol reads it: optional sign, digits, stops at the first non-digit.
// No digits at all, or a value outside i32, fails.
bool parse_i32(std::string_view text, std::int32_t& out) {
  std::size_t i = 0;
  while (i < text.size() && (is_blank(text[i]) || text[i] == '\v' || text[i] == '\f')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digits_begin = i;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // The cap lies beyond both i32 limits, so a capped value still fails the range check below,
    // while the next step, at most 2^32 × 10 + 9, fits in 64 bits.
    if (value > std::int64_t{1} << 32) value = std::int64_t{1} << 32;  // already out of range; stop growing
    ++i;
  }
  if (i == digits_begin) return false;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// strtof's reading: decimal, exponent, inf, nan and hex forms; overflow and underflow fail.
bool parse_f32(const std::string& text, float& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtof sets errno on a range error but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  float value = std::strtof(begin, &end);
  if (end == begin || errno == ERANGE) return false;
  out = value;
  return true;
}

// "%d,%d,%d": blanks may precede each number; a comma must follow a number directly.
bool parse_rgb(std::string_view text, Rgb& out) {
  // Parsed aside first, so a bad third number leaves `out` untouched. "1, 2,3" is accepted, "1
  // ,2,3" is not, and text after the third number is ignored.
  std::int32_t parts[3];
  std::size_t i = 0;
  for (int n = 0; n < 3; ++n) {
    if (n > 0) {
      if (i >= text.size() || text[i] != ',') return false;
      ++i;
    }
    while (i < text.size() && (is_blank(text[i]) || text[i] == '\v' || text[i] == '\f')) ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (!parse_i32(text.substr(start, i - start), parts[n])) return false;
  }
  out = {parts[0], parts[1], parts[2]};
  return true;
}

// Floats go through atomic_ref: the music callback reads `audio.music_gain` on the audio thread
// while a reload may write it here.
void store_float(void* setting, float value) {
  std::atomic_ref<float>(*static_cast<float*>(setting)).store(value, std::memory_order_relaxed);
}

}  // namespace

const std::unordered_map<std::string, std::string>& config_text_store() { return text_store(); }

std::string config_trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Writes the setting only when parsing succeeds; on false it keeps its earlier value and the
// caller decides about a reset. The type field alone picks the cast of the untyped pointer, so it
// must match the real storage.
bool config_parse_value(const ConfigEntry& entry, std::string_view raw) {
  if (!entry.setting) return false;
  const std::string text = config_trim(raw);
  // Empty text is a value only for text settings; elsewhere it fails, so "key =" brings back the
  // default on a load.
  if (text.empty()) {
    if (entry.type != kConfigText) return false;
    static_cast<std::string*>(entry.setting)->clear();
    return true;
  }
  switch (entry.type) {
    case kConfigInt:
    case kConfigSprite:
    case kConfigChoice: {
      std::int32_t v;
      if (!parse_i32(text, v)) return false;
      *static_cast<std::int32_t*>(entry.setting) = v;
      return true;
    }
    case kConfigFloat: {
      float v;
      if (!parse_f32(text, v)) return false;
      store_float(entry.setting, v);
      return true;
    }
    case kConfigBool: {
      bool v;
      if (text == "on" || text == "true" || text == "yes") {
        v = true;
      } else if (text == "false" || text == "off" || text == "no") {
        v = false;
      } else {
        // The words match in lower case only: "On" arrives here, has no digits and fails, while
        // "2" gives true.
        std::int32_t n;
        if (!parse_i32(text, n)) return false;
        v = n != 0;
      }
      *static_cast<bool*>(entry.setting) = v;
      return true;
    }
    case kConfigText:
      *static_cast<std::string*>(entry.setting) = text;
      return true;
    case kConfigColor: {
      Rgb v;
      if (!parse_rgb(text, v)) return false;
      *static_cast<Rgb*>(entry.setting) = v;
      return true;
    }
    case kConfigTri: {
      // Only the sign is kept: 5 becomes 1 and -7 becomes -1.
      std::int32_t n;
      if (!parse_i32(text, n)) return false;
      *static_cast<std::int8_t*>(entry.setting) = static_cast<std::int8_t>(n < 0 ? -1 : (n > 0 ? 1 : 0));
      return true;
    }
    default:
      return false;
  }
}

void config_reset_entry(const ConfigEntry& entry) {
  if (!entry.setting || !entry.default_value) return;
  switch (entry.type) {
    case kConfigBool:
      *static_cast<bool*>(entry.setting) = *static_cast<const bool*>(entry.default_value);
      break;
    case kConfigTri:
      *static_cast<std::int8_t*>(entry.setting) = *static_cast<const std::int8_t*>(entry.default_value);
      break;
    case kConfigText:
      *static_cast<std::string*>(entry.setting) = *static_cast<const std::string*>(entry.default_value);
      break;
    case kConfigColor:
      *static_cast<Rgb*>(entry.setting) = *static_cast<const Rgb*>(entry.default_value);
      break;
    case kConfigFloat:
      store_float(entry.setting, *static_cast<const float*>(entry.default_value));
      break;
    case kConfigInt:
    case kConfigSprite:
    case kConfigChoice:
      *static_cast<std::int32_t*>(entry.setting) = *static_cast<const std::int32_t*>(entry.default_value);
      break;
    default:
      break;
  }
}

bool load_config_text(std::string_view text, std::string_view source_name) {
  auto& store = text_store();
  // Emptied first, so a key absent from this text cannot keep its value from an earlier load.
  store.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = config_trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so a value may contain more of them. A '#' after the start of
    // a line is part of the value: "n = 5 # x" stores "5 # x", which an integer setting reads as
    // 5.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // A repeated key keeps its last value.
    store[config_trim(std::string_view(line).substr(0, eq))] = config_trim(std::string_view(line).substr(eq + 1));
  }
  log(kLogInfo, "config: using embedded release defaults ({} keys)", store.size());

  const ConfigSchema& schema = config_schema();
  std::vector<ConfigHook> hooks;
  for (const ConfigEntry& entry : schema.entries) {
    auto it = store.find(entry.key);
    // A missing or unreadable value falls back to the default, not to what the previous load left
    // behind.
    if (it == store.end() || !config_parse_value(entry, it->second)) config_reset_entry(entry);
    if (entry.aliases) {
      // Aliases come after the primary key, so an alias in the text wins over it.
      for (int a = 0; entry.aliases[a]; ++a) {
        auto alias = store.find(entry.aliases[a]);
        if (alias == store.end()) continue;
        // Each colour alias sets one component by its position: on {10, 20, 30}, the second alias
        // with 99 gives {10, 99, 30}. A fourth or later alias has no effect.
        if (entry.type == kConfigColor) {
          std::int32_t component;
          if (a <= 2 && entry.setting && parse_i32(alias->second, component)) {
            Rgb& rgb = *static_cast<Rgb*>(entry.setting);
            (a == 0 ? rgb.r : a == 1 ? rgb.g : rgb.b) = component;
          }
        } else {
          (void)config_parse_value(entry, alias->second);
        }
      }
    }
    // A hook shared by several entries runs once per load, and after the loop, so it sees the
    // settings of the whole load.
    if (entry.on_change && std::find(hooks.begin(), hooks.end(), entry.on_change) == hooks.end()) {
      hooks.push_back(entry.on_change);
    }
  }
  for (ConfigHook hook : hooks) hook();

  std::vector<std::string_view> unknown;
  for (const auto& [key, value] : store) {
    if (config_key_index(key) < 0 && !config_find_alias(key)) unknown.push_back(key);
  }
  if (!unknown.empty()) {
    // The store has no fixed order; sorting makes the warning name the same key for the same text.
    std::sort(unknown.begin(), unknown.end());
    log(kLogWarning, "config: {} unknown key(s) in {} (first: {})", unknown.size(), source_name, unknown.front());
  }
  // Raised after the hooks, which still see the previous number.
  ++config_generation;
  return true;
}

bool load_config() { return load_config_text(builtin_vorn_cfg(), ""); }

}  // namespace vorn
