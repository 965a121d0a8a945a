#pragma once
// Where an infantry robot goes once it has walked to its Waypoint: the next node of a detour, the
// second leg of a fort assault, the next node of its route, or its formation slot; what a robot
// does on arrival; and how a dead leader's orders move to its successor.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/groups/held_robot.hpp"

namespace vorn {

struct World;

// Picks and starts the robot's next leg. Bit 0 of force takes the slot also while the group is not
// re-forming, and always the long way round (slot - 8 first).
void infantry_next_leg(World& world, Entity unit, std::int32_t force);
// The same with the robot's records as the caller holds them, and its leader when given.
void infantry_next_leg(World& world, Entity unit, std::int32_t force, const HeldRobot& held,
                       const HeldLeader* leader = nullptr);
// Advances along the detour or route only; true when it started (or stands at) a next node.
bool follow_route_step(World& world, Entity unit);
// Runs once when the robot has reached its waypoint: pickups and flag runs end, attacks resume and
// members go back to their slots.
void infantry_arrived(World& world, Entity unit);
// A dead leader's route, fort assault and attack state go to its successor.
void hand_over_leader_orders(World& world, Entity old_leader, Entity new_leader);

}  // namespace vorn
