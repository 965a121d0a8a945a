/*
 * Collects setting descriptions from registered providers and builds one lookup schema from them
 * on first use. Providers queue up during static initialisation; the first call that needs the
 * schema sorts them, lets each append rows through the builder, then indexes keys, sections and
 * aliases by position. The result is never rebuilt, so a provider registered after that call is
 * ignored. The indexes hold views of the key texts, which must therefore outlive the schema.
 */
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "core/config/config.hpp"

namespace vorn {
namespace {

struct ProviderSlot {
  int order;
  ConfigProvider provider;
};

// Function-local statics: providers register from other objects' static initialisers.
std::vector<ProviderSlot>& provider_list() {
  static std::vector<ProviderSlot> list;
  return list;
}

std::deque<std::string>& interned_texts() {
  static std::deque<std::string> texts;  // a deque never moves its elements on push_back
  return texts;
}

ConfigSchema build() {
  ConfigSchema schema;
  std::vector<ProviderSlot> providers = provider_list();
  // Providers with equal order numbers stay in registration order.
  std::stable_sort(providers.begin(), providers.end(),
                   [](const ProviderSlot& a, const ProviderSlot& b) { return a.order < b.order; });
  ConfigSchemaBuilder builder{schema.entries, schema.sections};
  for (const ProviderSlot& p : providers) p.provider(builder);

  for (int i = 0; i < static_cast<int>(schema.entries.size()); ++i) {
    schema.key_index.emplace(schema.entries[i].key, i);  // the first entry keeps a shared key
  }
  for (int i = 0; i < static_cast<int>(schema.sections.size()); ++i) {
    schema.section_index.emplace(schema.sections[i].id, i);
  }
  for (int i = 0; i < static_cast<int>(schema.entries.size()); ++i) {
    const char* const* aliases = schema.entries[i].aliases;
    if (!aliases) continue;
    for (int a = 0; aliases[a]; ++a) schema.alias_index.emplace(aliases[a], ConfigSchema::AliasRef{i, a});
  }
  return schema;
}

}  // namespace

void ConfigSchemaBuilder::use_section(const ConfigSection& s) {
  auto found = std::find_if(sections.begin(), sections.end(),
                            [&](const ConfigSection& existing) { return std::strcmp(existing.id, s.id) == 0; });
  // A section that already exists keeps its first title and other fields; only the current id
  // changes.
  if (found == sections.end()) sections.push_back(s);
  section = s.id;
}

ConfigEntry& ConfigSchemaBuilder::add(ConfigEntry e) {
  e.section = section;
  e.group = group;
  entries.push_back(e);
  // Points into the vector, so the caller must finish with the row before adding another, which
  // may move it.
  return entries.back();
}

void config_register_provider(int order, ConfigProvider provider) {
  provider_list().push_back({order, provider});
}

const char* config_add_entry_parts(std::string_view a, std::string_view b, std::string_view c,
                                   std::string_view d) {
  static std::mutex mutex;
  std::string text;
  text.reserve(a.size() + b.size() + c.size() + d.size());
  text.append(a).append(b).append(c).append(d);
  std::lock_guard lock(mutex);
  // Short texts may live inside the string object itself, so the returned pointer relies on the
  // element never moving. Equal texts are not merged.
  return interned_texts().emplace_back(std::move(text)).c_str();
}

const ConfigSchema& config_schema() {
  // Providers must not look up keys or aliases while they run: that would re-enter this
  // initialisation, which is undefined behaviour.
  static const ConfigSchema schema = build();
  return schema;
}

void config_build_schema() { (void)config_schema(); }

int config_key_index(std::string_view key) {
  const ConfigSchema& schema = config_schema();
  auto it = schema.key_index.find(key);
  return it == schema.key_index.end() ? -1 : it->second;
}

const ConfigEntry* config_find_alias(std::string_view key, int* position) {
  const ConfigSchema& schema = config_schema();
  auto it = schema.alias_index.find(key);
  if (it == schema.alias_index.end()) return nullptr;
  if (position) *position = it->second.position;
  return &schema.entries[it->second.entry];
}

}  // namespace vorn
