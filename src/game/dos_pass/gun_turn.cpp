// A gun emplacement's turn in the DOS pass: letting its crew out, the start-up wait, fire at an
// ordered point or unit, and without an order the sweep of its field of fire. It turns one
// direction step at a time, on odd passes only, and fires only facing its aim and off cooldown.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/gun_fire.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/combat/target_lead.hpp"
#include "game/combat/target_tests.hpp"
#include "game/combat/vehicle_shots.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/dos_pass/turn_steps.hpp"
#include "game/groups/group_records.hpp"
#include "game/hulls/crew_exit.hpp"
#include "game/mission/mission_start.hpp"
#include "game/movement/line_walk.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

struct Offset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

// Where the shot leaves the barrel, by compass direction (0 north, clockwise).
constexpr std::array<Offset, 8> kMuzzle = {{{13, -2}, {24, 1}, {29, 9}, {22, 17}, {13, 20}, {4, 18}, {-4, 9}, {2, 0}}};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Counted on odd passes only. Set to 15, the delay goes below zero on the 16th odd pass after, so
// an undisturbed sweep holds each direction in its field for 32 passes.
constexpr std::uint8_t kSweepStepDelay = 15;
// Counted on every pass while a target is ordered. After a step on pass 1 the delay reads 1 on
// pass 2 and 0 on pass 3; on pass 4 it runs out, but even passes do not turn, so the next step
// comes on pass 5.
constexpr std::uint8_t kTurnStepDelay = 2;
// Marks the start-up wait as over. A counter starting at 0 holds the gun for six turns; the
// seventh reaches kStartupDone, stores this value and carries on in the same turn.
constexpr std::uint16_t kStartupReady = 0xFFFF;
constexpr std::uint16_t kStartupDone = 7;

// Stored headings lie two steps behind the compass: heading 6 is north (0) and heading 0 is east
// (2). Adding 6 modulo 8 goes back the other way, as sweep does.
std::uint8_t compass_of_heading(std::uint8_t heading) { return static_cast<std::uint8_t>((heading + 2) & 7); }

// The compass direction from the gun's centre to a point, by the walk's direction rule on 16-bit
// differences.
std::uint8_t compass_toward(const Transform& gun, std::int32_t px, std::int32_t py) {
  // The gun's centre is taken as 14 across and 12 down from its stored position.
  const auto dx = static_cast<std::int16_t>(px - (gun.x + 14));
  const auto dy = static_cast<std::int16_t>(py - (gun.y + 12));
  return compass_of_heading(dos_move_heading(dx, dy));
}

struct GunTurn {
  World& world;
  Registry& r;
  Entity gun;

  // These accessors look the component up on each call, so no reference is kept across calls that
  // may change the registry. The component must exist; gun_turn checks for Heading and DosGunState
  // before building a GunTurn.
  Heading& heading() { return r.get<Heading>(gun); }
  DosGunState& state() { return r.get<DosGunState>(gun); }
  CombatTarget& target() { return r.get<CombatTarget>(gun); }
  // Positions and the team are only read, through the const registry: a counted write would send
  // the sighting index to compare them again before the next gun looks.
  Transform at() const { return std::as_const(r).get<Transform>(gun); }

  // Depends on the current heading, so it must be read after any turn. A gun at (100, 50) with
  // heading 0 faces east and fires from (129, 59).
  Point muzzle() {
    const Transform t = at();
    const Offset o = kMuzzle[compass_of_heading(heading().direction)];
    return {t.x + o.dx, t.y + o.dy};
  }

  std::uint8_t shot_speed() const {
    const Combat* c = std::as_const(r).try_get<Combat>(gun);
    if (c == nullptr) return 0;
    // Clamped before narrowing, so a very fast shot stays at 255 instead of wrapping to a slow
    // one.
    return static_cast<std::uint8_t>(std::clamp(shot_pixels_per_pass(c->shot_speed), 0, 255));
  }
  std::uint8_t intelligence() { return get_vehicle_tier(r, gun).intelligence; }
  std::uint32_t lead_flags() { return target().engaged; }

  // True when the gun faces the point; otherwise, on odd passes, one step the short way round.
  bool face(std::int32_t px, std::int32_t py) {
    const std::uint8_t want = compass_toward(at(), px, py);
    Heading& h = heading();
    const std::uint8_t now = compass_of_heading(h.direction);
    if (want == now) return true;
    if ((world.dos_pass & 1) != 0) {
      // The clockwise distance decides the way round: from 7 to 1 it is 2, so the gun steps
      // clockwise; from 0 to 6 it is 6, so it steps back by adding 7. Straight behind, a distance
      // of 4, also goes counterclockwise.
      const int d = (want - now) & 7;
      h.direction = static_cast<std::uint8_t>((h.direction + (d >= 1 && d <= 3 ? 1 : 7)) & 7);
      state().turn_delay = kTurnStepDelay;
    }
    return false;
  }

  void point_fire();
  void unit_fire();
  void sweep();
  void engage(Entity enemy);
};

void GunTurn::point_fire() {
  // A copy, since the component may be removed below while its coordinates are in use.
  const DosAttackPoint point = r.get<DosAttackPoint>(gun);
  const GunAttackPoint aim_point = gun_attack_point(world, gun, point.x, point.y);
  if (aim_point.dropped) return;
  // Leaving weapon range ends the order only when engaged is exactly 1; then the target flags and
  // the point go together, so the next turn sweeps again. With another engaged value the gun goes
  // on turning and firing.
  if (!in_weapon_range(r, gun, point.x, point.y, 0) && target().engaged == 1) {
    CombatTarget& t = target();
    t.held = 0;
    t.engaged = 0;
    t.active = 0;
    r.remove<DosAttackPoint>(gun);
    return;
  }
  // A turn step and a shot never share a pass: face returns true only when the gun already pointed
  // the right way on entry.
  if (!face(aim_point.x, aim_point.y)) return;
  if (state().cooldown != 0) return;
  const Point m = muzzle();
  // The attack point is asked for again just before the shot, and the gun fires only if this
  // second answer allows aiming and is not dropped.
  const GunAttackPoint again = gun_attack_point(world, gun, point.x, point.y);
  if (again.aim && !again.dropped) {
    const GunAim aim = aim_offset(world, gun, static_cast<std::uint16_t>(m.x), static_cast<std::uint16_t>(m.y),
                                  static_cast<std::uint16_t>(again.x), static_cast<std::uint16_t>(again.y + 8));
    fire_cannon(world, gun, m.x, m.y, aim.x, aim.y);
    state().cooldown = fire_cooldown_ticks(r, gun);
  }
  state().turn_delay = 0;
}

void GunTurn::unit_fire() {
  const Entity t = turret_robot_target(world, gun);
  const Transform* target_at = t != kNullEntity ? std::as_const(r).try_get<Transform>(t) : nullptr;
  if (target_at == nullptr) return;
  const Transform g = at();
  const Transform tt = *target_at;
  std::int32_t ax = tt.x + 12;
  std::int32_t ay = tt.y + 8;
  if (!target_in_turret_range(r, gun, t)) {
    // Out of range, an engaged gun gives the target up. One that is merely held on it keeps the
    // target and goes on turning towards its plain position, without lead.
    if (target().engaged == 1) {
      CombatTarget& ct = target();
      ct.active = 0;
      ct.held = 0;
      ct.engaged = 0;
      return;
    }
  } else {
    // The lead's draws are made even while the gun reloads; only the aim waits for the cooldown.
    const TargetLead lead =
        target_lead_offset(world, t, g.x, g.y, tt.x + 12, tt.y + 8, shot_speed(), intelligence(), lead_flags());
    // While reloading the gun therefore follows where the target is, and turns to the led position
    // only once it can fire.
    if (state().cooldown == 0) {
      ax += static_cast<std::int32_t>(lead.dx);
      ay += static_cast<std::int32_t>(lead.dy);
    }
  }
  if (!face(ax, ay)) return;
  if (state().cooldown != 0) return;
  const Point m = muzzle();
  // Target and range are looked up afresh for the shot. The lead is also worked out again, this
  // time from the muzzle and to a point 16 below the target's position instead of 8.
  const Entity t2 = turret_robot_target(world, gun);
  if (t2 != kNullEntity && r.all_of<Transform>(t2) && target_in_turret_range(r, gun, t2)) {
    const Transform at2 = std::as_const(r).get<Transform>(t2);
    const TargetLead lead2 =
        target_lead_offset(world, t2, m.x, m.y, at2.x + 12, at2.y + 16, shot_speed(), intelligence(), lead_flags());
    order_attack(world, gun, t2);
    const GunAim aim =
        aim_offset(world, gun, static_cast<std::uint16_t>(m.x), static_cast<std::uint16_t>(m.y),
                   static_cast<std::uint16_t>(at2.x + static_cast<std::int32_t>(lead2.dx) + 12),
                   static_cast<std::uint16_t>(at2.y + static_cast<std::int32_t>(lead2.dy) + 16));
    fire_cannon(world, gun, m.x, m.y, aim.x, aim.y);
    state().cooldown = fire_cooldown_ticks(r, gun);
  }
  state().turn_delay = 0;
}

void GunTurn::sweep() {
  const Combat* combat = std::as_const(r).try_get<Combat>(gun);
  // A quarter of the range, rounded down to an even number, is compared with twice the distance.
  // Range 50 gives 12, so distance 6 is in reach and 7 is not. Without Combat the reach is 0.
  const std::int32_t reach = combat != nullptr ? ((static_cast<std::int32_t>(combat->range) >> 2) & ~1) : 0;
  const auto sighted = [&](std::uint8_t direction) -> Entity {
    const SightedEnemy found = find_sighted_enemy(world, gun, direction);
    // An enemy found too far off or not hostile counts as none at all; the search does not go on
    // to another in that direction.
    if (found.enemy == kNullEntity || 2 * static_cast<std::int32_t>(found.distance) > reach) return kNullEntity;
    return is_hostile_target(r, gun, found.enemy) ? found.enemy : kNullEntity;
  };
  if ((world.dos_pass & 1) == 0) {
    DosGunState& s = state();
    // On even passes the look runs round the compass on its own, one direction each time and all
    // eight in 16 passes, without regard to the barrel or the sweep mask.
    s.look_direction = static_cast<std::uint8_t>((s.look_direction + 1) & 7);
    const std::uint8_t look = s.look_direction;
    const Entity enemy = sighted(look);
    if (enemy == kNullEntity) return;
    // The barrel swings to the enemy at once, with no step delay. This has to come before engage,
    // which takes the muzzle from the heading.
    heading().direction = static_cast<std::uint8_t>((look + 6) & 7);
    engage(enemy);
    return;
  }
  DosGunState& s = state();
  bool searching = true;
  // A running delay suppresses the search until the pass on which it reaches zero: a delay of 3
  // skips two odd passes and searches on the third. At zero every odd pass may search.
  if (s.search_delay != 0) searching = --s.search_delay == 0;
  const std::uint8_t h = heading().direction;
  std::uint8_t d = compass_of_heading(h);
  if (static_cast<std::int8_t>(--s.turn_delay) < 0) {
    // The gun steps on only if the mask holds some direction besides the present one; with a
    // single direction or an empty mask it stays put. With mask 0x07 and the gun facing 2, it
    // steps through 3 to 7 on five odd passes without searching, then reaches 0 and rests there.
    if ((s.sweep_mask & ~(1u << d) & 0xFFu) != 0) {
      d = static_cast<std::uint8_t>((d + 1) & 7);
      heading().direction = static_cast<std::uint8_t>((h + 1) & 7);
      // Outside the field of fire the delay stays negative, so the next odd pass steps on.
      if ((s.sweep_mask & (1u << d)) == 0) return;
    }
    s.turn_delay = kSweepStepDelay;
  }
  if (!searching) return;
  // Uses the direction after any step just made, so the gun looks where the barrel now points.
  const Entity enemy = sighted(d);
  if (enemy != kNullEntity) engage(enemy);
}

void GunTurn::engage(Entity enemy) {
  ai_note_threat(world, gun, enemy);
  aim_at_target(world, enemy, gun);
  const Transform* enemy_at = std::as_const(r).try_get<Transform>(enemy);
  if (enemy_at == nullptr) return;
  const Transform e = *enemy_at;
  const Point m = muzzle();
  // The aim (with its draws) is taken even when the cooldown then holds the shot.
  const TargetLead lead = target_lead_offset(world, enemy, m.x, m.y, e.x, e.y + 12, shot_speed(), intelligence(),
                                             lead_flags());
  const GunAim aim =
      aim_offset(world, gun, static_cast<std::uint16_t>(m.x), static_cast<std::uint16_t>(m.y),
                 static_cast<std::uint16_t>(e.x + static_cast<std::int32_t>(lead.dx)),
                 static_cast<std::uint16_t>(e.y + static_cast<std::int32_t>(lead.dy) + 12));
  if (state().cooldown != 0) return;
  // The attack order is given only together with a shot; a gun still reloading has noted the
  // threat and aimed, but goes no further.
  order_attack(world, gun, enemy);
  fire_cannon(world, gun, m.x, m.y, aim.x, aim.y);
  state().cooldown = fire_cooldown_ticks(r, gun);
}

}  // namespace

void gun_turn(World& world, Entity gun) {
  Registry& r = world.registry;
  if (!r.valid(gun) || !r.all_of<DosGunState, Transform, Heading>(gun)) return;
  release_squad_target(r, gun);
  const Transform at = std::as_const(r).get<Transform>(gun);
  // Adding 8 before dividing by 16 picks the nearest map cell: x 23 falls in cell 1, x 24 in cell
  // 2.
  stamp_dos_map_cell(r, gun, static_cast<std::int16_t>(static_cast<std::uint16_t>((at.x + 8) >> 4)),
                     static_cast<std::int16_t>(static_cast<std::uint16_t>((at.y + 8) >> 4)));

  if (r.all_of<DosApcUnloadOrder>(gun)) {
    // Removed before the attempt, so one order gives one try even if nobody gets out.
    r.remove<DosApcUnloadOrder>(gun);
    const Entity crew = unload_gun(world, gun);
    // A crew that got out takes its idle step in place of the gun's turn. Otherwise the gun is
    // checked again, since unloading may have changed it, and the turn goes on.
    if (crew != kNullEntity) {
      infantry_idle_step(world, crew);
      return;
    }
    if (!r.valid(gun) || !r.all_of<DosGunState, Transform, Heading>(gun)) return;
  }

  DosGunState& s = r.get<DosGunState>(gun);
  // Reloading comes before the team and target tests, so a gun that cannot act this turn still
  // counts its cooldown down.
  if (s.cooldown != 0) --s.cooldown;
  const OwnerTeam* team = std::as_const(r).try_get<OwnerTeam>(gun);
  if (team == nullptr || team->team == 0 || !has_combat_target(r, gun)) return;

  // The wait advances only on turns that pass the test above; a gun without a team or a combat
  // target does not use it up.
  if (s.startup_counter != kStartupReady) {
    if (++s.startup_counter != kStartupDone) return;
    s.startup_counter = kStartupReady;
  }

  GunTurn turn{world, r, gun};
  const CombatTarget& ct = r.get<CombatTarget>(gun);
  // An active target that is engaged or held shuts out the sweep completely, even on turns spent
  // waiting for the step delay.
  if (ct.active == 1 && ((ct.engaged & 1) != 0 || ct.held == 1)) {
    if (static_cast<std::int8_t>(--s.turn_delay) >= 0) return;
    // Put back to zero from below, so that unless face sets a new delay the next turn acts again
    // at once.
    s.turn_delay = 0;
    // An ordered point takes precedence over a unit: while DosAttackPoint is present, unit_fire is
    // not reached.
    if (r.all_of<DosAttackPoint>(gun)) {
      turn.point_fire();
    } else {
      turn.unit_fire();
    }
    return;
  }
  turn.sweep();
}

}  // namespace vorn
