#include "game/combat/crew_damage.hpp"

namespace vorn {

void damage_vehicle_crew(Registry& /*registry*/, Entity /*entity*/, const Projectile& /*projectile*/) {}

}  // namespace vorn
