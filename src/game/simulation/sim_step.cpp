/*
 * Runs one step of the match on a World as a single fixed list of calls. The world systems go
 * through Step::system and the scene's duties through Step::scene, and both report to the optional
 * observer, so a trace shows the real order. The hooks receive the same World the systems change,
 * so what one call leaves behind is what the next one sees; moving a line changes the result of a
 * step. The DOS-map test and the context records decide which optional calls take part.
 */
#include "game/simulation/sim_step.hpp"

#include <algorithm>
#include <array>

#include "dos/files/install.hpp"
#include "ecs/registry.hpp"
#include "game/ambient/animal_pass.hpp"
#include "game/ambient/vehicle_flag_anim.hpp"
#include "game/combat/cannon_pass.hpp"
#include "game/combat/combat_pass.hpp"
#include "game/combat/projectile_pass.hpp"
#include "game/combat/turret_pass.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/death/dying_expiry.hpp"
#include "game/dos_pass/dos_pass.hpp"
#include "game/effects/blast_fireballs.hpp"
#include "game/effects/building_damage.hpp"
#include "game/effects/decor_anim.hpp"
#include "game/effects/factory_smoke.hpp"
#include "game/effects/short_effects.hpp"
#include "game/effects/vehicle_effects.hpp"
#include "game/groups/duck_pass.hpp"
#include "game/groups/succession.hpp"
#include "game/hulls/wrecks.hpp"
#include "game/mission/fort_destruction.hpp"
#include "game/mission/fort_system.hpp"
#include "game/mission/mission_end.hpp"
#include "game/movement/separation_pass.hpp"
#include "game/pickups/auto_grab.hpp"
#include "game/pickups/pickup_pass.hpp"
#include "game/production/building_refresh.hpp"
#include "game/production/production_system.hpp"
#include "game/terrain/bridge_collapse.hpp"
#include "game/terrain/cranes.hpp"
#include "game/terrain/rock_destruction.hpp"
#include "game/units/repair.hpp"
#include "game/units/unit_animation.hpp"
#include "game/units/unit_stats.hpp"
#include "game/simulation/match_tables.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Indexed by the value of SceneStep, so the names must stay in the order of the enum. The size is
// taken from kOutcome: a step added after it gets no entry here, and one added in the middle
// shifts the names unless its own goes in at the same place.
constexpr std::array<std::string_view, static_cast<std::size_t>(SceneStep::kOutcome) + 1> kSceneStepNames = {
    "command point 0", "hud refresh",      "fort warning clock",   "speech",           "battle time",
    "command point 1", "selection requests", "camera motion",      "tile animations",  "command point 2",
    "selection voice", "command point 3",  "gun placement click",  "due commands",     "command point 4",
    "pointer handling", "losing warning",  "damage tally",         "mission end camera", "follow upkeep",
    "selection handover", "apply rock cells", "drop hud alert",    "speaker",          "command point 5",
    "production clicks", "atmosphere sound", "sync selected lead", "outcome",
};

// Runs the world systems and scene duties of one step, telling the observer first when there is
// one; the real step pays one test per call for it.
struct Step {
  World& world;
  const SimStepContext& context;

  // The name goes out before run() is called, so an observer that looks at the World sees it as
  // the system will find it. The callable runs at once and is not kept, which is why the lambdas
  // below can capture the step's locals by reference.
  template <typename Run>
  void system(std::string_view name, Run&& run) const {
    if (context.hooks.observer) context.hooks.observer(name);
    run();
  }
  // The observer hears of the duty even when no scene hook is set, so a headless run yields the
  // same trace as one with a scene.
  void scene(SceneStep step) const {
    if (context.hooks.observer) context.hooks.observer(scene_step_name(step));
    if (context.hooks.scene) context.hooks.scene(world, step);
  }
};

// Fills whichever viewport record the caller names. Without a camera hook, or when the hook gives
// no rectangle, it returns before touching the context, so a rectangle written by an earlier step
// stays in place.
template <typename Viewport>
void write_viewport(World& world, const SimStepContext& context) {
  if (!context.hooks.camera) return;
  const std::optional<CameraRect> rect = context.hooks.camera();
  if (!rect) return;
  Viewport& view = world.registry.ctx().emplace<Viewport>();
  view.x = rect->x;
  view.y = rect->y;
  view.w = rect->w;
  view.h = rect->h;
}

}  // namespace

// A value past the end of the table gives "?" instead of reading outside it.
std::string_view scene_step_name(SceneStep step) {
  const auto index = static_cast<std::size_t>(step);
  return index < kSceneStepNames.size() ? kSceneStepNames[index] : "?";
}

// The tables and settings have to be in place before the first hook or system runs. After that
// come the opening scene duties, production and structures, combat, movement, the animation and
// effect passes, and the closing duties.
void run_simulation_step(World& world, float t, const SimStepContext& context) {
  const Step s{world, context};
  Registry& r = world.registry;
  // The match's settings and tables, never the process's: another World may have run in between.
  install_match_tables(world);
  // This scope and the edition pin below are locals of the step, so they last until it returns and
  // cover the hooks as well as the systems.
  const MatchSettingsScope settings(r);
  // The match's own edition: the vehicle and gun pictures ask for it for every vehicle, and a step
  // never searches the disk (a World without tables plays by the built-in ones, of no install).
  const MatchTables* tables = r.ctx().find<MatchTables>();
  const PinnedDosEdition edition(tables != nullptr ? tables->edition : kDosInstallNone);
  // Read once, so the whole step follows one mode for its DOS-only calls and for the wreck pass
  // that runs only without a DOS map.
  const bool dos = !is_native_mode(world);
  DSprites* const bank = context.bank;

  s.scene(SceneStep::kCommandPoint0);
  s.scene(SceneStep::kHudRefresh);
  if (r.ctx().find<DosFortWarning>() != nullptr) s.scene(SceneStep::kFortWarningClock);
  if (UnitSpeechClock* clock = r.ctx().find<UnitSpeechClock>()) {
    // A fixed four ticks a step, whatever t is; at the DOS step time of 4/70 s that is one tick
    // per 1/70 s. The clock moves before kSpeech so that the hook reads the new time.
    clock->ticks += 4;
    s.scene(SceneStep::kSpeech);
  }
  // Advanced before kBattleTime and the systems, so they all see the time at the end of this step.
  // The fort system's start further down depends on it too.
  world.elapsed_seconds += static_cast<double>(t);
  s.scene(SceneStep::kBattleTime);
  s.scene(SceneStep::kCommandPoint1);
  s.scene(SceneStep::kSelectionRequests);
  s.scene(SceneStep::kCameraMotion);
  s.scene(SceneStep::kTileAnimations);
  s.scene(SceneStep::kCommandPoint2);
  s.scene(SceneStep::kSelectionVoice);
  s.scene(SceneStep::kCommandPoint3);
  s.scene(SceneStep::kGunPlacementClick);

  s.system("reapply_unit_stats", [&] { reapply_unit_stats(world); });
  s.system("run_building_refresh_system", [&] { run_building_refresh_system(world); });
  if (dos) s.system("run_vehicle_effects_pass", [&] { run_vehicle_effects_pass(world, 1); });
  s.system("run_production_system", [&] { run_production_system(world, bank, t); });
  // On every world: a crane without DOS data still finishes its rebuild.
  s.system("run_crane_pass", [&] { run_crane_pass(world, bank); });
  // Written after kCameraMotion and just ahead of the smoke pass, so the rectangle is the one the
  // camera has in this step.
  write_viewport<FactoryViewport>(world, context);
  if (dos) {
    // The smoke draws as if the next pass had begun; the trace says so.
    s.system("run_factory_smoke_pass", [&] { drive_factory_smoke_pass(world); });
    s.scene(SceneStep::kDueCommands);
    s.scene(SceneStep::kCommandPoint4);
    s.scene(SceneStep::kPointerHandling);
  }
  s.scene(SceneStep::kLosingWarning);
  // The camera is asked a second time, because the command and pointer duties since the first call
  // may have moved it.
  write_viewport<UnitSpeechViewport>(world, context);

  s.system("run_mission_end_pass", [&] { run_mission_end_pass(world); });
  s.system("run_turret_scan_pass", [&] { run_turret_scan_pass(world, t); });
  s.scene(SceneStep::kDamageTally);
  s.system("run_combat_system", [&] { run_combat_system(world, t); });
  // The fort system stays out of the first half second. With steps of 4/70 s, eight steps give
  // about 0.457 s and nine about 0.514 s, so a World whose clock began at zero first runs it in
  // its ninth step.
  if (world.elapsed_seconds > 0.5) s.system("run_fort_system", [&] { run_fort_system(world); });
  if (dos) s.scene(SceneStep::kMissionEndCamera);

  s.system("run_leader_succession_pass", [&] { run_leader_succession_pass(world); });
  // The trace name differs from the function called, here and at the factory smoke; a test of the
  // order has to compare with the name given as text.
  s.system("run_movement_pass", [&] { drive_movement_pass(world, t); });
  s.system("run_separation_pass", [&] { run_separation_pass(world, t); });
  s.system("run_projectile_pass", [&] { run_projectile_pass(world, t); });
  s.scene(SceneStep::kFollowUpkeep);
  // The successions only live for the pass that made them.
  if (DosLeaderSuccessions* successions = r.ctx().find<DosLeaderSuccessions>()) successions->pairs.clear();

  s.scene(SceneStep::kSelectionHandover);
  s.system("run_duck_pass", [&] { run_duck_pass(world, t); });
  s.system("run_bridge_collapse_pass", [&] { run_bridge_collapse_pass(world); });
  s.system("run_rock_destruction_pass", [&] { run_rock_destruction_pass(world, false); });
  s.scene(SceneStep::kApplyRockCells);
  s.system("run_animal_pass", [&] { run_animal_pass(world, t); });
  s.system("run_unit_animation_pass", [&] { run_unit_animation_pass(world, bank, t); });
  s.system("run_vehicle_anim_pass", [&] { run_vehicle_anim_pass(world, bank, t); });
  s.system("run_turret_pass", [&] { run_turret_pass(world, bank, t); });
  s.system("run_cannon_pass", [&] { run_cannon_pass(world, bank, t); });
  s.system("run_flag_anim_pass", [&] { run_flag_anim_pass(world, bank, t); });
  s.system("run_team_wipe_pass", [&] { run_team_wipe_pass(world, t); });
  s.system("run_fort_destruction_pass", [&] { run_fort_destruction_pass(world, t); });
  s.system("run_fort_flag_pass", [&] { run_fort_flag_pass(world, t); });
  s.system("run_building_damage_fx_pass", [&] { run_building_damage_fx_pass(world, t, !dos); });
  s.system("run_exhaust_pass", [&] { run_exhaust_pass(world, t); });
  s.system("run_decor_anim_pass", [&] { run_decor_anim_pass(world, t); });
  s.system("run_pickup_pass", [&] { run_pickup_pass(world, t); });
  s.system("run_repair_system", [&] { run_repair_system(world, t); });
  s.system("run_auto_grab_pass", [&] { run_auto_grab_pass(world, t); });
  s.system("run_destroyed_sprite_pass", [&] { run_destroyed_sprite_pass(world); });
  // The second tally of the step: the first came before combat, this one comes after the combat,
  // projectile and repair passes and before buildings are destroyed.
  s.scene(SceneStep::kDamageTally);
  s.system("run_building_destruction_pass", [&] { run_building_destruction_pass(world, t); });
  // Reached again because the passes since the first handover, building destruction among them,
  // may have changed the units the selection refers to.
  s.scene(SceneStep::kSelectionHandover);
  s.scene(SceneStep::kDropHudAlert);
  s.system("run_blast_pass", [&] { run_blast_pass(world, t); });
  // On a DOS map the DOS pass handles the wrecks.
  if (!dos) s.system("run_wreck_pass", [&] { run_wreck_pass(world, t); });
  s.system("run_sprite_lifetime_pass", [&] { run_sprite_lifetime_pass(world, t, context.terrain_set); });
  s.system("run_debris_pass", [&] { run_debris_pass(world, t); });

  // Looked up afresh instead of reusing the earlier pointer, since hooks and systems have run in
  // between and the record may have come or gone.
  if (r.ctx().find<UnitSpeechClock>() != nullptr) s.scene(SceneStep::kSpeaker);
  s.scene(SceneStep::kCommandPoint5);
  s.scene(SceneStep::kProductionClicks);
  s.scene(SceneStep::kAtmosphereSound);
  s.scene(SceneStep::kSyncSelectedLead);
  s.scene(SceneStep::kOutcome);
}

}  // namespace vorn
