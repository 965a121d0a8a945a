#pragma once
// Units take what lies around them: grenade boxes fill a squad's stock, flags capture zones (on maps
// without DOS data), robots crew abandoned hulls, and neutral buildings, robots and other owned
// objects go over to the side of a unit standing on them.
namespace vorn {

struct World;

// Once per simulation step with the step time in seconds. With no robot or vehicle of a team on the
// map it does nothing at all, and leaves the DOS pass's mount marks in place.
void run_pickup_pass(World& world, float dt);

}  // namespace vorn
