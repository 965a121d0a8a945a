#pragma once
// Effect particles and projectiles keep the original program's array slots: each one takes the
// first free slot of its pool when made and gives it back when destroyed. The actor buckets answer
// whether any actor stands near a 128-pixel square.
#include <cstdint>

namespace vorn {

class Registry;

// Creates the pool context variables when absent and connects their listeners (once).
void install_dos_pools(Registry& registry);

// Whether bucket b or one of its eight neighbours (b -+ 1, b -+ 15, b -+ 16, b -+ 17, in unsigned
// arithmetic, kept only inside 0..255, with no wrap test at the row ends) holds an actor. Without
// DosRobotBuckets the live, non-dying slotted actors are walked instead.
bool actors_near_bucket(const Registry& registry, std::uint32_t bucket);

}  // namespace vorn
