/*
 * Runs the fighting of one simulation step. run_combat_system lets prologue count down the timers,
 * lists the units that have the needed components, hands them one by one to step_unit, and ends
 * with the bridge collapse and death passes. step_unit sorts out busy units and lost targets
 * first, then measures range and sight, and ends in a chase, a turn, a shot or the start of a
 * grenade throw. Steps can add or remove components, so the listed units are tested again once the
 * registry's layout count has moved. Scatter and aim draw from the shared generator, so the order
 * of units and draws shapes the result.
 */
#include "game/combat/combat_pass.hpp"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/speech/speech_clock.hpp"
#include "audio/speech/unit_radio.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_units.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/building_attack.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/squad_dodge.hpp"
#include "game/combat/straight_walk.hpp"
#include "game/combat/structure_seams.hpp"
#include "game/combat/turret_scan.hpp"
#include "game/death/death_system.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/walk_turn.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/combat_pass_records.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// Test builds check that the units listed at the start of the pass all still qualify while the
// layout count says nothing was added or removed.
#ifndef NDEBUG
constexpr bool kCheckListedUnits = true;
#else
constexpr bool kCheckListedUnits = false;
#endif

constexpr float kTicksPerSecond = 17.5f;
constexpr float kTwoPi = 6.28318530717958647692f;
// Subtracting dt step by step leaves rounding error, and without this margin a finished timer
// could sit just above 0 and cost one more step.
constexpr float kThrowDoneEpsilon = 0.0001f;

// Nearest integer, halves away from zero.
std::int32_t nearest(float v) { return static_cast<std::int32_t>(std::lround(v)); }

bool is_armed_target(const Registry& r, Entity e) { return r.any_of<Robot, Vehicle, Cannon>(e); }

// The ROBOTS.DAT robot record of a robot kind, or null when the table has none.
const DosRobotRecord* robot_record(int kind) {
  const auto record = static_cast<std::size_t>(fixed_robot_record(kind));
  return record < current_robots_dat.robots.size() ? &current_robots_dat.robots[record] : nullptr;
}

bool is_flamer(int kind) { return robot_weapon_class(kind) == kFlamerClass; }

// Units that are not robots, and kinds above 5, share row 0. The result is at least 1, which
// start_fire_animation relies on when it divides by it.
std::int32_t fire_frames(const Registry& r, Entity u) {
  int kind = 0;
  if (const Robot* robot = r.try_get<Robot>(u); robot != nullptr && robot->kind <= 5) kind = robot->kind;
  const std::int32_t n = sim_settings().unit_anim.units[kind][kClipFire].frames;
  return n < 1 ? 5 : n;
}

struct Geometry {
  float sx = 0.0f, sy = 0.0f;  // the shooter's centre
  float px = 0.0f, py = 0.0f;  // the point aimed at
  // Distance to the point aimed at before any lead; step_unit moves px and py later and leaves d
  // as it is.
  float d = 0.0f;
};

Geometry geometry_of(const Registry& r, Entity u, Entity t) {
  Geometry g;
  const Transform& us = r.get<Transform>(u);
  const Transform& ts = r.get<Transform>(t);
  g.sx = static_cast<float>(us.x) + 8.0f;
  g.sy = static_cast<float>(us.y) + 8.0f;
  g.px = static_cast<float>(ts.x) + 8.0f;
  g.py = static_cast<float>(ts.y) + 8.0f;
  // A building is aimed at where its footprint comes nearest, not at its centre.
  if (const TileFootprint* f = r.try_get<TileFootprint>(t); f != nullptr && r.all_of<Building>(t)) {
    const float x0 = static_cast<float>(f->tile_x) * 16.0f;
    const float y0 = static_cast<float>(f->tile_y) * 16.0f;
    // For a footprint from 160 to 192, a shooter at 200 aims at 192 and one at 170 aims straight
    // across at 170. Standing over the footprint gives a distance of 0.
    g.px = std::clamp(g.sx, x0, x0 + static_cast<float>(f->w) * 16.0f);
    g.py = std::clamp(g.sy, y0, y0 + static_cast<float>(f->h) * 16.0f);
  }
  g.d = std::hypot(g.px - g.sx, g.py - g.sy);
  return g;
}

// Dropping the target clears just the active flag; the entity stays in the record, so readers must
// test active first.
void stop(Registry& r, Entity u, bool drop_target) {
  if (drop_target) r.get<CombatTarget>(u).active = 0;
  r.get<Combat>(u).firing = 0;
}

// Aim scatter of a shell or grenade: none at point blank, else up to the scatter radius.
void scatter_point(World& world, const Combat& c, float d, float& x, float& y) {
  // The angle is drawn even at point blank, where no radius is drawn, so a call takes one or two
  // numbers from the shared generator. The radius is scaled evenly by its draw, which gathers hits
  // near the middle.
  const float a = shared_lcg_next(world);
  float radius = 0.0f;
  if (d > sim_settings().combat.point_blank_px) radius = sim_settings().combat.scatter_scale * shared_lcg_next(world) * c.scatter;
  const float theta = a * kTwoPi;
  x += radius * std::cos(theta);
  y += radius * std::sin(theta);
}

void play_fire_sound(const Registry& r, Entity u) {
  int cls = -1;
  int kind = 0;
  if (const Cannon* g = r.try_get<Cannon>(u)) {
    cls = 2;
    kind = g->kind;
  } else if (const Vehicle* v = r.try_get<Vehicle>(u)) {
    cls = 1;
    kind = v->kind;
  } else if (const Robot* robot = r.try_get<Robot>(u)) {
    cls = 0;
    kind = robot->kind;
  }
  SimulationSounds& sounds = simulation_sounds();
  if (cls >= 0) {
    const std::string custom = sounds.unit_sound_override(cls, kind, "fire");
    if (!custom.empty()) {
      sounds.play_sound(custom);
      return;
    }
  }
  sounds.play_sound(builtin_fire_sample(cls == 2, cls == 1, cls == 0, static_cast<std::uint8_t>(kind)));
}

void start_fire_animation(Registry& r, Entity u, float interval) {
  Animation& a = r.get<Animation>(u);
  if (a.sequence == 2) return;
  const std::int32_t n = fire_frames(r, u);
  a.sequence = 2;
  a.frame = 0;
  a.timer = 0.0f;
  a.frame_count = static_cast<std::uint8_t>(n);
  // The clip is stretched over the real gap between shots: an interval of 2 seconds at rate scale
  // 1 and 5 frames gives 0.4 seconds a frame.
  a.frame_time = (interval / sim_settings().combat.fire_rate_scale) / static_cast<float>(n);
}

void fire_shot(World& world, Entity u, Entity t, const Geometry& g, float interval, float range) {
  Registry& r = world.registry;
  {
    // The reference lives in this block alone, because engage_each_other may move the record; a
    // fresh copy is taken after it.
    Combat& c = r.get<Combat>(u);
    c.second_timer = 0.0f;
    c.elapsed = 0.0f;
    c.firing = 1;
  }
  if (is_native_mode(world) || !r.all_of<DosTurretScan>(u)) engage_each_other(world, u, t);
  const Combat c = r.get<Combat>(u);
  const float v = c.shot_speed * sim_settings().combat.projectile_speed_scale;
  Projectile p;
  p.speed = v;
  // Twice the time needed to cross the range, but no less than 0.3 seconds; the inner max avoids a
  // division by 0. Straight shots replace this with 30 seconds further down.
  p.lifetime = std::max(2.0f * c.range / std::max(v, 1.0f), 0.3f);
  if (const OwnerTeam* team = r.try_get<OwnerTeam>(u)) p.team = team->team;
  p.shooter = u;
  p.damage = nearest(sim_settings().combat.damage_scale * static_cast<float>(c.damage));
  p.range = range;
  p.position_x = g.sx;
  p.position_y = g.sy;
  p.walk_start_x = static_cast<std::int32_t>(g.sx);
  p.walk_start_y = static_cast<std::int32_t>(g.sy);
  // Bit 0 of the flags splits shots in two: an arcing one that explodes at a scattered point and
  // holds no target, or a straight one that keeps the target's entity.
  const bool missile = (c.flags & 1) == 1;
  if (missile) {
    const Robot* robot = r.try_get<Robot>(u);
    const Vehicle* vehicle = r.try_get<Vehicle>(u);
    p.kind = robot != nullptr && robot->kind == 3 ? 2 : vehicle != nullptr && vehicle->kind == 5 ? 3 : 1;
    float ax = g.px;
    float ay = g.py;
    scatter_point(world, c, g.d, ax, ay);
    p.homing = 0;
    p.explodes = 1;
    p.target = kNullEntity;
    // Never below 1, so a slow shell still moves; the cap at 255 in the call keeps it within the
    // byte it is cast to.
    const std::int32_t s = std::max(nearest(v / kTicksPerSecond), 1);
    const bool tank = vehicle != nullptr && vehicle->kind >= 1 && vehicle->kind <= 3 && !is_native_mode(world);
    setup_arc_walk(p, static_cast<std::int32_t>(g.sx), static_cast<std::int32_t>(g.sy), static_cast<std::int32_t>(ax),
                   static_cast<std::int32_t>(ay), static_cast<std::uint8_t>(std::min(s, 255)), nearest(range / 8.0f),
                   static_cast<std::uint8_t>(entity_map_cell(world, u)), tank ? 0 : 1, 0);
    if (tank) p.pending_draw = 1;
    squad_dodge(world, t);
  } else {
    p.homing = 0;
    p.explodes = 0;
    p.straight_walker = 1;
    p.pixels_per_tick = std::max(v / kTicksPerSecond, 1.0f);
    p.range = c.range;
    p.snipe_chance = c.snipe * sim_settings().combat.snipe_scale;
    p.lifetime = 30.0f;
    p.target = t;
    // Two statements fix which draw goes to x and which to y; as call arguments their order would
    // be open. A draw of 0 shifts the aim by -8 and 0.5 by 0, so the aim stays within a 16-pixel
    // square.
    const float a = shared_lcg_next(world);
    const float b = shared_lcg_next(world);
    start_straight_walk(p, nearest(g.sx), nearest(g.sy),
                        static_cast<std::int32_t>(g.px) - 8 + static_cast<std::int32_t>(16.0f * a),
                        static_cast<std::int32_t>(g.py) - 8 + static_cast<std::int32_t>(16.0f * b));
  }
  if (p.explodes == 1) unit_aoe_override(r, u, &p.area_width, &p.area_height);
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{static_cast<std::int32_t>(g.sx), static_cast<std::int32_t>(g.sy)});
  r.emplace<Projectile>(e, p);
  start_fire_animation(r, u, interval);
  play_fire_sound(r, u);
}

// The grenade itself, at the end of the wind-up: nothing leaves the hand when the squad has none.
void throw_grenade(World& world, Entity u, Entity t, const Geometry& g, float range) {
  Registry& r = world.registry;
  const Entity holder = grenade_stock_holder(world, u);
  if (holder == kNullEntity) return;
  Grenades& stock = r.get<Grenades>(holder);
  stock.stock -= 1;
  // The component goes with the last grenade, and the reference stock with it, so neither may be
  // used after this.
  if (stock.stock < 1) r.remove<Grenades>(holder);

  // Pixels per tick: 3 unless the robot's record gives stat_str / 8 (40 gives 5), and a speed
  // setting above 0 replaces both (87.5 gives 5). Anything below 2 ends as 1.
  std::int32_t s = 3;
  if (const Robot* robot = r.try_get<Robot>(u)) {
    if (const DosRobotRecord* rec = robot_record(robot->kind)) s = rec->stat_str >> 3;
  }
  if (sim_settings().gameplay.grenade_speed_pps > 0.0f) s = nearest(sim_settings().gameplay.grenade_speed_pps / kTicksPerSecond);
  if (s < 2) s = 1;

  static constexpr std::int32_t kHand[8][2] = {{5, -4}, {7, -3}, {12, 3}, {6, 5}, {2, 6}, {-2, 6}, {-6, 2}, {0, -2}};
  const std::size_t compass = static_cast<std::size_t>((r.get<Heading>(u).direction + 2) & 7);
  const Transform& at = r.get<Transform>(u);
  const std::int32_t lx = at.x + kHand[compass][0];
  const std::int32_t ly = at.y + kHand[compass][1];

  const Combat c = r.get<Combat>(u);
  Projectile p;
  p.kind = 4;
  p.homing = 0;
  p.explodes = 1;
  if (const OwnerTeam* team = r.try_get<OwnerTeam>(u)) p.team = team->team;
  p.shooter = u;
  const std::int32_t damage = sim_settings().gameplay.grenade_damage < 1 ? 50 : sim_settings().gameplay.grenade_damage;
  p.damage = nearest(sim_settings().combat.damage_scale * static_cast<float>(damage));
  p.speed = static_cast<float>(s) * kTicksPerSecond;
  // The range is rounded to steps of 8, so 100 becomes 13 steps and the grenade's range 104.
  const std::int32_t range_class = nearest(range / 8.0f);
  unit_aoe_override(r, u, &p.area_width, &p.area_height);
  float ax = g.px + 8.0f;
  float ay = g.py + 8.0f;
  scatter_point(world, c, g.d, ax, ay);
  const std::int32_t tx = nearest(ax);
  const std::int32_t ty = nearest(ay);
  setup_arc_walk(p, lx, ly, tx, ty, static_cast<std::uint8_t>(std::min(s, 255)), range_class,
                 static_cast<std::uint8_t>(entity_map_cell(world, u)), 0, 1);
  p.range = 8.0f * static_cast<float>(range_class);
  p.lifetime = 60.0f;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{lx, ly});
  r.emplace<Projectile>(e, p);

  squad_dodge(world, t);
  engage_each_other(world, u, t);
  if (const UnitSpeechViewport* view = r.ctx().find<UnitSpeechViewport>()) {
    const std::int32_t dx = lx - view->x;
    const std::int32_t dy = ly - view->y;
    // The lob is heard up to 48 pixels left of or above the view and 32 right of or below it;
    // without a viewport record it is silent.
    if (dx >= -48 && dx <= view->w + 32 && dy >= -48 && dy <= view->h + 32) {
      simulation_sounds().play_dos_sample("GRENLOBX", 50, 11025);
    }
  }
  Combat& cm = r.get<Combat>(u);
  cm.elapsed = 0.0f;
  // second_timer is a mark that elapsed has to reach, not a countdown. With a cooldown of 1.5
  // seconds the next shot waits 3 seconds, after which fire_shot sets the mark back to 0.
  cm.second_timer = 2.0f * cm.cooldown;
  cm.firing = 1;
  Animation& a = r.get<Animation>(u);
  if (a.sequence != 2) {
    a.sequence = 2;
    a.frame = 0;
    a.timer = 0.0f;
    if (r.all_of<Robot>(u)) a.frame_count = static_cast<std::uint8_t>(fire_frames(r, u));
  }
}

// The chase: the unit cannot reach or see its target.
void chase(World& world, Entity u, Entity t) {
  Registry& r = world.registry;
  if (r.all_of<Cannon>(u)) {
    CombatTarget& ct = r.get<CombatTarget>(u);
    ct.active = 0;
    ct.engaged = 0;
    r.get<Combat>(u).firing = 0;
    r.get<Waypoint>(u).active = 0;
    return;
  }
  const Transform target_at = r.get<Transform>(t);
  if (r.get<Waypoint>(u).active != 0) {
    const PathFollow* path = r.try_get<PathFollow>(u);
    bool replan = false;
    if (path != nullptr && !path->nodes.empty()) {
      const PathNode& end = path->nodes.back();
      const float dx = static_cast<float>(target_at.x - end.x);
      const float dy = static_cast<float>(target_at.y - end.y);
      // A path is kept while its end lies near the target. At 3 stale tiles the target may stray
      // 48 pixels from that end before the walk is cancelled and planned anew.
      const float stale = sim_settings().path.chase_stale_tiles * 16.0f;
      replan = dx * dx + dy * dy > stale * stale;
    }
    if (replan) {
      cancel_move_orders(world, u);
    } else if ((path != nullptr && !path->nodes.empty()) || r.all_of<PathPending>(u)) {
      r.get<Combat>(u).firing = 0;
      return;
    }
  }
  // Fetched after cancel_move_orders, which may have moved the record. An active waypoint with
  // neither path nor search lands here too and is set again.
  Waypoint& wp = r.get<Waypoint>(u);
  wp.x = target_at.x;
  wp.y = target_at.y;
  wp.active = 1;
  wp.mode = 2;
  r.get<Combat>(u).firing = 0;
}

// Holds fire for a vehicle on the DOS tracking step until its turret is ready; units without a
// scan record pass at once. With dos_track 1 the aligned bit decides, otherwise a countdown of 1
// to 128 means wait.
bool tracking_allows_fire(const Registry& r, Entity u) {
  const DosTurretScan* scan = r.try_get<DosTurretScan>(u);
  if (scan == nullptr) return true;
  const Vehicle* v = r.try_get<Vehicle>(u);
  if (v == nullptr) return true;
  const std::uint8_t kind = v->kind > 6 ? 0 : v->kind;
  if (vehicle_turret_frame_seconds(kind) != 0.0f || !turret_track_step_is_dos()) return true;
  if (scan->dos_track == 1 && (scan->aligned & 1) != 0) return true;
  return scan->dos_track != 1 && (scan->countdown == 0 || scan->countdown > 128);
}

void prologue(World& world, float dt) {
  Registry& r = world.registry;
  // The turret targets are wiped on every pass, so step_unit has to name the target again for a
  // turret that is still aiming.
  for (const Entity e : r.view<VehicleTurret>()) r.get<VehicleTurret>(e).target = -1;
  auto down = [dt](float& v) { v = std::max(v - dt, 0.0f); };
  for (const Entity e : r.view<DodgeCooldown>()) down(r.get<DodgeCooldown>(e).seconds);
  for (const Entity e : r.view<ChaseBlock>()) down(r.get<ChaseBlock>(e).seconds);
  for (const Entity e : r.view<PathBlock>()) down(r.get<PathBlock>(e).seconds);
  const bool legacy = is_native_mode(world);
  if (legacy) {
    for (const Entity e : r.view<SquadTimers>()) {
      SquadTimers& s = r.get<SquadTimers>(e);
      down(s.hold);
      down(s.alert);
      if (s.alert == 0.0f) s.hold = 0.0f;
    }
  }
  squad_radio_report_pass(r, kSpeechNow, dt);
  if (legacy) {
    for (const Entity e : r.view<SquadCombat>()) {
      const SquadTimers* timers = r.try_get<SquadTimers>(e);
      // A squad's shared target is forgotten once its alert has run out and the unit's own target
      // is inactive or no longer hostile.
      if (timers != nullptr && timers->alert > 0.0f) continue;
      const CombatTarget* ct = r.try_get<CombatTarget>(e);
      if (ct != nullptr && ct->active == 1 && is_hostile_target(r, e, ct->target)) continue;
      r.get<SquadCombat>(e).target = kNullEntity;
    }
  }
}

// The storages every unit is asked about first, found once: a storage made after them holds no
// element until the layout count moves, and then they are found again (see run_combat_system).
struct FirstAsked {
  Storage<Combat>* combats = nullptr;
  const Storage<CombatTarget>* targets = nullptr;
  const Storage<DosInfantryFire>* infantry_fire = nullptr;
  const Storage<DosInfantryTerrainFire>* infantry_terrain_fire = nullptr;
  const Storage<DosGunState>* gun_states = nullptr;
  const Storage<DosTerrainFire>* terrain_fire = nullptr;
  const Storage<VehicleRetaliationOrder>* retaliation = nullptr;
  const Storage<GrenadeThrowState>* throws = nullptr;
};

FirstAsked find_first_asked(Registry& r) {
  // Lookups through a const registry do not count as writes; just the Combat storage is taken for
  // writing, since step_unit advances elapsed in it.
  const Registry& reads = r;
  return {r.find_storage<Combat>(),
          reads.find_storage<CombatTarget>(),
          reads.find_storage<DosInfantryFire>(),
          reads.find_storage<DosInfantryTerrainFire>(),
          reads.find_storage<DosGunState>(),
          reads.find_storage<DosTerrainFire>(),
          reads.find_storage<VehicleRetaliationOrder>(),
          reads.find_storage<GrenadeThrowState>()};
}

// One unit's turn, as a ladder of early returns: busy units first, then the choice of target,
// special targets, a running throw, range and sight, movement, turning and last the shot.
// References are fetched again after calls that may add or remove components.
void step_unit(World& world, Entity u, float dt, const FirstAsked& first) {
  Registry& r = world.registry;
  const bool dos = !is_native_mode(world);
#ifndef NDEBUG
  const FirstAsked now = find_first_asked(r);
  if (now.combats != first.combats || now.targets != first.targets ||
      held_by(now.infantry_fire, u) != held_by(first.infantry_fire, u) ||
      held_by(now.infantry_terrain_fire, u) != held_by(first.infantry_terrain_fire, u) ||
      held_by(now.gun_states, u) != held_by(first.gun_states, u) ||
      held_by(now.terrain_fire, u) != held_by(first.terrain_fire, u) ||
      held_by(now.retaliation, u) != held_by(first.retaliation, u)) {
    throw std::logic_error("combat pass: the storages found at the start no longer answer for the unit");
  }
#endif
  // The unit has both: run_combat_system only steps units that have.
  first.combats->try_get(u)->elapsed += dt;
  // The firing infantry, most units of a fight, is asked first: it needs no target record. That
  // record is only read up to the first order, and found again only after something that may have
  // moved it.
  if (held_by(first.infantry_fire, u) || held_by(first.infantry_terrain_fire, u) || held_by(first.gun_states, u)) {
    return;
  }
  const Registry& reads = r;
  const CombatTarget* ct = first.targets->try_get(u);
  const std::uint8_t engaged = ct->engaged;
  if (held_by(first.terrain_fire, u) && engaged != 1) return;
  if ((engaged & 1) == 0 && held_by(first.retaliation, u)) {
    r.remove<VehicleRetaliationOrder>(u);
    ct = &reads.get<CombatTarget>(u);
  }
  // An engaged unit whose target is gone or not hostile looks for another. If that succeeds, its
  // turn ends here and the new target is handled in the next pass.
  if (ct->engaged == 1 && !(ct->active == 1 && is_hostile_target(r, u, ct->target))) {
    if (pick_retaliation_target(world, u)) return;
    ct = &reads.get<CombatTarget>(u);
  }
  if ((ct->active & 1) == 0) {
    // A storage found is never dropped; one that was missing may have been made since.
    const Storage<GrenadeThrowState>* throws =
        first.throws != nullptr ? first.throws : reads.find_storage<GrenadeThrowState>();
#ifndef NDEBUG
    if (held_by(throws, u) != r.all_of<GrenadeThrowState>(u)) {
      throw std::logic_error("combat pass: the grenade throw storage found at the start no longer answers");
    }
#endif
    if (held_by(throws, u)) r.remove<GrenadeThrowState>(u);
    return;
  }
  const Entity t = r.get<CombatTarget>(u).target;
  const bool turret_step = uses_dos_turret_step(world, u);
  // Units on the DOS turret step keep a dead target, such as the one react_to_source gives them;
  // the others drop it along with a throw in progress.
  if (!r.valid(t) || r.all_of<Dying>(t)) {
    if (turret_step) return;
    r.remove<GrenadeThrowState>(u);
    stop(r, u, true);
    return;
  }
  if (!r.all_of<Transform>(t)) {
    stop(r, u, true);
    return;
  }
  const DosAttackPoint* attack_point = r.try_get<DosAttackPoint>(u);
  const bool attacks_t = attack_point != nullptr && attack_point->kind == static_cast<std::uint32_t>(t);
  if (dos && r.all_of<DosInfantry, Robot>(u) && r.all_of<Building>(t)) {
    const bool flamer = is_flamer(r.get<Robot>(u).kind);
    // A flamer goes through the attack routine even without an attack point, which the routine
    // then seeks for it; other infantry needs a point for this very building.
    if (attacks_t || (flamer && !r.any_of<BridgeState, DosPseudoFort>(t))) {
      acquire_infantry_target(world, u, t);
      return;
    }
  }
  if (dos && r.all_of<Vehicle>(u) && r.all_of<BridgeState>(t) && attacks_t) return;
  if (r.all_of<Rock>(t) && !unit_can_break_rock(r, u) && grenade_stock_holder(world, u) == kNullEntity) {
    stop(r, u, true);
    return;
  }
  if (dos && is_armed_target(r, t) && turret_step) return;

  Geometry g = geometry_of(r, u, t);
  const float range = r.get<Combat>(u).range * sim_settings().combat.range_scale;

  if (r.all_of<GrenadeThrowState>(u)) {
    r.get<Waypoint>(u).active = 0;
    r.get<Combat>(u).firing = 1;
    GrenadeThrowState& throw_state = r.get<GrenadeThrowState>(u);
    throw_state.timer -= dt;
    // A throw has two phases. The wind-up ends with the release, aimed at where the target is in
    // this step, and 3 more ticks (about 0.17 seconds) of follow-through begin; then the state and
    // the target are dropped, so one order gives one grenade.
    if (throw_state.thrown == 0 && throw_state.timer <= kThrowDoneEpsilon) {
      throw_grenade(world, u, t, g, range);
      GrenadeThrowState& again = r.get<GrenadeThrowState>(u);
      again.thrown = 1;
      again.timer = 3.0f / kTicksPerSecond;
    } else if (throw_state.thrown != 0 && throw_state.timer <= kThrowDoneEpsilon) {
      r.remove<GrenadeThrowState>(u);
      stop(r, u, true);
      if (!r.all_of<Minion>(u)) r.remove<SquadCombat>(u);
    }
    return;
  }

  // Range and sight.
  bool seen = true;
  if (is_armed_target(r, t)) {
    const bool gun_at_robot = r.all_of<Cannon>(u) && r.all_of<Robot>(t);
    // Sight is asked for a gun aiming at a robot and for a jeep or APC; other units count as
    // seeing the target.
    if ((gun_at_robot || is_jeep_or_apc(r, u)) && !line_of_sight(world, u, t)) {
      // A gun, or an engaged jeep or APC already within range, does not chase for a view: it takes
      // another target or goes idle. Otherwise the unit counts as blind and may move.
      const bool give_up = !turret_step && (gun_at_robot || (g.d <= range && r.get<CombatTarget>(u).engaged == 1));
      if (give_up) {
        if (!pick_retaliation_target(world, u)) {
          CombatTarget& ct = r.get<CombatTarget>(u);
          ct.active = 0;
          ct.engaged = 0;
          r.get<Combat>(u).firing = 0;
          r.get<Waypoint>(u).active = 0;
          cancel_move_orders(world, u);
        }
        return;
      }
      seen = false;
    }
  }
  if (r.get<CombatTarget>(u).engaged == 1 && r.all_of<VehicleRetaliationOrder>(u) && seen &&
      !vehicle_target_in_range(r, u, t) && pick_retaliation_target(world, u)) {
    return;
  }

  bool hit = false;
  TargetLead lead;
  // The lead is worked out just for a target in range of a unit that can fire here. A lead found
  // stands in for sight, so hit can save a target that is not seen.
  if (!(g.d > range || turret_step)) {
    lead = vehicle_shot_lead(world, u, t, r.get<CombatTarget>(u).engaged, nullptr,
                             r.get<Combat>(u).shot_speed * sim_settings().combat.projectile_speed_scale);
    hit = lead.led;
  }
  const bool out = g.d > range || !(seen || hit);
  const std::uint8_t eng = r.get<CombatTarget>(u).engaged;
  bool keep = false;
  // A vehicle with a turret scan that is not engaged fires in passing: it lets a target out of
  // reach go without a chase, and keep stops its drive from being cancelled.
  if (dos && r.all_of<Vehicle, DosTurretScan>(u) && r.get<CombatTarget>(u).held != 1) {
    if (out && (eng & 1) == 0) {
      r.get<Combat>(u).firing = 0;
      return;
    }
    keep = (eng & 1) == 0;
  }

  // Turret units do not fire in this function; this branch just halts their walk within reach or
  // sends them on a chase.
  if (turret_step) {
    if (!out && seen && !keep && !r.all_of<ShellDodging>(u) &&
        (eng != 1 || (!r.all_of<VehicleRetaliationOrder>(u) && !group_has_order(r, u)))) {
      drop_route_orders(r, u);
      if (PathFollow* path = r.try_get<PathFollow>(u)) {
        path->nodes.clear();
        path->next = 0;
      }
      if (r.get<Waypoint>(u).active != 0) {
        reset_point_walk(r, u);
      } else {
        r.remove<DosPointWalk>(u);
      }
    }
    if (!out) return;
    if (eng == 1) {
      if (g.d > range) seen = true;
      if (group_has_order(r, u) || !seen) {
        r.get<Combat>(u).firing = 0;
        return;
      }
    }
    chase(world, u, t);
    return;
  }
  if (out) {
    chase(world, u, t);
    return;
  }
  if (dos && is_infantry(r, u)) {
    r.get<Combat>(u).firing = 0;
    return;
  }
  if (seen && !keep && (eng != 1 || !r.all_of<VehicleRetaliationOrder>(u))) {
    cancel_move_orders(world, u);
    r.get<Waypoint>(u).active = 0;
  }
  // The lead bends the aim, not the range test, which is already done.
  g.px += lead.dx;
  g.py += lead.dy;
  const std::uint8_t dir = direction_to(g.sx, g.sy, g.px, g.py);
  const Vehicle* vehicle = r.try_get<Vehicle>(u);
  if (VehicleTurret* turret = r.try_get<VehicleTurret>(u);
      turret != nullptr && vehicle != nullptr && (vehicle->kind == 4 || vehicle->kind == 5)) {
    turret->target = static_cast<std::int32_t>(t);
    turret->aim_direction = dir;
  }
  if (!r.all_of<Cannon>(u) && !r.all_of<VehicleTurret>(u)) {
    Heading& h = r.get<Heading>(u);
    h.direction = turn_toward(dt, h.direction, dir, h.timer);
  }
  // Of the eight directions, the one faced must equal the one wanted before a shot. A vehicle
  // turret is judged by its own direction and is not turned in this function.
  const std::uint8_t facing =
      r.all_of<VehicleTurret>(u) ? r.get<VehicleTurret>(u).direction : r.get<Heading>(u).direction;
  if (facing != dir || !tracking_allows_fire(r, u)) {
    r.get<Combat>(u).firing = 0;
    return;
  }

  // The fire decision.
  const Combat& c = r.get<Combat>(u);
  float interval = c.cooldown;
  if (const Health* health = r.try_get<Health>(u); health != nullptr && r.all_of<Vehicle>(u) && health->max > 0) {
    interval = damaged_fire_interval(interval, health->current, health->max);
  }
  const Entity holder = grenade_stock_holder(world, u);
  // A grenade is used when the squad has one and the target is a vehicle, gun, rock or building,
  // once the grenade cooldown, if set, has passed; otherwise the unit shoots.
  const bool shot = holder == kNullEntity || !r.any_of<Vehicle, Cannon, Rock, Building>(t) ||
                    (sim_settings().gameplay.grenade_cooldown > 0.0f && c.elapsed < sim_settings().gameplay.grenade_cooldown);
  if (shot) {
    // Both waits must be over: the interval divided by the rate scale (2 seconds at scale 2 is 1)
    // and the longer one after a throw.
    if (interval / sim_settings().combat.fire_rate_scale <= c.elapsed && c.second_timer <= c.elapsed) {
      fire_shot(world, u, t, g, interval, range);
    }
    return;
  }
  // About 0.51 seconds against a rock or building, 0.63 against a vehicle or gun. The grenade
  // leaves the hand in a later pass, through the throw state.
  const float wind_up = r.any_of<Rock, Building>(t) ? 9.0f / kTicksPerSecond : 11.0f / kTicksPerSecond;
  r.emplace_or_replace<GrenadeThrowState>(u, GrenadeThrowState{wind_up, 0, t});
  r.get<Combat>(u).firing = 1;
}

}  // namespace

const char* builtin_fire_sample(bool gun, bool vehicle, bool robot, std::uint8_t kind) {
  if (gun) {
    switch (kind) {
      case 0: return "HTANKGUN.wav";
      case 2: return "LTGUN.wav";
      case 3: return "MOBIMIS2.wav";
      default: return "GATTGUN.wav";
    }
  }
  if (vehicle) {
    switch (kind) {
      case 0: return "JEEPMGUN.wav";
      case 1: return "LTANKGUN.wav";
      case 2: return "MTANKGUN.wav";
      case 3: return "HTANKGUN.wav";
      case 5: return "MOBIMISS.wav";
      default: return "GATTGUN.wav";
    }
  }
  if (robot) {
    switch (kind) {
      case 1: return "MACHGUN2.wav";
      case 3: return "MOBIMISS.wav";
      case 4: return "FLAMER.wav";
      case 5: return "LASERGUN.wav";
      default: return "RIFLE3.wav";
    }
  }
  return "GATTGUN.wav";
}

float damaged_fire_interval(float interval, std::int32_t current, std::int32_t max) {
  const float h = static_cast<float>(current) / static_cast<float>(max);
  // The factors multiply: below a quarter of health f is 0.9 * 0.85 * 0.8 = 0.612. An interval of
  // 1 second is 17.5 ticks; at 60 percent health f is 0.9 and it becomes 100 - 82.5 * 0.9 = 25.75
  // ticks, about 1.47 seconds. The caller makes sure that max is above 0.
  float f = h >= 0.75f ? 1.0f : 0.9f;
  if (h < 0.5f) f *= 0.85f;
  if (h < 0.25f) f *= 0.8f;
  if (f >= 1.0f) return interval;
  // In DOS ticks: 100 - (100 - ticks) x f.
  return (100.0f - (100.0f - interval * kTicksPerSecond) * f) / kTicksPerSecond;
}

void run_combat_system(World& world, float dt) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  prologue(world, dt);
  std::vector<Entity> units;
  for (const Entity e :
       r.view<Combat, CombatTarget, Transform, Heading, Animation, Waypoint>(exclude<Dying, DosFactoryExit>)) {
    units.push_back(e);
  }
  // The view made every storage it names, and a step adds or removes components but no storage:
  // each unit is checked again through the storages themselves.
  const StorageBase* const needed[] = {r.find_storage<Combat>(),  r.find_storage<CombatTarget>(),
                                       r.find_storage<Transform>(), r.find_storage<Heading>(),
                                       r.find_storage<Animation>(), r.find_storage<Waypoint>()};
  const StorageBase* dying = r.find_storage<Dying>();
  // While no storage has gained or lost an element since the view, every unit listed still passes.
  const auto qualifies = [&](Entity u) {
    return r.valid(u) && !dying->contains(u) &&
           std::all_of(std::begin(needed), std::end(needed), [u](const StorageBase* s) { return s->contains(u); });
  };
  const std::uint64_t listed_at = r.layout_changes();
  FirstAsked first = find_first_asked(r);
  std::uint64_t first_found_at = listed_at;
  for (const Entity u : units) {
    const std::uint64_t layout = r.layout_changes();
    // Once the count has moved, each later unit is tested again, because an earlier step may have
    // made it unfit. The storages are looked up again just when the count moved since the last
    // lookup.
    if (layout != listed_at) {
      if (!qualifies(u)) continue;
      if (layout != first_found_at) {
        first = find_first_asked(r);
        first_found_at = layout;
      }
    } else if (kCheckListedUnits && !qualifies(u)) {
      throw std::logic_error("combat pass: a listed unit stopped qualifying while no storage gained or lost an element");
    }
    step_unit(world, u, dt, first);
  }
  // Both passes wait for the last unit, so the loop sees no unit removed by them. kNullEntity
  // names no single unit, unlike the call for a robot killed by a blast.
  run_bridge_collapse_pass(world);
  run_death_system(world, kNullEntity);
}

}  // namespace vorn
