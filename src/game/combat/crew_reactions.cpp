// Crew reactions, squad alarm, crew weapon class and the random point of a tile.
#include "game/combat/crew_reactions.hpp"

#include <array>
#include <utility>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/combat/tank_crew.hpp"
#include "game/units/unit_stats.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// A light or infantry target that has just been reacted to is left alone until
// count_down_crew_suppression has run this many times.
constexpr std::uint8_t kSuppressionPasses = 136;

// Adds a quarter, rounded down, and keeps 8 bits: 60 becomes 75, and 103 becomes 128, which
// skill_roll passes without a draw.
std::uint8_t boosted(std::uint8_t s) { return static_cast<std::uint8_t>(s + s / 4); }

}  // namespace

// Kind 0 and kinds outside 1 to 5 share record 2, so the index never leaves the table; kind 5
// gives 18.
std::int32_t fixed_robot_record(int kind) {
  static constexpr std::array<std::int32_t, 6> kRecord = {2, 6, 4, 3, 17, 18};
  return kind >= 1 && kind <= 5 ? kRecord[static_cast<std::size_t>(kind)] : 2;
}

// Passes when the skill reaches a random number from 0 to 127. A boosted 60 counts as 75 and
// passes on 0 to 75; with no_boost set it passes only on 0 to 60. A boosted skill of 128 or more
// returns before the draw and leaves ctx.rolls alone, so the next roll still counts as the first.
bool skill_roll(std::uint8_t skill, std::uint8_t no_boost, SkillRollContext& ctx) {
  const std::uint8_t c = no_boost != 0 ? skill : boosted(skill);
  if (no_boost == 0 && c >= 128) return true;
  World& world = ctx.world;
  std::uint16_t state = 0;
  if (ctx.rolls == 0) {
    state = dos_rng_next(world, ctx.vehicle_retaliation != 0 ? kCrewRollRetaliationSite : kCrewRollSite);
  } else {
    // The second draw is booked to the target's slot. The old actor must be put back afterwards,
    // or later draws would be traced to the wrong unit.
    const std::int32_t saved = world.trace_actor;
    if (const DosActorSlot* slot = std::as_const(world.registry).try_get<DosActorSlot>(ctx.target)) {
      world.trace_actor = slot->slot;
    }
    state = dos_rng_next(world, ctx.target_retaliation != 0 ? kCrewRollRetaliationSite : kCrewRollSite);
    world.trace_actor = saved;
  }
  ++ctx.rolls;
  return c >= (state & 0x7f);
}

// Picks how the vehicle's crew answers a target: 0 leaves the gunner as he is, 1 brings him up, 2
// makes him duck. The random draws and the target's countdown happen even when the vehicle has no
// DosTankCrew, so moving that check up would shift the random sequence.
void tank_crew_target_reaction(World& world, Entity vehicle, Entity target) {
  Registry& r = world.registry;
  const Registry& seen = r;  // the two units' records are only read, bar the crew and its marks
  if (!r.valid(vehicle) || !r.valid(target)) return;
  // Class 3 stays for a target that is no robot, vehicle or cannon, and for a robot whose combat
  // flags are set; it ends in reaction 1 without a roll.
  int target_class = 3;
  bool light = false;
  std::uint8_t target_skill = 0;
  if (const Robot* robot = seen.try_get<Robot>(target)) {
    const Combat* combat = seen.try_get<Combat>(target);
    target_class = combat != nullptr && combat->flags != 0 ? 3 : 0;
    const DosInfantry* infantry = seen.try_get<DosInfantry>(target);
    target_skill = infantry != nullptr ? infantry->wander_chance : robot_intelligence(robot->kind);
  } else if (const Vehicle* hull = seen.try_get<Vehicle>(target)) {
    target_class = 1;
    light = hull->kind == 0;
    target_skill = get_vehicle_tier(r, target).intelligence;
  } else if (const Cannon* gun = seen.try_get<Cannon>(target)) {
    target_class = 2;
    light = gun->kind == 1;
    target_skill = get_vehicle_tier(r, target).intelligence;
  }
  const CombatTarget* own = seen.try_get<CombatTarget>(vehicle);
  const std::uint8_t vehicle_retaliation = own != nullptr ? own->engaged : 0;
  const CombatTarget* theirs = seen.try_get<CombatTarget>(target);
  const std::uint8_t target_retaliation = theirs != nullptr ? (theirs->engaged & 1) : 0;
  const std::uint8_t vehicle_skill = get_vehicle_tier(r, vehicle).intelligence;
  // The mark sits on the target, not on the vehicle, so one vehicle's reaction also holds back the
  // others facing the same target.
  DosCrewSuppression* suppression = r.try_get<DosCrewSuppression>(target);
  if (suppression == nullptr) suppression = &r.emplace<DosCrewSuppression>(target);

  int reaction = 0;
  if (light || target_class == 0) {
    if (suppression->countdown == 0) {
      suppression->countdown = kSuppressionPasses;
      reaction = 1;
      SkillRollContext ctx{world, 0, target, vehicle_retaliation, target_retaliation};
      // The target rolls only after the vehicle has passed, so a failed first roll costs one draw
      // fewer and leaves the gunner popping up.
      if (skill_roll(vehicle_skill, vehicle_retaliation, ctx)) {
        // The target's skill less 30 as a signed byte; below 0 it is 0.
        const auto t = static_cast<std::int8_t>(static_cast<std::uint8_t>(target_skill - 30));
        // A target skill of 20 gives -10 and rolls as 0, which passes only on a draw of 0; a skill
        // of 80 rolls as 50, or 62 when boosted.
        if (skill_roll(t < 0 ? 0 : static_cast<std::uint8_t>(t), target_retaliation, ctx)) reaction = 2;
      }
    }
  } else if (target_class == 1 || target_class == 2) {
    reaction = 2;
  } else {
    reaction = 1;
  }

  DosTankCrew* crew = r.try_get<DosTankCrew>(vehicle);
  if (crew == nullptr) return;
  if (reaction == 2) {
    gunner_duck(*crew);
  } else if (reaction == 1) {
    gunner_pop_up(*crew);
  }
}

// Records the attacker on the leader's SquadCombat, creating it if needed. The first attacker
// stays until the target is cleared elsewhere; later calls change nothing.
void alert_target_squad(World& world, Entity unit, Entity attacker) {
  Registry& r = world.registry;
  if (!r.valid(unit)) return;
  const Entity leader = group_leader_or_self(r, unit);
  if (r.all_of<Dying>(leader)) return;
  if (!r.all_of<Robot>(unit) && !r.all_of<DosGroupIndex>(leader)) return;
  SquadCombat* squad = r.try_get<SquadCombat>(leader);
  if (squad == nullptr) squad = &r.emplace<SquadCombat>(leader);
  if (squad->target != kNullEntity) return;
  squad->target = attacker;
  std::int32_t record = -1;
  const Registry& seen = r;
  if (const Robot* robot = seen.try_get<Robot>(unit)) {
    record = robot_dat_record(robot->kind);
  } else if (const Vehicle* hull = seen.try_get<Vehicle>(unit)) {
    record = vehicle_dat_record(hull->kind);
  } else if (const Cannon* gun = seen.try_get<Cannon>(unit)) {
    record = cannon_dat_record(gun->kind);
  }
  const auto& robots = current_robots_dat.robots;
  // The value comes from the record of the unit passed in, not of its leader, and is 0 when there
  // is no such record.
  squad->engage = record >= 0 && static_cast<std::size_t>(record) < robots.size()
                      ? robots[static_cast<std::size_t>(record)].attr_36
                      : 0;
}

// Returns -1 for a record or weapon index out of range or a weapon whose defined bit is clear, so
// callers can tell that from class 0.
std::int32_t dat_weapon_class(std::int32_t record) {
  const RobotsDat& dat = current_robots_dat;
  if (record < 0 || static_cast<std::size_t>(record) >= dat.robots.size()) return -1;
  const std::size_t w = dat.robots[static_cast<std::size_t>(record)].weapon;
  if (w >= dat.weapons.size() || (dat.weapons[w].defined & 1) == 0) return -1;
  return dat.weapons[w].weapon_class;
}

// The loaded table wins, even with class 0; the switch serves only when the lookup gives -1.
std::uint8_t robot_weapon_class(int kind) {
  if (const std::int32_t cls = dat_weapon_class(fixed_robot_record(kind)); cls >= 0) {
    return static_cast<std::uint8_t>(cls);
  }
  switch (kind) {
    case 3: return kRocketClass;
    case 4: return kFlamerClass;
    case 5: return kLaserClass;
    default: return 0;
  }
}

std::uint8_t driver_weapon_class(const Registry& registry, Entity hull) {
  const Driver* driver = registry.try_get<Driver>(hull);
  return driver != nullptr ? robot_weapon_class(driver->crew_kind) : 0;
}

// For cell 130, column 2 and row 1, x falls in 24 to 39 and y in 14 to 29. The first draw sets y
// and the second x, so swapping them would change the points. The caller's draws counter picks the
// site and moves on only outside native mode.
TilePoint random_point_in_tile(World& world, std::uint32_t cell, std::uint32_t& draws) {
  std::uint32_t r1 = 0;
  std::uint32_t r2 = 0;
  if (!is_native_mode(world)) {
    r1 = dos_rng_next(world, draws++ == 0 ? kTilePointFirstSite : kTilePointNextSite);
    r2 = dos_rng_next(world, draws++ == 0 ? kTilePointFirstSite : kTilePointNextSite);
  } else {
    r1 = lcg_step(world.shared_lcg) >> 8;
    r2 = lcg_step(world.shared_lcg) >> 8;
  }
  return TilePoint{static_cast<std::uint16_t>(16 * (cell % 128) + (r2 & 15) - 8),
                   static_cast<std::uint16_t>(16 * (cell / 128) + (r1 & 15) - 2)};
}

void count_down_crew_suppression(Registry& registry) {
  Storage<DosCrewSuppression>* marks = registry.find_storage<DosCrewSuppression>();
  if (marks == nullptr) return;
  for (DosCrewSuppression& m : marks->components()) {
    // Stops at 0, the value that lets the target be reacted to again; the mark itself stays on the
    // unit.
    if (m.countdown > 0) --m.countdown;
  }
}

}  // namespace vorn
