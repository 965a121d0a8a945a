/*
 * Selects the settings that sim_settings() returns through a pointer that scopes swap and put
 * back. A scope holds the address of its World's record, not a copy, so the record must outlive
 * it. A World without a record gets the built-in settings.
 */
#include "world/match_settings.hpp"

#include "core/config/settings.hpp"
#include "core/config/settings_decor.hpp"

namespace vorn {
namespace {

// Each thread has its own pointer, so a scope opened on one thread leaves readers on another with
// the built-in settings.
thread_local const MatchSettings* t_current = nullptr;

}  // namespace

MatchSettings match_settings_from_config() {
  MatchSettings s;
  s.unit = cfg::anim.unit;
  s.turret = cfg::anim.turret;
  s.unit_anim = cfg::unit_anim;
  s.combat = cfg::combat;
  s.path = cfg::path;
  s.gameplay = cfg::gameplay;
  s.ambient = cfg::ambient;
  s.vfx = cfg::vfx;
  s.volcano_dwell = cfg::decor.volcano_dwell;
  return s;
}

const MatchSettings& builtin_match_settings() {
  static const MatchSettings settings;
  return settings;
}

MatchSettings& match_settings_for_edit(Registry& registry) {
  if (MatchSettings* s = registry.ctx().find<MatchSettings>()) return *s;
  return registry.ctx().emplace<MatchSettings>();
}

MatchSettingsScope::MatchSettingsScope(const Registry& registry) : previous_(t_current) {
  const MatchSettings* own = registry.ctx().find<MatchSettings>();
  t_current = own != nullptr ? own : &builtin_match_settings();
}

MatchSettingsScope::~MatchSettingsScope() { t_current = previous_; }

const MatchSettings& sim_settings() { return t_current != nullptr ? *t_current : builtin_match_settings(); }

}  // namespace vorn
