#pragma once
// Small services the effect code shares: the projection of an effect body onto the battlefield,
// the sound viewport test, the one-sound-per-class gates of a DOS pass, the level's effect sounds
// and the particle spawner behind every burst. The effect generators are the World's (dos_random).
#include <cstddef>
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;
struct World;
struct BlastBody;

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The battlefield point of an effect body: origin + (160, 100) + its perspective offset.
ScreenPoint dos_fx_project(const BlastBody& body);

// Whether a point is near enough to the view to be heard (48 px before, 32 px past the edges).
bool in_sound_viewport(const Registry& registry, std::int32_t x, std::int32_t y);

// True when the gate (0 explosions, 1 gunfire) is still open in this DOS pass; `claim` closes it.
// Always true without original map data.
bool claim_dos_sound_gate(World& world, int gate, bool claim);

// Plays entry `index` of the level's effect sound list as a DOS sample (the simulation's sound
// requests); silent without the list or the entry's name.
void play_dos_fx_sound(Registry& registry, int index);

// The live particle cap of the World's detail level: 500 x (detail + 1).
std::size_t particle_cap(const World& world);
std::size_t live_particle_count(const Registry& registry);
// Whether a spawner may make one more particle: below the cap and bit 0 of the World's particle
// suppression flag clear. Every spawner refuses exactly where this is false.
bool particle_room(const World& world);

// One particle: the record as its BlastBody, a Transform at its projected point and a Sprite of
// (sprite base + frame) in the colour set. The caller has checked the cap.
Entity spawn_blast_body(Registry& registry, const BlastBody& body, int colour_set);

}  // namespace vorn
