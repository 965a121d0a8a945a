#pragma once
// The squad bookkeeping when a unit dies or leaves its squad: squads that targeted it let go and a
// wiped-out squad's killers are credited; a leaving follower makes its squad re-number, a leaving
// leader hands the squad on; and the player's selection moves from a dying unit to the next group
// of its selection list. The death system, the projectile impact and the DOS pass call these.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// The entity that last received the selection from a dying unit (registry context variable).
struct DosSelectionHandover {
  Entity entity = kNullEntity;
};

// Clears every squad target on the dead unit; when its whole squad is gone, the attacking squad with
// the highest group number is credited (a radio line for the player, squad experience).
void group_member_died(World& world, Entity dead);
// On a DOS map, for infantry: a follower asks its squad to re-number, a leader promotes a follower.
void group_member_leaves(World& world, Entity unit);
// Moves the player's selection from a dying unit to the next group of its selection list.
void hand_over_selection(World& world, Entity dying);

}  // namespace vorn
