#pragma once
// The aim intelligence of a shooter and the tier record (intelligence, fire rate) of hulls and guns.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct DosVehicleTier;

// The entity's DosVehicleTier, made on first use from the unit statistics; never recomputed.
DosVehicleTier& get_vehicle_tier(Registry& registry, Entity entity);

// The DOS aim intelligence: a hull's or gun's tier, else the ROBOTS.DAT "int" byte of the robot
// (or of the crew kind of a Driver) record, 60 when that record is missing.
std::uint8_t intelligence_of(Registry& registry, Entity entity);

}  // namespace vorn
