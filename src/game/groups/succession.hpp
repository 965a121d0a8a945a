#pragma once
// A squad whose leader died, vanished or stopped being a unit gets a new leader from its followers,
// who takes over the squad's records, grenades, orders and selection; idle followers that do not
// walk by the DOS rules are kept near their formation slot.
#include <cstdint>
#include <utility>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

// Every promotion on a DOS map as (old leader, new leader) entity values, in the order made
// (registry context variable, made by the first promotion).
struct DosLeaderSuccessions {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
};

// Once per simulation step, before the DOS pass. Squads that lost their leaders in the same step
// are handled in ascending entity value of the old leader.
void run_leader_succession_pass(World& world);
// `followers` are living minions of `old_leader`; the one with the lowest member number (then entity
// value) leads from now on. Nothing for an empty list.
void promote_squad_leader(World& world, Entity old_leader, const std::vector<Entity>& followers);

}  // namespace vorn
