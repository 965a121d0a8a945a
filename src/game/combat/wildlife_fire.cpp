/*
 * Finds a roaming animal in front of an idle unit and plays out one shot at it.
 * acquire_wildlife_target lists the animals in a fixed order, runs the fan walk over them and
 * leaves a DosPointFireOrder on the unit. fire_at_wildlife then needs a DosWildlifeShot and
 * advances it by one step per call, through the aim, the shot and the firing pose. Combat targets,
 * moves, death and squad timers take precedence over the hunt, so both entry points test the
 * unit's state before they change it.
 */
#include "game/combat/wildlife_fire.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/config/settings_anim.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/sighting.hpp"
#include "game/combat/shot_setup.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/groups/halting.hpp"
#include "game/movement/walk_seams.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {

namespace {

constexpr std::uint8_t kFiringClip = 2;
// Pose numbers double as animation frames: 3 is held while aiming, the step to 4 fires, and going
// past 4 ends the sequence.
constexpr std::uint8_t kAimPhase = 3;
constexpr std::uint8_t kShotPhase = 4;
// Each pose lasts three calls, which matches the frame time of 3 / 17.5 set at the end of
// fire_at_wildlife.
constexpr std::uint8_t kPhaseLength = 3;
constexpr std::int8_t kResumeAfterWildlife = 12;
constexpr int kHighestPassableClass = 66;

// Whether an animal's tile can be fired at: on the map, passable and flat.
bool flat_map_tile(const World& world, std::int32_t ax, std::int32_t ay) {
  if (world.dos_map.empty()) return false;
  // Adding 8 picks the tile under the middle of a 16-pixel sprite: ax = 40 gives 48 >> 4 = tile 3,
  // and ax = -9 gives tile -1, which is refused below.
  const std::int32_t tx = (ax + 8) >> 4;
  const std::int32_t ty = (ay + 8) >> 4;
  if (tx < 0 || ty < 0 || static_cast<std::uint32_t>(tx) >= world.dos_map_width ||
      static_cast<std::uint32_t>(ty) >= world.dos_map_height) {
    return false;
  }
  // The top bit is not part of the terrain class, so it is masked off before the comparison.
  const std::uint8_t cls = world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)] & 0x7F;
  // The class limit has to be tested first because it also bounds the index into kTerrainHeight.
  return cls <= kHighestPassableClass && kTerrainHeight[cls] == 0;
}

void rest_pose(Animation& a) { a = Animation{.sequence = 0, .frame = 0, .frame_count = 1, .timer = 0.0f, .frame_time = 1.0f / 17.5f}; }

std::uint8_t fire_frame_count(int kind) {
  // Kinds above 5 borrow the clip of kind 0, and a clip without frames counts as 5 frames long.
  const std::int32_t frames = sim_settings().unit_anim.units[kind > 5 ? 0 : kind][kClipFire].frames;
  return static_cast<std::uint8_t>(frames <= 0 ? 5 : frames);
}

bool active_bit(const CombatTarget* t) { return t != nullptr && (t->active & 1) != 0; }

// Any true answer ends the shot. The component test comes first because the later lines, and
// fire_at_wildlife after them, use get on these components without checking.
bool shot_called_off(const Registry& r, Entity unit) {
  if (!r.all_of<Robot, Combat, CombatTarget, Transform, Heading, Animation, OwnerTeam>(unit)) return true;
  if (r.any_of<Dying, DuckState, DosFactoryExit, DosInfantryTerrainFire>(unit)) return true;
  // A pending path stops a unit without DosInfantry; one that has DosInfantry may go on shooting
  // while its path is pending.
  if (r.all_of<PathPending>(unit) && !r.all_of<DosInfantry>(unit)) return true;
  if (r.get<OwnerTeam>(unit).team == 0) return true;
  // A real combat target outranks an animal.
  if (active_bit(r.try_get<CombatTarget>(unit))) return true;
  if (const Health* hp = r.try_get<Health>(unit); hp != nullptr && hp->current < 1) return true;
  if (const Waypoint* w = r.try_get<Waypoint>(unit); w != nullptr && (w->active & 1) != 0) return true;
  // Squad timers are read from the leader, so a hold or an alert there silences the whole group.
  const Entity leader = group_leader_or_self(r, unit);
  if (const SquadTimers* t = r.try_get<SquadTimers>(leader); t != nullptr && (t->hold > 0.0f || t->alert > 0.0f)) {
    return true;
  }
  if (leader != unit) {
    if (active_bit(r.try_get<CombatTarget>(leader))) return true;
    if (const Waypoint* w = r.try_get<Waypoint>(leader); w != nullptr && w->active == 1) return true;
  }
  return false;
}

// The rifle, tracer or laser of the unit's weapon record, else of its kind.
void fire_wildlife_weapon(World& world, Entity unit, std::int32_t x, std::int32_t y) {
  const int kind = world.registry.get<Robot>(unit).kind;
  const RobotsDat& dat = current_robots_dat;
  // A negative record number turns into a huge unsigned value here and fails the range check,
  // which leads to the choice by kind below.
  const auto record = static_cast<std::size_t>(fixed_robot_record(kind));
  if (record < dat.robots.size()) {
    const std::size_t w = dat.robots[record].weapon;
    // A weapon record counts only with its defined bit set. Class 15 fires the rifle, class 16 the
    // tracer call with its last argument true, and other classes the same call with false.
    if (w < dat.weapons.size() && (dat.weapons[w].defined & 1) != 0) {
      const std::uint8_t cls = dat.weapons[w].weapon_class;
      if (cls == 15) {
        fire_rifle_at(world, unit, x, y);
      } else {
        fire_rifle_tracer(world, unit, x, y, cls == 16);
      }
      return;
    }
  }
  switch (kind) {
    case 4: fire_rifle_at(world, unit, x, y); break;
    case 5: fire_rifle_tracer(world, unit, x, y, true); break;
    default: fire_rifle_tracer(world, unit, x, y, false); break;
  }
}

// Returns false on both paths so that fire_at_wildlife can pass the result straight on. With a
// live combat target the firing flag and the pose are left alone, since they now belong to that
// fight.
bool call_off(Registry& r, Entity unit) {
  r.remove<DosWildlifeShot>(unit);
  if (active_bit(r.try_get<CombatTarget>(unit))) return false;
  if (Combat* c = r.try_get<Combat>(unit)) c->firing = 0;
  if (Animation* a = r.try_get<Animation>(unit); a != nullptr && a->sequence == kFiringClip) rest_pose(*a);
  return false;
}

}  // namespace

// Rejects units that are boarding, dying, ducking, on team 0 or already firing at terrain before
// it builds the animal list, which is the costly part.
bool acquire_wildlife_target(World& world, Entity unit, std::uint8_t d) {
  Registry& r = world.registry;
  if (const DosInfantry* inf = r.try_get<DosInfantry>(unit); inf != nullptr && (inf->boarding & 1) != 0) return false;
  if (!r.all_of<Robot, Combat, CombatTarget, Transform, Heading, Animation, OwnerTeam>(unit)) return false;
  if (r.any_of<Dying, DuckState, DosInfantryTerrainFire>(unit)) return false;
  if (r.get<OwnerTeam>(unit).team == 0) return false;
  const float radius = r.get<Combat>(unit).sight_range;
  if (radius <= 0.0f) return false;

  // Animals in spawn order; the ones without a motion record by entity value.
  const Storage<Animal>* animals = r.find_storage<Animal>();
  const Storage<Transform>* transforms = r.find_storage<Transform>();
  const Storage<DosAnimalMotion>* motions = r.find_storage<DosAnimalMotion>();
  if (animals == nullptr || transforms == nullptr) return false;
  std::vector<std::pair<std::uint64_t, SightCandidate>> keyed;
  keyed.reserve(animals->size());
  const auto& owners = animals->entities();
  const auto& records = animals->components();
  for (std::size_t i = 0; i < owners.size(); ++i) {
    const Entity e = owners[i];
    if ((records[i].state & 1) != 0) continue;
    const Transform* t = transforms->try_get(e);
    if (t == nullptr) continue;
    const DosAnimalMotion* m = motions != nullptr ? motions->try_get(e) : nullptr;
    // The sort key holds the order key in its upper 32 bits and the entity value in the lower 32,
    // so the order does not depend on how the storage happens to be arranged.
    const std::uint32_t key = m != nullptr ? m->order_key : to_integral(e);
    // Equal keys (an id equal to another's sequence number) keep a fixed order: by entity value.
    keyed.push_back({static_cast<std::uint64_t>(key) << 32 | to_integral(e), SightCandidate{e, t->x, t->y}});
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SightCandidate> ordered;
  ordered.reserve(keyed.size());
  for (const auto& k : keyed) ordered.push_back(k.second);
  SightCells cells;
  cells.assign(ordered);

  const Transform& at = r.get<Transform>(unit);
  // The direction is masked to 0..7. The test checks the animal's state and tile before the line
  // of sight, so the trace runs only for animals that could be fired at.
  const SightedEnemy found = walk_sighting_fan(cells, at.x, at.y, d & 7, [&](const SightCandidate& c) {
    const Animal* animal = r.try_get<Animal>(c.entity);
    return animal != nullptr && (animal->state & 1) == 0 && flat_map_tile(world, c.x, c.y) &&
           line_of_sight(world, unit, c.entity);
  });
  if (found.enemy == kNullEntity) return false;
  // Only the animal the walk returned is measured; if it is too far, no other is tried. With a
  // radius of 100 and both scales at 1, distance 12 passes (96) and 13 fails (104).
  if (static_cast<float>(8 * found.distance) > radius * sim_settings().combat.range_scale * sim_settings().combat.aggro_scale) return false;
  const Transform& prey = r.get<Transform>(found.enemy);

  // The order holds the animal's position at this moment, not the animal, so the shot goes to that
  // point even if the animal walks on.
  r.emplace_or_replace<DosPointFireOrder>(unit, DosPointFireOrder{prey.x, prey.y});
  if (Waypoint* w = r.try_get<Waypoint>(unit)) w->order_code = kResumeAfterWildlife;
  ai_drop_dispatch_entries(world, group_leader_or_self(r, unit));
  return true;
}

bool fire_at_wildlife(World& world, Entity unit) {
  Registry& r = world.registry;
  DosWildlifeShot* q = r.try_get<DosWildlifeShot>(unit);
  if (q == nullptr) return false;
  if (shot_called_off(r, unit)) return call_off(r, unit);

  bool wait = false;
  // The pass that finds wait at 1 no longer counts as waiting, so the shot may fall in the same
  // pass that uses up the last count.
  if (q->wait > 0) {
    wait = q->wait != 1;
    --q->wait;
  }
  --q->start_phase;
  if (q->start_phase == 0) {
    // Every third call moves to the next pose. Starting from pose 3 with start_phase 3 and wait 5,
    // the third call still waits and stays at 3, and the sixth fires.
    q->start_phase = kPhaseLength;
    ++q->shots;
    // The firing pose has had its three calls: drop the record first, then rest and halt the unit.
    if (q->shots > kShotPhase) {
      r.remove<DosWildlifeShot>(unit);
      r.get<Combat>(unit).firing = 0;
      rest_pose(r.get<Animation>(unit));
      infantry_halt(world, unit);
      return true;
    }
    if (q->shots == kShotPhase && wait) {
      // Still cooling down: going back to the aiming pose makes the next attempt fall three calls
      // later.
      q->shots = kAimPhase;
    } else if (q->shots == kShotPhase) {
      fire_wildlife_weapon(world, unit, q->x, q->y);
      // The shot may have made records: look everything up again.
      q = r.try_get<DosWildlifeShot>(unit);
      Combat* combat = r.try_get<Combat>(unit);
      if (q == nullptr || combat == nullptr) return true;
      combat->elapsed = 0.0f;
      // The cooldown is turned into a number of passes, 17.5 to the second: 2.0 becomes 35.
      q->wait = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::round(combat->cooldown * 17.5f)));
    }
  }
  Animation& a = r.get<Animation>(unit);
  a.sequence = kFiringClip;
  // The frame is set from the pose on each call and the timer is zeroed, so this record, not the
  // animation clock, drives the picture.
  a.frame = q->shots;
  a.frame_count = fire_frame_count(r.get<Robot>(unit).kind);
  a.timer = 0.0f;
  a.frame_time = 3.0f / 17.5f;
  return true;
}

}  // namespace vorn
