#pragma once
// A robot's own records as its caller already holds them (an actor turn's), handed to the idle,
// pickup and next-leg steps so that they need not look them up again. They must be current when the
// step is called (the turn hands them on only while its own records stand). A null pointer
// says "not held" (the step looks it up itself), but for the Minion record, which a leader lacks:
// there `minion_held` tells.
#include "ecs/entity.hpp"

namespace vorn {

struct DosGroupFormation;
struct DosInfantry;
struct Heading;
struct Minion;
struct OwnerTeam;
struct Transform;
struct Waypoint;

struct HeldRobot {
  const Transform* transform = nullptr;
  const Heading* heading = nullptr;
  const Waypoint* waypoint = nullptr;
  const DosInfantry* infantry = nullptr;
  const OwnerTeam* team = nullptr;
  const Minion* minion = nullptr;
  bool minion_held = false;
};

// The held record when there is one, else the registry's read-only look-up of the robot's.
template <typename T, typename Reg>
const T* held_or_find(const T* held, const Reg& registry, Entity robot) {
  return held != nullptr ? held : registry.template try_get<T>(robot);
}

// The robot's group leader (group_leader_of) and that leader's formation record, as found while the
// Minion record named `named` (kNullEntity without one): good while it still does and no component
// was added or removed since.
struct HeldLeader {
  Entity leader = kNullEntity;
  Entity named = kNullEntity;
  const DosGroupFormation* formation = nullptr;
};

}  // namespace vorn
