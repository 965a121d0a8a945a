#pragma once
// What the combat code tells the computer player: an enemy a computer unit has met, and an attack
// on one of its units.
#include <functional>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// For a unit of a computer-controlled team: records the enemy (its actor slot, the enemy, the
// unit's team) in DosAiThreats, once per enemy and team.
void ai_note_threat(World& world, Entity unit, Entity enemy);

// The computer player's reaction to an attack on one of its units by `attacker`. Its idle units
// nearby are to be queued to strike back; that needs the computer player's dispatch queue, which
// does not exist yet, so until then this only hands the call to an AiAttackHook when the World
// has one (tests watch it) and otherwise does nothing.
void ai_on_unit_attacked(World& world, Entity victim, Entity attacker);
struct AiAttackHook {
  std::function<void(World&, Entity victim, Entity attacker)> fn;
};

}  // namespace vorn
