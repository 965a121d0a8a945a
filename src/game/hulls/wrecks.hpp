#pragma once
// The wreck pass: burning hull items count down to their explosion, share one flame animation and
// smoke while the player can see them.
namespace vorn {

struct World;

// Wreck ticks run at 17.5 per second of `dt` (a DOS pass of 4/70 s gives exactly one). Each tick
// brings the hull items up to date, advances the shared flame frame, counts every wreck down in
// item slot order, blows up the wrecks whose time ran out and lets the others smoke.
void run_wreck_pass(World& world, float dt);

}  // namespace vorn
