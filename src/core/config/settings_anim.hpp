#pragma once
// Animation settings: the cadence every unit of a class shares (with the talking portrait and
// the turret turn speed), and the per-kind clip overrides of robots, vehicles and guns.
#include <cstdint>

#include "core/config/settings_units.hpp"

namespace vorn {

struct PortraitAnim {
  float talk_duration = 0.85f;  // 0.01 or less counts as 0.85
  float talk_interval = 0.09f;  // 0.001 or less counts as 0.09
  std::int32_t mouth_x = 24;
  std::int32_t mouth_y = 34;
  float bob_px = 0.0f;
  float bob_hz = 5.0f;
  bool talk_loop = false;
};

// Seconds per frame unless named otherwise; the DOS program stepped these by whole ticks of 70 Hz.
struct UnitCadence {
  float robot_walk_frame = 8.0f / 70.0f;
  float robot_die_frame = 8.0f / 70.0f;
  float vehicle_tread_frame = 4.0f / 70.0f;
  float vehicle_lid_frame = 4.0f / 70.0f;
  float vehicle_crew_frame = 4.0f / 70.0f;
  float cannon_fire_frame = 0.08f;
  float flag_wave_frame = 0.18f;
  float robot_idle_tick = 0.3f;
  std::int32_t robot_idle_chance = 10;
};

// Seconds per 45 degrees. A track step of exactly its default keeps the original turret pace on
// original maps; readers compare it as a 32-bit float.
struct TurretAnim {
  float track_step = 0.1143f;
  float cannon_track_step = 0.1143f;
  float cannon_idle_spin = 1.0f;
};

struct AnimSettings {
  PortraitAnim portrait;
  UnitCadence unit;
  TurretAnim turret;
};

// What follows the last frame of a clip.
enum ClipFinish : std::int32_t { kFinishBuiltin, kFinishLoop, kFinishHold, kFinishStand };

// One animation override. The built-in values mean "keep the built-in strip".
struct AnimClip {
  std::int32_t base = -1;    // sprite-bank base
  std::int32_t frames = 0;   // frames per direction, also the stride of an 8-direction strip
  float frame_s = 0.0f;      // 0 = the shared cadence of the action
  std::int8_t dir = -1;      // -1 built-in layout, 0 one direction, 1 eight directions
  std::int32_t finish = kFinishBuiltin;
  friend bool operator==(const AnimClip&, const AnimClip&) = default;
};

struct ShortClip {
  std::int32_t base = -1;
  std::int32_t frames = 0;
  friend bool operator==(const ShortClip&, const ShortClip&) = default;
};

enum RobotClip : int { kClipStand, kClipWalk, kClipFire, kClipDie, kClipIdle, kUnitClipCount };
enum GunClip : int { kGunClipStand, kGunClipFire, kGunClipCount };

constexpr int kDeathStyleCount = 13;

// Robots 0..5 then vehicles 6..12 share one array of five-clip records (vehicles use the part
// order of VehiclePart); readers index it, so the order is fixed.
struct UnitAnimSettings {
  AnimClip units[kRobotKindCount + kVehicleKindCount][kUnitClipCount];
  AnimClip guns[kCannonKindCount][kGunClipCount];
  ShortClip death_styles[kDeathStyleCount];  // styles 1..13 at 0..12
  ShortClip flag;
};

namespace cfg {
extern AnimSettings anim;
// Filled with the built-in clips by a static initialiser before the schema is registered.
extern UnitAnimSettings unit_anim;
}  // namespace cfg

}  // namespace vorn
