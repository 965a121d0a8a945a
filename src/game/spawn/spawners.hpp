#pragma once
// The spawners: every entity of a match enters the World here, with its components attached in a
// fixed order, its DOS actor slot and its DOS group number. The order matters: actor slots decide
// the order of the DOS pass and group numbers the computer player's squads.
#include <cstdint>
#include <span>

#include "ecs/entity.hpp"

namespace vorn {

class DSprites;
class Registry;
struct World;

// An animal hut of the level: pixel position and its key (the item slot); huts are visited in key order.
struct AnimalHut {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t key = 0;
};

// Kinds 0..7: fort front, fort back, radar, repair, robot factory, vehicle factory, vertical and
// horizontal bridge. `terrain_set` goes into Building.terrain.
Entity spawn_building(World& world, const void* unused, int kind, int terrain_set, int tile_x, int tile_y, int team);
Entity spawn_robot(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y, int facing);
// A leader and up to three followers at the squad slot offsets, all facing 2; returns the leader.
Entity spawn_robot_group(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y);
Entity spawn_vehicle(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y, int facing);
Entity spawn_cannon(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y, int facing);

// The ambient animals at the level's huts; returns how many were spawned. Every draw is a traced
// main-stream draw, so the mission start's parity depends on their count and order.
std::int32_t spawn_animals(World& world, std::span<const AnimalHut> huts);
Entity spawn_animal(World& world, int type, int tile_x, int tile_y);
// Null when the frame is negative, no bank is loaded or the frame has no texture.
Entity spawn_decor_anim(World& world, std::int32_t frame, int tile_x, int tile_y, int frames, int offset_x,
                        int offset_y, float frame_time);

// The lowest actor slot no live, non-dying actor holds.
void alloc_dos_actor_slot(World& world, Entity entity);
// A group number for a new leader (team 1 from 0..119, team 2 from 120..239, else any), and the
// computer player's squad record for computer-controlled teams.
void register_dos_group(World& world, Entity entity);

}  // namespace vorn
