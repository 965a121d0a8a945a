// Infantry weapons of the DOS pass and the shell dodge of the squad at a point of impact.
#include "game/combat/infantry_weapons.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/approach_orders.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/combat/straight_walk.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/combat/vehicle_shots.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/sincos.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Turns an infantry unit's fire record or a given point into a projectile entity, and makes the
// squad at the point of impact scatter. A typical shot re-aims if the record asks for it, picks a
// muzzle or start point, plays its sound, alerts whoever stands at the aim point and then creates
// an arc projectile or a straight-walking bullet. Re-aiming draws a scatter from the shooter's
// skill and also turns the shooter, so its place relative to the muzzle lookup matters.
// DosInfantryFire carries the aim and the last seen position from one call to the next. Scatter
// and dodge draw on the world's random numbers, so the number and order of draws are part of the
// behaviour.
struct Offset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};
// Muzzle offsets by DOS direction d (0 north, clockwise).
constexpr std::array<Offset, 8> kGrenadeMuzzle = {{{5, -4}, {7, -3}, {12, 3}, {6, 5}, {2, 6}, {-2, 6}, {-6, 2}, {0, -2}}};
constexpr std::array<Offset, 8> kMissileMuzzle = {{{3, -5}, {-1, -6}, {5, -5}, {3, -1}, {-2, 3}, {-4, 0}, {-7, -2}, {-2, -5}}};
constexpr std::array<std::int32_t, 5> kGrenadeArcCounts = {1, 3, 5, 7, 9};

// A grenade lob's height profile, 0..4, by its distance in 128-pixel squares (the differences cx,
// cy as the caller's shot measures them); kGrenadeArcCounts gives the arcs of each.
std::int32_t grenade_arc_class(std::int64_t cx, std::int64_t cy) {
  // The loop finds the square root of q rounded to nearest, so q of 0-1 gives class 0, 2-5 class
  // 1, 6-11 class 2, 12-19 class 3 and 20 or more class 4. The cap of 1023 bounds the loop.
  const std::int64_t q = std::min<std::int64_t>(cx * cx + cy * cy, 1023);
  std::int32_t c = 1;
  while (static_cast<std::int64_t>(c) * (c + 1) <= q) ++c;
  return std::min(c, 5) - 1;
}

constexpr int kSampleRate = 11025;
constexpr int kLaserFx = 43;
// Value put into reform_countdown when a squad dodges. While that countdown is not zero, another
// shell restarts it instead of moving the squad again.
constexpr std::uint8_t kDodgeHold = 68;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// An entity without a Transform reads as the map origin, so callers get (0, 0) rather than a
// failure.
Point position_of(const Registry& r, Entity e) {
  const Transform* t = r.try_get<Transform>(e);
  return t != nullptr ? Point{t->x, t->y} : Point{};
}

// The raw skill is used for retaliation; otherwise a quarter is added and a result with the top
// bit set becomes 127. A skill of 100 gives 125, while 110 gives 137 and so 127. A unit without
// DosInfantry has skill 0.
std::uint8_t skill_of(const Registry& r, Entity e, bool retaliation) {
  const DosInfantry* inf = r.try_get<DosInfantry>(e);
  const std::uint8_t s = inf != nullptr ? inf->wander_chance : 0;
  if (retaliation) return s;
  const auto b = static_cast<std::uint8_t>(s + s / 4);
  return (b & 0x80) != 0 ? 127 : b;
}

// Feeds the retaliation flag of skill_of: a set mark means the shot goes without the extra quarter
// of skill.
bool retaliation_mark(const Registry& r, Entity e) {
  const CombatTarget* ct = r.try_get<CombatTarget>(e);
  return ct != nullptr && ct->engaged != 0;
}

// The DOS direction d the shooter faces.
std::uint8_t facing_of(const Registry& r, Entity e) {
  // The result indexes the eight-entry muzzle tables without a further check, so it has to stay
  // within 0..7. A shooter without a Heading counts as direction 0.
  const Heading* h = r.try_get<Heading>(e);
  return octant_of_heading(h != nullptr ? h->direction : 0);
}

// Seconds-to-passes of a speed in pixels per second, halves away from zero.
std::int32_t pixels_per_pass(float speed) { return static_cast<std::int32_t>(std::round(speed / 17.5f)); }

// Pixels, rounded down; a missing Combat gives 0, which callers treat as no reach at all.
std::int32_t floor_range(const Combat* c) { return c != nullptr ? static_cast<std::int32_t>(std::floor(c->range)) : 0; }

// The shooter's ROBOTS.DAT robot record in its fixed form; null when the file has none.
const DosRobotRecord* robot_record_of(const Registry& r, Entity e) {
  // A unit without Robot is looked up as kind 0. The bounds test covers a table shorter than the
  // record number, and callers replace a null result with a default strength.
  const Robot* robot = r.try_get<Robot>(e);
  const auto record = static_cast<std::size_t>(fixed_robot_record(robot != nullptr ? robot->kind : 0));
  const auto& robots = current_robots_dat.robots;
  return record < robots.size() ? &robots[record] : nullptr;
}

// The viewport test comes first so that a sound out of view does not claim the shared gate and
// silence one that could be heard.
void play_sample_at(World& world, std::string_view name, int volume, Point at, bool gated) {
  if (!in_sound_viewport(world.registry, at.x, at.y)) return;
  if (gated && !claim_dos_sound_gate(world, 1, true)) return;
  simulation_sounds().play_dos_sample(name, volume, kSampleRate);
}

void play_fx_at(World& world, int fx, Point at) {
  if (in_sound_viewport(world.registry, at.x, at.y)) play_dos_fx_sound(world.registry, fx);
}

// Moves the aim point by a random radius 0..spread in a random direction when it lies more than
// six 8-pixel units from `from`; nothing is drawn for a near point.
AimPoint scatter(World& world, Point from, AimPoint a, std::int32_t spread) {
  const SpreadPoint p = scatter_point(world, spread, from.x, from.y, a.x, a.y);
  // Map coordinates are kept as unsigned 16-bit values, so a point pushed below zero wraps to the
  // high end instead of staying negative.
  return AimPoint{static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y)};
}

struct Line {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t major = 0;
  std::int32_t minor = 0;
};

// The differences wrap to signed 16 bits, matching the 16-bit aim points: from x 65530 to x 5 is
// +11, not -65525. The larger absolute difference becomes the major axis, whose length is the
// number of steps the projectile walks.
Line line_between(Point from, Point to) {
  Line l;
  l.dx = static_cast<std::int16_t>(to.x - from.x);
  l.dy = static_cast<std::int16_t>(to.y - from.y);
  l.major = std::max(std::abs(l.dx), std::abs(l.dy));
  l.minor = std::min(std::abs(l.dx), std::abs(l.dy));
  return l;
}

// The defaults describe a missile, so fire_missile sets just kind, damage and speed. Grenades add
// the arc fields and clear flat; the flame shot turns off the explosion and the blast box.
struct ArcShot {
  std::uint8_t kind = 0;
  std::int32_t damage = 0;
  std::int32_t speed = 0;  // pixels per pass
  std::int32_t arc_period = 0;
  std::int32_t arc_class = 0;
  std::int32_t speed_ramp = 16;
  std::uint8_t explodes = 1;
  std::uint8_t flat = 1;
  std::uint8_t flame = 0;
  bool blast_box = true;
  std::int32_t range_units = -1;  // the range in 8-pixel units; -1 takes the shooter's range rounded down
};

// The arc family: grenade, missile and flame shot, each with its DOS line walk.
Entity create_arc_projectile(World& world, Entity shooter, const ArcShot& s, Point pos, Point tgt, const Line& l) {
  Registry& r = world.registry;
  Projectile p;
  p.kind = s.kind;
  p.target = kNullEntity;
  p.damage = s.damage;
  // Converts pixels per pass back to pixels per second at 17.5 passes a second: a step of 4
  // becomes 70.
  p.speed = static_cast<float>(s.speed) * 17.5f;
  p.lifetime = 60.0f;
  p.trail_start_x = pos.x;
  p.trail_start_y = pos.y;
  p.trail_started = 1;
  p.aim_x = tgt.x;
  p.aim_y = tgt.y;
  p.position_x = static_cast<float>(pos.x);
  p.position_y = static_cast<float>(pos.y);
  p.homing = 0;
  p.explodes = s.explodes;
  p.team = r.all_of<OwnerTeam>(shooter) ? r.get<OwnerTeam>(shooter).team : 0;
  // Without this call the area fields keep the defaults of Projectile, which is what the flame
  // shot relies on.
  if (s.blast_box) unit_aoe_override(r, shooter, &p.area_width, &p.area_height);
  p.straight_walker = 0;
  p.pool_slot = -1;
  // An explicit range in 8-pixel units wins over the shooter's own. Either way p.range ends as a
  // multiple of 8, so 205 becomes 200, and range_class holds the low byte of the unit count, here
  // 25.
  const std::int32_t range = s.range_units >= 0 ? s.range_units * 8 : floor_range(r.try_get<Combat>(shooter));
  p.range = static_cast<float>(range & ~7);
  p.walk_start_x = pos.x;
  p.walk_start_y = pos.y;
  p.shooter = shooter;
  p.arc_walker = 1;
  p.arc_x = pos.x;
  p.arc_y = pos.y;
  p.arc_steps_left = l.major;
  p.arc_major = l.major;
  // The error term of the line walk starts at half the major length, as in Bresenham's algorithm,
  // so the minor steps are spread evenly instead of bunching at one end.
  p.arc_error = l.major / 2;
  p.arc_minor = l.minor;
  p.arc_countdown = s.arc_period;
  p.arc_period = s.arc_period;
  p.arc_step_y = l.dy < 0 ? -1 : 1;
  const std::int32_t adx = std::abs(l.dx);
  const std::int32_t ady = std::abs(l.dy);
  // The code combines the major axis with the sign of dx, and ties go to the horizontal axis. The
  // sign of dy is held apart in arc_step_y: dx -30 with dy 40 gives direction 6 and step 1.
  p.arc_direction = adx >= ady ? (l.dx >= 1 ? 0 : 4) : (l.dx > 0 ? 2 : 6);
  p.arc_speed = s.speed;
  p.speed_ramp = s.speed_ramp;
  p.launch_height = entity_map_cell(world, shooter) & 0xFF;
  p.flat = s.flat;
  p.arc_start_x = pos.x;
  p.arc_start_y = pos.y;
  p.arc_target_x = tgt.x;
  p.arc_target_y = tgt.y;
  p.range_class = (range >> 3) & 0xFF;
  p.arc_class = s.arc_class;
  p.flame = s.flame;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{pos.x, pos.y});
  r.emplace<Projectile>(e, p);
  // The entity is returned so that a caller can still move its Transform away from the start of
  // the walk, as fire_terrain_projectile does.
  return e;
}

// The bullet family: rifle, laser and tracer, each a straight walker of the second pool.
void create_bullet(World& world, Entity shooter, std::uint8_t kind, Entity target, std::int32_t step, float range,
                   Point pos, Point tgt) {
  Registry& r = world.registry;
  const Combat* combat = r.try_get<Combat>(shooter);
  Projectile p;
  p.kind = kind;
  p.target = target;
  // A shooter without Combat still gets a bullet, one with no damage and no snipe chance.
  p.damage = combat != nullptr ? combat->damage : 0;
  p.speed = static_cast<float>(step) * 17.5f;
  p.lifetime = 30.0f;
  p.position_x = static_cast<float>(pos.x);
  p.position_y = static_cast<float>(pos.y);
  p.homing = 0;
  p.team = r.all_of<OwnerTeam>(shooter) ? r.get<OwnerTeam>(shooter).team : 0;
  p.straight_walker = 1;
  p.pool_slot = -1;
  p.pixels_per_tick = static_cast<float>(step);
  p.range = range;
  // The walk is set up on the local record, so this has to come before the emplace below stores
  // it.
  start_straight_walk(p, pos.x, pos.y, tgt.x, tgt.y);
  p.snipe_chance = combat != nullptr ? combat->snipe : 0.0f;
  p.shooter = shooter;
  p.arc_step_y = 1;
  p.arc_speed = 1;
  p.launch_height = 1;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{pos.x, pos.y});
  r.emplace<Projectile>(e, p);
}

// R: the range rounded toward zero to a multiple of 8.
float bullet_range(const Combat* c) {
  // The negative branch is needed because masking alone rounds downward: -13 would become -16,
  // whereas here it becomes -8, just as 13 becomes 8.
  const std::int32_t f = floor_range(c);
  return static_cast<float>(f < 0 ? -((-f) & ~7) : (f & ~7));
}

// The target point of a point-fire grenade or missile: scattered from `from` with the lob spread.
AimPoint point_fire_target(World& world, Entity shooter, Point from, const DosInfantryFire& fire) {
  const Registry& r = world.registry;
  const std::uint8_t skill = skill_of(r, shooter, retaliation_mark(r, shooter));
  // Twice the spread of an ordinary grenade or missile aim. Skill 40 counts as 50 without
  // retaliation and gives 78 >> 1 = 39; the lower limit of 1 keeps some scatter when skill reaches
  // 127.
  const std::int32_t spread = std::max((128 - skill) >> 1, 1);
  return scatter(world, from, AimPoint{static_cast<std::uint16_t>(fire.aim_x), static_cast<std::uint16_t>(fire.aim_y)},
                 spread);
}

// Replaces the stored aim with a newly scattered one. Through infantry_shot_at it also refreshes
// the last seen position and turns the shooter, so a facing read earlier may no longer hold.
void reaim(World& world, Entity shooter, DosInfantryFire& fire, bool retaliation) {
  const AimPoint a = infantry_shot_at(world, shooter, fire, retaliation);
  fire.aim_x = a.x;
  fire.aim_y = a.y;
}

}  // namespace

// Distance in units of 2^shift pixels, rounded to nearest and kept within 1..32. Two points 48
// pixels apart on one axis with shift 4 give 3 squared, 9, and so 3; identical points still give
// 1, so the result can serve as a divisor.
std::int32_t rounded_distance(std::int32_t px, std::int32_t py, std::int32_t qx, std::int32_t qy, int shift) {
  const std::int32_t dx = (static_cast<std::int32_t>(static_cast<std::uint16_t>(px)) -
                           static_cast<std::int32_t>(static_cast<std::uint16_t>(qx))) >> shift;
  const std::int32_t dy = (static_cast<std::int32_t>(static_cast<std::uint16_t>(py)) -
                           static_cast<std::int32_t>(static_cast<std::uint16_t>(qy))) >> shift;
  // Squares are summed in 64 bits and capped before the search, so far points can neither overflow
  // nor lengthen the loop beyond 32.
  const std::int64_t q = std::min<std::int64_t>(static_cast<std::int64_t>(dx) * dx + static_cast<std::int64_t>(dy) * dy, 1023);
  std::int32_t n = 1;
  while (static_cast<std::int64_t>(n) * (n + 1) <= q) ++n;
  return n;
}

// The smallest scatter, radius 0 or 1, with no regard to skill.
AimPoint aim_scatter(World& world, Entity shooter, std::int32_t x, std::int32_t y) {
  return scatter(world, position_of(world.registry, shooter),
                 AimPoint{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)}, 1);
}

// Scatters the aim by skill and weapon state and turns the shooter to the result. It returns the
// point without storing it; callers that need it later write it into the fire record.
AimPoint infantry_shot_setup(World& world, Entity shooter, std::int32_t x, std::int32_t y, bool gun,
                             std::uint8_t state, bool retaliation) {
  Registry& r = world.registry;
  const Point p = position_of(r, shooter);
  // A gun is aimed at 8 pixels to the right of its position; other targets at their position
  // itself.
  const AimPoint aim{static_cast<std::uint16_t>(gun ? x + 8 : x), static_cast<std::uint16_t>(y)};
  const std::int32_t h = skill_of(r, shooter, retaliation);
  std::int32_t spread = 0;
  if (state == kRifleState || state == kFastRifleState) {
    const auto tx = static_cast<std::int8_t>((p.x - aim.x) >> 4);
    const auto ty = static_cast<std::int8_t>((p.y - aim.y) >> 4);
    const std::int32_t s = tx * tx + ty * ty;
    // The distance in 16-pixel tiles, rounded to nearest. From a squared distance of 1024 the
    // search is skipped and 255 stands in.
    std::int32_t v = 255;
    if (s < 1024) {
      v = 1;
      while (v * (v + 1) <= s) ++v;
    }
    const std::int32_t reach = 2 * (floor_range(r.try_get<Combat>(shooter)) >> 3);
    // Rifles scatter just when about two and a half times the tile distance exceeds twice the
    // range in 8-pixel units. With range 200 the reach is 50: 20 tiles give 10 + 40 = 50 and no
    // spread, 21 tiles give 52 and do. Skill 50 then yields (50 ^ 120) >> 3 = 9.
    if (reach < ((((v / 2) & 63) + 2 * v) & 0xFF)) spread = (h ^ 0x78) >> 3;
  } else {
    // Other weapons scatter at any distance beyond the near limit of scatter: skill 50 gives 78 >>
    // 2 = 19.
    spread = (128 - h) >> 2;
  }
  const AimPoint a = scatter(world, p, aim, spread);
  // The heading follows the scattered point rather than the target, so the unit faces where the
  // shot will really go.
  if (Heading* heading = r.try_get<Heading>(shooter)) {
    const std::uint8_t d = dos_direction8(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y),
                                          static_cast<std::int16_t>(a.x), static_cast<std::int16_t>(a.y));
    heading->direction = heading_of_octant(d);
  }
  return a;
}

AimPoint infantry_shot_at(World& world, Entity shooter, DosInfantryFire& fire, bool retaliation) {
  Registry& r = world.registry;
  // A living target refreshes the last seen position. Once it is gone the shot still goes ahead,
  // at the place and with the gun offset remembered from the last refresh.
  if (r.valid(fire.target)) {
    if (const Transform* t = r.try_get<Transform>(fire.target)) {
      fire.last_seen_x = t->x;
      fire.last_seen_y = t->y;
      fire.target_is_gun = r.all_of<Cannon>(fire.target) ? 1 : 0;
    }
  }
  return infantry_shot_setup(world, shooter, fire.last_seen_x, fire.last_seen_y, fire.target_is_gun != 0,
                             fire.weapon_state, retaliation);
}

// Spends one grenade of the stock holder's supply. Re-aiming comes before the muzzle lookup, so
// the grenade leaves from the side the thrower has just turned to.
void throw_grenade(World& world, Entity shooter, DosInfantryFire& fire) {
  Registry& r = world.registry;
  // The stock may sit on an entity other than the thrower, so it is the holder's Grenades that is
  // reduced below. With no holder nothing happens, not even the sound.
  const Entity holder = grenade_stock_holder(world, shooter);
  if (holder == kNullEntity) return;
  const bool retaliation = retaliation_mark(r, shooter);
  if (fire.dead_on != 0) reaim(world, shooter, fire, retaliation);
  const DosRobotRecord* record = robot_record_of(r, shooter);
  // Strength sets the throw speed in pixels per pass: 40 gives 5. A missing record counts as 3,
  // and weak throwers get at least 1 so that the grenade moves.
  const std::int32_t e = record != nullptr ? record->stat_str >> 3 : 3;
  const std::int32_t o = e >= 2 ? e : 1;
  const Point p = position_of(r, shooter);
  const Offset m = kGrenadeMuzzle[facing_of(r, shooter)];
  const Point g{p.x + m.dx, p.y + m.dy};
  AimPoint target{static_cast<std::uint16_t>(fire.aim_x + 8), static_cast<std::uint16_t>(fire.aim_y + 8)};
  // Point fire scatters the raw aim point, so the 8-pixel shift above is dropped in that case.
  if (fire.point_fire == 1) target = point_fire_target(world, shooter, p, fire);
  dodge_incoming_shell(world, shooter, target.x, target.y);
  play_sample_at(world, "GRENLOBX", 50, g, false);
  const Point tgt{target.x, target.y};
  const Line l = line_between(g, tgt);
  // A throw onto its own muzzle point ends here with the sound played and the dodge done, but no
  // grenade created or spent.
  if (l.major == 0) return;
  ArcShot s;
  s.kind = 4;
  s.damage = 50;
  s.speed = o;
  // The distance class on the plain differences, thrower minus target.
  s.arc_class = grenade_arc_class((g.x - tgt.x) >> 7, (g.y - tgt.y) >> 7);
  // Spreads the bounces evenly over the path. 300 pixels due west is 2 squares, class 1, 3 arcs of
  // 100 pixels; due east the shift rounds -300 to -3 squares, giving class 2 and 5 arcs of 60. The
  // order of the subtraction therefore matters.
  s.arc_period = l.major / kGrenadeArcCounts[static_cast<std::size_t>(s.arc_class)];
  s.speed_ramp = o;
  s.flat = 0;
  create_arc_projectile(world, shooter, s, g, tgt, l);
  Grenades& stock = r.get<Grenades>(holder);
  const std::int32_t before = stock.stock--;
  // The component goes with the last grenade, so that a unit holding Grenades has something left
  // to throw.
  if (before <= 1) r.remove<Grenades>(holder);
}

void fire_missile(World& world, Entity shooter, DosInfantryFire& fire) {
  Registry& r = world.registry;
  const Point p = position_of(r, shooter);
  // The muzzle is chosen from the facing before re-aiming, which can turn the shooter;
  // throw_grenade works in the other order.
  const Offset m = kMissileMuzzle[facing_of(r, shooter)];
  const Point g{p.x + m.dx, p.y + m.dy};
  if (fire.dead_on != 0) reaim(world, shooter, fire, retaliation_mark(r, shooter));
  AimPoint target{static_cast<std::uint16_t>(fire.aim_x), static_cast<std::uint16_t>(fire.aim_y + 12)};
  if (fire.point_fire == 1) target = point_fire_target(world, shooter, g, fire);
  const Combat* combat = r.try_get<Combat>(shooter);
  const std::int32_t o = combat != nullptr ? pixels_per_pass(combat->shot_speed) : 0;
  // Passing this test also proves that combat is not null, since a missing Combat gives speed 0;
  // the damage read below depends on it.
  if (o < 1 || (target.x == g.x && target.y == g.y)) return;
  const std::int32_t step = std::min(o, 255);
  dodge_incoming_shell(world, shooter, target.x, target.y);
  play_sample_at(world, "MOBIMISS", 127, g, false);
  const Point tgt{target.x, target.y};
  const Line l = line_between(g, tgt);
  // The line uses 16-bit wrapped differences, so its length can be zero even though the comparison
  // above saw two different points.
  if (l.major == 0) return;
  ArcShot s;
  s.kind = 2;
  s.damage = combat->damage;
  s.speed = step;
  create_arc_projectile(world, shooter, s, g, tgt, l);
}

void fire_projectile_weapon(World& world, Entity shooter, DosInfantryFire& fire) {
  Registry& r = world.registry;
  const Point p = position_of(r, shooter);
  play_fx_at(world, kLaserFx, p);
  // The sound has already been played, so it is heard even when no bullet follows. Re-aiming here
  // never counts as retaliation, which gives the shooter the higher skill.
  if (fire.dead_on != 0) reaim(world, shooter, fire, false);
  const Combat* combat = r.try_get<Combat>(shooter);
  const std::int32_t o = combat != nullptr ? pixels_per_pass(combat->shot_speed) : 0;
  if (o <= 0 || (fire.aim_x == p.x && fire.aim_y == p.y)) return;
  // Start and aim are both moved by 8 pixels, so the bullet's path stays parallel to the line
  // between the unshifted points.
  const Point aim{fire.aim_x + 8, fire.aim_y + 8};
  engage_actor_at_aim(world, shooter, aim.x, aim.y);
  // The laser reaches 8 pixels further than a rifle with the same Combat: range 205 gives 200 + 8
  // = 208.
  create_bullet(world, shooter, 7, fire.target, std::min(o, 255), bullet_range(combat) + 8.0f, Point{p.x + 8, p.y + 8},
                aim);
}

void fire_rifle(World& world, Entity shooter, DosInfantryFire& fire, Combat& combat) {
  Registry& r = world.registry;
  // Just the value 1 triggers a new aim here, while the other weapons accept any value but 0.
  if (fire.dead_on == 1) reaim(world, shooter, fire, false);
  const Point p = position_of(r, shooter);
  play_sample_at(world, "RIFLE3", 25, p, true);
  const std::int32_t o = pixels_per_pass(combat.shot_speed);
  if (o > 0 && (fire.aim_x != p.x || fire.aim_y != p.y)) {
    const Point aim{fire.aim_x + 8, fire.aim_y + 8};
    engage_actor_at_aim(world, shooter, aim.x, aim.y);
    create_bullet(world, shooter, 0, fire.target, std::min(o, 255), bullet_range(&combat), Point{p.x + 8, p.y + 8}, aim);
  }
  // The shot restarts both fire clocks, whether or not a bullet flew.
  if (Combat* c = r.try_get<Combat>(shooter)) {
    c->elapsed = 0.0f;
    c->second_timer = 0.0f;
  } else {
    // Reached when the shooter has no Combat of its own in the registry; the caller's record is
    // then the one whose clocks restart.
    combat.elapsed = 0.0f;
    combat.second_timer = 0.0f;
  }
}

// Fires at a point without a fire record. The projectile is the flame kind made by spawn_shot, not
// a bullet, and it heads for the given point rather than the scattered one.
void fire_rifle_at(World& world, Entity shooter, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  const Point p = position_of(r, shooter);
  play_sample_at(world, "RIFLE3", 25, p, true);
  (void)aim_scatter(world, shooter, x, y);  // its draws are part of the shot; its point is not
  const MuzzleOffset m = kRifleMuzzle[facing_of(r, shooter)];
  const Combat* combat = r.try_get<Combat>(shooter);
  // A missing Combat or a speed rounding to zero gives step 0, on which spawn_shot returns at
  // once; sound and random draws have happened by then.
  const std::int32_t o = combat != nullptr ? std::clamp(pixels_per_pass(combat->shot_speed), 0, 255) : 0;
  spawn_shot(world, shooter, p.x + m.dx - 8, p.y + m.dy - 8, x, (y + 12) & 0xFFFF, static_cast<std::uint8_t>(o));
}

void fire_rifle_tracer(World& world, Entity shooter, std::int32_t x, std::int32_t y, bool laser) {
  Registry& r = world.registry;
  // Drawn before any test, so the random sequence advances in the same way whether or not a bullet
  // is created.
  const AimPoint a = aim_scatter(world, shooter, x, y);
  const Combat* combat = r.try_get<Combat>(shooter);
  const std::int32_t o = combat != nullptr ? pixels_per_pass(combat->shot_speed) : 0;
  const Point p = position_of(r, shooter);
  if (laser) {
    play_fx_at(world, kLaserFx, p);
  } else {
    play_sample_at(world, "RIFLE3", 25, p, true);
  }
  const Point from{p.x + 2, p.y + 2};
  if (o <= 0 || (a.x == from.x && a.y == from.y)) return;
  engage_actor_at_aim(world, shooter, a.x, a.y);
  // There is no target entity: the bullet is given a point alone, and the actor standing there is
  // engaged by the call above.
  create_bullet(world, shooter, laser ? 7 : 0, kNullEntity, o, bullet_range(combat), from, Point{a.x, a.y});
}

// Fires at an exact map point: no scatter, no re-aiming and no squad dodge. The sound comes last,
// so a refused shot is silent.
void fire_terrain_projectile(World& world, Entity shooter, std::int32_t x, std::int32_t y, bool grenade) {
  Registry& r = world.registry;
  const Combat* combat = r.try_get<Combat>(shooter);
  if (combat == nullptr) return;
  const Point p = position_of(r, shooter);
  const Offset m = (grenade ? kGrenadeMuzzle : kMissileMuzzle)[facing_of(r, shooter)];
  const Point launch{(p.x + m.dx) & 0xFFFF, (p.y + m.dy) & 0xFFFF};
  std::int32_t speed = 0;
  if (grenade) {
    // Here the stock must be on the shooter itself, unlike in throw_grenade, which asks for a
    // holder.
    const Grenades* stock = r.try_get<Grenades>(shooter);
    if (stock == nullptr || stock->stock < 1) return;
    const DosRobotRecord* record = robot_record_of(r, shooter);
    speed = std::max(record != nullptr ? record->stat_str >> 3 : 3, 1);
  } else {
    speed = std::min(pixels_per_pass(combat->shot_speed), 255);
    if (speed < 1) return;
  }
  // A grenade's walk starts 8 pixels right of and below the launch point, and the line and
  // distance class are measured from there.
  const Point start = grenade ? Point{launch.x + 8, launch.y + 8} : launch;
  const Point tgt{x, y};
  const Line l = line_between(start, tgt);
  ArcShot s;
  s.kind = grenade ? 4 : 2;
  s.damage = grenade ? 50 : combat->damage;
  s.speed = speed;
  // Rounded to the nearest unit instead of down: range 205 gives 26 units, or 208 pixels, where
  // the shooter's range rounded down would give 200.
  s.range_units = static_cast<std::int32_t>(std::lround(combat->range / 8.0f));
  if (grenade) {
    // Here the differences are taken target minus launch point.
    s.arc_class = grenade_arc_class((tgt.x - start.x) >> 7, (tgt.y - start.y) >> 7);
    s.arc_period = l.major / kGrenadeArcCounts[static_cast<std::size_t>(s.arc_class)];
    s.speed_ramp = speed;
    s.flat = 0;
  }
  const Entity e = create_arc_projectile(world, shooter, s, start, tgt, l);
  // Puts the entity back at the launch point; for a grenade the walk fields keep the shifted
  // start.
  r.get<Transform>(e) = Transform{launch.x, launch.y};
  if (grenade) {
    Grenades& stock = r.get<Grenades>(shooter);
    if (--stock.stock <= 0) r.remove<Grenades>(shooter);
  }
  if (grenade) {
    play_sample_at(world, "GRENLOBX", 50, launch, false);
  } else {
    play_sample_at(world, "MOBIMISS", 127, launch, false);
  }
}

void spawn_shot(World& world, Entity shooter, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                std::uint8_t step) {
  // A step of 0 would never advance and equal end points give no line, so both end the call before
  // any squad dodges.
  if (step == 0 || (x0 == x1 && y0 == y1)) return;
  Registry& r = world.registry;
  dodge_incoming_shell(world, shooter, x1, y1);
  const Combat* combat = r.try_get<Combat>(shooter);
  const std::int32_t damage = combat != nullptr ? combat->damage : 0;
  // One record is kept for the whole registry, so each flame shot overwrites that of the one
  // before. It holds the low byte, 44 for a damage of 300, while the projectile keeps the full
  // value.
  r.ctx().insert_or_assign(DosFlameDamage{static_cast<std::uint8_t>(damage & 0xFF)});
  const Point from{x0, y0};
  const Point to{x1, y1};
  ArcShot s;
  s.kind = 6;
  s.damage = damage;
  s.speed = step;
  s.explodes = 0;
  s.flame = 1;
  s.blast_box = false;
  create_arc_projectile(world, shooter, s, from, to, line_between(from, to));
}

bool target_in_fire_range(const Registry& registry, Entity shooter, Entity target) {
  const Point s = position_of(registry, shooter);
  const Point t = position_of(registry, target);
  const bool shooter_hull = registry.any_of<Vehicle, Cannon>(shooter);
  const bool target_hull = registry.any_of<Vehicle, Cannon>(target);
  // When one side is a vehicle or cannon and the other is not, the x difference is shifted by 4
  // pixels, with the sign depending on which side it is. Two of the same sort need no shift.
  const std::int32_t c = shooter_hull == target_hull ? 0 : (shooter_hull ? 4 : -4);
  const std::int32_t dx = c + static_cast<std::int16_t>(s.x - t.x);
  const std::int32_t dy = static_cast<std::int16_t>(s.y - t.y);
  const Combat* combat = registry.try_get<Combat>(shooter);
  // Without Combat there is no range, so just a target on the same spot counts as reached.
  if (combat == nullptr) return dx == 0 && dy == 0;
  // Range is cut to a multiple of 8 and compared squared in 64 bits, avoiding a root and overflow.
  // With range 205 a difference of 200 on one axis is in reach and 201 is not.
  const std::int64_t reach = floor_range(combat) & ~7;
  return reach * reach >= static_cast<std::int64_t>(dx) * dx + static_cast<std::int64_t>(dy) * dy;
}

bool infantry_target_in_range(const Registry& registry, Entity robot) {
  const CombatTarget* ct = registry.try_get<CombatTarget>(robot);
  // A missing or destroyed target counts as out of range.
  if (ct == nullptr || !registry.valid(ct->target)) return false;
  return target_in_fire_range(registry, robot, ct->target);
}

void set_infantry_fire(Registry& registry, Entity robot, const DosInfantryFire& fire) {
  if (!registry.valid(robot)) return;
  // Replaces the whole record, so nothing of an earlier order, such as its last seen position,
  // carries over.
  registry.emplace_or_replace<DosInfantryFire>(robot, fire);
}

// Decides whether the shooter must walk closer instead of firing; true means the walk has been
// started. That happens when sight is blocked, or when sight is clear but at least two misses have
// been counted.
bool infantry_terrain_miss(World& world, Entity shooter, Entity target) {
  Registry& r = world.registry;
  const bool sight = line_of_sight(world, shooter, target);
  DosTerrainMisses* misses = r.try_get<DosTerrainMisses>(shooter);
  if (sight && (misses == nullptr || misses->count < 2)) return false;
  if (sight) {
    // Reaching this branch proves misses is not null, as the test above returned otherwise. The
    // count restarts here, while a blocked line of sight leaves it unchanged.
    misses->count = 0;
    if (DosInfantry* inf = r.try_get<DosInfantry>(shooter)) inf->engage_cooldown = 6;
  }
  if (CombatTarget* ct = r.try_get<CombatTarget>(shooter)) ct->active = 0;
  if (Animation* anim = r.try_get<Animation>(shooter)) *anim = Animation{0, 0, 1, 0, 0.0f, 1.0f / 17.5f};
  // Old detours are cleared before the new path is written, so that they cannot lead the unit away
  // from it.
  clear_detour_orders(r, shooter);
  const Point t = position_of(r, target);
  const PathNode node{t.x - 8, t.y - 8};
  PathFollow& path = get_or_add<PathFollow>(r, shooter);
  // The entire path becomes a single node at the target's position less 8 pixels on both axes, and
  // next must return to 0 to point at it.
  path.nodes.assign(1, node);
  path.next = 0;
  if (Waypoint* wp = r.try_get<Waypoint>(shooter)) {
    wp->x = node.x;
    wp->y = node.y;
    wp->active = 1;
  }
  infantry_resume_walk(world, shooter);
  // Written after infantry_resume_walk so that 4 is the mode left on the waypoint; the component
  // is looked up again because that call may have changed the registry.
  if (Waypoint* wp = r.try_get<Waypoint>(shooter)) wp->mode = 4;
  if (DosInfantry* inf = r.try_get<DosInfantry>(shooter)) inf->run_after_wait = 1;
  return true;
}

// Makes the squad of the soldier standing at the impact point jump aside. Callers run it before
// creating the projectile. The tests below leave out vehicles, cannons, units with a wander_chance
// of 0 and squads whose hold timer is running.
void dodge_incoming_shell(World& world, Entity shooter, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  const Entity e = shot_actor_at(r, x, y);
  if (e == kNullEntity || r.any_of<Vehicle, Cannon>(e)) return;
  const DosInfantry* hit = r.try_get<DosInfantry>(e);
  if (hit == nullptr || hit->wander_chance == 0) return;
  const Entity leader = group_leader_or_self(r, e);
  // A squad does not dodge shots of its own members. An invalid shooter skips this test, so its
  // shell is dodged by whichever squad it threatens.
  if (r.valid(shooter) && group_leader_or_self(r, shooter) == leader) return;
  if (const SquadTimers* timers = r.try_get<SquadTimers>(leader); timers != nullptr && timers->hold > 0.0f) return;
  if (DosGroupFormation* f = r.try_get<DosGroupFormation>(leader); f != nullptr && f->reform_countdown != 0) {
    f->reform_countdown = kDodgeHold;
    f->reform = 0;
    return;
  }
  // The leader goes first and the minions follow in sorted order, which fixes who receives which
  // random draws.
  std::vector<Entity> squad{leader};
  const std::vector<Entity> minions = group_minions_sorted(r, leader);
  squad.insert(squad.end(), minions.begin(), minions.end());
  // trace_actor is set to each member's slot so that its draws are traced to it, and must be put
  // back for the caller afterwards.
  const std::int32_t saved = world.trace_actor;
  for (const Entity m : squad) {
    if (!r.all_of<DosInfantry, Transform>(m)) continue;
    if (const DosActorSlot* slot = r.try_get<DosActorSlot>(m)) world.trace_actor = slot->slot;
    // Both numbers are drawn before anything else is done for the member, the first for dy and the
    // second for dx. Swapping the calls would change the directions.
    const std::uint32_t d1 = dos_rng_next(world, kDodgeFirstSite);
    const std::uint32_t d2 = dos_rng_next(world, kDodgeSecondSite);
    // A member with a pending shot loses it, and its target is switched off too unless bit 0 of
    // held is set.
    if (r.remove<DosInfantryFire>(m) != 0) {
      if (CombatTarget* ct = r.try_get<CombatTarget>(m); ct != nullptr && (ct->held & 1) == 0) ct->active = 0;
    }
    const std::int32_t k = static_cast<std::int8_t>(r.get<DosInfantry>(m).wander_chance);
    const Transform t = r.get<Transform>(m);
    // The mask leaves multiples of 16 from 0 to 112, so the offset runs from -56 to 56 and is
    // never 0 before scaling. With k = 100 the extremes are 5600 >> 8 = 21 and -5600 >> 8 = -22
    // pixels.
    const std::int32_t dx = ((static_cast<std::int32_t>(d2 & 0x70) - 56) * k) >> 8;
    const std::int32_t dy = ((static_cast<std::int32_t>(d1 & 0x70) - 56) * k) >> 8;
    infantry_dodge_to(world, m, t.x + dx, t.y + dy, 2);
    if (DosPathBump* bump = r.try_get<DosPathBump>(m)) bump->detour = 0;
  }
  // With the dodge done, the countdown below starts the period in which further shells merely
  // renew it. A leader without DosGroupFormation has no such period.
  world.trace_actor = saved;
  if (DosGroupFormation* f = r.try_get<DosGroupFormation>(leader)) {
    f->reform_countdown = kDodgeHold;
    f->reform = 0;
  }
}

}  // namespace vorn
