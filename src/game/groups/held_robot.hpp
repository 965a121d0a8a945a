#pragma once
// A robot's own records as its caller already holds them (an actor turn's), handed to the idle,
// pickup and next-leg steps so that they need not look them up again. They must be good when the
// step is called: no component added or removed anywhere since they were found. A null pointer
// says "not held" (the step looks it up itself), but for the Minion record, which a leader lacks:
// there `minion_held` tells.
namespace vorn {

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

}  // namespace vorn
