#pragma once
// Factories and forts building robot squads, vehicles and guns on the build clock. The clock drains
// by the step time × 17.5 × the rate, the rate rising with the share of territory the team holds and
// falling with the producer's damage. Finished squads and vehicles march out of the building; a
// human team's guns wait in the producer's queue to be placed. Only teams 1 and 2 produce.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;
class DSprites;

// Actors (robots, vehicles and guns with a team) at which no producer spawns any more.
inline constexpr std::int32_t kProductionActorLimit = 234;
// A finished item's remaining clock lies at or below this.
inline constexpr float kProductionFinishedAt = -0.001f;
// An exit cooldown at or below this has run out.
inline constexpr float kProductionCooldownDone = 0.0001f;

// Team figures of one step, as the production pass works them out; exposed for tests and the HUD.
struct ProductionTeamFigures {
  float share[5] = {};              // territory share of teams 1..4 (index 0 unused)
  std::int32_t units[5] = {};       // units of teams 1..4 counted against the cap
  std::int32_t strength[5] = {};    // summed unit record costs of teams 1..4
  std::int32_t actors = 0;          // robots, vehicles and guns of any team but 0
};
ProductionTeamFigures production_team_figures(World& world);

// The build rate of a producer of `team` this step: territory percent ÷ `gameplay.rate_divisor` + 1
// up to `gameplay.rate_cap`, scaled by the producer's health. 0 when badly damaged.
std::int32_t production_rate(World& world, Entity producer, float share);

// One step of every producer; `dt` is the step time in seconds. The sprite bank goes to the spawners.
void run_production_system(World& world, DSprites* bank, float dt);

}  // namespace vorn
