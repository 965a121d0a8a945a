#pragma once
// The member list of a group in formation order, and the operations nearly every order goes
// through: dropping a unit's movement orders, stopping a group's fire, and alerting a group.
#include <vector>

#include "ecs/entity.hpp"
#include "world/groups/group_leader.hpp"

namespace vorn {

class Registry;
struct World;

// Timers written here, in seconds: DOS tick counts / 17.5.
inline constexpr float kSquadHoldAlerted = 120.0f / 17.5f;
inline constexpr float kSquadHoldCalm = 30.0f / 17.5f;
inline constexpr float kSquadAlert = 75.0f / 17.5f;

// The group of an entity: the living minions of its leader (the Minion leader, valid or not) by
// formation offset (dy, then dx, then entity value: ties must not depend on storage order, since
// the list decides who throws the grenade remainder and who takes a building attack), with the
// leader in front when it is a living robot.
void group_members(std::vector<Entity>& out, const Registry& registry, Entity entity);
// Removes and clears every movement order of the entity; the Waypoint target stays.
void cancel_move_orders(World& world, Entity entity);
// Stops the fire of the entity's group; a robot or vehicle also gets a fresh order and puts its
// leader's squad on hold.
void cancel_fire_orders(World& world, Entity entity);
// Marks the entity's group as under attack.
void alert_group(Registry& registry, Entity entity);

}  // namespace vorn
