// Turret turning, tank gunners outside the DOS pace and the turret pictures.
#include "game/combat/turret_pass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/tank_crew.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/groups/group_records.hpp"
#include "game/units/unit_stats.hpp"
#include "game/units/vehicle_sprites.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// One DOS tick in seconds: the built-in lid and gunner frame time, compared exactly.
constexpr float kDosTick = 4.0f / 70.0f;
constexpr std::uint8_t kSweepRestart = 10;
constexpr std::uint8_t kSuppressionPasses = 136;
constexpr std::int32_t kPopUpFrameBase = 1315;

// Pixel offset of the medium tank's barrel by barrel slot.
constexpr std::array<std::array<float, 2>, 8> kBarrelOffset = {{
    {7, -6}, {20, 0}, {19, 3}, {13, 10}, {6, 11}, {-2, 9}, {-6, 3}, {-2, -4}}};

struct Aim {
  bool aiming = false;
  Entity target = kNullEntity;
};

Aim aim_of(const Registry& r, const CombatTarget& ct) {
  const Entity t = ct.target;
  if (ct.active != 1 || !r.valid(t) || r.all_of<Dying>(t) || !r.all_of<Transform>(t)) return {};
  return {true, t};
}

const AnimClip& vehicle_clip(int kind, VehiclePart part) { return sim_settings().unit_anim.units[kFirstVehicleRow + kind][part]; }

// The settings a pass reads for every vehicle, read once: none of them changes during a pass.
struct PassSettings {
  bool native = false;
  bool idle_spin_dos = false;      // the idle spin is the original's one look every other tick
  bool track_step_dos = false;     // tracking at the original pace
  bool gunner_frames_dos = false;  // the shared lid frame time is one DOS tick
  bool crew_frame_dos = false;     // the shared crew frame time is one DOS tick
};

PassSettings pass_settings(const World& world) {
  PassSettings s;
  s.native = is_native_mode(world);
  s.idle_spin_dos = sim_settings().turret.cannon_idle_spin == 1.0f;
  s.track_step_dos = turret_track_step_is_dos();
  s.gunner_frames_dos = sim_settings().unit.vehicle_lid_frame == kDosTick;
  s.crew_frame_dos = sim_settings().unit.vehicle_crew_frame == kDosTick;
  return s;
}

// The records every turret step reads, looked up once per vehicle. Only the turret is written: the
// others are read through the const registry, which leaves their write counts (and the caches kept
// from them) alone.
struct Unit {
  Entity e = kNullEntity;
  const Vehicle* vehicle = nullptr;
  VehicleTurret* turret = nullptr;
  const CombatTarget* target = nullptr;
};

// uses_dos_turret_step for a vehicle whose records are in hand: its DOS turn turns the turret.
bool turned_by_dos_pass(const Registry& r, const Unit& u, const PassSettings& s) {
  return !s.native && u.vehicle->kind <= 4 && r.all_of<Combat>(u.e) &&
         vehicle_clip(u.vehicle->kind, kPartTurret).frame_s == 0.0f && s.track_step_dos;
}

// One step toward `wanted` by the shorter way; a target straight behind is turned to clockwise.
std::uint8_t step_toward(std::uint8_t direction, std::uint8_t wanted) {
  const int d = (wanted - direction) & 7;
  return static_cast<std::uint8_t>((direction + (d <= 4 ? 1 : 7)) & 7);
}

std::uint8_t wanted_direction(const Registry& r, Entity u, const VehicleTurret& turret, Entity t) {
  if (turret.target == static_cast<std::int32_t>(to_integral(t))) return turret.aim_direction;
  const Transform& from = r.get<Transform>(u);
  const Transform& to = r.get<Transform>(t);
  const std::uint8_t octant = octant_of({from.x + 8, from.y + 8}, {to.x + 8, to.y + 8});
  return static_cast<std::uint8_t>((octant + 6) & 7);
}

// The original's idle sweep: one look every other tick, moving on once the countdown runs out.
void dos_idle_sweep(VehicleTurret& turret, DosTurretScan& scan, const DosTurretScanClock& clock, std::int32_t done) {
  for (std::int32_t j = done; j < clock.ticks; ++j) {
    if (((j % 2) == 0) != (clock.start_phase != 0)) continue;
    auto f = static_cast<std::uint8_t>((turret.direction + 2) & 7);
    const auto left = static_cast<std::int8_t>(scan.countdown - 1);
    scan.countdown = static_cast<std::uint8_t>(left);
    if (left < 0) {
      const std::uint8_t next = (f + 1) & 7;
      const bool only_f = (scan.direction_mask & ~(1u << f) & 0xFFu) == 0;
      const bool next_open = (scan.direction_mask & (1u << next)) != 0;
      if (only_f || next_open) scan.countdown = kSweepRestart;
      if (!only_f) f = next;
    }
    turret.direction = static_cast<std::uint8_t>((f + 6) & 7);
  }
}

// Tracking at the original pace: a step every other tick toward the target, a step's pause after.
void dos_track(VehicleTurret& turret, DosTurretScan& scan, const DosTurretScanClock& clock, std::int32_t done,
               std::uint8_t wanted) {
  auto c = static_cast<std::uint8_t>((turret.direction + 2) & 7);
  std::int32_t countdown = static_cast<std::int8_t>(scan.countdown);
  std::uint8_t aligned = scan.aligned;
  for (std::int32_t j = done; j < clock.ticks; ++j) {
    if (countdown - 1 >= 0) {
      --countdown;
      continue;
    }
    const std::int32_t diff = ((wanted + 2) & 7) - c;
    if (diff == 0) {
      aligned = 1;
      countdown = 0;
      continue;
    }
    aligned = 0;
    const auto next = static_cast<std::uint8_t>(((diff & 4) != 0 ? c + 7 : c + 1) & 7);
    if (((j % 2) == 0) != (clock.start_phase != 0)) {
      c = next;
      countdown = 2;
    } else {
      countdown = 0;
    }
  }
  scan.countdown = static_cast<std::uint8_t>(countdown);
  scan.aligned = aligned;
  turret.direction = static_cast<std::uint8_t>((c + 6) & 7);
}

void turn_turret(World& world, const Unit& unit, const DosTurretScanClock& clock, float dt, const PassSettings& settings) {
  Registry& r = world.registry;
  const Entity u = unit.e;
  if (unit.target->engaged != 1 && r.all_of<DosTerrainFire>(u)) return;
  const Aim aim = aim_of(r, *unit.target);
  DosTurretScan* found = r.try_get<DosTurretScan>(u);
  DosTurretScan& scan = found != nullptr ? *found : r.emplace<DosTurretScan>(u);
  VehicleTurret& turret = *unit.turret;
  const int kind = unit.vehicle->kind > 6 ? 0 : unit.vehicle->kind;
  const float own_step = vehicle_clip(kind, kPartTurret).frame_s;
  bool idle_dos = false;
  bool track_dos = false;
  if (own_step == 0.0f) {
    idle_dos = settings.idle_spin_dos;
    track_dos = aim.aiming && settings.track_step_dos;
    scan.dos_track = track_dos ? 1 : 0;
    if (!track_dos) scan.aligned = 0;
  } else {
    scan.dos_track = 0;
    scan.aligned = 0;
  }
  const DosTurretScanProgress* progress = std::as_const(r).try_get<DosTurretScanProgress>(u);
  const std::int32_t done = progress != nullptr && progress->steps == clock.steps ? progress->sweeps : 0;
  const bool dos_pace = turned_by_dos_pass(r, unit, settings);
  if (!aim.aiming && idle_dos && !dos_pace && done < clock.ticks) {
    dos_idle_sweep(turret, scan, clock, done);
  }
  if (aim.aiming && !dos_pace) {
    const std::uint8_t wanted = wanted_direction(r, u, turret, aim.target);
    if (track_dos) {
      dos_track(turret, scan, clock, done, wanted);
    } else {
      const float step = own_step > 0.0f ? own_step : sim_settings().turret.track_step;
      turret.rotation_timer += dt;
      if (turret.direction == wanted) {
        turret.rotation_timer = 0.0f;
      } else if (turret.rotation_timer >= step) {
        turret.rotation_timer -= step;
        turret.direction = step_toward(turret.direction, wanted);
      }
    }
  }
  if (!aim.aiming && !idle_dos) {
    const float step = own_step > 0.0f ? own_step : sim_settings().turret.cannon_idle_spin;
    turret.rotation_timer += dt;
    if (turret.rotation_timer >= step) {
      turret.rotation_timer -= step;
      turret.direction = static_cast<std::uint8_t>((turret.direction + 1) & 7);
    }
  }
}

SDL_Texture* bank_texture(DSprites* bank, std::int32_t frame, int team) {
  if (bank == nullptr || frame < 0) return nullptr;
  return team >= 1 && team <= 4 ? bank->texture(frame, team - 1) : bank->texture_luma_ramp(frame);
}

// The turret's picture. Its frame is worked out only with a bank to draw from: without an install
// the frame lookup asks the disk for the game's edition, once a vehicle a pass otherwise.
SDL_Texture* turret_texture(DSprites* bank, int kind, int direction, int frame, int team) {
  return bank != nullptr ? bank_texture(bank, resolve_vehicle_turret_frame(kind, direction, frame), team) : nullptr;
}

// The intelligence of a gunner's target and whether a machine gun is the weapon against it.
struct TargetClass {
  enum Kind { kRobot, kVehicle, kGun, kOther } kind = kOther;
  bool machine_gun = false;
  std::uint8_t intelligence = 0;
};

TargetClass classify(const Registry& r, Entity t) {
  if (const Robot* robot = r.try_get<Robot>(t)) return {TargetClass::kRobot, false, robot_intelligence(robot->kind)};
  if (const Vehicle* hull = r.try_get<Vehicle>(t)) {
    return {TargetClass::kVehicle, hull->kind == 0, vehicle_intelligence(hull->kind)};
  }
  if (const Cannon* gun = r.try_get<Cannon>(t)) {
    const std::int32_t record = cannon_dat_record(gun->kind);
    const auto& robots = current_robots_dat.robots;
    // A gun without a record aims like one of the common crews.
    const std::uint8_t intelligence = record >= 0 && static_cast<std::size_t>(record) < robots.size()
                                          ? robots[static_cast<std::size_t>(record)].stat_int
                                          : 60;
    return {TargetClass::kGun, gun->kind == 1, intelligence};
  }
  return {};
}

// A draw of the legacy generator as a roll 0..127.
float legacy_roll(World& world) { return std::min(127.0f, std::trunc(legacy_random_next(world) * 128.0f)); }

// Whether the gunner shows itself to the target this tick: 1 pop up, -1 duck, 0 keep the phase.
int gunner_decision(World& world, Entity v, const Aim& aim) {
  if (!aim.aiming) return -1;
  Registry& r = world.registry;
  const TargetClass c = classify(r, aim.target);
  if (c.kind == TargetClass::kOther) return 1;
  if ((c.kind == TargetClass::kVehicle || c.kind == TargetClass::kGun) && !c.machine_gun) return -1;
  if (!r.all_of<DosCrewSuppression>(aim.target)) r.emplace<DosCrewSuppression>(aim.target);
  DosCrewSuppression& s = r.get<DosCrewSuppression>(aim.target);
  if (s.countdown != 0) return 0;
  s.countdown = kSuppressionPasses;
  const std::int32_t own_intelligence = get_vehicle_tier(r, v).intelligence;
  const Registry& reading = r;
  const bool engaged = reading.get<CombatTarget>(v).engaged != 0;
  const std::int32_t skill = own_intelligence + (engaged ? 0 : own_intelligence >> 2);
  if (!((skill & 0x80) != 0 && !engaged) && (skill & 0xFF) < legacy_roll(world)) return 1;
  const CombatTarget* theirs = reading.try_get<CombatTarget>(aim.target);
  const bool their_engaged = theirs != nullptr && theirs->engaged != 0;
  std::int32_t w = std::max<std::int32_t>(0, static_cast<std::int8_t>(static_cast<std::uint8_t>(c.intelligence - 30)));
  w += their_engaged ? 0 : w >> 2;
  if (!((w & 0x80) != 0 && !their_engaged) && static_cast<float>(w) < legacy_roll(world)) return 1;
  return -1;
}

void clear_textures(VehicleTurret& t) {
  t.turret_texture = nullptr;
  t.barrel_texture = nullptr;
  t.lid_texture = nullptr;
  t.crew_texture = nullptr;
}

// The hatch, lid and gunner of a DOS-paced gunner as its crew record stands.
void gunner_pictures(const DosTankCrew& crew_now, VehicleTurret& turret, DSprites* bank, int kind, int team) {
  turret.hatch_open = crew_now.phase > 0 ? 1 : (crew_now.phase == 0 && crew_now.crew_counter >= 0 ? 1 : 0);
  const std::int32_t lid_frames = vehicle_clip(kind, kPartLid).frames;
  const std::int32_t last = lid_frames > 0 ? lid_frames - 1 : 2;
  turret.lid_frame = static_cast<std::uint8_t>(last * crew_now.hatch / 2);
  turret.crew_counter_copy = crew_now.crew_counter;
  turret.crew_frame = static_cast<std::uint8_t>(std::max(crew_now.crew_counter, 3) - 3);
  turret.lid_texture = resolve_vehicle_lid_texture(bank, kind, team, turret.direction, turret.lid_frame);
  if (crew_now.crew_counter < 0) {
    turret.crew_texture = nullptr;
  } else if (crew_now.crew_counter < 3) {
    const int variant = team >= 2 && team <= 4 ? team - 1 : 0;
    turret.crew_texture = bank != nullptr ? bank->texture(kPopUpFrameBase + crew_now.crew_counter, variant) : nullptr;
  } else {
    turret.crew_texture = resolve_vehicle_crew_texture(bank, kind, team, turret.direction, turret.crew_frame);
  }
}

void dos_gunner(World& world, const Unit& unit, DSprites* bank, int kind, int team, const Aim& aim, float dt,
                const PassSettings& settings) {
  Registry& r = world.registry;
  const Entity u = unit.e;
  DosTankCrew* crew = r.try_get<DosTankCrew>(u);
  if (crew == nullptr) crew = &r.emplace<DosTankCrew>(u);
  crew->tick_fraction += static_cast<double>(dt) * 17.5;
  // The DOS pass runs the gunner of a turret it turns itself.
  if (turned_by_dos_pass(r, unit, settings)) crew->tick_fraction = 0.0;
  if (crew->tick_fraction + 1e-6 < 1.0) {
    gunner_pictures(*crew, *unit.turret, bank, kind, team);
    return;
  }
  const WeaponFireParams params = weapon_fire_params(kind);
  while (crew->tick_fraction + 1e-6 >= 1.0) {
    crew->tick_fraction = std::max(crew->tick_fraction - 1.0, 0.0);
    tank_crew_tick(world, u, *crew, params, r.get<VehicleTurret>(u).direction);
    // The shot may have destroyed the tank (or made components that moved its records).
    if (!r.valid(u) || !r.all_of<DosTankCrew, VehicleTurret>(u)) return;
    crew = &r.get<DosTankCrew>(u);
    if (DosCrewSuppression* s = r.try_get<DosCrewSuppression>(u); s != nullptr && s->countdown > 0) --s->countdown;
    const int decision = gunner_decision(world, u, aim);
    if (decision > 0) gunner_pop_up(*crew);
    if (decision < 0) gunner_duck(*crew);
  }
  gunner_pictures(*crew, r.get<VehicleTurret>(u), bank, kind, team);
}

void timed_gunner(Registry& r, Entity u, VehicleTurret& turret, DSprites* bank, int kind, int team, float dt) {
  if (std::as_const(r).all_of<DosTankCrew>(u)) r.remove<DosTankCrew>(u);
  turret.crew_counter_copy = 3;
  const AnimClip& lid = vehicle_clip(kind, kPartLid);
  const AnimClip& gunner = vehicle_clip(kind, kPartCrew);
  const std::int32_t last = lid.frames > 0 ? std::max(lid.frames - 1, 0) : 2;
  if (turret.lid_frame > last) turret.lid_frame = static_cast<std::uint8_t>(last);
  const float lid_step = lid.frame_s > 0.0f ? lid.frame_s : sim_settings().unit.vehicle_lid_frame;
  turret.lid_timer += dt;
  while (lid_step > 0.0f && turret.lid_timer >= lid_step) {
    turret.lid_timer -= lid_step;
    if (turret.hatch_open != 0 && turret.lid_frame < last) ++turret.lid_frame;
    if (turret.hatch_open == 0 && turret.lid_frame > 0) --turret.lid_frame;
  }
  turret.lid_texture = resolve_vehicle_lid_texture(bank, kind, team, turret.direction, turret.lid_frame);
  if (turret.hatch_open == 0 || turret.lid_frame != last) {
    turret.crew_texture = nullptr;
    return;
  }
  const float crew_step = gunner.frame_s > 0.0f ? gunner.frame_s : sim_settings().unit.vehicle_crew_frame;
  const std::int32_t frames = gunner.frames > 0 ? gunner.frames : 2;
  turret.crew_timer += dt;
  while (crew_step > 0.0f && turret.crew_timer >= crew_step) {
    turret.crew_timer -= crew_step;
    turret.crew_frame = static_cast<std::uint8_t>((turret.crew_frame + 1) % frames);
  }
  turret.crew_texture = resolve_vehicle_crew_texture(bank, kind, team, turret.direction, turret.crew_frame);
}

void gunner_and_pictures(World& world, const Unit& unit, int team, DSprites* bank, float dt,
                         const PassSettings& settings) {
  Registry& r = world.registry;
  const Entity u = unit.e;
  VehicleTurret& turret = *unit.turret;
  if (team == 0) {
    r.remove<DosTankCrew, DosCrewSuppression>(u);
    clear_textures(turret);
    return;
  }
  const int kind = unit.vehicle->kind;
  if (kind >= kVehicleKindCount) {
    clear_textures(turret);  // no pictures or clips for a kind the tables do not know
    return;
  }
  turret.turret_texture = turret_texture(bank, kind, turret.direction, 0, team);
  turret.barrel_texture = nullptr;
  if (team >= 1 && team <= 4) {
    const AnimClip& barrel = vehicle_clip(kind, kPartBarrel);
    const std::int32_t base = barrel.base >= 0 ? barrel.base : (kind == 2 ? cfg::units.medium_barrel : -1);
    const int signed_direction = cfg::facing.turret.cw ? turret.direction : -turret.direction;
    const int slot = (signed_direction + cfg::facing.turret.offset) & 7;
    turret.barrel_offset_x = kBarrelOffset[static_cast<std::size_t>(slot)][0];
    turret.barrel_offset_y = kBarrelOffset[static_cast<std::size_t>(slot)][1];
    if (base >= 0) {
      const std::int32_t frame = barrel.dir == 1 ? base + slot * std::max(barrel.frames, 1) : base;
      turret.barrel_texture = bank_texture(bank, frame, team);
    }
  }
  const Aim aim = aim_of(r, *unit.target);
  const Registry& reading = r;
  const Combat* target_combat = aim.aiming ? reading.try_get<Combat>(aim.target) : nullptr;
  const bool can_snipe = target_combat != nullptr && target_combat->snipe > 0.0f;
  if (kind == 0) {
    const Combat* combat = reading.try_get<Combat>(u);
    const bool firing = combat != nullptr && combat->firing == 1 && combat->elapsed < kDosTick;
    turret.turret_texture = turret_texture(bank, 0, turret.direction, firing ? 1 : 0, team);
    turret.lid_texture = nullptr;
    turret.crew_texture = nullptr;
    return;
  }
  const bool dos_mode = kind <= 3 && vehicle_clip(kind, kPartLid).frame_s == 0.0f &&
                        vehicle_clip(kind, kPartCrew).frame_s == 0.0f && settings.gunner_frames_dos;
  turret.hatch_open = aim.aiming && can_snipe ? 1 : 0;
  if (!dos_mode) {
    timed_gunner(r, u, turret, bank, kind, team, dt);
  } else if (settings.crew_frame_dos) {
    dos_gunner(world, unit, bank, kind, team, aim, dt, settings);
  }
}

}  // namespace

void run_turret_pass(World& world, DSprites* bank, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  Registry& r = world.registry;
  DosTurretScanClock& clock = turret_scan_clock(r);
  if (clock.advanced != 1) advance_turret_scan_clock(clock, dt);
  clock.advanced = 0;
  const PassSettings settings = pass_settings(world);
  const auto view = r.view<Vehicle, VehicleTurret, OwnerTeam, Heading, CombatTarget, Transform>(exclude<Dying>);
  // The view has made these storages; the storages themselves stay put through the pass (their
  // elements may move when a gunner's shot adds records, so components are looked up each time).
  const Registry& reading = r;
  const Storage<Vehicle>& vehicles = *reading.find_storage<Vehicle>();
  Storage<VehicleTurret>& turrets = *r.find_storage<VehicleTurret>();
  const Storage<OwnerTeam>& teams = *reading.find_storage<OwnerTeam>();
  const Storage<CombatTarget>& targets = *reading.find_storage<CombatTarget>();
  std::vector<Entity> units;
  units.reserve(turrets.size());
  for (const Entity e : view) units.push_back(e);
  auto records_of = [&](Entity e) { return Unit{e, &vehicles.get(e), &turrets.get(e), &targets.get(e)}; };
  // Turning adds or removes only a unit's own scan records, so every unit is still there for it.
  for (const Entity u : units) {
    if (teams.get(u).team == 0) {
      r.remove<DosTurretScan, DosTurretScanProgress>(u);
      continue;
    }
    turn_turret(world, records_of(u), clock, dt, settings);
  }
  // A gunner's shot may destroy units: each unit is checked again.
  for (const Entity u : units) {
    if (!r.valid(u) || !view.contains(u)) continue;
    gunner_and_pictures(world, records_of(u), teams.get(u).team, bank, dt, settings);
  }
}

}  // namespace vorn
