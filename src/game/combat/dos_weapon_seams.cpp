/*
 * Gives the tank crew's fire call an empty body that changes nothing.
 */
#include "game/combat/dos_weapon_seams.hpp"

namespace vorn {

void tank_crew_fire(World&, Entity) {}

}  // namespace vorn
