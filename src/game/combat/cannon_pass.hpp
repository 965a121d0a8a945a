#pragma once
// The cannon pass: once per simulation step it turns each fixed gun (howitzer, gatling, light gun,
// missile launcher) that the DOS gun turn does not drive toward its target, lets a crewed idle one
// sweep, plays the gun's stand or fire clip and picks the picture to draw. Guns with a DOS gun
// record keep the direction the DOS pass gives them and are only animated here.
namespace vorn {

struct World;
class DSprites;

// `bank` may be null (no pictures, headless); the simulation does not depend on it.
void run_cannon_pass(World& world, DSprites* bank, float dt);

}  // namespace vorn
