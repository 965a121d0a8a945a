#pragma once
// Forts fall and teams drop out: an enemy unit inside a fort breaches it, a team without units
// loses its forts, and a team without a standing fort is out; when fewer than two teams still have
// one, the mission ends (DosMissionEnd).
namespace vorn {

struct World;

void run_fort_system(World& world);

// DOS map byte (low 7 bits) of the floor inside a team's fort; -1 for teams without one.
int fort_floor_code(int team);

}  // namespace vorn
