#pragma once
// Animals of a DOS map roam near their huts a tile at a time: they turn, pause and rest, run home
// when robots come near, dive into water, and are run over by vehicles. How they move and look
// depends on whether the match's sprite bank holds the full game's sprites; their main-stream draws
// keep the simulation in step.
#include <cstdint>

namespace vorn {

class DSprites;
struct World;

// The species an animal looks and moves as: its own, or (255) the one of its kind.
std::uint8_t animal_species(std::uint8_t kind, std::uint8_t species);

// One DOS pass of every animal in order-key order, then their sprites.
void run_dos_animals(World& world);

// The sprite index an animal shows (-1 none); `full` when the bank holds the full game's sprites.
std::int32_t dos_animal_sprite(std::uint8_t species, bool dead, bool resting, std::uint8_t frame,
                               std::uint8_t frame_count, std::uint8_t direction, std::uint8_t previous_direction,
                               bool full);

}  // namespace vorn
