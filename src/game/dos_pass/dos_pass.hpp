#pragma once
// The DOS pass: one tick of the original game. On a DOS map it raises the pass counter, runs the
// prefix, gives every mover and gun one turn in DOS actor-slot order and runs the suffix; on a
// legacy map only the movers take turns, unsorted, once per frame.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

// What a turn hands to the end-of-turn step. Every flag is 0 and the start position is set when
// the turn begins.
struct TurnEndReport {
  World& world;
  Entity entity = kNullEntity;
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::uint32_t idle_direction = 0;  // octant code for the deferred state-7 idle step
  std::uint8_t idle_step_due = 0;
  std::uint8_t walk_check = 0;       // an infantry unit with an active waypoint walked
  std::uint8_t arrived = 0;          // the turn applied a new position from the fine location
  std::uint8_t vehicle_walked = 0;   // update the vehicle's slide facing
  std::uint8_t slid = 0;             // the vehicle side-stepped
  std::uint8_t leader_walk_check = 0;
  std::uint8_t target_dropped = 0;   // the vehicle lost its sighting
  std::uint8_t attack_continue = 0;  // the approach-to-fire step runs with the next two fields
  std::int32_t attack_x = 0;
  std::int32_t attack_y = 0;
  std::int32_t attack_step = 0;
};

// Runs one DOS pass (dt is 4/70 s on a DOS map) or one legacy pass with the frame time.
void run_movement_pass(World& world, float dt);

// The match's driver of the DOS pass: on a DOS map it adds max(dt, 0) x 17.5 to the World's
// accumulator and runs one pass per whole unit; on a legacy map one pass with dt.
void drive_movement_pass(World& world, float dt);

// The end-of-turn step, run exactly once after every actor turn (guns and early exits included);
// nothing for an actor that is no longer valid.
void finish_actor_turn(World& world, TurnEndReport& report);

}  // namespace vorn
