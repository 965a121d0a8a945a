/*
 * Carries out the deaths of units and buildings whose health has run out. run_death_system finds
 * them and hands each to die, which settles passengers, groups and selection, leaves a hull or
 * rubble, adds Dying and then starts sounds and effects. Facts about the victim are gathered in
 * DeathFacts early, and the effect functions work from that copy. The order of the random draws is
 * part of the behaviour: moving, adding or skipping one changes the results of later draws.
 */
#include "game/death/death_system.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/config/death_config.hpp"
#include "core/config/settings_anim.hpp"
#include "dos/graphics/gun_textures.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/combat/hostility.hpp"
#include "game/death/blast_death.hpp"
#include "game/death/dying_expiry.hpp"
#include "game/effects/death_effects.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/item_slots.hpp"
#include "game/effects/particle_spawners.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/group_death.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/movement/tile_terrain.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/mission/mission_statistics.hpp"
#include "game/units/vehicle_sprites.hpp"
#include "world/commands/lead_slots.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// Trace id shared by the two main-stream draws of a death: the burn variant of a hull and the
// death style.
constexpr std::uint32_t kDeathDrawSite = 0x58a5d;
// For this sprite number the hull takes its picture from resolve_vehicle_wreck_texture instead of
// the sprite bank.
constexpr std::int32_t kNoFrameSprite = 1157;

// Item type of a hull and the pixel shift from the unit's position to the hull, applied before
// rounding to a tile.
struct HullPlacement {
  std::uint8_t type;
  std::int32_t dx, dy;
};
// Indexed by vehicle kind 0..6; higher kinds use kOtherVehicleHull.
constexpr std::array<HullPlacement, 7> kVehicleHulls = {{
    {34, -4, -7}, {30, -11, -7}, {6, -8, -6}, {25, -6, -4}, {32, -2, -6}, {27, -4, 0}, {36, -4, 0}}};
constexpr HullPlacement kOtherVehicleHull{34, -4, 0};
constexpr std::array<HullPlacement, 4> kGunHulls = {{{66, -1, -6}, {64, -4, -1}, {65, -4, 0}, {63, 0, 0}}};
constexpr HullPlacement kOtherGunHull{65, -4, 0};

// Maps a draw of 0..15 to a death style. Styles 0 to 3 and 5 come up twice as often as 6 to 11; 4
// never comes up, and 12 is kept for blast and flame deaths.
constexpr std::array<std::uint8_t, 16> kDeathStyleTable = {0, 1, 2, 3, 5, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3};
// Frame counts by death style, used when the settings give none.
constexpr std::array<std::int32_t, 13> kBuiltinDeathFrames = {10, 10, 10, 8, 8, 9, 9, 9, 9, 7, 7, 7, 17};

// One row per burn variant, with the pixel offsets of three flames from the wreck's position.
constexpr std::array<std::array<std::pair<std::int32_t, std::int32_t>, 3>, 4> kFlameOffsets = {{
    {{{2, 8}, {16, 9}, {4, 1}}},
    {{{0, 6}, {2, 16}, {13, 16}}},
    {{{2, 4}, {13, 13}, {18, 5}}},
    {{{0, 4}, {18, 1}, {20, 6}}},
}};

// Rubble classes of building kinds 2..5, row by row.
struct Rubble {
  // Only the first w * h cells are used: the 4 by 3 plan fills 12 of the 20.
  std::int32_t w, h;
  std::array<std::uint8_t, 20> cells;
};
// Indexed by building kind minus 2, so callers must check for kinds 2..5 first.
constexpr std::array<Rubble, 4> kRubble = {{
    {4, 3, {19, 19, 19, 19, 19, 56, 57, 19, 19, 58, 57, 19}},
    {5, 4, {19, 19, 19, 19, 19, 19, 56, 57, 57, 19, 19, 57, 57, 57, 19, 19, 58, 57, 57, 19}},
    {4, 5, {19, 19, 19, 19, 19, 57, 57, 19, 19, 56, 57, 19, 19, 57, 57, 19, 19, 58, 57, 19}},
    {4, 5, {19, 19, 19, 19, 19, 57, 57, 19, 19, 56, 57, 19, 19, 57, 57, 19, 19, 58, 57, 19}},
}};

constexpr std::array<std::int32_t, 4> kFirstExplosionSize = {16, 20, 16, 16};

// Offset from the building's corner, first sprite and number of frames of one flying piece.
struct RubblePiece {
  std::int32_t dx, dy, sprite, frames;
};
constexpr RubblePiece kRadarPieces[] = {{18, 14, 2359, 1},  {16, 18, 1339, 1},  {41, 0, 2375, 1},
                                        {16, 22, 2398, 1},  {32, 0, 1133, 12},  {16, 0, 1121, 12},
                                        {16, 32, 1133, 12}, {0, 16, 1121, 12}};
constexpr RubblePiece kRepairPieces[] = {{61, 16, 2368, 1}, {61, 32, 2369, 1},  {18, 5, 2389, 1},   {16, 32, 2391, 1},
                                         {6, 16, 2394, 1},  {32, 0, 1121, 12},  {16, 0, 1133, 12},  {16, 32, 1133, 12},
                                         {0, 16, 1133, 12}, {32, 32, 1121, 12}};
constexpr RubblePiece kRobotFactoryPieces[] = {
    {13, 29, 2359, 1}, {38, 55, 2381, 1}, {14, 47, 1868, 1}, {10, 14, 1838, 8},  {16, 64, 1854, 1},
    {26, 84, 1870, 1}, {23, 84, 1870, 1}, {20, 84, 1870, 1}, {17, 84, 1870, 1},  {14, 84, 1870, 1},
    {11, 84, 1870, 1}, {34, 30, 2387, 1}, {38, 30, 2387, 1}, {42, 30, 2387, 1},  {46, 30, 2387, 1},
    {50, 30, 2387, 1}, {54, 30, 2387, 1}, {0, 16, 1121, 12}, {16, 48, 1133, 12}, {0, 16, 1133, 12},
    {0, 16, 1121, 12}, {24, 56, 1121, 12}, {0, 48, 1133, 12}};
constexpr RubblePiece kVehicleFactoryPieces[] = {
    {16, 64, 1866, 1}, {14, 48, 1857, 1}, {13, 63, 1862, 1}, {12, 70, 1864, 1},  {22, 55, 1860, 1},
    {10, 15, 1846, 8}, {0, 16, 1121, 12}, {8, 32, 1133, 12}, {0, 16, 1121, 12},  {0, 16, 1133, 12},
    {0, 64, 1121, 12}, {0, 48, 1133, 12}};

std::span<const RubblePiece> rubble_pieces(int kind) {
  switch (kind) {
    case 2:
      return kRadarPieces;
    case 3:
      return kRepairPieces;
    case 4:
      return kRobotFactoryPieces;
    default:
      return kVehicleFactoryPieces;
  }
}

// Navigation cost of a terrain class wherever a tile is rewritten.
std::int16_t class_cost(int cls) {
  // Classes not listed cost 0. That includes 19 and 56 to 58, the classes that make up the rubble
  // plans.
  if (cls == 7) return 46;
  switch (cls) {
    case 0:
    case 8:
    case 10:
    case 22:
    case 23:
    case 36:
    case 59:
      return 100;
    default:
      return 0;
  }
}

// Null in native mode or off the map, so callers need no bounds check of their own. Negative
// coordinates are ruled out before the unsigned casts.
const std::uint8_t* map_byte(const World& world, std::int32_t x, std::int32_t y) {
  if (is_native_mode(world) || x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= world.dos_map_width ||
      static_cast<std::uint32_t>(y) >= world.dos_map_height) {
    return nullptr;
  }
  return &world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)];
}

// Gives the map byte at (x, y) the class `cls`, keeping its top bit; off the map nothing happens.
void set_map_class(World& world, std::int32_t x, std::int32_t y, std::uint8_t cls) {
  if (const std::uint8_t* byte = map_byte(world, x, y)) {
    // The write goes through write_dos_map_byte, with the index recovered from the pointer. Class
    // 28 on a byte of 0x83 gives 0x9C: the new class with the old top bit.
    write_dos_map_byte(world, static_cast<std::size_t>(byte - world.dos_map.data()),
                       static_cast<std::uint8_t>(cls | (*byte & 0x80)));
  }
}

// Size byte of a DOS actor type for the hull fit test.
std::int32_t actor_size(std::uint8_t type) {
  // The result is used as 8 * size + 16 pixels, so an unlisted type is 16 pixels wide, type 5 is
  // 24 and type 22 is 96.
  switch (type) {
    case 5:
      return 1;
    case 6:
    case 8:
      return 2;
    case 21:
      return 3;
    case 22:
      return 10;
    case 23:
      return 11;
    case 24:
      return 12;
    case 25:
    case 26:
      return 4;
    case 29:
    case 30:
      return 5;
    case 31:
    case 32:
      return 6;
    case 33:
    case 34:
      return 7;
    case 35:
    case 36:
      return 8;
    case 37:
    case 38:
      return 9;
    default:
      return 0;
  }
}

// Draws of the main stream on behalf of the dying entity trace it as the actor.
std::uint16_t draw_for(World& world, Entity e, std::uint32_t site) {
  const DosActorSlot* slot = world.registry.try_get<DosActorSlot>(e);
  // The previous trace actor is put back afterwards, since deaths can run nested inside other
  // traced work. An entity without a slot draws under the actor already set.
  const std::int32_t saved = world.trace_actor;
  if (slot != nullptr) world.trace_actor = slot->slot;
  const std::uint16_t value = dos_rng_next(world, site);
  world.trace_actor = saved;
  return value;
}

// Snapshot of the victim, filled in by die. The hull and effect code reads it instead of the
// components.
struct DeathFacts {
  bool robot = false, vehicle = false, gun = false, building = false, fort = false, bridge = false;
  int kind = 0;  // of the first of Robot, Vehicle, Cannon, Building present
  int team = 0;
  std::uint8_t style = 0;
  Transform at{};
  bool has_transform = false;
};

// Whether the hull tile is free of live actors and buildings.
bool hull_fits(World& world, Entity dying, std::int32_t tx, std::int32_t ty) {
  Registry& r = world.registry;
  const std::int32_t hx = tx * 16;
  const std::int32_t hy = ty * 16;
  if (const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>()) {
    for (const Entity e : slots->entities()) {
      // The victim is skipped by name because it has no Dying component yet when its hull is
      // placed.
      if (e == dying || r.all_of<Dying>(e)) continue;
      const Transform* t = r.try_get<Transform>(e);
      if (t == nullptr) continue;
      if (const Health* h = r.try_get<Health>(e); h != nullptr && h->current < 1) continue;
      if (const DosInfantry* inf = r.try_get<DosInfantry>(e); inf != nullptr && inf->action_code == 18) continue;
      const std::int32_t s = 8 * actor_size(dos_actor_type_code(r, e)) + 16;
      // The comparisons include the edges, so touching counts as overlap: with the hull at x = 96,
      // a 16-pixel actor at x = 80 reaches 96 and blocks it if the rows meet too.
      if (t->x <= hx + 16 && t->x + s >= hx && t->y <= hy + 16 && t->y + s >= hy) return false;
    }
  }
  for (const Entity e : r.view<Building, TileFootprint>(exclude<Dying>)) {
    const TileFootprint& f = r.get<TileFootprint>(e);
    if (f.tile_x <= tx && tx < f.tile_x + f.w && f.tile_y <= ty && ty < f.tile_y + f.h) return false;
  }
  return true;
}

// The hull item a destroyed vehicle or gun leaves: a DOS item with its wreck record, on the hull
// tile, burning when it is a tank or jeep hull.
void leave_hull_item(World& world, Entity e, const DeathFacts& f) {
  Registry& r = world.registry;
  const Transform at = f.at;
  if (f.vehicle && f.kind == 0) spawn_destroyed_fx(world, ScreenPoint{at.x - 4, at.y - 7}, f.team, 58, 0);
  const HullPlacement place = f.vehicle ? (f.kind < 7 ? kVehicleHulls[static_cast<std::size_t>(f.kind)] : kOtherVehicleHull)
                                        : (f.kind < 4 ? kGunHulls[static_cast<std::size_t>(f.kind)] : kOtherGunHull);
  // The shift and the extra 7 round to the nearest tile. For vehicle kind 0 at x = 100 this is
  // (100 - 4 + 7) >> 4 = 6.
  const std::int32_t tx = (at.x + place.dx + 7) >> 4;
  const std::int32_t ty = (at.y + place.dy + 7) >> 4;
  // Where no hull can lie, the victim leaves a burst of debris and no item.
  if (!hull_spot_fits(world, tx, ty)) {
    spawn_debris_burst(world, tx * 16, ty * 16, 64, f.team);
    return;
  }
  const std::array<std::pair<std::int32_t, std::int32_t>, 4> cells = {{{tx, ty}, {tx + 1, ty}, {tx, ty + 1}, {tx + 1, ty + 1}}};
  const std::int32_t slot = find_free_dos_item_slot(r);
  // Without a free item slot nothing is left behind, and the draws below are not made either.
  if (slot < 0) return;
  const std::uint8_t health = hull_hit_points(r, e);
  const std::uint8_t colour = team_item_colour(static_cast<std::uint8_t>(f.team));
  const std::int32_t sprite = dos_actor_type_sprite(place.type);

  const Entity hull = r.create();
  r.emplace<Transform>(hull, Transform{tx * 16, ty * 16});
  Sprite look;
  if (DSprites* bank = native_sprite_bank()) {
    if (f.gun) {
      look.texture = wasted_cannon_texture(f.kind, f.team);
    } else if (sprite != kNoFrameSprite) {
      look.texture = bank->texture(sprite, team_palette(f.team));
    } else {
      look.texture = resolve_vehicle_wreck_texture(f.kind, f.team);
    }
  }
  look.z = 6;
  look.scale = 1.0f;
  r.emplace<Sprite>(hull, look);

  const std::int32_t variant = draw_for(world, e, kDeathDrawSite) & 3;
  const std::int32_t y_field = ty * 16 | (place.type == 34 ? 4 : 0);
  // Setting the lowest bit keeps the generator seed from being zero.
  const std::uint32_t seed = effects_lcg_draw(world) | 1u;

  DosItem item;
  item.slot = slot;
  item.kind = place.type;
  item.x = tx * 16;
  item.y = ty * 16;
  item.hull_health = health;
  item.team_code = colour;
  DosWreck wreck;
  wreck.burn_variant = variant;
  wreck.x = tx * 16;
  wreck.y = y_field;
  wreck.generator = seed;
  // A gun hull leaves the map and the navigation costs as they are, while a vehicle hull takes
  // over four tiles.
  if (f.gun) {
    r.emplace<DosItem>(hull, item);
    r.emplace<DosWreck>(hull, wreck);
  } else if (hull_fits(world, e, tx, ty)) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::uint8_t* byte = map_byte(world, cells[i].first, cells[i].second);
      if (byte == nullptr) continue;
      // The old byte must be saved before the class is overwritten. Cells off the map are skipped.
      item.saved_map[i] = *byte;
      set_map_class(world, cells[i].first, cells[i].second, 28);
      set_tile_nav_cost(world, cells[i].first, cells[i].second, kNavBlocked);
    }
    item.map_occupied = 1;
    // The item is stored only now, because saved_map and map_occupied have just been filled in on
    // the local copy.
    r.emplace<DosItem>(hull, item);
    r.emplace<DosWreck>(hull, wreck);
  } else {
    // No room beside a live unit or a building: the hull blows up at once at its four corners.
    r.emplace<DosItem>(hull, item);
    r.emplace<DosWreck>(hull, wreck);
    const std::int32_t hx = tx * 16;
    const std::int32_t hy = ty * 16;
    // Since hx and hy are multiples of 16, the OR simply adds: the four points lie 4 and 28 pixels
    // across and 6 and 30 down.
    explode_items_at(world, hx | 4, hy | 6, 127, f.team, f.team, false, true);
    explode_items_at(world, hx + 28, hy | 6, 127, f.team, f.team, false, true);
    explode_items_at(world, hx + 28, hy + 30, 127, f.team, f.team, false, true);
    explode_items_at(world, hx | 4, hy + 30, 127, f.team, f.team, false, true);
  }

  // The explosions above may have destroyed the hull, so it is checked again before flames are
  // attached.
  if (f.vehicle && r.valid(hull) && r.all_of<DosWreck>(hull) && (sprite == 496 || sprite == 3600 || sprite == 3540)) {
    const DosWreck w = r.get<DosWreck>(hull);
    // The flames are gathered in a local array and written back through a new lookup, because
    // spawning sprites can move the component storage.
    std::array<Entity, 5> flames = w.effects;
    FxSpriteContext context{&r, native_sprite_bank(), flames};
    spawn_fx_sprite(context, 0, w.x - 1, w.y + 1, 1569, 5);
    spawn_fx_sprite(context, 1, w.x + 8, w.y + 2, 1587, 7);
    const auto& row = kFlameOffsets[static_cast<std::size_t>(w.burn_variant & 3)];
    for (std::size_t i = 0; i < row.size(); ++i) {
      spawn_fx_sprite(context, 2 + i, w.x + row[i].first, w.y + row[i].second, 1573, 7);
    }
    r.get<DosWreck>(hull).effects = flames;
  }
}

std::int32_t death_frames(int robot_kind, std::uint8_t style) {
  // Takes the first source that has frames: the robot kind's die clip, then the settings of the
  // style, then the built-in table. With neither setting present, style 12 gives 17. Kinds out of
  // range use row 0.
  const int row = robot_kind >= 0 && robot_kind < kRobotKindCount ? robot_kind : 0;
  const AnimClip& clip = sim_settings().unit_anim.units[row][kClipDie];
  if (clip.frames >= 1) return clip.frames;
  const std::size_t s = style % kDeathStyleCount;
  if (sim_settings().unit_anim.death_styles[s].frames >= 1) return sim_settings().unit_anim.death_styles[s].frames;
  return kBuiltinDeathFrames[s];
}

float death_frame_time(int robot_kind) {
  const int row = robot_kind >= 0 && robot_kind < kRobotKindCount ? robot_kind : 0;
  const AnimClip& clip = sim_settings().unit_anim.units[row][kClipDie];
  return clip.frame_s > 0.0f ? clip.frame_s : sim_settings().unit.robot_die_frame;
}

void paint_rubble(World& world, Entity e, int kind) {
  Registry& r = world.registry;
  const Transform at = r.get<Transform>(e);
  const Rubble& rubble = kRubble[static_cast<std::size_t>(kind - 2)];
  NativeBuildingRuin ruin;
  ruin.tile_x = static_cast<std::uint32_t>(at.x >> 4);
  ruin.tile_y = static_cast<std::uint32_t>(at.y >> 4);
  ruin.width = static_cast<std::uint32_t>(rubble.w);
  ruin.height = static_cast<std::uint32_t>(rubble.h);
  const std::int32_t rx = at.x >> 4;
  const std::int32_t ry = at.y >> 4;
  for (std::int32_t y = 0; y < rubble.h; ++y) {
    for (std::int32_t x = 0; x < rubble.w; ++x) {
      const std::uint8_t* byte = map_byte(world, rx + x, ry + y);
      // A tile off the map is saved as 0, so the list always has width * height entries in row
      // order.
      ruin.saved.push_back(byte != nullptr ? *byte : 0);
    }
  }
  // The old ground is recorded before any tile is repainted; afterwards it could no longer be read
  // from the map.
  r.emplace_or_replace<NativeBuildingRuin>(e, std::move(ruin));
  // The footprint takes the cost of the ground it now shows; the rubble is painted over it next.
  if (const TileFootprint* f = r.try_get<TileFootprint>(e)) {
    for (std::int32_t y = f->tile_y; y < f->tile_y + f->h; ++y) {
      for (std::int32_t x = f->tile_x; x < f->tile_x + f->w; ++x) {
        const std::uint8_t* byte = map_byte(world, x, y);
        set_tile_nav_cost(world, x, y, byte != nullptr ? class_cost(*byte & 0x7F) : 0);
      }
    }
  }
  for (std::int32_t y = 0; y < rubble.h; ++y) {
    for (std::int32_t x = 0; x < rubble.w; ++x) {
      const std::uint8_t cls = rubble.cells[static_cast<std::size_t>(y * rubble.w + x)];
      set_map_class(world, rx + x, ry + y, cls);
      set_tile_nav_cost(world, rx + x, ry + y, is_native_mode(world) ? 0 : class_cost(cls));
    }
  }
  // Units inside the collapsing building die with it, later in this walk or at the next call.
  const std::int32_t x0 = at.x + 16, x1 = at.x + 16 * rubble.w - 16;
  // The box leaves out a 16-pixel rim. A building at x = 160 that is 4 tiles wide catches units
  // from x = 176 to 208, both ends included.
  const std::int32_t y0 = at.y + 16, y1 = at.y + 16 * rubble.h - 16;
  std::vector<Entity> inside;
  for (const Entity u : r.view<Transform, Health>(exclude<Dying>)) {
    if (!r.any_of<Robot, Vehicle, Cannon>(u) || r.get<Health>(u).current <= 0) continue;
    const Transform& t = r.get<Transform>(u);
    if (x0 <= t.x && t.x <= x1 && y0 <= t.y && t.y <= y1) inside.push_back(u);
  }
  for (const Entity u : inside) {
    // Health is only set to zero here and die is not called, so the deaths do not nest. Robots get
    // the blast mark first and so end up with style 12.
    r.get<Health>(u).current = 0;
    if (r.all_of<Robot>(u)) set_blast_death(r, u);
  }
}

void play_death_sound(Registry& r, const DeathProfile& profile, const DeathFacts& f) {
  SimulationSounds& sounds = simulation_sounds();
  std::string pool = profile.sfx;
  // The profile's own sounds win, then the override for the unit's class and kind, then the
  // built-in pools. Class -1 stands for a building, which has no override.
  if (pool.empty()) {
    const int cls = f.vehicle ? 1 : f.gun ? 2 : f.robot ? 0 : -1;
    if (cls >= 0) pool = sounds.unit_sound_override(cls, f.kind, "death");
  }
  if (!pool.empty()) {
    const std::vector<std::string_view> names = split_sound_pool(pool);
    sounds.play_random_sound(names);
    return;
  }
  static constexpr std::string_view kBuildingPool[] = {"KOLTEXPLO3.wav", "KOLTEXPLO4.wav", "KOLTEXPLO5.wav"};
  static constexpr std::string_view kUnitPool[] = {"EXP1.wav", "EXP2.wav"};
  if (f.building) {
    sounds.play_random_sound(kBuildingPool);
  } else {
    sounds.play_random_sound(kUnitPool);
  }
  (void)r;
}

void unit_effects(World& world, Entity e, const DeathProfile& profile, const DeathFxParams& fx, const DeathFacts& f) {
  Registry& r = world.registry;
  const std::int32_t cx = f.at.x + 8;
  const std::int32_t cy = f.at.y + 8;
  for (std::int32_t i = 0; i < fx.fireballs; ++i) {
    std::int32_t px = cx, py = cy;
    if (fx.spread > 0.0f) {
      // The two draws are made only when there is a spread. Each is stretched to both sides: 0.75
      // with a spread of 8 moves the fireball by (1.5 - 1) * 8 = 4 pixels.
      const float u1 = effects_lcg_next(world);
      const float u2 = effects_lcg_next(world);
      px += static_cast<std::int32_t>((2.0f * u1 - 1.0f) * fx.spread);
      py += static_cast<std::int32_t>((2.0f * u2 - 1.0f) * fx.spread);
    }
    spawn_death_fireball(r, fx.explosion, px, py, fx.stagger * static_cast<float>(i), fx.scale);
  }
  // An entity that already carries DosDestroyedFx has had its burst and gets no second one.
  const bool burst_done = r.all_of<DosDestroyedFx>(e);
  const std::int32_t tank_turret = f.vehicle && f.kind == 1 ? 3592 : f.vehicle && f.kind == 2 ? 1373 : -1;
  if (!burst_done) {
    // A negative spark count means the profile leaves the sparks open, so vehicles and guns get
    // the built-in burst. With sparks configured, a profile turret of -2 still throws the built-in
    // turret, in a burst with a last argument of 0.
    if (profile.sparks.count < 0 && (f.vehicle || f.gun)) {
      spawn_destroyed_fx(world, ScreenPoint{f.at.x, f.at.y}, f.team, profile.turret == -2 ? tank_turret : -1, 16);
    } else {
      spawn_death_particles(world, fx.sparks, cx, cy);
      if (f.vehicle && profile.turret == -2 && tank_turret >= 0) {
        spawn_destroyed_fx(world, ScreenPoint{f.at.x, f.at.y}, f.team, tank_turret, 0);
      }
    }
  }
  spawn_death_particles(world, fx.debris, cx, cy);
  if (fx.turret_sprite >= 0) {
    const float u1 = effects_lcg_next(world);
    const float u2 = effects_lcg_next(world);
    const float u3 = effects_lcg_next(world);
    const float angle = u1 * 2.0f * std::numbers::pi_v<float>;
    // The distance lies between the two limits and is divided by the lifetime to give the speed:
    // limits 10 and 30 with a draw of 0.5 give 20 pixels, so a life of 2 means speed 10.
    const float dist = static_cast<float>(fx.turret_dist_lo) +
                       u2 * static_cast<float>(fx.turret_dist_hi - fx.turret_dist_lo);
    Debris part;
    part.x = static_cast<float>(cx);
    part.y = static_cast<float>(cy);
    part.vx = std::cos(angle) * dist / fx.turret_life;
    part.vy = std::sin(angle) * dist / fx.turret_life;
    part.arc = fx.turret_arc;
    part.age = 0.0f;
    part.life = fx.turret_life;
    part.rotation = 0.0f;
    // The third draw sets direction and strength together, from full spin one way to full spin the
    // other.
    part.spin = fx.turret_spin * (1.0f - 2.0f * u3);
    part.sprite = fx.turret_sprite;
    part.frame = 0;
    part.frames = 1;
    part.frame_time = 0.1f;
    part.frame_timer = 0.0f;
    part.scale = 1.0f;
    part.explode_on_landing = 1;
    part.landing_damage = fx.turret_damage;
    part.land_fx = 0;
    const Entity flung = r.create();
    r.emplace<Debris>(flung, part);
    r.emplace<Transform>(flung, Transform{cx, cy});
    Sprite s;
    s.z = 1150;
    r.emplace<Sprite>(flung, s);
  }
}

void building_effects(World& world, Entity e, const DeathProfile& profile, const DeathFxParams& fx,
                      const DeathFacts& f) {
  Registry& r = world.registry;
  const TileFootprint* fp = r.try_get<TileFootprint>(e);
  // A building without a footprint is treated as a single 16-pixel tile.
  const std::int32_t w = fp != nullptr ? fp->w * 16 : 16;
  const std::int32_t h = fp != nullptr ? fp->h * 16 : 16;
  const std::int32_t x = f.at.x;
  const std::int32_t y = f.at.y;
  const std::int32_t cx = x + w / 2;
  const std::int32_t cy = y + h / 2;
  const bool demolished_kind = f.kind >= 2 && f.kind <= 5;
  // The built-in demolition applies only while the profile leaves all of these explosion fields
  // unset; one configured value switches to the fireballs below.
  const bool builtin = (f.fort || demolished_kind) && profile.fireballs < 0 && profile.explosion < 0 &&
                       profile.explosion_frames <= 0 && profile.explosion_frame_s <= 0.0f &&
                       profile.explosion_scale <= 0.0f && profile.fireball_stagger <= 0.0f;
  const bool still = profile.fireball_spread <= 0.0f;
  bool configured = true;
  if (f.fort) {
    FortDestruction demolition;
    const DosMissionEnd* end = r.ctx().find<DosMissionEnd>();
    // The mission end's phase is passed on only when it concerns this fort's team.
    if (end != nullptr && end->team == f.team) demolition.phase = end->phase;
    demolition.builtin_sequence = builtin && still ? 1 : 0;
    demolition.builtin_debris = profile.debris.count < 0 ? 1 : 0;
    r.emplace_or_replace<FortDestruction>(e, demolition);
    // The fort's built-in sequence takes the place of the configured fireballs, so the two never
    // run together.
    configured = demolition.builtin_sequence == 0;
  } else if (demolished_kind && builtin && still) {
    configured = false;
    const Storage<BuildingExplosion>* blasts = r.find_storage<BuildingExplosion>();
    for (int i = 0; i < 3; ++i) {
      // Only the demolition's own explosions count: steam puffs are made for the camera and would
      // make this cap, and the draws below, differ between peers.
      if (blasts != nullptr && blasts->size() > 149) break;
      BuildingExplosion blast;
      // The first explosion has a fixed place and a size chosen by kind; the other two are smaller
      // and scattered.
      if (i == 0) {
        blast.x = x;
        blast.y = y + 30;
        blast.sprite = 457;
        blast.frames = 7;
        blast.size = kFirstExplosionSize[static_cast<std::size_t>(f.kind - 2)];
        blast.ticks_per_frame = 2;
      } else {
        // The first draw sets y and the second x, so swapping these lines would move the
        // explosions. They land 0 to 31 pixels across and 31 to 62 down.
        const std::uint32_t a = effects_lcg_draw(world);
        const std::uint32_t b = effects_lcg_draw(world);
        blast.x = x + static_cast<std::int32_t>(b & 31);
        blast.y = y + static_cast<std::int32_t>(a & 31) + 31;
        blast.sprite = 379;
        blast.frames = 12;
        blast.size = 8;
        blast.ticks_per_frame = 3;
      }
      blast.tick_countdown = blast.ticks_per_frame;
      const Entity be = r.create();
      r.emplace<BuildingExplosion>(be, blast);
      r.emplace<Transform>(be, Transform{blast.x, blast.y});
      Sprite s;
      s.z = cfg::death.z_explosion;
      r.emplace<Sprite>(be, s);
      // The storage may not have existed before the first explosion was added, so it is looked up
      // again for the cap.
      blasts = r.find_storage<BuildingExplosion>();
    }
  }
  if (configured) {
    for (std::int32_t i = 0; i < fx.fireballs; ++i) {
      std::int32_t px = cx, py = cy;
      float delay = 0.0f;
      // The first fireball sits at the centre. For a 64 by 48 building the second is at (16, 36)
      // and the third at (48, 12) from the corner, with fixed delays if no stagger is set. Later
      // ones take three draws each for place and delay.
      if (i == 1) {
        px = x + w / 4;
        py = y + 3 * h / 4;
        delay = fx.stagger != 0.0f ? fx.stagger : 0.18f;
      } else if (i == 2) {
        px = x + 3 * w / 4;
        py = y + h / 4;
        delay = fx.stagger != 0.0f ? 2.0f * fx.stagger : 0.35f;
      } else if (i > 2) {
        const float u1 = effects_lcg_next(world);
        const float u2 = effects_lcg_next(world);
        const float u3 = effects_lcg_next(world);
        px = x + static_cast<std::int32_t>(u1 * static_cast<float>(w));
        py = y + static_cast<std::int32_t>(u2 * static_cast<float>(h));
        delay = fx.spread * u3;
      }
      spawn_death_fireball(r, fx.explosion, px, py, delay, fx.scale);
    }
  }
  if (demolished_kind && profile.debris.count < 0) {
    DSprites* bank = native_sprite_bank();
    for (const RubblePiece& piece : rubble_pieces(f.kind)) {
      // The cap is tested before the draws, so pieces that are dropped use none.
      if (live_particle_count(r) >= particle_cap(world)) break;
      const std::uint32_t a = effects_lcg_draw(world);
      const std::uint32_t b = effects_lcg_draw(world);
      std::int32_t spin = static_cast<std::int32_t>(effects_lcg_draw(world) & 63) - 32;
      // The spin runs from -32 to 31, and a zero is replaced so that each piece turns.
      if (spin == 0) spin = 6;
      BlastBody body;
      body.base_x = x + piece.dx - 160;
      body.base_y = y + piece.dy - 92;
      body.x = 0;
      body.y = 0;
      body.z = 0;
      // One draw supplies both sideways speeds, -16 to 15 each, from different bits. The vertical
      // speed is -4 to -7.
      body.vx = static_cast<std::int32_t>(a & 31) - 16;
      body.vy = static_cast<std::int32_t>((a >> 8) & 31) - 16;
      body.vz = -4 - static_cast<std::int32_t>(b & 3);
      body.gravity_countdown = 4;
      body.life = 400;
      body.frame = 0;
      body.sprite_base = piece.sprite;
      body.frame_count = piece.frames;
      body.gravity_period = 4;
      body.frame_delay = 0;
      body.frame_delay_counter = 0;
      body.spin = spin;
      body.angle = 0;
      body.friction = 1;
      body.turning = 1;
      body.kind = 5;
      body.team = 1;
      body.terrain_class = 0;
      body.bounce = 0;
      body.pool_slot = -1;
      const Entity be = r.create();
      r.emplace<BlastBody>(be, body);
      r.emplace<Transform>(be, Transform{x + piece.dx, y + piece.dy + 8});
      Sprite s;
      s.texture = bank != nullptr ? bank->texture(piece.sprite, 0) : nullptr;
      s.z = cfg::death.z_debris;
      r.emplace<Sprite>(be, s);
    }
  } else if (!(f.fort && profile.debris.count < 0)) {
    // Reached by kinds without rubble pieces and by profiles with their own debris. A fort without
    // configured debris is left out, because its FortDestruction carries builtin_debris instead.
    spawn_death_particles(world, fx.debris, cx, cy);
  }
  spawn_death_particles(world, fx.sparks, cx, cy);
}

void die(World& world, Entity e);

// Passengers of a personnel carrier die first, in member order.
void kill_passengers(World& world, Entity carrier) {
  Registry& r = world.registry;
  // Riders are collected before the first death, since each death can change the Minion storage
  // being read. Equal member numbers fall back to the entity value.
  std::vector<std::pair<std::uint8_t, Entity>> riders;
  if (const Storage<Minion>* minions = r.find_storage<Minion>()) {
    for (std::size_t i = 0; i < minions->size(); ++i) {
      const Entity m = minions->entities()[i];
      if (minions->components()[i].leader == carrier && !r.all_of<Dying>(m)) {
        riders.emplace_back(minions->components()[i].member, m);
      }
    }
  }
  std::sort(riders.begin(), riders.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : to_integral(a.second) < to_integral(b.second);
  });
  for (const auto& [member, rider] : riders) {
    // Checked again because an earlier rider's death may have killed or removed this one.
    if (!r.valid(rider) || r.all_of<Dying>(rider) || !r.all_of<Health>(rider)) continue;
    r.get<Health>(rider).current = 0;
    r.remove<DosHealthZero>(rider);
    // Passing the rider as the only entity runs its whole death at once, before the carrier's own
    // death goes on.
    run_death_system(world, rider);
  }
}

// True for an entity that follows nobody and has no living followers; dying followers do not
// count.
bool is_solitary(const Registry& r, Entity e) {
  if (r.all_of<Minion>(e)) return false;
  const Storage<Minion>* minions = r.find_storage<Minion>();
  if (minions == nullptr) return true;
  for (std::size_t i = 0; i < minions->size(); ++i) {
    if (minions->components()[i].leader == e && !r.all_of<Dying>(minions->entities()[i])) return false;
  }
  return true;
}

// Runs one complete death. The order matters: passengers go first, group and selection duties are
// handed on while the links still exist, the hull is placed before Dying is added, and effects
// come last. The caller must have checked with spent, because nothing here guards against a second
// death.
void die(World& world, Entity e) {
  Registry& r = world.registry;
  const bool dos = !is_native_mode(world);
  DeathFacts f;
  f.robot = r.all_of<Robot>(e);
  f.vehicle = r.all_of<Vehicle>(e);
  f.gun = r.all_of<Cannon>(e);
  const Building* building = r.try_get<Building>(e);
  f.building = building != nullptr;
  // An entity with several of these components takes its kind from the first match, in the order
  // robot, vehicle, gun, building.
  if (f.robot) {
    f.kind = r.get<Robot>(e).kind;
  } else if (f.vehicle) {
    f.kind = r.get<Vehicle>(e).kind;
  } else if (f.gun) {
    f.kind = r.get<Cannon>(e).kind;
  } else if (building != nullptr) {
    f.kind = building->kind;
  }
  f.fort = f.building && building->kind <= 1;
  f.bridge = f.building && (building->kind == 6 || building->kind == 7);
  const bool unit = f.robot || f.vehicle || f.gun;

  if (dos && f.vehicle && f.kind == 4) kill_passengers(world, e);

  if (dos) {
    if (const DosInfantry* inf = r.try_get<DosInfantry>(e); inf != nullptr && inf->pickup_kind != 0) {
      const Entity held{static_cast<std::uint32_t>(inf->pickup_target)};
      if (r.valid(held)) {
        if (DosItem* item = r.try_get<DosItem>(held); item != nullptr && item->held_mark != 0) {
          // The item the victim was after has its mark set to 255. This has to happen before
          // pickup_kind is cleared below, because that field decides whether the target is looked
          // at.
          item->held_mark = 255;
        }
      }
    }
  }
  statistics_note_death(r, e);
  if (dos && unit) group_member_died(world, e);
  if (dos && r.remove<DosItemOrder>(e) != 0) {
    if (DosInfantry* inf = r.try_get<DosInfantry>(e)) inf->pickup_kind = 0;
  }
  // Asked before group_member_leaves, so the answer describes the victim's ties before it leaves
  // the group.
  const bool solitary = is_solitary(r, e);
  if (f.robot) group_member_leaves(world, e);
  if (dos && unit) {
    if (solitary) hand_over_selection(world, e);
    r.remove<Selected>(e);
    hand_over_lead_slot(world, e, -1);
  }
  if (dos) r.remove<DosGroupIndex>(e);

  f.has_transform = r.all_of<Transform>(e);
  if (f.has_transform) f.at = r.get<Transform>(e);
  if (const OwnerTeam* owner = r.try_get<OwnerTeam>(e)) f.team = owner->team;
  if (dos) {
    const DosActorSlot* slot = r.try_get<DosActorSlot>(e);
    DosDeadActorRecords* dead = r.ctx().find<DosDeadActorRecords>();
    // The slot number is checked against the table's size because it is used directly as the
    // index.
    if (slot != nullptr && slot->slot >= 0 && slot->slot < static_cast<std::int32_t>(kDosActorSlotCount) &&
        dead != nullptr) {
      dead->records[static_cast<std::size_t>(slot->slot)] =
          DosDeadActorRecord{e, f.at.x, f.at.y, static_cast<std::uint8_t>(f.team), static_cast<std::uint8_t>(f.vehicle)};
    }
  }
  if (const DeathStyle* ds = r.try_get<DeathStyle>(e)) f.style = ds->style;
  const DeathProfile profile = death_profile_of(r, e);

  SDL_Texture* wreck_texture = nullptr;
  // A profile wreck of -2 asks for a hull item, a number from 0 up is a sprite drawn on the dying
  // entity itself, and any other value leaves neither.
  if (profile.wreck == -2) {
    if ((f.vehicle || f.gun) && f.has_transform && r.all_of<Health>(e)) leave_hull_item(world, e, f);
  } else if (profile.wreck >= 0) {
    if (DSprites* bank = native_sprite_bank()) wreck_texture = bank->texture(profile.wreck, team_palette(f.team));
  }

  if (dos && unit) {
    if (r.any_of<BlastDeath, DosFlameDeath>(e)) {
      // Blast and flame deaths use a fixed style and make no draw. Otherwise the draw comes after
      // the one for the hull's burn variant, and that order must stay.
      f.style = 12;
    } else {
      f.style = kDeathStyleTable[draw_for(world, e, kDeathDrawSite) & 15];
    }
    if (DeathStyle* ds = r.try_get<DeathStyle>(e)) ds->style = f.style;
  }

  // A configured wreck replaces the sprite's picture and clears its rotation. Without one a
  // vehicle or gun turns invisible.
  if (wreck_texture != nullptr) {
    if (Sprite* s = r.try_get<Sprite>(e)) {
      s->texture = wreck_texture;
      s->data_a = 0;
      s->data_b = 0;
      s->rotation = 0.0f;
    }
  } else if (f.vehicle || f.gun) {
    if (Sprite* s = r.try_get<Sprite>(e)) s->texture = nullptr;
  }
  if (VehicleTurret* turret = r.try_get<VehicleTurret>(e)) {
    // A wreck shows no turret, barrel or gunner; the hatch cover stays as it was.
    turret->turret_texture = nullptr;
    turret->barrel_texture = nullptr;
    turret->barrel_offset_x = 0.0f;
    turret->barrel_offset_y = 0.0f;
    turret->crew_texture = nullptr;
  }

  // Entities that are not robots use row 0 of the robot clips, so that death_frames always has a
  // valid row.
  const int robot_row = f.robot ? f.kind : 0;
  DeathClass cls;
  cls.building = f.building ? 1 : 0;
  cls.fort = f.fort ? 1 : 0;
  cls.bridge_span = f.bridge ? 1 : 0;
  cls.robot = f.robot ? 1 : 0;
  cls.vehicle = f.vehicle ? 1 : 0;
  cls.gun = f.gun ? 1 : 0;
  cls.has_wreck_texture = wreck_texture != nullptr ? 1 : 0;
  cls.robot_death_frames = death_frames(robot_row, f.style);
  cls.robot_death_frame_time = f.robot ? death_frame_time(robot_row) : sim_settings().unit.robot_die_frame;
  cls.bridge_deck_tiles = 1;
  if (f.bridge) {
    // The longer side of the footprint counts, with a minimum of one tile.
    if (const TileFootprint* fp = r.try_get<TileFootprint>(e)) cls.bridge_deck_tiles = std::max<int>({fp->w, fp->h, 1});
  }
  const DeathFxParams fx = resolve_death_fx(profile, cls);
  // From here on spent answers false for this entity, so neither the running walk nor a later call
  // can kill it again. It also keeps the entity out of views that exclude Dying, such as the one
  // in paint_rubble.
  r.emplace_or_replace<Dying>(e, Dying{0.0f, fx.duration, f.style});

  if (f.building) {
    if (f.kind >= 2 && f.kind <= 5 && f.has_transform) paint_rubble(world, e, f.kind);
    if (f.kind <= 5) {
      BuildingDamageFx& dmg = r.all_of<BuildingDamageFx>(e) ? r.get<BuildingDamageFx>(e) : r.emplace<BuildingDamageFx>(e);
      const std::int32_t max = r.all_of<Health>(e) ? r.get<Health>(e).max : 1;
      dmg.kind = static_cast<std::uint8_t>(f.kind);
      // A fort's reference is one below its maximum and never negative: 1000 gives 999, and 0
      // gives 0.
      dmg.health_reference = f.fort ? std::max(max, 1) - 1 : max;
      if (!f.fort) dmg.sprite_count = 0;
    }
  }

  if (f.robot) {
    if (const BlastDeath* blast = r.try_get<BlastDeath>(e)) {
      // With flag bit 0 set no particles are thrown, but the robot's sprite still disappears
      // below.
      if ((blast->flags & 1) == 0 && f.has_transform) {
        spawn_fx_particles(world, f.at.x - 152, f.at.y - 84, f.team, 1652, 0, false);
      }
      if (Sprite* s = r.try_get<Sprite>(e)) s->texture = nullptr;
    }
  }

  play_death_sound(r, profile, f);

  if (f.has_transform && !f.building) {
    unit_effects(world, e, profile, fx, f);
  } else if (f.has_transform && f.building) {
    building_effects(world, e, profile, fx, f);
  }

  if (Animation* a = r.try_get<Animation>(e)) {
    // Restarts the animation from the first frame as sequence 3, with the length and speed worked
    // out for the death class above.
    a->sequence = 3;
    a->frame = 0;
    a->frame_count = static_cast<std::uint8_t>(cls.robot_death_frames & 0xFF);
    a->timer = 0.0f;
    a->frame_time = cls.robot_death_frame_time;
  }
  // The remaining activity is switched off in place: the components stay, but the dead entity no
  // longer moves, aims or produces.
  if (Waypoint* wp = r.try_get<Waypoint>(e)) wp->active = 0;
  if (Velocity* v = r.try_get<Velocity>(e)) *v = Velocity{};
  if (CombatTarget* ct = r.try_get<CombatTarget>(e)) ct->active = 0;
  if (Production* p = r.try_get<Production>(e)) {
    p->active = 0;
    p->remaining = 0.0f;
    p->total = 0.0f;
  }
  // Comes after the damage record has been updated. Forts are left out.
  if (f.building && !f.fort && r.all_of<Sprite>(e)) building_sprite_frame(r, e);
}

// Bridges with BridgeState and rocks are never taken by this system, even at zero health.
bool spent(const Registry& r, Entity e, const Health& h) {
  return h.current <= 0 && !r.any_of<Dying, BridgeState, Rock>(e);
}

}  // namespace

void run_death_system(World& world, Entity only) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  // With a given entity just that one is considered, and a stale or healthy one is ignored.
  // kill_passengers relies on this form.
  if (only != kNullEntity) {
    const Health* h = r.valid(only) ? r.try_get<Health>(only) : nullptr;
    if (h != nullptr && spent(r, only, *h)) die(world, only);
    return;
  }
  const Storage<Health>* healths = r.find_storage<Health>();
  if (healths == nullptr) return;
  // From the last element to the first, re-reading the storage after every death: deaths caused on
  // the way are handled here when their element lies further along.
  for (std::size_t i = healths->size(); i-- > 0;) {
    // Deaths can shrink the storage. If it drops to 5 elements while i is 6, i becomes 5 and the
    // loop's decrement continues at 4, the new last element.
    if (i >= healths->size()) {
      i = healths->size();
      continue;
    }
    // The entity is copied out before die runs, since the storage may be rearranged during the
    // call.
    const Entity e = healths->entities()[i];
    if (healths->components()[i].current > 0 || !spent(r, e, healths->components()[i])) continue;
    die(world, e);
  }
}

}  // namespace vorn
