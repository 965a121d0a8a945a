#pragma once
// The sine table a World's simulation reads: taken from the install once, the first time the World
// asks, and kept with the World. Looking in the install on every read cost more than the formation
// and scatter work around it, and a table that could change mid-match (an install swapped under a
// running game) would let something outside the World change an outcome.
#include "dos/tables/sincos_table.hpp"

namespace vorn {

class Registry;

const SincosTable& world_sincos_table(Registry& registry);

}  // namespace vorn
