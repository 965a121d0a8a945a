#pragma once
// The sidestep of a squad the moment a shell or grenade is launched at one of its members, and the
// three route operations a vehicle uses when it stops to shoot or sets off after a target.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct DodgeCooldown;

// The target's squad scatters to random points around its members, unless it is a lone unit, the
// squad dodged within the cool-down, or dodging is switched off. Members already walking keep
// their walk. Draws four values of the World's shared generator per dodging member, so it takes
// the World.
void squad_dodge(World& world, Entity target);

// True when the unit's group leader carries a group order.
bool group_has_order(const Registry& registry, Entity unit);

// Drops the unit's detour, road order, fort assault and pending path request.
void drop_route_orders(Registry& registry, Entity unit);

// Sets the unit's point walk to all zero, adding it when missing.
void reset_point_walk(Registry& registry, Entity unit);

}  // namespace vorn
