#pragma once
// One simulation step over a World, headless: every world system of the DOS pass, combat, death,
// vehicles, structures and territory in the match's fixed order, with the scene's own duties
// (commands, HUD, camera, selection, voices, outcome) reached through hooks that are empty by
// default. Every peer and every replay runs the same calls in the same order.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vorn {

class DSprites;
struct World;

// The battlefield rectangle in view, in pixels.
struct CameraRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
};

// The scene's duties inside a step, in the order the step reaches them.
enum class SceneStep : std::uint8_t {
  kCommandPoint0,
  kHudRefresh,
  kFortWarningClock,    // only while DosFortWarning exists
  kSpeech,              // after the speech clock ticked; only while UnitSpeechClock exists
  kBattleTime,          // the mission statistics' battle time
  kCommandPoint1,
  kSelectionRequests,   // box selection and select-all-on-screen
  kCameraMotion,
  kTileAnimations,      // and the atmosphere event on a DOS map
  kCommandPoint2,
  kSelectionVoice,
  kCommandPoint3,
  kGunPlacementClick,
  kDueCommands,         // DOS map only
  kCommandPoint4,       // DOS map only
  kPointerHandling,     // DOS map only
  kLosingWarning,
  kDamageTally,         // reached twice a step
  kMissionEndCamera,    // DOS map only
  kFollowUpkeep,        // before the step empties the successions of the pass
  kSelectionHandover,   // reached twice a step
  kApplyRockCells,
  kDropHudAlert,
  kSpeaker,             // only while UnitSpeechClock exists
  kCommandPoint5,
  kProductionClicks,
  kAtmosphereSound,
  kSyncSelectedLead,
  kOutcome,
};

std::string_view scene_step_name(SceneStep step);

// What the step hands the scene. Everything may stay empty: a headless run has no scene.
struct SimStepHooks {
  std::function<void(World&, SceneStep)> scene;
  // The camera rectangle the step writes into FactoryViewport and UnitSpeechViewport; nothing is
  // written while it is empty or gives no rectangle.
  std::function<std::optional<CameraRect>()> camera;
  // Told the name of every world system and scene duty just before it runs (tests of the order).
  std::function<void(std::string_view)> observer;
};

struct SimStepContext {
  DSprites* bank = nullptr;  // the sprite bank the drawing passes pick frames from; may be null
  int terrain_set = 0;       // the level's terrain set, 0..4
  SimStepHooks hooks;
};

// One step with the time t: on a DOS map 4/70 s gives exactly one DOS pass (through the World's
// pass accumulator); without one the DOS pass runs once with t. The match clock is the World's
// elapsed_seconds.
void run_simulation_step(World& world, float t, const SimStepContext& context);

// The step time of a DOS map, single precision as the driver hands it on.
inline constexpr float kDosStepSeconds = 4.0f / 70.0f;

}  // namespace vorn
