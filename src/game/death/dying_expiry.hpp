#pragma once
// The end of a death: the Dying expiry removes corpses, wrecks and buildings whose time is up (a
// fort not before its demolition reached phase 17, a bridge never) and leaves a ruin behind a
// building; the destroyed look of a dead building is applied once.
#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;

void run_building_destruction_pass(World& world, float dt);
void run_destroyed_sprite_pass(World& world);
// The destroyed look of a building: the ruined fort composite or the kind's destroyed sprite, and a
// factory's animation cut to its leftover layer. Once; a fort waits for phase 17 of its demolition.
void building_sprite_frame(Registry& registry, Entity entity);

}  // namespace vorn
