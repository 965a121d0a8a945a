#pragma once
// The idle life of a DOS robot: looking round, turning and short wanders in the idle state, the
// fidget timer and the posed animations it starts (states 26 to 45), the flinch, the look-up at
// startled birds (state 70), and the step of a robot standing in its formation slot (state 7).
// Every draw is a main-stream draw under the trace ids below, in the original program's order.
#include <cstdint>

#include "ecs/entity.hpp"
#include "game/groups/held_robot.hpp"

namespace vorn {

struct DosInfantry;
struct World;

inline constexpr std::uint32_t kIdleStartFirstSite = 452275;
inline constexpr std::uint32_t kIdleStartSecondSite = 452303;

// The idle step of a robot in state 0 or 1 (a posed robot steps its pose instead; any other state
// halts). False only without DosInfantry.
bool infantry_idle_step(World& world, Entity robot);
// The same with the robot's records as the caller holds them.
bool infantry_idle_step(World& world, Entity robot, const HeldRobot& held);
// One step of a posed state; false for a state that is not one.
bool infantry_pose_step(World& world, Entity robot);
// The posed states the pose step keeps (sitting, lying, saluting, looking round, ...).
bool is_pose_state(std::uint8_t state);
// Whether a posed or flinching member may carry on: its group is quiet and no enemy is within
// reach. Bit 0 of ignore_order lets a group order stand.
bool may_keep_idling(World& world, Entity robot, std::uint8_t ignore_order);
// Counts an idle member's fidget timer down on two passes in eight; at 0 it starts a fidget of its
// formation's set.
void idle_fidget_tick(World& world, Entity robot);
// The same for a caller holding the robot's DosInfantry record (good as of the call), which it
// need not look up again.
void idle_fidget_tick(World& world, Entity robot, const DosInfantry& seen);
// Whether the fidget timers count on this DOS pass (two passes in eight); on the others the tick
// does nothing.
inline bool fidget_timer_counts(std::uint32_t dos_pass) { return ((dos_pass + 1) & 6) == 0; }
// Starts fidget kind 0..9 unless the robot stands on pose-blocking terrain.
void infantry_start_fidget(World& world, Entity robot, std::uint8_t kind);
// The start back of a robot (state 43); false when it may not pose or keep idling.
bool infantry_flinch(World& world, Entity robot);
// An idle robot turns to the next even facing and looks around (state 70).
void infantry_start_look(World& world, Entity robot);
// The state-7 step of a robot taking or holding its formation slot, facing `direction` (an octant).
void infantry_formation_idle_step(World& world, Entity robot, std::uint32_t direction);
// The same with the robot's records as the caller holds them.
void infantry_formation_idle_step(World& world, Entity robot, std::uint32_t direction, const HeldRobot& held);
// While turning: a pickup or an enemy in the fan of Heading + offset, else birds may start up and
// the robot takes its next leg.
void idle_look_tick(World& world, Entity robot, std::int32_t direction_offset);

}  // namespace vorn
