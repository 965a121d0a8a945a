#pragma once
// Effect particles and projectiles keep the original program's array slots: each one takes the
// first free slot of its pool when made and gives it back when destroyed.
namespace vorn {

class Registry;

// Creates the pool context variables when absent and connects their listeners (once).
void install_dos_pools(Registry& registry);

}  // namespace vorn
