#pragma once
// What a squad does when one of its members dies: the group's own bookkeeping. The death system and
// the crew snipe call these at fixed points of their sequences. Until the infantry squads keep that
// bookkeeping they change nothing; the calls stay where they belong so the order of events is
// already the final one.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// A member died: the group's combat target and the member's group slot are cleared; a wiped-out
// group is reported.
void group_member_died(World& world, Entity entity);
// The selection marks of a dying unit move to the next member of its group.
void hand_over_selection(World& world, Entity entity);

}  // namespace vorn
