#pragma once
// The fire of every armed unit the DOS pass does not drive itself: timers, keeping or dropping the
// target, the chase, turning to face, grenade throws, paced shots with their aim scatter and sounds;
// it ends with the bridge collapse and the death handling.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// One step of dt seconds (1/17.5 s on a DOS map).
void run_combat_system(World& world, float dt);

// The built-in fire sample of a unit (file name), for units without a configured sound.
const char* builtin_fire_sample(bool gun, bool vehicle, bool robot, std::uint8_t kind);

// A damaged vehicle fires more slowly: the interval in seconds at health current / max.
float damaged_fire_interval(float interval, std::int32_t current, std::int32_t max);

}  // namespace vorn
