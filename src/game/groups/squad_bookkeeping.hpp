#pragma once
// What a squad does when one of its members dies, leaves or stops: the group's own bookkeeping.
// The death system and the attack steps call these at fixed points of their sequences. Until the
// infantry squads keep that bookkeeping they change nothing; the calls stay where they belong so
// the order of events is already the final one.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// A member died: the group's combat target and the member's group slot are cleared; a wiped-out
// group is reported.
void group_member_died(World& world, Entity entity);
// A member leaves the group (a leader hands the group to its first living member).
void group_member_leaves(World& world, Entity entity);
// The selection marks of a dying unit move to the next member of its group.
void hand_over_selection(World& world, Entity entity);
// Ends an infantry unit's walk or fire and decides what it does next.
void infantry_halt(World& world, Entity entity);

}  // namespace vorn
