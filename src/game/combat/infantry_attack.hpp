#pragma once
// The infantry side of an engagement in the DOS pass: the walk to a firing spot, the decision to
// open fire, giving up, the group's experience, and the hand-back to the group's standing order.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct DosGroupOrder;

// Trace ids of the close-range side-step and of the spreading minions of a stopping leader.
inline constexpr std::uint32_t kSideStepFirstSite = 0x7272a;
inline constexpr std::uint32_t kSideStepSecondSite = 0x72735;
inline constexpr std::uint32_t kSpreadFirstSite = 0x6d5cf;
inline constexpr std::uint32_t kSpreadSecondSite = 0x6d5de;

// DOS states of the attack.
inline constexpr std::uint8_t kWalkingState = 2;
inline constexpr std::uint8_t kAttackState = 8;
// Waypoint resume codes (read as signed bytes).
inline constexpr std::int8_t kResumeWalk = 1;
inline constexpr std::int8_t kResumeGroupAttack = 2;
inline constexpr std::int8_t kResumeAttack = 5;
inline constexpr std::int8_t kResumeAttackEnded = -5;  // 251

// Hands a unit its group's move again: the waypoint notes order code `code` and the order's point,
// and a dispatch carrying the order's dispatch flag is made to move now.
void reissue_group_move(Registry& registry, Entity unit, std::int8_t code, const DosGroupOrder& order);

// One attack-order step; true ends the unit's handling for this turn.
bool infantry_attack_step(World& world, Entity unit);
// The attack-state step; true when it opened fire or stopped the attack, false while the target is
// not yet in reach.
bool infantry_fire_step(World& world, Entity unit);
// A squad member handed the squad's target opens fire on its CombatTarget when that is still a
// hostile target; false, with nothing changed, when it is not.
bool infantry_can_engage(World& world, Entity robot);
// Starts the walk toward a firing position at (x, y).
void walk_to_firing_spot(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t retaliation);
// Within 7/8 of the weapon range and no raised ground on the tile line between the two.
bool target_within_range(const World& world, Entity unit, Entity target);
// The hostile member of the target's group nearest the shooter; the target itself when it is not
// a robot; null when none.
Entity nearest_target_group_member(const Registry& registry, Entity shooter, Entity target);
// The same with the group's members taken from the lists the registry keeps.
Entity nearest_target_group_member(Registry& registry, Entity shooter, Entity target);
// At most two gains a group, at least 170 passes apart.
void gain_group_experience(World& world, Entity unit);
// After an attack or on arrival at (x, y), the unit's present position: the group leader goes back
// to its group order.
void return_to_group_order(World& world, Entity unit, std::int32_t x, std::int32_t y);
// Sends a unit back to the order of its group.
void reissue_group_order(World& world, Entity unit);
// End-of-turn upkeep in the attack state.
void infantry_attack_upkeep(World& world, Entity unit, std::int32_t x0, std::int32_t y0, std::int32_t step,
                            bool arrived);

}  // namespace vorn
