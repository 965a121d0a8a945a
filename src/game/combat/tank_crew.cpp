// The tank gunner's cycle and its shot.
#include "game/combat/tank_crew.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/straight_walk.hpp"
#include "game/combat/target_upkeep.hpp"
#include "game/combat/vehicle_shots.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/group_orders.hpp"
#include "game/units/unit_stats.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A byte timer runs out when its decrement leaves bit 7 set, as the original's signed byte.
bool count_down(std::uint8_t& timer) {
  // A timer of n up to 128 runs out on call n + 1: 5 gives five false results, then wraps to 255
  // and returns true. It keeps returning true on later calls until it has fallen to 127.
  timer = static_cast<std::uint8_t>(timer - 1);
  return (timer & 0x80) != 0;
}

const DosRobotRecord* dat_record(std::int32_t index) {
  const auto& robots = current_robots_dat.robots;
  // The sign is tested first, because a negative index would become a huge unsigned number in the
  // cast.
  if (index < 0 || static_cast<std::size_t>(index) >= robots.size()) return nullptr;
  return &robots[static_cast<std::size_t>(index)];
}

// The target's squad takes up the fight against the tank when it has none.
void alert_target_squad_of(World& world, Entity vehicle, Entity target) {
  Registry& r = world.registry;
  if (!r.all_of<Robot>(target)) return;
  const Entity leader = group_leader_or_self(r, target);
  if (!r.valid(leader)) return;
  SquadCombat* squad = r.try_get<SquadCombat>(leader);
  if (squad == nullptr) squad = &r.emplace<SquadCombat>(leader);
  // A squad that already has a target keeps it, and its engage value stays as it was.
  if (squad->target != kNullEntity) return;
  squad->target = vehicle;
  if (const Vehicle* hull = r.try_get<Vehicle>(vehicle)) {
    if (const DosRobotRecord* record = dat_record(vehicle_dat_record(hull->kind))) squad->engage = record->attr_36;
  }
}

}  // namespace

void gunner_pop_up(DosTankCrew& crew) {
  crew.fire_mark = kGunnerFireMark;
  // A ducking gunner below step 3 can be turned round here; one already at 3 or 4 only gets the
  // mark renewed.
  if (crew.phase < 1 && crew.crew_counter < 3) {
    crew.phase = 1;
    crew.timer = 5;
    crew.hatch_motion = 1;
  }
}

void gunner_duck(DosTankCrew& crew) {
  // A crew_counter of -1 is the fully lowered state, so there is nothing to send down, even when a
  // rise has just been ordered.
  if (crew.phase >= 0 && crew.crew_counter != -1) {
    crew.phase = -1;
    crew.timer = 25;
  }
}

// Each failed lookup returns the struct's defaults: no record, a weapon index past the table, or a
// weapon whose lowest defined bit is clear.
WeaponFireParams weapon_fire_params(int vehicle_kind) {
  WeaponFireParams p;
  const DosRobotRecord* record = dat_record(vehicle_dat_record(vehicle_kind));
  if (record == nullptr) return p;
  const auto& weapons = current_robots_dat.weapons;
  if (record->weapon >= weapons.size()) return p;
  const DosWeaponRecord& w = weapons[record->weapon];
  if ((w.defined & 1) == 0) return p;
  // The vehicle gun's own damage, rate and speed follow the record's first extra byte.
  p.range = static_cast<std::uint8_t>((w.range >> 3) & 0xFF);
  p.damage = w.extra[1];
  p.rate = w.extra[2];
  p.shot_speed = w.extra[3];
  return p;
}

std::int32_t crew_spread_radius(std::uint8_t intelligence, bool engaged) {
  // Intelligence 128 gives (128 - 40) / 4 = 22, or 24 when engaged, so an engaged vehicle scatters
  // its crew shots a little wider.
  return (128 - ((engaged ? 0 : intelligence >> 4) + (intelligence >> 2))) >> 2;
}

// The sign of phase picks the branch: positive rises, negative ducks, zero waits or shoots. Within
// phase 0, crew_counter 3 means up and counting down, 4 means a shot was just fired, and lower
// values do nothing until gunner_pop_up is called.
void tank_crew_tick(World& world, Entity vehicle, DosTankCrew& crew, const WeaponFireParams& params,
                    std::uint8_t direction) {
  crew.hatch = std::clamp(crew.hatch + crew.hatch_motion, 0, 2);
  // Rate 80 gives a wait of 20. A rate above 100 wraps, for example 110 to 246, which count_down
  // reports as run out on the next tick.
  const auto up_time = static_cast<std::uint8_t>(100 - params.rate);
  if (crew.phase > 0) {
    if (count_down(crew.timer)) {
      // The timer stays run out after its first expiry, so the counter climbs every tick from then
      // on. From -1 with timer 5, the first step comes on tick six and the gunner is up on tick
      // nine.
      const std::int32_t before = crew.crew_counter++;
      if (before >= 2) {
        crew.phase = 0;
        crew.timer = up_time;
      }
    }
  } else if (crew.phase < 0) {
    // From 3 the counter falls to -1 in four ticks; the last one returns phase to 0 and starts the
    // hatch closing, so the hatch stays open while the gunner sinks.
    const std::int32_t before = crew.crew_counter--;
    if (before <= 0) {
      crew.phase += 1;
      crew.hatch_motion = -1;
    }
  } else if (crew.crew_counter >= 4) {
    // This tick separates one shot from the next countdown: with a wait of 20, shots come 22 ticks
    // apart.
    crew.crew_counter -= 1;
    crew.timer = up_time;
  } else if (crew.crew_counter == 3 && count_down(crew.timer)) {
    // When tank_fire finds nothing to shoot at, the counter stays at 3 and the timer stays run
    // out, so the next tick tries again.
    tank_fire(world, vehicle, crew, params, direction);
  }
}

void tank_crew_fire(World& world, Entity vehicle) {
  Registry& r = world.registry;
  if (!r.valid(vehicle)) return;
  const OwnerTeam* owner = r.try_get<OwnerTeam>(vehicle);
  if (owner == nullptr || owner->team == 0) return;
  DosTankCrew* crew = r.try_get<DosTankCrew>(vehicle);
  if (crew == nullptr) crew = &r.emplace<DosTankCrew>(vehicle);
  // Suppression runs down once per call, whatever the gunner's phase, and stops at 0.
  if (DosCrewSuppression* s = r.try_get<DosCrewSuppression>(vehicle); s != nullptr && s->countdown > 0) --s->countdown;
  const Vehicle* hull = r.try_get<Vehicle>(vehicle);
  // Without a Vehicle component the weapon of kind 0 is used.
  const WeaponFireParams params = weapon_fire_params(hull != nullptr ? hull->kind : 0);
  const VehicleTurret* turret = r.try_get<VehicleTurret>(vehicle);
  const std::uint8_t direction = turret != nullptr ? turret->direction : 0;
  tank_crew_tick(world, vehicle, *crew, params, direction);
}

// The checks up to the reach test leave the crew untouched, so the shot can be retried. From there
// on the shot counts as taken: the cycle advances and the target's side is alerted, even if no
// projectile follows.
void tank_fire(World& world, Entity v, DosTankCrew& crew, const WeaponFireParams& p, std::uint8_t d) {
  Registry& r = world.registry;
  if (r.all_of<DosFactoryExit>(v)) return;
  const Health* health = r.try_get<Health>(v);
  const Combat* combat = r.try_get<Combat>(v);
  if (health == nullptr || health->current <= 0 || combat == nullptr || !r.all_of<Transform>(v)) return;
  // The direction is turned two eighths further and wrapped into 0..7, so 7 becomes 1.
  const SightedEnemy seen = find_sighted_enemy(world, v, static_cast<std::uint8_t>((d + 2) & 7));
  const Entity target = seen.enemy;
  if (target == kNullEntity || !r.all_of<Transform>(target)) return;
  // Both reach tests compare signed bytes, as the original did.
  const auto k = static_cast<std::int8_t>(seen.distance);
  // The vehicle's range is in pixels and is brought to 8-pixel steps to match the distance: 100
  // becomes 12.
  const auto vehicle_reach = static_cast<std::int32_t>(std::trunc(combat->range)) >> 3;
  if (k > static_cast<std::int8_t>(p.range) || k > vehicle_reach) return;

  crew.crew_counter = 4;
  crew.fire_mark = kGunnerFireMark;
  ai_note_threat(world, v, target);
  alert_group(r, target);
  alert_target_squad_of(world, v, target);

  // Both positions are copied, so later changes to the registry cannot leave dangling references.
  const Transform from = r.get<Transform>(v);
  const Transform at = r.get<Transform>(target);
  std::int32_t ax = at.x + (r.all_of<Cannon>(target) ? 8 : 0);
  std::int32_t ay = at.y;
  const std::uint8_t intelligence = get_vehicle_tier(r, v).intelligence;
  const CombatTarget* own = r.try_get<CombatTarget>(v);
  const bool engaged = own != nullptr && own->engaged != 0;
  const SpreadPoint aim = scatter_point(world, crew_spread_radius(intelligence, engaged), from.x, from.y, ax, ay);
  ax = aim.x;
  ay = aim.y;

  if (in_sound_viewport(r, from.x, from.y)) simulation_sounds().play_dos_sample("MACHGUN2", 110, 11025);
  // A zero speed or an aim point on the vehicle's own position gives the bullet no walk, so only
  // the sound and the alerts remain.
  if (p.shot_speed == 0 || (ax == from.x && ay == from.y)) return;
  engage_actor_at_aim(world, v, ax + 8, ay + 8);
  // The vehicle is checked again after the aim call, before its team is read and it is named as
  // shooter.
  if (!r.valid(v)) return;
  const std::uint8_t team = r.all_of<OwnerTeam>(v) ? r.get<OwnerTeam>(v).team : 0;
  Projectile shot;
  shot.kind = 0;
  shot.target = target;
  shot.damage = p.damage;
  shot.speed = static_cast<float>(p.shot_speed) * 17.5f;
  shot.lifetime = 30.0f;
  shot.position_x = static_cast<float>(from.x + 8);
  shot.position_y = static_cast<float>(from.y + 8);
  shot.homing = 0;
  shot.explodes = 0;
  shot.team = team;
  shot.straight_walker = 1;
  shot.pixels_per_tick = static_cast<float>(p.shot_speed);
  // A weapon range of 15 steps becomes 128 pixels, one step beyond the reach tested above.
  shot.range = static_cast<float>(p.range * 8 + 8);
  // Both ends get the same 8-pixel shift, so the line keeps its direction and length and starts
  // where the new entity is placed.
  start_straight_walk(shot, from.x + 8, from.y + 8, ax + 8, ay + 8);
  shot.snipe_chance = static_cast<float>(intelligence) / 256.0f;
  shot.shooter = v;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{from.x + 8, from.y + 8});
  r.emplace<Projectile>(e, shot);
}

}  // namespace vorn
