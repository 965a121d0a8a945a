// Schema rows of the animation every unit of a class shares: the talking portrait of the side
// panel, the frame cadence of robots, vehicles and guns, and the turn speed of turrets.
#include "core/config/schema/schema_rows.hpp"
#include "core/config/settings_anim.hpp"

namespace vorn {

namespace cfg {
// The values the rows below edit. They start from the member initialisers of AnimSettings, exactly
// as kDefaults does, so live and default agree until something writes to this object.
AnimSettings anim;
}  // namespace cfg

namespace {

// Kept const and apart from cfg::anim, so a tuned value cannot leak into the default that a row is
// given.
const AnimSettings kDefaults{};

// Shared by the rows measured in seconds per frame. Their range of 0.02 to 0.5 s means 50 down to
// 2 frames per second, and the lower limit keeps a frame time of zero out.
constexpr const char* kFrameHelp =
    "seconds per frame; lower = faster. Applies live to existing units. Fire cadence is tied to the weapon "
    "cooldown, so it is not a knob here.";

}  // namespace

void config_provide_anim_cadence(ConfigSchemaBuilder& b) {
  PortraitAnim& p = cfg::anim.portrait;
  UnitCadence& u = cfg::anim.unit;
  TurretAnim& t = cfg::anim.turret;
  const AnimSettings& d = kDefaults;

  b.use_section({"global:portrait", "Portrait", "Presentation", nullptr, nullptr, nullptr});
  b.group = "Animation";
  b.row("anim.portrait.talk_loop", "Loop talk (tuning)", p.talk_loop, d.portrait.talk_loop, 0, 0, 16,
        "repeat the talk forever so it can be tuned live");
  b.row("anim.portrait.talk_duration", "Legacy duration (s)", p.talk_duration, d.portrait.talk_duration, 0.1f, 3);
  b.row("anim.portrait.talk_interval", "Legacy flap interval (s)", p.talk_interval, d.portrait.talk_interval, 0.02f,
        0.4f);
  b.row("anim.portrait.bob_px", "Legacy head bob (px)", p.bob_px, d.portrait.bob_px, 0, 10);
  b.row("anim.portrait.bob_hz", "Legacy bob speed (Hz)", p.bob_hz, d.portrait.bob_hz, 0, 15);
  b.row("anim.portrait.mouth_x", "Legacy mouth x", p.mouth_x, d.portrait.mouth_x);
  b.row("anim.portrait.mouth_y", "Legacy mouth y", p.mouth_y, d.portrait.mouth_y);

  b.use_section(schema::kRobotsSection);
  b.row("anim.unit.robot_walk_frame", "Walk (s/f)", u.robot_walk_frame, d.unit.robot_walk_frame, 0.02f, 0.5f, 0,
        kFrameHelp);
  b.row("anim.unit.robot_die_frame", "Death (s/f)", u.robot_die_frame, d.unit.robot_die_frame, 0.02f, 0.5f, 0,
        kFrameHelp);
  // The average wait between idle actions is this tick times N of the next row: 0.05 s with N = 2
  // gives 0.1 s, 1 s with N = 60 gives a minute. Changing the tick also changes the speed of the
  // idle strip.
  b.row("anim.unit.robot_idle_tick", "Idle tick (s)", u.robot_idle_tick, d.unit.robot_idle_tick, 0.05f, 1);
  b.row("anim.unit.robot_idle_chance", "Idle chance (1-in-N)", u.robot_idle_chance, d.unit.robot_idle_chance, 2, 60,
        0,
        "every idle tick a standing robot acts with chance 1 in N: two thirds of such rolls turn it on the spot, one "
        "third plays an idle strip at one frame per tick");

  b.use_section(schema::kVehiclesSection);
  b.row("anim.unit.vehicle_tread_frame", "Tread (s/f)", u.vehicle_tread_frame, d.unit.vehicle_tread_frame, 0.02f,
        0.5f, 0, kFrameHelp);
  b.row("anim.unit.vehicle_lid_frame", "Hatch open (s/f)", u.vehicle_lid_frame, d.unit.vehicle_lid_frame, 0.02f,
        0.5f, 0, kFrameHelp);
  b.row("anim.unit.vehicle_crew_frame", "Crew fire (s/f)", u.vehicle_crew_frame, d.unit.vehicle_crew_frame, 0.02f,
        0.5f, 0, kFrameHelp);
  // The key follows the struct that holds the value, not the section that shows it. A full turn is
  // eight steps of 45 degrees, so the limits mean 0.08 s to 4 s per turn.
  b.row("anim.turret.track_step", "Turret track (s/45deg)", t.track_step, d.turret.track_step, 0.01f, 0.5f, 0,
        "how fast a tank turret swings to aim (lower = snappier)");

  b.use_section({"global:cannons", "All cannons", "Cannons", nullptr, nullptr, nullptr});
  b.row("anim.unit.cannon_fire_frame", "Muzzle flash (s/f)", u.cannon_fire_frame, d.unit.cannon_fire_frame, 0.02f,
        0.5f, 0, kFrameHelp);
  b.row("anim.turret.cannon_track_step", "Turret track (s/45deg)", t.cannon_track_step, d.turret.cannon_track_step,
        0.01f, 0.5f, 0, "how fast a cannon turret swings to aim (lower = snappier)");
  // Separate from the tracking step because a sweep is far slower than aiming: the limits give 0.8
  // s to 24 s for a full turn.
  b.row("anim.turret.cannon_idle_spin", "Idle spin (s/45deg)", t.cannon_idle_spin, d.turret.cannon_idle_spin, 0.1f,
        3, 0, "idle cannons sweep slowly like a radar when not engaged");
}

}  // namespace vorn
