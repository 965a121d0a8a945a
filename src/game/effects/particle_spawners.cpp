/*
 * Turns hits, wrecks, craters and animal deaths into BlastBody particles and picks the pictures
 * and palettes they use. A typical spawner checks particle_room, takes a cleared record from
 * body_at, fills it from random draws and set_motion, and hands it to spawn_blast_body;
 * fling_dead_animal instead converts the animal's own entity. The draws advance random streams
 * held by the world, so their number and order are part of the behaviour. The functions at the end
 * look up sprites, terrain effect rows and spray colours, with row 3 standing in for an unknown
 * terrain set.
 */
#include "game/effects/particle_spawners.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/config/death_config.hpp"
#include "core/config/settings.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/effects/sound_requests.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Call sites shared by several spawners.
constexpr std::uint32_t kScatterSite = 0x623C0;
constexpr std::uint32_t kLiftSite = 0x623D5;

// One draw yields two separate numbers, its lowest byte and the byte above it; the upper 16 bits
// are ignored. A draw of 0x1234 gives lo 52 and hi 18.
constexpr std::int32_t lo(std::uint32_t s) { return static_cast<std::int32_t>(s & 0xFFu); }
constexpr std::int32_t hi(std::uint32_t s) { return static_cast<std::int32_t>((s >> 8) & 0xFFu); }

// The scatter speeds of light debris from one draw.
void scatter(BlastBody& body, std::uint32_t s) {
  // Both speeds fall in -16..15. The draw 0x1234 gives vx = (52 & 31) - 16 = 4 and vy = 18 - 16 =
  // 2.
  body.vx = (lo(s) & 31) - 16;
  body.vy = (hi(s) & 31) - 16;
}

// A record with every field the spawners set, the rest at zero (not at the component's defaults).
BlastBody body_at(std::int32_t origin_x, std::int32_t origin_y) {
  // The speeds, frame, friction, turning, kind and the set_motion fields are not written here, so
  // each spawner has to fill them before it hands the record on.
  BlastBody b;
  b.base_x = origin_x;
  b.base_y = origin_y;
  b.vz = 0;
  b.frame_delay = 0;
  b.frame_delay_counter = 0;
  b.spin = 0;
  b.angle = 0;
  b.team = 0;
  b.terrain_class = 0;
  b.bounce = 0;
  return b;
}

// The five numbers share one type, so the compiler accepts them in a wrong order: the gravity
// countdown comes first and its period last.
void set_motion(BlastBody& b, std::int32_t gravity_countdown, std::int32_t life, std::int32_t sprite_base,
                std::int32_t frame_count, std::int32_t gravity_period) {
  b.gravity_countdown = gravity_countdown;
  b.life = life;
  b.sprite_base = sprite_base;
  b.frame_count = frame_count;
  b.gravity_period = gravity_period;
}

// Terrain effect rows of the full game per terrain set, and the row used without its bank.
constexpr TerrainFxRow kTerrainFxRows[5] = {
    {1894, 9, 1894, 9, 1945, 1945, 5465, 1138, 1496, 1546, 1816, 1821, 5, 1936, 9, 460, 9},
    {3046, 9, 3055, 8, 3063, 3071, 5490, 1186, 1520, -1, 1300, 1305, 5, 3085, 8, 3079, 6},
    {2976, 13, 2968, 8, 2997, 2989, 5565, 1174, -1, -1, -1, -1, 5, 3010, 8, 3018, 6},
    {2666, 7, 2666, 7, 2691, 2707, 5540, 1150, 1532, -1, 1320, 1325, 5, 2673, 6, 2679, 6},
    {3101, 13, 3101, 13, 3122, 3130, 5565, 1162, 1508, -1, 1330, 1330, 6, 3143, 8, 3151, 6},
};
constexpr TerrainFxRow kBuiltInFxRow = {2184, 7, 2184, 7, 2209, 2225, 3450, 1097, 1347, -1,
                                        1203, 1208, 5, 2191, 6, 2197, 6};
// Marks columns 1, 3, 12, 14 and 16, which hold counts instead of sprite ids. It must keep step
// with the column order of the rows above, or terrain_fx_row would flag a count as a sprite.
constexpr bool kFxRowCountField[17] = {false, true, false, true, false, false, false, false, false,
                                       false, false, false, true, false, true, false, true};

// Spray colours: five terrain sets by 67 terrain classes, c0..c3 (c3 unused by the spray). Each set
// throws its ground ramp (a light, mid and dark index of its palette) for ordinary ground; water
// classes throw the blue ramp; the rubble class 11 and the bright class 29 look the same on every
// planet; classes 20, 21, 60 and 61, and class 16 outside the first two sets, throw nothing.
using SprayEntry = std::array<std::uint8_t, 4>;
constexpr int kSpraySets = 5;
constexpr int kSprayClasses = 67;
// A first colour of 255 is the mark that spray_texture tests, so no visible spray may start with
// that index.
constexpr SprayEntry kNoSpray = {255, 255, 255, 255};

// The set indexes kGround unchecked and must be 0..4. Class 16 shows the split between sets: in
// set 1 it gets the ground ramp 228, 226, 224, in set 2 nothing.
constexpr SprayEntry spray_entry(int set, int cls) {
  constexpr SprayEntry kGround[kSpraySets] = {
      {143, 142, 141, 143}, {228, 226, 224, 228}, {135, 134, 133, 135}, {244, 242, 240, 244}, {118, 117, 116, 118}};
  constexpr SprayEntry kWater = {159, 158, 156, 159};
  if (cls == 20 || cls == 21 || cls == 60 || cls == 61) return kNoSpray;
  if (cls == 16 && set >= 2) return kNoSpray;
  if (cls == 11) return {95, 45, 158, 95};
  if (cls == 29) return {213, 213, 213, 213};
  if (cls == 9 || cls == 38 || cls == 39 || cls == 40 || cls == 42) return kWater;
  return kGround[set];
}

// Runs at compile time to fill kSprayColours, so a lookup during play is plain indexing.
constexpr std::array<std::array<SprayEntry, kSprayClasses>, kSpraySets> make_spray_table() {
  std::array<std::array<SprayEntry, kSprayClasses>, kSpraySets> table{};
  for (int s = 0; s < kSpraySets; ++s)
    for (int c = 0; c < kSprayClasses; ++c) table[s][c] = spray_entry(s, c);
  return table;
}
constexpr auto kSprayColours = make_spray_table();

// Also picks the row of kTerrainFxRows, so that table needs the same five sets in the same order.
// Sets -1 and 7 both give row 3.
int spray_row(std::int32_t terrain_set) { return terrain_set >= 0 && terrain_set < kSpraySets ? terrain_set : 3; }

// Builds a 2 by 2 picture with the light colour first, the mid colour twice and the dark one last.
// The key uses the resolved row and the low byte of the class, so sets 3 and 7 share a picture.
// Without a bank or a colour the result is null.
SDL_Texture* spray_texture(std::int32_t terrain_set, std::int32_t terrain_class) {
  DSprites* bank = native_sprite_bank();
  const SprayEntry c = spray_colour(terrain_set, terrain_class);
  if (bank == nullptr || c[0] == 255) return nullptr;
  const std::uint8_t pixels[4] = {c[0], c[1], c[1], c[2]};
  const std::string key = fmt::format("spray{}_{}", spray_row(terrain_set), terrain_class & 0xFF);
  return bank->texture_from_pixels(key, pixels, 2, 2, 0);
}

SDL_Texture* sprite_texture(std::int32_t sprite_id, int palette) {
  if (sprite_id < 0) return nullptr;
  return native_sprite_texture(SpriteChoice{sprite_id, palette, false});
}

// The sprite of a flung animal: its kind's strip in the full game, else one of four demo strips.
std::int32_t flung_animal_sprite(const Registry& r, Entity e, const Animal& animal) {
  // An animal with DosAnimalMotion is looked up by kind and previous direction; one without it
  // goes by species and Heading at the bottom. A result of -1 means that no strip fits.
  const DSprites* bank = native_sprite_bank();
  const bool full = bank != nullptr && bank->layout == kSpriteLayoutFull;
  if (const DosAnimalMotion* motion = r.try_get<DosAnimalMotion>(e)) {
    int kind = animal.code;
    // Code 255 names no kind of its own, so the species supplies one; a species of 4 or more
    // counts as kind 9.
    if (kind == 255) {
      static constexpr int kBySpecies[4] = {9, 8, 37, 10};
      kind = animal.type < 4 ? kBySpecies[animal.type] : 9;
    }
    std::int32_t base = -1;
    std::int32_t frames = 4;
    if (full) {
      struct Strip {
        int kind;
        std::int32_t base;
      };
      static constexpr Strip kStrips[] = {{2, 2181},  {3, 2213},  {8, 3660},  {9, 2325},  {10, 3610}, {11, 3451},
                                          {15, 3770}, {16, 3820}, {18, 3972}, {19, 4026}, {20, 4076}, {32, 4494},
                                          {33, 4542}, {37, 2375}, {41, 4642}, {42, 4126}, {52, 3710}};
      for (const Strip& s : kStrips) {
        if (s.kind == kind) base = s.base;
      }
      if (kind == 11) frames = 8;
      // Leaves before the direction is added, since -1 plus an offset would look like a real
      // sprite id.
      if (base < 0) return -1;
    } else {
      base = kind == 9 ? 1889 : kind == 37 ? 1939 : kind == 10 ? 2508 : 2558;
    }
    // Each 32 steps of direction move on by one block of frames. For kind 9 in the full game,
    // direction 100 gives 100 / 32 = 3 and so 2325 + 4 * 3 = 2337. Only full-game ids are raw
    // indices and get the flag.
    const std::int32_t id = base + frames * (motion->previous_direction / 32);
    return full ? id | kRawSpriteIndexBase : id;
  }
  static constexpr std::int32_t kSpeciesBase[4] = {1889, 2558, 1939, 2508};
  if (animal.type >= 4) return -1;
  const Heading* heading = r.try_get<Heading>(e);
  const int d = heading != nullptr ? heading->direction : 0;
  // The mask also wraps negative values: with an offset of 0 and anticlockwise facings, direction
  // 3 gives -3 & 7 = 5, so the strip starts 20 sprites on.
  const int facing = ((cfg::facing.animal.offset + (cfg::facing.animal.cw ? d : -d)) & 7) * 4;
  return kSpeciesBase[animal.type] + facing;
}

}  // namespace

// Teams 2, 3 and 4 use palettes 1, 2 and 3; any other number falls back to palette 0.
int team_palette(int team) { return team >= 2 && team <= 4 ? team - 1 : 0; }

Entity spawn_fx_particles(World& world, std::int32_t x, std::int32_t y, int team, std::int32_t sprite_base,
                          std::int32_t kind, bool high) {
  static constexpr std::uint32_t kLowSites[4] = {0x62188, 0x62192, 0x6219F, 0x621B7};
  static constexpr std::uint32_t kHighSites[4] = {0x621FC, 0x62206, 0x62213, 0x6222B};
  // A full pool returns before the first draw, so a refused particle does not advance the random
  // stream.
  if (!particle_room(world)) return kNullEntity;
  const std::uint32_t* sites = high ? kHighSites : kLowSites;
  const std::uint32_t d1 = dos_fx_random(world, sites[0]);
  const std::uint32_t d2 = dos_fx_random(world, sites[1]);
  const std::uint32_t d3 = dos_fx_random(world, sites[2]);
  const std::uint32_t d4 = dos_fx_random(world, sites[3]);
  BlastBody b = body_at(x, y);
  // Adding 0..15 and 0..7 and taking off 12 gives -12..10, with middle speeds likelier than the
  // extremes.
  b.vx = (lo(d2) & 15) + (lo(d3) & 7) - 12;
  b.vy = (hi(d2) & 15) + (hi(d3) & 7) - 12;
  // High particles start at -1..-4, low ones at -4..-11.
  b.vz = high ? -1 - (lo(d4) & 3) : -4 - (lo(d4) & 7);
  set_motion(b, 1, 200, sprite_base, kind == kFxSparks ? 4 : 8, 2);
  // A start frame of 0..3 lies inside both the four-frame strip of the sparks and the eight-frame
  // strip of the other kinds.
  b.frame = lo(d1) & 3;
  b.friction = 1;
  b.turning = kind == kFxSparks ? 0 : 1;
  b.kind = kind;
  b.team = static_cast<std::uint8_t>(team);
  return spawn_blast_body(world.registry, b, team_palette(team));
}

void spawn_destroyed_fx(World& world, ScreenPoint p, int team, std::int32_t last_sprite, int count) {
  const bool heavy = last_sprite >= 0;
  // A last_sprite of 0 or more adds one heavy piece after the count light ones. As it comes last,
  // it is the first to be lost when the pool fills up.
  const int pieces = count + (heavy ? 1 : 0);
  for (int i = 0; i < pieces; ++i) {
    if (!particle_room(world)) return;
    BlastBody b = body_at(p.x - 152, p.y - 84);
    scatter(b, dos_fx_random(world, kScatterSite));
    // Drawn for the heavy piece too, which does not use it, so every piece takes the same first
    // two draws.
    const std::uint32_t d2 = dos_fx_random(world, kLiftSite);
    if (heavy && i == pieces - 1) {
      const std::uint32_t d3 = dos_fx_random(world, 0x62430);
      // Halves the scatter to -8..7; the shift rounds down, so -5 becomes -3.
      b.vx >>= 1;
      b.vy >>= 1;
      b.vz = -13;
      set_motion(b, 1, 60, last_sprite, 8, 1);
      b.frame_delay = 1;
      b.frame_delay_counter = 1;
      b.spin = (lo(d3) & 63) - 32;
      b.friction = 0;
      b.kind = kFxLastHeavyPiece;
    } else {
      b.vz = -2 - (lo(d2) & 3);
      set_motion(b, 3, 200, 541, 6, 3);
      b.friction = 1;
      b.kind = kFxLightDebris;
    }
    b.frame = 0;
    b.turning = 1;
    b.team = static_cast<std::uint8_t>(team);
    spawn_blast_body(world.registry, b, team_palette(team));
  }
}

// Throws the same light pieces as spawn_destroyed_fx, but from a slightly different origin offset
// and without a heavy one. It stops early once the pool is full.
void spawn_debris_burst(World& world, std::int32_t x, std::int32_t y, int n, int team) {
  for (int i = 0; i < n; ++i) {
    if (!particle_room(world)) return;
    BlastBody b = body_at(x - 154, y - 80);
    scatter(b, dos_fx_random(world, kScatterSite));
    b.vz = -2 - (lo(dos_fx_random(world, kLiftSite)) & 3);
    set_motion(b, 3, 200, 541, 6, 3);
    b.frame = 0;
    b.friction = 1;
    b.turning = 1;
    b.kind = kFxLightDebris;
    b.team = static_cast<std::uint8_t>(team);
    spawn_blast_body(world.registry, b, team_palette(team));
  }
}

Entity spawn_fx_sprite(FxSpriteContext& context, std::size_t slot, std::int32_t x, std::int32_t y,
                       std::int32_t sprite_id, std::int32_t draw_order) {
  if (context.registry == nullptr) return kNullEntity;
  Registry& r = *context.registry;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  Sprite sprite;
  // A missing bank or a negative id leaves the texture null, yet the entity is still made and
  // returned.
  sprite.texture = context.bank != nullptr && sprite_id >= 0 ? context.bank->texture(sprite_id, 0) : nullptr;
  sprite.z = draw_order;
  r.emplace<Sprite>(e, sprite);
  if (draw_order == 7) r.emplace<DosActorListSprite>(e);
  // With a slot past the end, the returned handle is the only record of the entity. An entity
  // already noted in the slot is overwritten, not destroyed.
  if (slot < context.entities.size()) context.entities[slot] = e;
  return e;
}

// One call makes one particle. Its three draws come in the order scatter, lift, spin, and only the
// spin draw uses the caller's call_site.
Entity spawn_particle_burst(World& world, std::int32_t x, std::int32_t y, std::int32_t sprite_id,
                            std::uint32_t call_site) {
  if (!particle_room(world)) return kNullEntity;
  BlastBody b = body_at(x - 160, y - 92);
  scatter(b, dos_fx_random(world, kScatterSite));
  b.vz = -4 - (lo(dos_fx_random(world, kLiftSite)) & 3);
  b.spin = (lo(dos_fx_random(world, call_site)) & 63) - 32;
  set_motion(b, 4, 400, sprite_id, 1, 4);
  b.frame = 0;
  b.friction = 1;
  b.turning = 1;
  b.kind = kFxTumbler;
  b.team = 1;
  return spawn_blast_body(world.registry, b, 0);
}

void spawn_blast_spray(World& world, std::int32_t x, std::int32_t y, std::int32_t terrain_class, std::int32_t bounce) {
  int count = world.fx_detail > 0 ? 12 : 6;
  // Only detail 0 draws for its count, giving 3..10 pieces; higher detail gives 12 and a negative
  // one 6.
  if (world.fx_detail == 0) count = 3 + (lo(dos_fx_random(world, 0x63819)) & 7);
  const std::int32_t set = world.terrain_index;
  for (int i = 0; i < count; ++i) {
    if (!particle_room(world)) return;
    const std::uint32_t d1 = dos_fx_random(world, 0x63851);
    const std::uint32_t d2 = dos_fx_random(world, 0x6386F);
    const std::uint32_t d3 = dos_fx_random(world, 0x63884);
    const std::uint32_t d4 = dos_fx_random(world, 0x638BB);
    BlastBody b = body_at(x, y);
    b.frame = lo(d1) & 3;
    b.vx = (lo(d2) & 15) - 8;
    b.vy = (hi(d2) & 15) - 8;
    b.vz = -4 - (lo(d3) & 7);
    // The sprite base is -1 because the picture is not taken from a strip: it is made from the
    // terrain colours and set after the spawn. Life is 47..62.
    set_motion(b, 1, 47 + (lo(d4) & 15), -1, 1, 1);
    b.friction = 1;
    b.turning = 0;
    b.kind = kFxGroundSpray;
    b.team = 0;
    b.terrain_class = static_cast<std::uint8_t>(terrain_class & 0xFF);
    b.bounce = static_cast<std::uint8_t>(bounce & 0xFF);
    const Entity e = spawn_blast_body(world.registry, b, 0);
    Sprite& sprite = world.registry.get<Sprite>(e);
    // Null for classes that throw no spray; the particle still exists and takes up room in the
    // pool.
    sprite.texture = spray_texture(set, terrain_class);
    sprite.z = cfg::death.z_spark;
  }
}

void spawn_crater_debris(World& world, std::int32_t tile_x, std::int32_t tile_y) {
  // Detail 0 or less, 1, 2 and 3 or more give 2, 4, 8 and 16 pieces.
  const int n = world.fx_detail <= 0 ? 2 : world.fx_detail == 1 ? 4 : world.fx_detail == 2 ? 8 : 16;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t d0 = dos_fx_random(world, 0x403BC);
    if (!particle_room(world)) continue;  // the sprite draw is made for every piece
    // Tiles are 16 units wide, so tile (20, 10) becomes origin (320 - 160, 160 - 92) = (160, 68).
    BlastBody b = body_at(tile_x * 16 - 160, tile_y * 16 - 92);
    scatter(b, dos_fx_random(world, kScatterSite));
    b.vz = -2 - (lo(dos_fx_random(world, kLiftSite)) & 3);
    // Bit 15 of the draw chooses between two neighbouring eight-frame strips, 2492..2499 and
    // 2500..2507.
    set_motion(b, 3, 200, (d0 & 0x8000u) != 0 ? 2500 : 2492, 8, 3);
    b.frame = 0;
    b.friction = 1;
    b.turning = 0;
    b.kind = kFxLightDebris;
    b.team = 1;
    spawn_blast_body(world.registry, b, 0);
  }
}

void fling_dead_animal(World& world, Entity entity) {
  Registry& r = world.registry;
  const Animal* animal = r.try_get<Animal>(entity);
  const Transform* t = r.try_get<Transform>(entity);
  // An animal with bit 0 of its state set is left as it is.
  if (animal == nullptr || t == nullptr || (animal->state & 1) != 0) return;
  const std::int32_t x = t->x;
  const std::int32_t y = t->y;
  const bool heard = in_sound_viewport(r, x, y);
  // The sprite has to be chosen while Animal and DosAnimalMotion are still attached; both are
  // removed further down, and the animal pointer must not be used after that.
  const std::int32_t sprite_id = flung_animal_sprite(r, entity, *animal);
  // Without room the animal vanishes at once, with neither a flung body nor a sound.
  if (!particle_room(world)) {
    r.destroy(entity);
    return;
  }
  // The flung body always draws from the main stream, with or without original map data.
  BlastBody b = body_at(x - 160, y - 92);
  scatter(b, dos_rng_next(world, kScatterSite));
  b.vz = -4 - (lo(dos_rng_next(world, kLiftSite)) & 3);
  b.spin = (lo(dos_rng_next(world, 0x62C04)) & 63) - 32;
  set_motion(b, 4, 400, sprite_id, 1, 4);
  b.frame = 0;
  b.friction = 1;
  b.turning = 1;
  b.kind = kFxFlungAnimal;
  b.team = 0;
  r.remove<Animal, FineLocation, DosAnimalMotion>(entity);
  r.emplace_or_replace<BlastBody>(entity, b);
  Sprite* sprite = r.try_get<Sprite>(entity);
  if (sprite == nullptr) sprite = &r.emplace<Sprite>(entity);
  sprite->z = cfg::death.z_debris;
  // With no bank loaded the entity keeps the texture it had. With one loaded, a sprite id of -1
  // clears it.
  if (native_sprite_bank_loaded()) sprite->texture = sprite_texture(sprite_id, 0);
  if (heard) {
    simulation_sounds().play_dos_sample("OBJDEST3", 75, 11025);
    simulation_sounds().play_dos_sample("ANMLSHOT", 30, 11025);
  }
}

void spawn_impact_sparks(World& world, Entity entity) {
  Registry& r = world.registry;
  // The struck unit is only read: its look-ups must not count as writes to its position and team.
  const Registry& cr = r;
  const Transform* t = cr.try_get<Transform>(entity);
  if (t == nullptr) return;
  // A vehicle throws 1 to 4 sparks as detail rises from 0 to 3; anything else throws 2 from detail
  // 2 upwards and 1 below that.
  const int count = cr.all_of<Vehicle>(entity) ? std::clamp(world.fx_detail, 0, 3) + 1 : world.fx_detail >= 2 ? 2 : 1;
  const std::int32_t x = t->x;
  const std::int32_t y = t->y;
  const OwnerTeam* owner = cr.try_get<OwnerTeam>(entity);
  const int team = owner != nullptr ? owner->team : 0;
  for (int i = 0; i < count; ++i) {
    if (!particle_room(world)) return;
    const std::uint32_t d1 = dos_fx_random(world, 0x639E8);
    const std::uint32_t d2 = dos_fx_random(world, 0x639F2);
    const std::uint32_t d3 = dos_fx_random(world, 0x639FF);
    const std::uint32_t d4 = dos_fx_random(world, 0x63A17);
    BlastBody b = body_at(x - 146, y - 82);
    b.vx = (lo(d2) & 15) + (lo(d3) & 7) - 12;
    b.vy = (hi(d2) & 15) + (hi(d3) & 7) - 12;
    // Only one bit of the draw is used, so the start value is -3 or -4.
    b.vz = -3 - (lo(d4) & 1);
    set_motion(b, 1, 64, 250, 4, 2);
    b.frame = lo(d1) & 3;
    b.friction = 1;
    b.turning = 0;
    b.kind = kFxSparks;
    b.team = static_cast<std::uint8_t>(team);
    spawn_blast_body(r, b, team_palette(team));
  }
}

// A negative type and a type without a table row both give kNoUnitFrameSprite, so callers have one
// value to test for.
std::int32_t dos_actor_type_sprite(int actor_type) {
  if (actor_type < 0) return kNoUnitFrameSprite;
  const std::optional<DosObjectKindRow> row = dos_unit_frame_row(actor_type);
  return row ? row->sprite : kNoUnitFrameSprite;
}

SDL_Texture* dos_sprite_index(int actor_type, int frame) {
  DSprites* bank = native_sprite_bank();
  if (bank == nullptr || dos_unit_frame_table.empty()) return nullptr;
  // The sprite id is first turned into its record in the bank and the frame added to that: record
  // 100 with frame 3 asks for raw index 103. The frame is not checked against the strip's length
  // here.
  const int record = bank->record_index(dos_actor_type_sprite(actor_type));
  if (record < 0) return nullptr;
  return bank->texture(kRawSpriteIndexBase + record + frame, 0);
}

// Fills the caller's row and returns a reference to it, so the result lives only as long as out
// does.
TerrainFxRow& terrain_fx_row(TerrainFxRow& out, std::int32_t terrain_set) {
  const DSprites* bank = native_sprite_bank();
  if (bank == nullptr || bank->layout != kSpriteLayoutFull) {
    out = kBuiltInFxRow;
    return out;
  }
  out = kTerrainFxRows[spray_row(terrain_set)];
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Sprite ids gain the raw-index flag, while counts and -1 entries stay as they are: in set 0,
    // 1894 is flagged and the 9 beside it is not.
    if (!kFxRowCountField[i] && out[i] >= 0) out[i] |= kRawSpriteIndexBase;
  }
  return out;
}

// Gives the table row itself, without the raw-index flag and whatever bank is loaded; the
// reference stays valid for the whole run.
const TerrainFxRow& full_game_fx_row(std::int32_t terrain_set) { return kTerrainFxRows[spray_row(terrain_set)]; }

std::array<std::uint8_t, 4> spray_colour(std::int32_t terrain_set, std::int32_t terrain_class) {
  // The class's low byte, as the particle and the picture's cache key keep it.
  const int low = terrain_class & 0xFF;
  // Classes 67..255 use column 0, which is ordinary ground. Class 0x10B has the low byte 11 and so
  // gets the rubble colours.
  const int column = low < kSprayClasses ? low : 0;
  return kSprayColours[static_cast<std::size_t>(spray_row(terrain_set))][static_cast<std::size_t>(column)];
}

}  // namespace vorn
