#pragma once
// Units take what lies around them: grenade boxes fill a squad's stock, flags capture zones (on maps
// without DOS data), robots crew abandoned hulls, and neutral buildings, robots and other owned
// objects go over to the side of a unit standing on them.
namespace vorn {

struct World;

// Once per simulation step with the step time in seconds. With no robot or vehicle of a team on the
// map it does nothing at all, and leaves the DOS pass's mount marks in place.
void run_pickup_pass(World& world, float dt);

// The pass's last steps alone: neutral hulls crewed and neutral objects taken over, then the crews
// dissolved and the mount marks cleared. The pass turns every crewless neutral hull into an item just
// before these steps, so a hull without an item (crewed on the spot from the tiles around it) is met
// only when they run on their own.
void take_neutral_entities(World& world);

}  // namespace vorn
