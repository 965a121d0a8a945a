#include "game/groups/squad_attack.hpp"

#include <array>
#include <cmath>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "dos/tables/current_unit_tables.hpp"
#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/crew_reactions.hpp"
#include "game/combat/hostility.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/combat/infantry_weapons.hpp"
#include "game/combat/target_tests.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kPyroKind = 4;
constexpr std::uint8_t kLaserKind = 5;
constexpr std::uint8_t kApcKind = 4;
// Fast fire from a DOS rate of 92 on: round(100 - 17.5 x seconds between shots).
constexpr long kFastFireRate = 92;

struct FireChoice {
  std::uint8_t state = kRifleState;
  std::int8_t shots = 3;
};

FireChoice choose_fire(const World& world, Entity shooter, Entity target, bool was_rifle) {
  const Registry& r = world.registry;
  const Robot* robot = r.try_get<Robot>(shooter);
  const int kind = robot != nullptr ? robot->kind : 0;
  // The squad's fire choice reads the kind's configured record (the crew reactions its fixed one).
  const std::int32_t cls = dat_weapon_class(robot_dat_record(kind));
  if (cls == kFlamerClass || (cls < 0 && kind == kPyroKind)) return {kFlamerState, 1};
  if (cls == kLaserClass || (cls < 0 && kind == kLaserKind)) return {kLaserState, 1};
  const Combat& combat = r.get<Combat>(shooter);
  FireChoice c{kRifleState, static_cast<std::int8_t>(was_rifle ? 1 : 3)};
  // Worked in double here: at a cooldown of 17/35 s the single-precision rate of the fire cadence
  // gives 92 where this choice has always given 91.
  if (std::lround(100.0 - 17.5 * static_cast<double>(combat.cooldown)) >= kFastFireRate) c = {kFastRifleState, 1};
  if ((combat.flags & 1) != 0) return {kMissileState, 20};
  // The target first: most are robots, and the stock look-up only reads.
  if (r.any_of<Vehicle, Cannon>(target) && grenade_stock_holder(world, shooter) != kNullEntity) {
    return {kGrenadeState, 5};
  }
  return c;
}

std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// squad_target_of once some squad record exists. The squad's record is asked first: most squads
// asked have no fight, and every test here only reads. Out of line so that the plain answer below
// stays a few instructions.
[[gnu::noinline]] Entity fighting_squad_target(const Registry& r, const Storage<SquadCombat>& squads, Entity robot) {
  const SquadCombat* squad = squads.try_get(group_leader_or_self(r, robot));
  if (squad == nullptr || squad->target == kNullEntity) return kNullEntity;
  if (!r.all_of<DosInfantry>(robot)) return kNullEntity;
  const Combat* combat = r.try_get<Combat>(robot);
  if (combat == nullptr || !(combat->range > 0.0f)) return kNullEntity;
  return squad->target;
}

// The squad's target while it is still worth fighting; null otherwise.
Entity squad_target_of(const Registry& r, Entity robot) {
  // Idle robots ask this every turn; with no squad record anywhere the answer is plain.
  const Storage<SquadCombat>* squads = r.find_storage<SquadCombat>();
  if (squads == nullptr || squads->size() == 0) return kNullEntity;
  return fighting_squad_target(r, *squads, robot);
}

// start_attack; `hostile` when b is known to be a hostile target of a already.
void start_attack(World& world, Entity a, Entity b, bool hostile) {
  Registry& r = world.registry;
  if (!r.valid(a)) return;
  if (!is_native_mode(world) && r.all_of<DosInfantry, Transform, Heading>(a)) {
    if (hostile || is_hostile_target(r, a, b)) infantry_open_fire(world, a, b);
    return;
  }
  CombatTarget& ct = combat_target_of(r, a);
  ct.target = b;
  ct.active = 1;
  ct.held = 0;
  ct.engaged = 0;
  engage_each_other(world, a, b);
}

}  // namespace

void start_attack(World& world, Entity a, Entity b) { start_attack(world, a, b, false); }

void infantry_open_fire(World& world, Entity a, Entity b) {
  Registry& r = world.registry;
  if (!r.valid(a) || !r.valid(b)) return;
  // With no group hidden anywhere b's leader needs no finding.
  if (const Storage<DosGroupHidden>* hidden = std::as_const(r).find_storage<DosGroupHidden>();
      hidden != nullptr && !hidden->empty() && hidden->contains(group_leader_or_self(r, b))) {
    return;
  }
  const Entity own_leader = group_leader_or_self(r, a);
  const bool minion = r.all_of<Minion>(a);
  if (minion) {
    if (Waypoint* w = r.try_get<Waypoint>(a)) w->order_code = 0;
  } else {
    SquadCombat& squad = get_or_add<SquadCombat>(r, a);
    if (squad.target == kNullEntity) squad.target = b;
  }
  ai_note_threat(world, a, b);
  ai_on_unit_attacked(world, a, b);
  // Positions and combat records only read are looked up read-only.
  const Registry& seen = r;
  const Transform* from_at = seen.try_get<Transform>(a);
  const Transform* to_at = seen.try_get<Transform>(b);
  if (from_at == nullptr || to_at == nullptr) return;
  const Transform from = *from_at;
  // No step below moves b: its position is read once for the aim and the last sighting.
  const Transform to = *to_at;
  const std::int16_t dx = wrap16(to.x - from.x);
  const std::int16_t dy = wrap16(to.y - from.y);
  if (Heading* h = r.try_get<Heading>(a)) h->direction = heading_of_octant(octant_of(MapPoint{0, 0}, MapPoint{dx, dy}));

  const Combat* combat = seen.try_get<Combat>(a);
  if (combat == nullptr || !(combat->range > 0.0f)) return;
  const auto reach = static_cast<std::uint32_t>(static_cast<std::int32_t>(combat->range) & ~7);
  const std::uint32_t d2 = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy);
  const std::uint64_t target_found_at = r.layout_changes();
  const CombatTarget* own_target = seen.try_get<CombatTarget>(a);
  const std::uint8_t engaged = own_target != nullptr ? own_target->engaged : 0;
  if (reach * reach < d2) {
    walk_to_firing_spot(world, a, to.x, to.y, engaged);
    return;
  }

  const DosInfantryFire* previous = seen.try_get<DosInfantryFire>(a);
  const bool was_rifle = previous != nullptr && previous->weapon_state == kRifleState;
  order_attack(world, a, b);
  order_attack(world, b, a);

  const FireChoice choice = choose_fire(world, a, b, was_rifle);
  get_or_add<SquadCombat>(r, own_leader).target = b;
  alert_group(r, a);
  alert_group(r, b);
  // The pair check by unit statistics is the squad alarm: b's squad takes a unless it has a target.
  alert_target_squad(world, b, a);

  // Whether b is a gun: no step here gives or takes that record.
  const bool gun = r.all_of<Cannon>(b);
  // The aim roll: a calm robot with a steady enough hand fires dead-on without drawing.
  // The record found above while no component was added or removed since; the orders may have
  // changed its engagement, so that is read again.
  const CombatTarget* ct = r.layout_changes() == target_found_at ? own_target : seen.try_get<CombatTarget>(a);
#ifndef NDEBUG
  if (ct != seen.try_get<CombatTarget>(a)) {
    throw std::logic_error("opening fire: the held target record is not the shooter's own");
  }
#endif
  const std::uint8_t mark = ct != nullptr ? ct->engaged : 0;
  const DosInfantry* infantry = seen.try_get<DosInfantry>(a);
  const std::uint32_t w = infantry != nullptr ? infantry->wander_chance : 0;
  const std::uint32_t v = (w + (mark == 0 ? w >> 2 : 0)) & 0xFF;
  DosInfantryFire fire;
  fire.weapon_state = choice.state;
  fire.phase = was_rifle && choice.state == kRifleState ? 3 : 0;
  fire.countdown = choice.shots;
  fire.target = b;
  fire.dead_on = 1;
  if (mark != 0 || v < 128) {
    const std::uint16_t s = dos_rng_next(world, mark != 0 ? kAimRollEngagedSite : kAimRollSite);
    if (v < (s & 0x7Fu)) {
      const AimPoint aim = infantry_shot_setup(world, a, to.x, to.y, gun, choice.state, mark != 0);
      fire.dead_on = 0;
      fire.aim_x = aim.x;
      fire.aim_y = aim.y;
    }
  }
  fire.last_seen_x = to.x;
  fire.last_seen_y = to.y;
#ifndef NDEBUG
  if (gun != r.all_of<Cannon>(b)) {
    throw std::logic_error("opening fire: the target's gun record changed during the aim");
  }
  if (const Transform& now = seen.get<Transform>(b); now.x != to.x || now.y != to.y) {
    throw std::logic_error("opening fire: the target moved while the shooter turned to it");
  }
#endif
  fire.target_is_gun = gun ? 1 : 0;
  set_infantry_fire(r, a, fire);
  if (DosInfantry* inf = r.try_get<DosInfantry>(a)) inf->action_code = choice.state;
  CombatTarget& target = combat_target_of(r, a);
  target.target = b;
  target.active = 1;
  target.held = 0;
  if (!minion) {
    if (DosGroupFormation* f = r.try_get<DosGroupFormation>(a)) f->reform = 0;
  }
}

bool join_group_attack(World& world, Entity a) {
  Registry& r = world.registry;
  const Entity t = squad_target_of(r, a);
  if (t == kNullEntity) return false;
  const Entity leader = group_leader_or_self(r, a);
  SquadCombat& squad = r.get<SquadCombat>(leader);
  if (!is_hostile_target(r, a, t)) {
    squad.target = kNullEntity;
    return false;
  }
  if (!r.all_of<Minion>(a) && squad.engage != 0) return false;
  const std::uint16_t s = dos_rng_next(world, kJoinAttackSite);
  if ((s & 0x7Fu) > r.get<DosInfantry>(a).wander_chance) return false;
  spread_attack_over_group(world, a, t);
  return true;
}

bool follow_group_attack(World& world, Entity a) {
  Registry& r = world.registry;
  const Entity t = squad_target_of(r, a);
  if (t == kNullEntity) return false;
  const Entity leader = group_leader_or_self(r, a);
  const DosInfantry* lead = r.try_get<DosInfantry>(leader);
  const Waypoint* w = r.try_get<Waypoint>(leader);
  const bool ordered = (lead != nullptr && (lead->attack_flags & 1) != 0) || r.all_of<DosAttackOrder>(leader) ||
                       (w != nullptr && (w->order_code == kResumeAttack || w->order_code == kResumeAttackEnded));
  if (!ordered) {
    const std::uint16_t s = dos_rng_next(world, kJoinAttackSite);
    if ((s & 0x7Fu) > r.get<DosInfantry>(a).wander_chance) return false;
  }
  spread_attack_over_group(world, a, t);
  return true;
}

void spread_attack_over_group(World& world, Entity a, Entity t) {
  Registry& r = world.registry;
  order_attack(world, a, t);
  if (const Vehicle* v = r.valid(t) ? r.try_get<Vehicle>(t) : nullptr; v != nullptr && v->kind == kApcKind) {
    start_attack(world, a, t);
    return;
  }
  // Most groups fit the list on the stack; a larger one takes it from the heap.
  std::array<Entity, 32> room;
  std::vector<Entity> spill;
  Entity* list = room.data();
  std::size_t n = 0;
  if (r.valid(t)) {
    const Entity c = group_leader_or_self(r, t);
    // The kept members stay as they are while the hostility tests only read.
    const std::span<const Entity> minions = kept_group_minions(r, c);
    if (minions.size() + 1 > room.size()) {
      spill.resize(minions.size() + 1);
      list = spill.data();
    }
    if (is_hostile_target(r, a, c)) list[n++] = c;
    for (const Entity m : minions) {
      if (is_hostile_target(r, a, m)) list[n++] = m;
    }
  }
  const std::uint16_t s = dos_rng_next(world, kSpreadAttackSite);
  const std::size_t i = (static_cast<std::size_t>(s) * n) >> 16;
  // Only the draw came between the list and the attack: the member is still a hostile target.
  if (i < n) start_attack(world, a, list[i], true);
}

}  // namespace vorn
