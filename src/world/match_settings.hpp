#pragma once
// The user settings a match plays by. The match set-up copies them from the configuration into a
// context variable of the World; the passes read that copy, never the configuration, so a setting
// changed while a match runs (or in another match of the same process) cannot change its outcome,
// and a replay plays by the settings it was recorded with. Settings that only change what is drawn
// or heard (sprite bases and facings, draw orders) are read from the configuration as before; the
// effect lifetimes are here because an effect that lives longer holds its entity longer.
#include <cstdint>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_decor.hpp"
#include "core/config/unit_anim_builtin.hpp"
#include "ecs/registry.hpp"

namespace vorn {

struct MatchSettings {
  UnitCadence unit;                                         // animation cadence of every unit class
  TurretAnim turret;                                        // turret and cannon turn pace
  UnitAnimSettings unit_anim = builtin_unit_anim_settings();  // per-kind clip frames and paces
  CombatSettings combat;                                    // damage, range, fire and speed scales
  PathSettings path;                                        // routes, arrival, separation, bumps
  GameplaySettings gameplay;                                // production, repair, grenades, roads
  AmbientConfig ambient;                                    // how the animals roam
  VfxSettings vfx;                                          // lifetimes of the effect entities
  float volcano_dwell = 127.0f / 17.5f;
};

// The settings of the configuration as they stand now (the match set-up's copy).
MatchSettings match_settings_from_config();
// The built-in settings: what a World without the record (a test's own world) plays by.
const MatchSettings& builtin_match_settings();
// The World's record, made with the built-in settings when it has none (tests adjust it).
MatchSettings& match_settings_for_edit(Registry& registry);

// The settings of the pass running now. Many readers sit deep in helpers that see no World, so the
// passes that read settings open this scope from their World's record; scopes nest and restore.
// Outside every scope the built-in settings serve, never the configuration.
class MatchSettingsScope {
 public:
  explicit MatchSettingsScope(const Registry& registry);
  ~MatchSettingsScope();
  MatchSettingsScope(const MatchSettingsScope&) = delete;
  MatchSettingsScope& operator=(const MatchSettingsScope&) = delete;

 private:
  const MatchSettings* previous_;
};

const MatchSettings& sim_settings();

}  // namespace vorn
