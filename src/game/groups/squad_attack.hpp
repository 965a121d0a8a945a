#pragma once
// How robots open fire on a DOS map and how a squad's members join its fight: the fire state by
// weapon, the aim roll, and which member of the enemy group a joining robot shoots at. All draws
// are main-stream draws with the trace ids below.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

inline constexpr std::uint32_t kAimRollSite = 0x5af2b;
inline constexpr std::uint32_t kAimRollEngagedSite = 0x5af36;
inline constexpr std::uint32_t kJoinAttackSite = 0x5af08;
inline constexpr std::uint32_t kSpreadAttackSite = 0x6c06a;

// Infantry on a DOS map opens fire at a hostile target; any other unit engages it.
void start_attack(World& world, Entity unit, Entity target);
// Turns the shooter toward the target and either sends it to a firing spot (out of range) or starts
// its fire record in the DOS fire state of its weapon.
void infantry_open_fire(World& world, Entity shooter, Entity target);
// An idle member takes up its squad's target on a roll; true when it joined.
bool join_group_attack(World& world, Entity robot);
// A member in formation takes up its squad's target (no roll while its leader attacks by order);
// true when it joined.
bool follow_group_attack(World& world, Entity robot);
// The attacker attacks one member, drawn at random, of the target's group.
void spread_attack_over_group(World& world, Entity attacker, Entity target);

}  // namespace vorn
