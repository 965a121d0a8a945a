#pragma once
// The configuration store, schema and loader: the built-in key = value text is parsed into the
// global settings records through a schema of typed rows.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn {

enum ConfigType : std::uint8_t {
  kConfigInt = 0,
  kConfigFloat = 1,
  kConfigBool = 2,
  kConfigText = 3,
  kConfigSprite = 4,
  kConfigChoice = 5,
  kConfigColor = 6,
  kConfigTri = 7,
};

// Storage of a colour setting: three consecutive i32.
struct Rgb {
  std::int32_t r = 0;
  std::int32_t g = 0;
  std::int32_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using ConfigHook = void (*)();

// Called with the new `audio.gain` whenever a load sets it. The audio layer installs it: the
// configuration knows no sound device.
using MasterGainListener = void (*)(float gain);
void config_set_master_gain_listener(MasterGainListener listener);

struct ConfigEntry {
  const char* key = nullptr;
  const char* label = nullptr;
  const char* help = nullptr;
  const char* section = nullptr;
  const char* group = nullptr;
  std::uint8_t type = kConfigInt;
  void* setting = nullptr;              // storage in a settings record; null rows are never parsed
  const void* default_value = nullptr;  // same type as the setting; null rows are never reset
  float min = 0.0f;                     // editor hints only: the loader never clamps
  float max = 0.0f;
  std::uint32_t flags = 0;
  const char* picker_source = nullptr;
  const char* const* choices = nullptr;  // null-terminated
  std::uint8_t tool_flag = 0;
  ConfigHook on_change = nullptr;
  const char* const* aliases = nullptr;  // null-terminated
};

struct ConfigSection {
  const char* id = nullptr;
  const char* title = nullptr;
  const char* tab = nullptr;
  const char* picker_source = nullptr;
  const std::int32_t* preview = nullptr;
  const char* help = nullptr;
};

template <typename T>
struct ConfigTypeOf;
template <> struct ConfigTypeOf<std::int32_t> { static constexpr std::uint8_t value = kConfigInt; };
template <> struct ConfigTypeOf<float> { static constexpr std::uint8_t value = kConfigFloat; };
template <> struct ConfigTypeOf<bool> { static constexpr std::uint8_t value = kConfigBool; };
template <> struct ConfigTypeOf<std::string> { static constexpr std::uint8_t value = kConfigText; };
template <> struct ConfigTypeOf<Rgb> { static constexpr std::uint8_t value = kConfigColor; };
template <> struct ConfigTypeOf<std::int8_t> { static constexpr std::uint8_t value = kConfigTri; };

// Handed to every provider: rows appended through it carry the current section and group.
struct ConfigSchemaBuilder {
  std::vector<ConfigEntry>& entries;
  std::vector<ConfigSection>& sections;
  const char* section = "global:misc";
  const char* group = "General";

  // Makes the section current, creating it only when no section with that id exists yet.
  void use_section(const ConfigSection& s);
  // Appends a row in the current section and group and returns it for further fields.
  ConfigEntry& add(ConfigEntry e);

  // A typed row whose value type follows from the setting's storage type.
  template <typename T>
  ConfigEntry& row(const char* key, const char* label, T& setting, const T& default_value, float min = 0.0f,
                   float max = 0.0f, std::uint32_t flags = 0, const char* help = nullptr) {
    ConfigEntry e;
    e.key = key;
    e.label = label;
    e.help = help;
    e.type = ConfigTypeOf<T>::value;
    e.setting = &setting;
    e.default_value = &default_value;
    e.min = min;
    e.max = max;
    e.flags = flags;
    return add(e);
  }
};

using ConfigProvider = void (*)(ConfigSchemaBuilder&);

struct ConfigSchema {
  std::vector<ConfigEntry> entries;
  std::vector<ConfigSection> sections;
  std::unordered_map<std::string_view, int> key_index;
  std::unordered_map<std::string_view, int> section_index;
  struct AliasRef {
    int entry = -1;
    int position = -1;
  };
  std::unordered_map<std::string_view, AliasRef> alias_index;
};

// Rises by one at the end of every load; 1 before the first. Code that copies settings into live
// objects remembers the value it applied and redoes its work when this differs.
extern std::uint32_t config_generation;

// Loads the built-in text into every setting. Always returns true.
bool load_config();
// The same load over any text; `source_name` names the text in the unknown-key warning.
bool load_config_text(std::string_view text, std::string_view source_name);
// The built-in configuration text (vorn.cfg), compiled into the program.
std::string_view builtin_vorn_cfg();

std::string config_trim(std::string_view text);
bool config_parse_value(const ConfigEntry& entry, std::string_view text);
void config_reset_entry(const ConfigEntry& entry);
int config_key_index(std::string_view key);
const ConfigEntry* config_find_alias(std::string_view key, int* position = nullptr);
void config_register_provider(int order, ConfigProvider provider);
// Interns the concatenation; the returned text lives, unmoved, until the process ends.
const char* config_add_entry_parts(std::string_view a, std::string_view b = {}, std::string_view c = {},
                                   std::string_view d = {});
void config_build_schema();
const ConfigSchema& config_schema();

// The text store of the last load (key -> value), for diagnostics and tests.
const std::unordered_map<std::string, std::string>& config_text_store();

// Registers a provider during static initialisation.
struct ConfigProviderRegistration {
  ConfigProviderRegistration(int order, ConfigProvider provider) { config_register_provider(order, provider); }
};

}  // namespace vorn
