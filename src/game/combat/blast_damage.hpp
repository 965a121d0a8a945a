#pragma once
// The one operation through which an explosion acts on the world, in the original order: items,
// structures, terrain, buildings and rocks under its tile footprint, then a fireball that carries
// the damage to units and animals (or that damage at once), and one sound of the explosion cycle.
#include <cstdint>

#include "ecs/entity.hpp"

namespace vorn {

struct World;

struct BlastArgs {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t damage = 0;
  std::int32_t team = 0;  // a signed byte; 0 none
  std::int32_t box_width = 0;
  std::int32_t box_height = 0;
  bool fireball = true;
  bool silent = false;
  std::int8_t fallback_team = 0;
  bool items = true;
  bool quiet = false;
  Entity source = kNullEntity;
};

// Returns the terrain class of the tile the terrain step settled on; 127 without original map data
// or off the map.
std::int32_t blast_damage(World& world, const BlastArgs& args);

// The explosion sound cycle: sample name and volume of cycle position 0..7.
struct BlastSample {
  const char* name;
  int volume;
};
BlastSample blast_sample(std::uint8_t position);

}  // namespace vorn
