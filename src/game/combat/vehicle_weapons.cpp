// Vehicle weapons and the crew fire of personnel carriers.
#include "game/combat/vehicle_weapons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/gun_fire.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/combat/vehicle_shots.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/get_or_add.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A pixel displacement from one point to another, mostly from a vehicle's position to where its
// shot starts. A Row holds eight of them and is indexed by a direction already masked to 0 to 7.
struct Offset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};
using Row = std::array<Offset, 8>;

// Muzzles by DOS direction.
constexpr Row kJeepByHull = {{{2, 8}, {-5, 11}, {-10, 6}, {-6, 0}, {0, 0}, {12, 0}, {14, 5}, {10, 11}}};
// Added on top of the hull row, so the jeep's muzzle depends on both directions. With hull 0 and
// turret 0 the sum is (2, 8) + (8, -2), a muzzle 10 right of and 6 below the jeep's position.
constexpr Row kJeepByTurret = {{{8, -2}, {9, -1}, {13, 1}, {10, 4}, {6, 4}, {3, 2}, {0, 0}, {4, -4}}};
// The row order matters: both cannon paths choose index 0, 1 or 2 themselves, one from the actor
// type code and the other from the vehicle kind, and fall back to the medium row.
constexpr std::array<Row, 3> kCannon = {{
    {{{3, -6}, {15, -2}, {22, 9}, {13, 16}, {3, 19}, {-6, 14}, {-14, 7}, {-6, -5}}},       // light
    {{{8, -13}, {28, -7}, {30, 3}, {24, 17}, {9, 19}, {-4, 15}, {-14, 2}, {-7, -12}}},     // medium
    {{{7, -15}, {21, -12}, {31, 3}, {24, 19}, {8, 22}, {-10, 17}, {-18, 4}, {-8, -12}}},   // heavy
}};
// The launcher's first tube adds this hull offset to the aim offset below, so neither table is a
// muzzle position by itself.
constexpr Row kLauncherByHull = {{{2, -2}, {2, -2}, {4, 0}, {1, -3}, {2, 1}, {1, -2}, {3, -3}, {1, -4}}};
constexpr Row kLauncherByAim = {{{-10, -4}, {-3, -3}, {0, 0}, {1, 0}, {3, 2}, {4, 4}, {-5, 6}, {-3, 3}}};
// Shifts of the second and third tubes from the first, by aim direction. They are applied to both
// ends of a shot.
constexpr std::array<Row, 2> kLauncherTubeShift = {{
    {{{-6, 0}, {-6, -6}, {0, -6}, {3, -6}, {6, 0}, {6, 6}, {0, 6}, {-6, 6}}},
    {{{6, 0}, {6, 6}, {0, 6}, {-6, 6}, {-6, 0}, {-6, -6}, {0, -6}, {6, -6}}},
}};
// Indexed by hull direction and added to the start point that the caller passes in, not to the
// vehicle's position.
constexpr Row kFlamerFromCarrier = {{{-3, -16}, {-6, -16}, {-3, -16}, {-8, -16}, {-3, -16}, {-3, -16}, {-3, -16}, {-6, -16}}};
// Port 0 of the carrier's front side, the port its crew fire leaves from.
constexpr Row kFrontPort = {{{11, 2}, {20, 2}, {27, 9}, {23, 17}, {17, 20}, {9, 21}, {2, 14}, {5, 7}}};

// These two are values of Vehicle::kind. The tank constants after them are actor type codes, a
// separate numbering, so the two sets must not be compared with each other.
constexpr std::uint8_t kCarrier = 4;
constexpr std::uint8_t kLauncher = 5;
constexpr std::uint8_t kLightTankType = 30;
constexpr std::uint8_t kHeavyTankType = 25;
constexpr int kGunfireSoundFx = 27;
constexpr int kRocketSoundFx = 29;
constexpr int kLaserSoundFx = 43;

// Wraps a coordinate to signed 16 bits, so 32767 stays as it is and 32768 becomes -32768.
std::int32_t s16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Turns the stored heading by two steps to get the index the muzzle tables use: 0 becomes 2, and 6
// wraps to 0. A vehicle without a Heading counts as heading 0 and so gives 2.
std::uint8_t hull_direction(const Registry& r, Entity e) {
  const Heading* h = r.try_get<Heading>(e);
  return static_cast<std::uint8_t>(((h != nullptr ? h->direction : 0) + 2) & 7);
}

// The same two-step turn for the turret. Code that stores a table direction back into the turret
// has to undo it first.
std::uint8_t turret_direction(const Registry& r, Entity e) {
  const VehicleTurret* t = r.try_get<VehicleTurret>(e);
  return static_cast<std::uint8_t>(((t != nullptr ? t->direction : 0) + 2) & 7);
}

bool aims_plainly(const Registry& r, Entity shooter) {
  const CombatTarget* t = r.try_get<CombatTarget>(shooter);
  return t != nullptr && plain_aim_flag(r, shooter, t->held, t->engaged);
}

// The shot's range: the weapon range rounded down to a multiple of 8, one step more.
float shot_range(const Combat& c) { return static_cast<float>((static_cast<std::int32_t>(std::floor(c.range)) & ~7) + 8); }

// The shell of a tank cannon or point fire, with the configured damage, speed and range scales.
ArcingShell scaled_shell(World& world, Entity shooter, const Combat& c) {
  // The result can have a step of zero or less when the shot speed is low. Callers must deal with
  // that: point fire skips such a shell, while the tank cannon raises the step to 1.
  ArcingShell shell;
  shell.kind = 1;
  shell.damage = static_cast<std::int32_t>(std::round(sim_settings().combat.damage_scale * static_cast<float>(c.damage)));
  shell.speed = c.shot_speed * sim_settings().combat.projectile_speed_scale;
  shell.step = std::min(shot_pixels_per_pass(shell.speed), 255);
  // Range in units of 8 pixels, rounded to nearest and cut to a byte. With a range of 100 and a
  // scale of 1 this is 12.5, which rounds to 13.
  shell.range_class = static_cast<std::int32_t>(std::round(c.range * sim_settings().combat.range_scale / 8.0f)) & 0xFF;
  shell.launch_height = entity_map_cell(world, shooter) & 0xFF;
  return shell;
}

// Works on its own copy, so the shell passed in keeps its kind and flags.
ArcingShell as_missile(ArcingShell shell) {
  shell.kind = 3;
  shell.flat = true;
  shell.pending_draw = 0;
  return shell;
}

// The aim at a unit: its position led by the shot's flight, 12 and 8 pixels in.
SpreadPoint led_aim(World& world, Entity shooter, Entity target, bool plain, std::int32_t mx, std::int32_t my) {
  Registry& r = world.registry;
  const Transform at = r.get<Transform>(target);
  // The lead is worked out from the muzzle rather than from the vehicle's position, so callers
  // must settle the muzzle first.
  const MapPosition from{mx, my};
  const TargetLead lead = vehicle_shot_lead(world, shooter, target, plain ? 1 : 0, &from,
                                            r.get<Combat>(shooter).shot_speed * sim_settings().combat.projectile_speed_scale);
  // The casts drop the fraction of the lead toward zero before the 12 and 8 pixels are added.
  // Spread is left to the caller.
  return {at.x + static_cast<std::int32_t>(lead.dx) + 12, at.y + static_cast<std::int32_t>(lead.dy) + 8};
}

// The point of a side-look actor: a living one on the map, else where it died; false when neither.
bool side_look_point(const Registry& r, std::uint8_t look, std::int32_t& x, std::int32_t& y) {
  // Walks the slots from the end, so if two entries carry the same slot number the later one is
  // used.
  if (const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>()) {
    for (std::size_t i = slots->size(); i-- > 0;) {
      if (slots->components()[i].slot != look) continue;
      const Entity e = slots->entities()[i];
      const Transform* t = r.try_get<Transform>(e);
      // A match that is parked crew or has no position ends the search at once. The code then
      // tries the death record instead of looking for another entry with the same slot.
      if (t == nullptr || r.all_of<DosParkedCrew>(e)) break;
      x = t->x + (r.all_of<Cannon>(e) ? 8 : 0);
      y = t->y;
      return true;
    }
  }
  const DosDeadActorRecords* dead = r.ctx().find<DosDeadActorRecords>();
  // The bound on look must be tested before the index is used, and a null entity marks a record
  // with no death in it.
  if (dead == nullptr || look > 239 || dead->records[look].entity == kNullEntity) return false;
  x = dead->records[look].x;
  y = dead->records[look].y;
  return true;
}

void play_point_fire_sound(std::uint8_t kind) {
  SimulationSounds& sounds = simulation_sounds();
  if (!sounds.available()) return;
  // A configured sound for this kind comes first; the built-in names are used only when the
  // override is empty.
  std::string name = sounds.unit_sound_override(1, kind, "fire");
  if (name.empty()) {
    name = kind == 1 ? "LTANKGUN.wav" : kind == 3 ? "HTANKGUN.wav" : kind == kLauncher ? "MOBIMISS.wav" : "MTANKGUN.wav";
  }
  sounds.play_sound(name);
}

}  // namespace

// The order of the tests sets the priority. Retaliation gives plain aim even if hit_back is also
// set, hit_back alone rules it out, and with both zero the presence of a DosTurretScan decides.
bool plain_aim_flag(const Registry& registry, Entity shooter, std::uint8_t hit_back, std::uint8_t retaliation) {
  if (retaliation != 0) return true;
  if (hit_back != 0) return false;
  return registry.all_of<DosTurretScan>(shooter);
}

// The vehicle comes first, followed by its riders in sorted order. Crew fire therefore gives the
// vehicle a turn of its own, and the order fixes who draws random numbers first.
std::vector<Entity> vehicle_and_passengers(const Registry& registry, Entity vehicle) {
  std::vector<Entity> list{vehicle};
  const std::vector<Entity> riders = group_minions_sorted(registry, vehicle);
  list.insert(list.end(), riders.begin(), riders.end());
  return list;
}

// Fires at a map point when the weapon has cooled down. The order is recorded and firing is
// cleared before the cooldown test, so a call that comes too early still leaves the point stored
// with fired at 0. Nothing is recorded while the low bit of engaged is set.
void fire_vehicle_at_point(World& world, Entity vehicle, std::int32_t x, std::int32_t y) {
  Registry& r = world.registry;
  if (const CombatTarget* t = r.try_get<CombatTarget>(vehicle); t != nullptr && (t->engaged & 1) != 0) return;
  if (!r.all_of<Combat, Transform, Vehicle>(vehicle)) return;
  r.emplace_or_replace<DosTerrainFire>(vehicle, DosTerrainFire{x, y, 0});
  r.get<Combat>(vehicle).firing = 0;
  const std::uint8_t cooldown = fire_cooldown_ticks(r, vehicle);
  // A vehicle with a turret scan counts down in ticks. Others compare elapsed time at 17.5 ticks
  // per unit: a cooldown of 35 is over at 2.0. The added 0.001 keeps float rounding from delaying
  // the shot by a turn.
  if (const DosTurretScan* s = r.try_get<DosTurretScan>(vehicle)) {
    if (s->fire_countdown != 0) return;
  } else if (r.get<Combat>(vehicle).elapsed * 17.5f + 0.001f < static_cast<float>(cooldown)) {
    return;
  }
  // Restarts both ways of counting the cooldown and marks the point as fired on. Components are
  // fetched anew at each call, so no reference is held across the firing code.
  const auto shot_taken = [&] {
    Combat& c = r.get<Combat>(vehicle);
    c.elapsed = 0.0f;
    c.second_timer = 0.0f;
    if (DosTurretScan* s = r.try_get<DosTurretScan>(vehicle)) s->fire_countdown = cooldown;
    if (DosTerrainFire* f = r.try_get<DosTerrainFire>(vehicle)) f->fired = 1;
  };
  const std::uint8_t kind = r.get<Vehicle>(vehicle).kind;
  // The crew fires from the hull's port, so no muzzle row or turret turn is needed. Passing false
  // for declined means the call cannot be turned down because of the weapon class.
  if (kind == kCarrier) {
    apc_crew_fire(world, vehicle, x, y, false);
    shot_taken();
    r.get<Combat>(vehicle).firing = 1;
    return;
  }
  const Transform at = r.get<Transform>(vehicle);
  // The direction runs from the vehicle's position to the point, and the muzzle is then chosen by
  // it, so the turret's present direction plays no part.
  const std::uint8_t aim = dos_direction8(static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y),
                                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  struct Shot {
    std::int32_t x0, y0, x1, y1;
  };
  std::array<Shot, 3> shots{};
  std::size_t count = 0;
  if (kind == kLauncher) {
    // With hull 0 and aim 0 the first tube starts at x + 2 - 10 and y - 8 - 2 - 4, which is 8 left
    // of and 14 above the vehicle's position.
    const Offset h = kLauncherByHull[hull_direction(r, vehicle)];
    const Offset a = kLauncherByAim[aim];
    const Shot first{s16(at.x + h.dx + a.dx), s16(at.y - 8 + h.dy + a.dy), x, y};
    shots[count++] = first;
    // Moving start and end by the same shift keeps the three paths parallel. At aim 2 the extra
    // tubes lie 6 pixels above and 6 below the first.
    for (const Row& shift : kLauncherTubeShift) {
      const Offset o = shift[aim];
      shots[count++] = Shot{s16(first.x0 + o.dx), s16(first.y0 + o.dy), s16(x + o.dx), s16(y + o.dy)};
    }
  } else {
    const std::size_t row = kind == 1 ? 0 : kind == 3 ? 2 : 1;
    const Offset m = kCannon[row][aim];
    shots[count++] = Shot{s16(at.x + m.dx), s16(at.y + m.dy), x, y};
  }
  // Adding 6 undoes the two-step turn of turret_direction: aim 1 is stored as 7, and 7 + 2 wraps
  // back to 1.
  if (VehicleTurret* turret = r.try_get<VehicleTurret>(vehicle)) turret->direction = static_cast<std::uint8_t>((aim + 6) & 7);
  shot_taken();
  const ArcingShell shell = scaled_shell(world, vehicle, r.get<Combat>(vehicle));
  const ArcingShell form = kind == kLauncher ? as_missile(shell) : shell;
  for (std::size_t i = 0; i < count; ++i) {
    // A shell that would not move is left out. If that applies to the salvo, firing stays 0 and
    // the sound below is not played.
    if (form.step < 1) continue;
    spawn_arcing_shell(world, vehicle, form, shots[i].x0, shots[i].y0, shots[i].x1, shots[i].y1);
    r.get<Combat>(vehicle).firing = 1;
  }
  // Tested after the loop so that a launcher's three missiles share one sound.
  if (r.get<Combat>(vehicle).firing == 1) play_point_fire_sound(kind);
}

// Fires one straight shot at a unit. The order is muzzle, crew reaction, lead, then spread, since
// each aiming step builds on the point before it. Cooldown is not checked here, so the caller has
// to do that.
void fire_jeep_gun(World& world, Entity jeep, Entity target) {
  Registry& r = world.registry;
  if (!r.all_of<Transform, Combat>(jeep) || !r.all_of<Transform>(target)) return;
  const Transform at = r.get<Transform>(jeep);
  const Offset h = kJeepByHull[hull_direction(r, jeep)];
  const Offset t = kJeepByTurret[turret_direction(r, jeep)];
  const std::int32_t mx = at.x + h.dx + t.dx;
  const std::int32_t my = at.y + h.dy + t.dy;
  const bool plain = aims_plainly(r, jeep);
  tank_crew_target_reaction(world, jeep, target);
  // The target is checked again because the reaction call may change the world, and led_aim reads
  // its Transform without a test.
  if (!r.valid(target) || !r.all_of<Transform>(target)) return;
  SpreadPoint aim = led_aim(world, jeep, target, plain, mx, my);
  order_attack(world, group_leader_or_self(r, target), jeep);
  aim = spread_aim(world, effective_accuracy(r, jeep, plain), mx, my, aim.x, aim.y);
  if (in_sound_viewport(r, at.x, at.y)) simulation_sounds().play_dos_sample("JEEPMGUN", 127, 11025);
  const Combat& c = r.get<Combat>(jeep);
  const std::int32_t p = shot_pixels_per_pass(c.shot_speed);
  // A shot needs at least one pixel per pass and an aim point away from the muzzle, as otherwise
  // it has no direction to fly in.
  if (p < 1 || (aim.x == mx && aim.y == my)) return;
  // The step is capped at 255. For the range, a weapon range of 100 is cut to 96 and one step of 8
  // makes it 104.
  const StraightShot shot{0, std::min(p, 255), shot_range(c)};
  engage_actor_at_aim(world, jeep, aim.x, aim.y);
  spawn_straight_shot(world, jeep, shot, mx, my, aim.x, aim.y);
}

void fire_tank_cannon(World& world, Entity tank, Entity target) {
  Registry& r = world.registry;
  if (!r.all_of<Transform, Combat>(tank) || !r.all_of<Transform>(target)) return;
  const Transform at = r.get<Transform>(tank);
  const std::uint8_t type = dos_actor_type_code(r, tank);
  // The row comes from the actor type code here, whereas point fire uses the vehicle kind.
  const std::size_t row = type == kLightTankType ? 0 : type == kHeavyTankType ? 2 : 1;
  const Offset m = kCannon[row][turret_direction(r, tank)];
  const std::int32_t mx = s16(at.x + m.dx);
  const std::int32_t my = s16(at.y + m.dy);
  const bool plain = aims_plainly(r, tank);
  tank_crew_target_reaction(world, tank, target);
  if (!r.valid(target) || !r.all_of<Transform>(target)) return;
  SpreadPoint aim = led_aim(world, tank, target, plain, mx, my);
  aim = spread_aim(world, effective_accuracy(r, tank, plain), mx, my, aim.x, aim.y);
  // Called with the point after spread, so the dodge concerns where the shell is really headed and
  // not the exact target.
  dodge_incoming_shell(world, tank, aim.x, aim.y);
  if (major_delta(mx, my, aim.x, aim.y) == 0) return;
  ArcingShell shell = scaled_shell(world, tank, r.get<Combat>(tank));
  // Keeps a very slow shell moving, so this path still fires where point fire would skip the shot.
  shell.step = std::max(shell.step, 1);
  // Only the kind is changed for a launcher. The flat and pending_draw fields stay as scaled_shell
  // left them, unlike in point fire.
  if (const Vehicle* vehicle = r.try_get<Vehicle>(tank); vehicle != nullptr && vehicle->kind == kLauncher) shell.kind = 3;
  spawn_arcing_shell(world, tank, shell, mx, my, aim.x, aim.y);
}

// Lets the vehicle and each rider take a turn at the point. It returns false only when the fire is
// declined and the driver's weapon is not a rocket. A true result does not prove a shot, since it
// is also returned when the carrier lacks a position or Combat.
bool apc_crew_fire(World& world, Entity carrier, std::int32_t x, std::int32_t y, bool declined) {
  Registry& r = world.registry;
  const std::int32_t wc = driver_weapon_class(r, carrier);
  if (wc != kRocketClass && declined) return false;
  const Transform* at = r.try_get<Transform>(carrier);
  const Combat* combat = r.try_get<Combat>(carrier);
  if (at == nullptr || combat == nullptr) return true;
  const Transform pos = *at;
  // The port offset less 6 pixels each way. At hull direction 0 the port (11, 2) gives a start 5
  // right of and 4 above the carrier's position.
  const Offset o = kFrontPort[hull_direction(r, carrier)];
  const std::int32_t px = pos.x + o.dx - 6;
  const std::int32_t py = pos.y + o.dy - 6;
  const DosApcSideLook* side_look = r.ctx().find<DosApcSideLook>();
  const std::uint8_t step = static_cast<std::uint8_t>(std::clamp(shot_pixels_per_pass(combat->shot_speed), 0, 255));
  for (const Entity member : vehicle_and_passengers(r, carrier)) {
    DosApcShotCount& shots = get_or_add<DosApcShotCount>(r, member);
    // The count runs from 0 to 15 and wraps, and it advances for other weapon classes too.
    shots.count = static_cast<std::uint8_t>((shots.count + 1) & 15);
    // Flamers fire on counts 0 to 3 and rest on 4 to 15, four turns in sixteen. A resting member
    // leaves before the random draws and so uses up no numbers.
    if (shots.count >= 4 && wc == kFlamerClass) continue;
    // Both numbers are drawn in separate statements to fix their order, and also for weapons that
    // ignore the scattered point. Moving them into a branch would change the later random
    // sequence.
    const std::uint32_t r1 = dos_rng_next(world, kCrewFireFirstSite);
    const std::uint32_t r2 = dos_rng_next(world, kCrewFireSecondSite);
    // Scatters the point from 8 pixels below the coordinate to 7 above it: for x = 100, tx lies
    // between 92 and 107.
    const std::int32_t tx = x - 8 + static_cast<std::int32_t>(r1 & 15);
    const std::int32_t ty = y - 8 + static_cast<std::int32_t>(r2 & 15);
    if (wc == kFlamerClass) {
      spawn_shot(world, carrier, pos.x, pos.y, tx, ty, step);
    } else if (wc == kRocketClass) {
      // The sound gate is claimed only when the port is within the viewport, so a shot out of
      // earshot does not use it up.
      if (in_sound_viewport(r, px, py) && claim_dos_sound_gate(world, 1, true)) play_dos_fx_sound(r, kGunfireSoundFx);
      fire_rocket(world, carrier, px, py, tx, ty);
    } else if (side_look != nullptr && side_look->side[0] != 255) {
      // Other weapons fire at the side-look actor and not at x, y. A first side entry of 255 means
      // there is none, and if no point is found the member does not shoot.
      std::int32_t lx = 0;
      std::int32_t ly = 0;
      if (side_look_point(r, side_look->side[0], lx, ly)) fire_crew_weapon(world, carrier, px, py, lx, ly, wc);
    }
  }
  return true;
}

// Fires one crew weapon by class. Spread is measured from the shooter's own position although the
// shot leaves from the given start point, and 8 pixels are then added on both axes.
void fire_crew_weapon(World& world, Entity shooter, std::int32_t from_x, std::int32_t from_y, std::int32_t target_x,
                      std::int32_t target_y, std::int32_t weapon_class) {
  Registry& r = world.registry;
  if (in_sound_viewport(r, from_x, from_y)) {
    // The laser sound skips the shared gate that the other weapons must claim.
    if (weapon_class == kLaserClass) {
      play_dos_fx_sound(r, kLaserSoundFx);
    } else if (claim_dos_sound_gate(world, 1, true)) {
      play_dos_fx_sound(r, kGunfireSoundFx);
    }
  }
  const Transform* at = r.try_get<Transform>(shooter);
  const Combat* combat = r.try_get<Combat>(shooter);
  if (at == nullptr || combat == nullptr) return;
  const CombatTarget* t = r.try_get<CombatTarget>(shooter);
  // Narrower than plain_aim_flag, because only the low bit of engaged counts as retaliation. An
  // engaged value of 2 gives plain aim there but not here.
  const bool plain = t != nullptr && ((t->engaged & 1) != 0 ||
                                      (t->held == 0 && t->engaged == 0 && r.all_of<DosTurretScan>(shooter)));
  const SpreadPoint spread =
      spread_aim(world, effective_accuracy(r, shooter, plain), at->x, at->y, target_x, target_y);
  const std::int32_t tx = s16(spread.x + 8);
  const std::int32_t ty = s16(spread.y + 8);
  if (weapon_class == kRocketClass) {
    fire_rocket(world, shooter, from_x, from_y, tx, ty);
    return;
  }
  const std::int32_t p = shot_pixels_per_pass(combat->shot_speed);
  // Handled before the test for a step below 1, so a flame is spawned even when its clamped step
  // is 0.
  if (weapon_class == kFlamerClass) {
    const Offset f = kFlamerFromCarrier[hull_direction(r, shooter)];
    spawn_shot(world, shooter, from_x + f.dx, from_y + f.dy, tx, ty, static_cast<std::uint8_t>(std::clamp(p, 0, 255)));
    return;
  }
  if (p < 1) return;
  const bool laser = weapon_class == kLaserClass;
  // A laser starts 7 pixels up and left of the given point. The zero-length test below must use
  // this moved start.
  const std::int32_t sx = laser ? from_x - 7 : from_x;
  const std::int32_t sy = laser ? from_y - 7 : from_y;
  if (tx == sx && ty == sy) return;
  const StraightShot shot{static_cast<std::uint8_t>(laser ? 7 : 0), std::min(p, 255), shot_range(*combat)};
  engage_actor_at_aim(world, shooter, tx, ty);
  spawn_straight_shot(world, shooter, shot, sx, sy, tx, ty);
}

// Launches a flat rocket from the given point. It takes damage and range straight from Combat,
// without the configured scales that scaled_shell applies.
void fire_rocket(World& world, Entity shooter, std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                 std::int32_t to_y) {
  Registry& r = world.registry;
  const Combat* combat = r.try_get<Combat>(shooter);
  if (combat == nullptr) return;
  const std::int32_t p = shot_pixels_per_pass(combat->shot_speed);
  if (p <= 0 || (from_x == to_x && from_y == to_y)) return;
  const std::int32_t range = static_cast<std::int32_t>(std::floor(combat->range));
  ArcingShell rocket;
  rocket.kind = 2;
  rocket.damage = combat->damage;
  rocket.step = std::min(p, 255);
  // Speed is worked back from the capped step so that the two agree: a step of 10 gives 175.
  rocket.speed = static_cast<float>(rocket.step) * 17.5f;
  // Rounds down, unlike scaled_shell: a range of 100 gives 12 here.
  rocket.range_class = (range >> 3) & 0xFF;
  // The terrain's elevation under the shooter, plus one (a hull launches from its crew's height).
  rocket.launch_height = entity_map_cell(world, shooter) - (r.any_of<Vehicle, Cannon>(shooter) ? 1 : 0);
  rocket.flat = true;
  rocket.pending_draw = 0;
  // Comes after the early returns, so nothing is asked to dodge a rocket that will not be
  // launched.
  dodge_incoming_shell(world, shooter, to_x, to_y);
  if (in_sound_viewport(r, from_x, from_y)) play_dos_fx_sound(r, kRocketSoundFx);
  spawn_arcing_shell(world, shooter, rocket, from_x, from_y, to_x, to_y);
}

}  // namespace vorn
