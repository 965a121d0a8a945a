/*
 * Keeps a list of met enemies in the registry's context, created when the first threat is noted,
 * and passes attacks on to an optional hook.
 */
#include "game/ai/threat_notes.hpp"

#include "ecs/registry.hpp"
#include "game/groups/group_records.hpp"
#include "world/components/context_records.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

void ai_note_threat(World& world, Entity unit, Entity enemy) {
  Registry& r = world.registry;
  const Registry& seen = r;  // the team and slot are only read
  if (!r.valid(unit) || !r.valid(enemy)) return;
  const OwnerTeam* team = seen.try_get<OwnerTeam>(unit);
  if (team == nullptr || !is_ai_team(r, team->team)) return;
  DosAiThreats* threats = r.ctx().find<DosAiThreats>();
  if (threats == nullptr) threats = &r.ctx().emplace<DosAiThreats>();
  // The noting unit is not part of the key, so a second unit of the same team meeting this enemy
  // adds nothing, while another computer team gets its own entry.
  for (const DosAiThreat& t : threats->threats) {
    if (t.attacker == enemy && t.team == team->team) return;
  }
  const DosActorSlot* slot = seen.try_get<DosActorSlot>(enemy);
  threats->threats.push_back(DosAiThreat{slot != nullptr ? slot->slot : -1, enemy, team->team});
}

void ai_on_unit_attacked(World& world, Entity victim, Entity attacker) {
  // The function is tested as well as the hook, since calling an empty std::function throws.
  if (const AiAttackHook* hook = world.registry.ctx().find<AiAttackHook>(); hook != nullptr && hook->fn) {
    hook->fn(world, victim, attacker);
  }
}

}  // namespace vorn
