/*
 * Turns one blast into losses for the units and animals near it. For a unit the path runs from a
 * box test through its reaction to the blast's source, sparks and the loss of health to an
 * immediate death, while the configurable box just lowers health, marks killed robots and alerts
 * groups. Reactions and deaths can change the registry, so blast_damage_units works on a list
 * taken beforehand and tests its entities again. Armour chips come from the shared generator, so
 * the order of the victims affects later draws.
 */
#include "game/combat/blast_units.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "audio/speech/speech_clock.hpp"
#include "audio/speech/unit_radio.hpp"
#include "ecs/registry.hpp"
#include "game/ai/threat_notes.hpp"
#include "game/combat/aiming.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/combat/projectile_impact.hpp"
#include "game/death/blast_death.hpp"
#include "game/death/death_system.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/combat_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/groups/group_leader.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kBuiltinArmour = 5;
constexpr std::uint8_t kCrane = 6;
constexpr std::uint8_t kApc = 4;
constexpr std::uint8_t kJeep = 0;
constexpr std::int32_t kSparkSprite = 250;
constexpr std::int32_t kSparkKind = 6;
constexpr std::int32_t kDeathPieceSprite = 1652;

// The result is used as a shift count, so the clamp bounds the work: at detail 3 a vehicle throws
// 4 << 3 = 32 sparks.
int detail_of(const World& world) { return std::clamp(world.fx_detail, 0, 3); }

std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* t = r.try_get<OwnerTeam>(e);
  return t != nullptr ? t->team : 0;
}

bool gun_like(const World& world, Entity e) {
  return world.registry.all_of<DosGunState>(e) || uses_dos_turret_step(world, e);
}

const DosDeadActorRecord* dead_record_of(const Registry& r, Entity source) {
  const DosDeadActorRecords* records = r.ctx().find<DosDeadActorRecords>();
  if (records == nullptr) return nullptr;
  for (const DosDeadActorRecord& record : records->records)
    if (record.entity == source) return &record;
  return nullptr;
}

// The victim turns on the unit that caused the blast, or on where a dead one last stood.
void react_to_source(World& world, Entity victim, Entity source) {
  Registry& r = world.registry;
  // A live source must still hold its actor slot and belong to a team other than 0. One that fails
  // a test here falls through to the dead records and has to be found there for anything to
  // happen.
  if (r.valid(source) && !r.all_of<Dying>(source) && r.all_of<DosActorSlot>(source) && team_of(r, source) != 0) {
    if (gun_like(world, victim)) aim_at_target(world, source, victim);
    ai_on_unit_attacked(world, victim, source);
    return;
  }
  const DosDeadActorRecord* dead = dead_record_of(r, source);
  if (dead == nullptr) return;
  if (!gun_like(world, victim) || !r.all_of<OwnerTeam>(victim) || team_of(r, victim) == dead->team) return;
  const Vehicle* vehicle = r.try_get<Vehicle>(victim);
  if (vehicle != nullptr && vehicle->kind == kCrane) return;

  const Transform& at = r.get<Transform>(victim);
  const Entity leader = group_leader_or_self(r, victim);
  // A victim whose group is under an order reacts only if the dead unit's place is near enough;
  // without an order this distance test is skipped.
  if (const DosGroupOrder* order = r.try_get<DosGroupOrder>(leader); order != nullptr && order->kind != 0) {
    const Combat* combat = r.try_get<Combat>(victim);
    // Reach is counted in whole steps of 8. With range 100 and scale 1, rt is 12 and the bonus
    // makes the reach 104, but an APC gets no bonus and stops at 96.
    const std::int32_t rt = combat != nullptr ? static_cast<std::int32_t>(combat->range / 8.0f) : 0;
    const std::int32_t bonus = vehicle != nullptr && vehicle->kind == kApc && rt != 0 ? 0 : 1;
    const float reach = sim_settings().combat.range_scale * static_cast<float>(rt + bonus) * 8.0f;
    const auto dx = static_cast<float>(at.x - dead->x + 12);
    const auto dy = static_cast<float>(at.y - dead->y + 8);
    if (dx * dx + dy * dy > reach * reach) return;
  }
  if (vehicle != nullptr && (vehicle->kind == kJeep || vehicle->kind == kApc)) {
    if (!SightLineFrom(world, victim).to_position(dead->x, dead->y, dead->vehicle != 0)) return;
  }
  if (const SquadTimers* timers = r.try_get<SquadTimers>(leader); timers != nullptr && timers->hold > 0.0f) return;

  CombatTarget& target = combat_target_of(r, victim);
  // Kept before the record is overwritten, because the radio report at the end is for a victim
  // that was not already engaged.
  const std::uint8_t was_engaged = target.engaged;
  target.target = dead->entity;
  target.active = 1;
  target.engaged = 1;
  if (r.all_of<DosGunState>(victim)) r.remove<DosAttackPoint>(victim);
  r.emplace_or_replace<DosTurretRobotTarget>(victim, DosTurretRobotTarget{dead->entity});
  if ((was_engaged & 1) == 0) radio_report_attacked_offscreen(r, victim, kSpeechNow);
}

}  // namespace

std::int32_t blast_hull_damage(World& world, Entity entity, std::int32_t damage) {
  if (damage < 1) return 0;
  Registry& r = world.registry;
  if (!r.any_of<Vehicle, Cannon>(entity)) return damage;
  const UnitStatRow* row = unit_stat_row_of(r, entity);
  // A row value of 0 is real armour and a negative one selects the built-in 5. Damage 20 then
  // leaves 15, while damage 3 leaves -2 and goes to the draw.
  const std::int32_t armour = row != nullptr && row->armor_flat >= 0 ? row->armor_flat : kBuiltinArmour;
  std::int32_t d = damage - armour;
  if (d <= 0) d = shared_lcg_next(world) < 0.5f ? 1 : 0;
  apply_damage_slowdown(r, entity, d);
  return d;
}

void blast_damage_units(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::uint8_t team,
                        bool box_flag, Entity source) {
  Registry& r = world.registry;
  // The wide box is lopsided: about (100, 100) it spans 74 to 138 across and 69 to 115 down,
  // against 78 to 122 and 84 to 116 for the other.
  const std::vector<Entity> victims = box_flag ? robots_in_box(r, x - 26, y - 31, x + 38, y + 15)
                                               : robots_in_box(r, x - 22, y - 16, x + 22, y + 16);
  const int detail = detail_of(world);
  for (const Entity e : victims) {
    if (!r.valid(e) || is_dying_or_item(r, e) || !r.all_of<Health, Transform>(e)) continue;
    if (r.get<Health>(e).current < 1) continue;
    if (team != 0 && !box_flag && r.all_of<OwnerTeam>(e) && team_of(r, e) == team) continue;
    // The reaction comes before the damage, so a victim that this blast kills or that its exit
    // shield protects can react too.
    if (!box_flag && source != kNullEntity) react_to_source(world, e, source);
    if (!r.valid(e)) continue;
    const bool vehicle = r.all_of<Vehicle>(e);
    // A copy, because the position is still needed for the effects after the death code has run.
    const Transform at = r.get<Transform>(e);
    const int sparks = box_flag ? 2 : (vehicle ? 4 : 1) << detail;
    for (int i = 0; i < sparks; ++i) spawn_fx_particles(world, at.x - 146, at.y - 82, 1, kSparkSprite, kSparkKind, !vehicle);
    if (const DosExitShield* shield = r.try_get<DosExitShield>(e); shield != nullptr && shield->shielded == 1) {
      alert_group(r, e);
      continue;
    }
    if (r.any_of<Vehicle, Cannon>(e)) apply_damage_slowdown(r, e, damage);
    apply_health_damage(r, e, r.get<Health>(e).current, damage);
    alert_group(r, e);
    if (r.get<Health>(e).current > 0) continue;
    const std::uint8_t owner = team_of(r, e);
    if (r.all_of<Robot>(e)) {
      r.emplace_or_replace<BlastDeath>(e, BlastDeath{1});
      run_death_system(world, e);
      spawn_fx_particles(world, at.x - 152, at.y - 84, owner, kDeathPieceSprite, 0, false);
    } else {
      const bool cannon = r.all_of<Cannon>(e);
      destroy_with_fx(world, e, !cannon);
      if (!box_flag && cannon) spawn_debris_burst(world, at.x, at.y, 2 << detail, owner);
    }
  }
}

void blast_damage_units_box(World& world, std::int32_t x, std::int32_t y, std::int32_t damage, std::uint8_t team,
                            std::int32_t box_width, std::int32_t box_height) {
  Registry& r = world.registry;
  const std::int32_t w = box_width > 0 ? box_width : sim_settings().combat.aoe_w;
  const std::int32_t h = box_height > 0 ? box_height : sim_settings().combat.aoe_h;
  const float half_w = static_cast<float>(w) / 2.0f;
  const float half_h = static_cast<float>(h) / 2.0f;
  // Deaths are not carried out in this loop: a unit at or below 0 health is left in the registry,
  // and a robot gets the blast mark for the code that handles its death.
  for (const Entity e : r.view<Transform, Health>(exclude<Dying, Projectile, Flag, BridgeState, Building, Rock>)) {
    Health& health = r.get<Health>(e);
    if (health.current <= 0 || r.all_of<DosItem>(e)) continue;
    if (team != 0 && r.all_of<OwnerTeam>(e) && team_of(r, e) == team) continue;
    const Transform& t = r.get<Transform>(e);
    const auto cx = static_cast<float>(t.x + 8);
    const auto cy = static_cast<float>(t.y + 8);
    // Edges count as inside. For x 100 and width 32, a unit at 108 has its centre at 116 and is
    // hit, one at 109 is missed.
    if (std::abs(cx - static_cast<float>(x)) > half_w || std::abs(cy - static_cast<float>(y)) > half_h) continue;
    health.current -= blast_hull_damage(world, e, damage);
    if (health.current <= 0 && r.all_of<Robot>(e)) set_blast_death(r, e);
    alert_group(r, e);
  }
}

void blast_damage_animals(World& world, std::int32_t x, std::int32_t y, bool wide) {
  Registry& r = world.registry;
  const std::int32_t ox = wide ? 26 : 22;
  const std::int32_t oy = wide ? 31 : 16;
  std::vector<std::pair<std::uint32_t, Entity>> animals;
  for (const Entity e : r.view<Animal, Transform>()) {
    const DosAnimalMotion* m = r.try_get<DosAnimalMotion>(e);
    animals.emplace_back(m != nullptr ? m->order_key : static_cast<std::uint32_t>(e), e);
  }
  // The order decides the outcome, since each kill moves the test point and animals already passed
  // over are not tried again. Equal keys fall back to the entity number.
  std::stable_sort(animals.begin(), animals.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
  for (const auto& [key, e] : animals) {
    if (!r.valid(e) || !r.all_of<Animal, Transform>(e)) continue;
    if (const DosAnimalMotion* m = r.try_get<DosAnimalMotion>(e); m != nullptr && (m->wait & 0xFF) != 0) continue;
    if ((r.get<Animal>(e).state & 1) != 0) continue;
    const Transform at = r.get<Transform>(e);
    const std::int32_t dx = static_cast<std::int16_t>(at.x - (x - ox));
    const std::int32_t dy = static_cast<std::int16_t>(at.y - (y - oy));
    if (std::abs(dx) > 24 || std::abs(dy) > 24) continue;
    fling_dead_animal(world, e);
    // Adding the offset cancels the subtraction in the test, so the next animals are measured from
    // the one just killed. In the narrow case x 100 tests about 78; an animal at 100 dies, and one
    // at 124 is then exactly 24 away, though it was 46 from the first point.
    x = at.x + ox;
    y = at.y + oy;
  }
}

}  // namespace vorn
