#pragma once
// The particles of the original effect list: the per-step motion of one BlastBody, the spawners of
// every spark, splinter, spray, crater shower and flung animal, and the small tables they share
// (terrain effect rows, spray colours, actor-type sprites). Every spawner draws its numbers in a
// fixed order: from the main DOS stream under its call-site ids with original map data, else from
// the World's effects generator. Draws made before a refused particle still happen; a particle is
// refused where particle_room is false.
#include <array>
#include <cstdint>
#include <span>

#include "ecs/entity.hpp"
#include "game/effects/blast_body_step.hpp"
#include "game/effects/effect_services.hpp"

struct SDL_Texture;

namespace vorn {

class DSprites;
class Registry;
struct World;

// Particle kinds these spawners make; what a kind does when it lands belongs to the FX list.
enum BlastBodyKind : std::int32_t {
  kFxHeavyDebris = 0,
  kFxLightDebris = 1,
  kFxLastHeavyPiece = 2,
  kFxSparks = 6,
  kFxTumbler = 10,
  kFxFlungAnimal = 11,
  kFxGroundSpray = 13,
};

// Palette variant of a team's sprites: teams 2, 3 and 4 use variants 1, 2 and 3, others 0.
int team_palette(int team);

// One particle at (x, y) in origin coordinates (screen less (160, 100)); the high flag throws it
// lower. Null when refused.
Entity spawn_fx_particles(World& world, std::int32_t x, std::int32_t y, int team, std::int32_t sprite_base,
                          std::int32_t kind, bool high);

// `count` light debris pieces around p, then one heavy piece of `last_sprite` unless it is negative.
void spawn_destroyed_fx(World& world, ScreenPoint p, int team, std::int32_t last_sprite, int count);

// n light debris pieces around (x, y); nothing for n below 1.
void spawn_debris_burst(World& world, std::int32_t x, std::int32_t y, int n, int team);

// What the death system hands spawn_fx_sprite: its registry, the sprite bank (may be null) and its
// list of effect entities.
struct FxSpriteContext {
  Registry* registry = nullptr;
  DSprites* bank = nullptr;
  std::span<Entity> entities;
};

// A plain sprite entity at (x, y) stored at `slot` of the context's list (left out when the slot
// lies outside it); draw order 7 marks it DosActorListSprite. No particle, no draw.
Entity spawn_fx_sprite(FxSpriteContext& context, std::size_t slot, std::int32_t x, std::int32_t y,
                       std::int32_t sprite_id, std::int32_t draw_order);

// One tumbling particle of a sprite; `call_site` names its third draw.
Entity spawn_particle_burst(World& world, std::int32_t x, std::int32_t y, std::int32_t sprite_id,
                            std::uint32_t call_site);

// Ground spray of 2 x 2-pixel particles in the colours of a terrain class, from origin (x, y).
void spawn_blast_spray(World& world, std::int32_t x, std::int32_t y, std::int32_t terrain_class, std::int32_t bounce);

// Light debris of a blast crater at a tile: 2, 4, 8 or 16 pieces by detail level.
void spawn_crater_debris(World& world, std::int32_t tile_x, std::int32_t tile_y);

// Turns a shot or blasted animal into a flung particle on the same entity (always three main-stream
// draws). At the cap the entity is destroyed instead.
void fling_dead_animal(World& world, Entity entity);

// Sparks at a unit a projectile hit.
void spawn_impact_sparks(World& world, Entity entity);

// The sprite id of a DOS actor type: the match's actor-type table row, else the built-in row, else
// 1157 (the bank's empty sprite).
std::int32_t dos_actor_type_sprite(int actor_type);
// The texture of a frame of an actor type's sprite; none without a bank or an actor-type table.
SDL_Texture* dos_sprite_index(int actor_type, int frame);

// Twelve sprite ids and five counts: sprite, count, sprite, count, eight sprites, count, sprite,
// count, sprite, count.
using TerrainFxRow = std::array<std::int32_t, 17>;
// The terrain effect row of a terrain set (5 or more, or negative, read as 3): full-game rows as raw
// record numbers with the full-game bank, else the built-in row.
TerrainFxRow& terrain_fx_row(TerrainFxRow& out, std::int32_t terrain_set);

// The full-game effect row of a terrain set, unmarked. Its frame counts decide how long a fireball
// burns, so they are read here whatever sprite bank is loaded.
const TerrainFxRow& full_game_fx_row(std::int32_t terrain_set);

// Spray colours c0..c3 of a terrain class in a terrain set (the row and column rules of the spray);
// c0 = 255: no spray colour.
std::array<std::uint8_t, 4> spray_colour(std::int32_t terrain_set, std::int32_t terrain_class);

}  // namespace vorn
