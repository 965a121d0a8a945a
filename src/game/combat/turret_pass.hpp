#pragma once
// The turret pass: once per simulation step, after the turret scan and with its DOS ticks, it turns
// the turrets of crewed vehicles that the DOS pass does not turn at its own pace, runs the gunners
// of those tanks, decides when a gunner pops up or ducks, and picks the turret, barrel, hatch and
// gunner pictures. Turrets turn tick by tick as the original did while the turret settings keep
// their built-in values, and by time once a setting changes the pace.
namespace vorn {

struct World;
class DSprites;

// `bank` may be null (no pictures, headless); the simulation does not depend on it.
void run_turret_pass(World& world, DSprites* bank, float dt);

}  // namespace vorn
