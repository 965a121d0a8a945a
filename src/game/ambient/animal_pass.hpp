#pragma once
// The ambient life of animals on a world without DOS map data: an animal stands about, sometimes
// looks around, walks to a random point near its home and is squashed when a vehicle drives over
// it. On DOS maps the DOS pass moves the animals and this pass leaves them alone. It draws from the
// World's own animal generator, never from the DOS streams.
namespace vorn {

struct World;

// One draw of the World's animal generator: a value from 0 to 1.
float animal_random(World& world);

void run_animal_pass(World& world, float dt);

}  // namespace vorn
