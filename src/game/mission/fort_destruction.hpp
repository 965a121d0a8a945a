#pragma once
// The demolition of a fallen fort: its phase climbs 17.5 times a second to 17, with a hail of
// explosions at phase 15 and a burst of rubble, closed by the wrecked fort's picture, at 16.
namespace vorn {

struct World;

void run_fort_destruction_pass(World& world, float step_seconds);

}  // namespace vorn
