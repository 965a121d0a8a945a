#pragma once
// The closing sequence of a decided mission on worlds with original map data: a beaten human side
// loses its units one by one, a beaten computer side all at once, and the winners march out of the
// beaten fort. DosMissionEnd (context_records.hpp) carries its clocks.
#include "ecs/entity.hpp"

namespace vorn {

struct World;

// Sets the entity's health to 0 and runs the death system for it.
void kill_with_zero_health(World& world, Entity entity);

// Once per simulation step: about once a second a beaten human side's engaged units die, the rest
// halt, one more unit dies by DOS actor slot and the next one announces it.
void run_mission_end_pass(World& world);

// Once per simulation step: advances the closing phase at 17.5 a second up to 170; phase 2 ends a
// beaten team 2, phase 3 sends the winners out of the beaten fort.
void run_team_wipe_pass(World& world, float step_seconds);

inline constexpr int kMissionEndLastPhase = 170;

}  // namespace vorn
