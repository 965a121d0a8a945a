#include "game/combat/crew_damage.hpp"

#include "ecs/registry.hpp"
#include "game/combat/projectile_impact.hpp"
#include "game/groups/group_orders.hpp"
#include "game/mission/mission_statistics.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kBuiltinArmour = 5;

// The crew is struck by a crew shot, or by a snipe on a manned unit of a team.
bool crew_struck(World& world, Entity e, const Projectile& p) {
  Registry& r = world.registry;
  if (!r.all_of<Driver>(e)) return false;
  if (p.crew_shot == 1) return true;
  if (p.snipe_chance <= 0.0f) return false;
  const OwnerTeam* team = r.try_get<OwnerTeam>(e);
  if (team == nullptr || team->team == 0) return false;
  return shared_lcg_next(world) < p.snipe_chance;
}

}  // namespace

void damage_vehicle_crew(World& world, Entity e, const Projectile& p) {
  Registry& r = world.registry;
  alert_group(r, e);
  if (const DosExitShield* shield = r.try_get<DosExitShield>(e); shield != nullptr && (shield->shielded & 1) != 0) {
    return;
  }
  if (crew_struck(world, e, p)) {
    Driver& crew = r.get<Driver>(e);
    const std::int32_t old = crew.crew_hp;
    crew.crew_hp -= p.damage;
    crew.crew_hp_max -= p.damage;
    if (p.damage < old) return;
    // The crew is dead: the hull stays whole and stands empty, neutral, for anyone to take.
    r.get<Driver>(e).crew_hp = 0;
    statistics_note_death(r, e);
    if (OwnerTeam* team = r.try_get<OwnerTeam>(e)) team->team = 0;
    if (r.all_of<Cannon>(e)) r.emplace_or_replace<DosWreck>(e);
    if (CombatTarget* ct = r.try_get<CombatTarget>(e)) ct->active = 0;
    if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->active = 0;
    if (Velocity* v = r.try_get<Velocity>(e)) *v = Velocity{};
    return;
  }
  if (!r.all_of<Health>(e)) return;
  std::int32_t h = p.damage > 0 ? p.damage : 0;
  if (r.any_of<Vehicle, Cannon>(e)) {
    const UnitStatRow* row = unit_stat_row_of(r, e);
    const std::int32_t armour = row != nullptr && row->armor_flat >= 0 ? row->armor_flat : kBuiltinArmour;
    // Armour as thick as the hit leaves only a chip, half of the time.
    if (armour < h) {
      h -= armour;
    } else {
      h = shared_lcg_next(world) < 0.5f ? 1 : 0;
    }
  }
  apply_damage_slowdown(r, e, h);
  r.get<Health>(e).current -= h;
}

}  // namespace vorn
