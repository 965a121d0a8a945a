/*
 * Builds the entities of a match by attaching components one by one to a fresh registry entity,
 * with values from the settings and the unit tables. Robots, vehicles and cannons follow one
 * pattern: stats are looked up by kind, the kind component and mission group go on, then slot,
 * team and group number, then health, position, combat and picture. The group number depends on
 * the team and kind components, so those steps cannot be swapped. A robot group is built from
 * single robots that are then relinked to their leader. Buildings also write to the navigation
 * grid and may create a helper entity for a flag or smoke.
 */
#include "game/spawn/spawners.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/config/buildings_config.hpp"
#include "core/config/settings_units.hpp"
#include "core/log.hpp"
#include "dos/tables/current_unit_tables.hpp"
#include "dos/graphics/gun_textures.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/units/production_model.hpp"
#include "game/units/robot_sprites.hpp"
#include "game/units/unit_stats.hpp"
#include "world/dos_random.hpp"
#include "game/units/vehicle_sprites.hpp"
#include "game/units/vehicle_tier.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The name tables are indexed by kind, so their order has to match the kind numbers. They only
// feed the log lines.
constexpr const char* kBuildingNames[] = {"fort_front", "fort_back",       "radar",       "repair",
                                          "robot_factory", "vehicle_factory", "bridge_vert", "bridge_horz"};
constexpr const char* kRobotNames[] = {"grunt", "psycho", "sniper", "tough", "pyro", "laser"};
constexpr const char* kVehicleNames[] = {"jeep", "light", "medium", "heavy", "apc", "missile_launcher", "crane"};
constexpr const char* kCannonNames[] = {"howitzer", "gatling", "gun", "missile"};

template <std::size_t N>
const char* name_of(const char* const (&names)[N], int kind) {
  // The array size is taken from the argument, so each table is checked against its own length and
  // an unknown kind logs as a question mark.
  return kind >= 0 && static_cast<std::size_t>(kind) < N ? names[kind] : "?";
}

// The tile is logged as the unsigned 16-bit value that TileFootprint stores, so tile -1 appears as
// 65535.
void log_spawn(const char* what, const char* name, Entity e, int tile_x, int tile_y) {
  log(kLogInfo, "Spawned {} {} (entity {}) at tile ({},{})", what, name, to_integral(e),
      static_cast<std::uint16_t>(tile_x), static_cast<std::uint16_t>(tile_y));
}

// The robot record the original prices and classes a robot kind by.
constexpr std::int32_t kRobotUnitRecords[6] = {2, 6, 4, 3, 17, 18};

// The product is formed in 64 bits because a large tile number times 16 would overflow a signed
// int, which is undefined. Tile 5 gives pixel 80.
std::int32_t tile_px(int tile) { return static_cast<std::int32_t>(static_cast<std::int64_t>(tile) * 16); }

// Two fields take their value from a stat with another name: sight_range from aggro and flags from
// aoe_shell. Both timers start at zero.
Combat combat_from(const UnitCombatStats& s) {
  Combat c;
  c.range = s.range;
  c.sight_range = s.aggro;
  c.damage = s.damage;
  c.cooldown = s.cooldown;
  c.elapsed = 0.0f;
  c.firing = 0;
  c.hit_chance = s.hit_chance;
  c.flags = s.aoe_shell;
  c.scatter = s.scatter;
  c.snipe = s.snipe;
  c.shot_speed = s.shot_speed;
  c.second_timer = 0.0f;
  return c;
}

// A crew without usable health gets 30, so a stat of 0 gives 30 of 30 while 12 gives 12 of 12.
Driver driver_from(const UnitCombatStats& s) {
  Driver d;
  d.crew_hp = s.crew_hp < 1 ? 30 : s.crew_hp;
  d.crew_hp_max = d.crew_hp;
  return d;
}

// The worth arrives in 64 bits so that sums cannot overflow on the way, and is clamped to
// 0..INT32_MAX here. The state sits behind a shared pointer so that several members can refer to
// one group.
MissionGroup new_group(std::int64_t worth) {
  const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(worth, 0, INT32_MAX));
  return MissionGroup{std::make_shared<MissionGroupState>(MissionGroupState{clamped})};
}

// The footprint is in tiles and the transform in pixels. FineLocation repeats the pixel position
// as floats and is asked for by robots and vehicles, while cannons go without it.
void attach_position(Registry& r, Entity e, int tile_x, int tile_y, std::uint16_t w, std::uint16_t h, bool fine) {
  r.emplace<TileFootprint>(e, TileFootprint{static_cast<std::uint16_t>(tile_x), static_cast<std::uint16_t>(tile_y), w, h});
  r.emplace<Transform>(e, Transform{tile_px(tile_x), tile_px(tile_y)});
  if (fine) r.emplace<FineLocation>(e, FineLocation{static_cast<float>(tile_px(tile_x)), static_cast<float>(tile_px(tile_y))});
}

Sprite sprite_with(SDL_Texture* texture, std::int32_t z) {
  Sprite s;
  s.texture = texture;
  s.z = z;
  return s;
}

// Team colour set of a building or animal picture: teams 2, 3, 4 draw in sets 1 to 3.
int team_colour_set(int team) { return team >= 2 && team <= 4 ? team - 1 : 0; }

}  // namespace

// An unknown kind still gives an entity, with a footprint of one tile, 1 health and no picture.
// The unnamed pointer parameter is not used.
Entity spawn_building(World& world, const void*, int kind, int terrain_set, int tile_x, int tile_y, int team) {
  Registry& r = world.registry;
  const bool known = kind >= 0 && kind < kBuildingKindCount;
  const BuildingConfigRow* row = known ? &buildings_config.rows[kind] : nullptr;
  const std::int32_t tile_w = row != nullptr ? row->tile_w : 1;
  const std::int32_t tile_h = row != nullptr ? row->tile_h : 1;
  const std::int32_t hp = row != nullptr ? row->hp : 1;

  DSprites* bank = native_sprite_bank();
  SDL_Texture* texture = nullptr;
  if (bank != nullptr && (kind == 0 || kind == 1)) {
    texture = bank->fort_texture(kind == 0 ? 1 : 0, false);
    bank->fort_texture(kind == 0 ? 1 : 0, true);  // the ruin is made now so it is ready when needed
  } else if (bank != nullptr && kind >= 2 && kind <= 5 && row->sprite >= 0) {
    texture = bank->texture(row->sprite, team_colour_set(team));
  }

  const Entity e = r.create();
  const auto w16 = static_cast<std::uint16_t>(tile_w);
  const auto h16 = static_cast<std::uint16_t>(tile_h);
  r.emplace<Transform>(e, Transform{tile_px(tile_x), tile_px(tile_y)});
  r.emplace<TileFootprint>(e, TileFootprint{static_cast<std::uint16_t>(tile_x), static_cast<std::uint16_t>(tile_y), w16, h16});
  r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(team)});
  // Forts get one point more than the settings say, so 500 becomes 501. The INT32_MAX test keeps
  // that addition from overflowing.
  const std::int32_t health = (kind == 0 || kind == 1) && hp < INT32_MAX ? hp + 1 : hp;
  r.emplace<Health>(e, Health{health, health});
  Building building;
  building.kind = static_cast<std::uint8_t>(kind);
  building.level = 1;
  building.terrain = static_cast<std::uint8_t>(terrain_set);
  r.emplace<Building>(e, building);
  // The bridge pass selects its entities by this component, so a bridge without it would never
  // change state.
  if (kind == 6 || kind == 7) r.emplace<BridgeState>(e);
  // The selection size is in pixels, so a footprint of 3 by 2 tiles gives 48 by 32.
  r.emplace<Selectable>(e, Selectable{static_cast<std::int32_t>(w16) * 16, static_cast<std::int32_t>(h16) * 16});
  r.emplace<Sprite>(e, sprite_with(texture, 10));

  if (kind >= 2 && kind <= 5) {
    // Only the ordinary grid: units that break rocks still path around buildings through it.
    // Walk only the part of the footprint inside the grid: a footprint from the settings may be huge.
    NavGrid& grid = world.nav_grid;
    // The bounds are 64-bit so that adding the footprint to the tile cannot overflow. With tile_x
    // -1 and a width of 3 they become 0 and 2, which blocks columns 0 and 1; a footprint wholly
    // outside the grid gives an empty loop.
    const std::int64_t x0 = std::max<std::int64_t>(tile_x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(tile_y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(tile_x) + w16, grid.width);
    const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(tile_y) + h16, grid.height);
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x)
        grid.cost[static_cast<std::size_t>(y) * grid.width + static_cast<std::size_t>(x)] = kNavBlocked;
  }
  if (kind == 0 || kind == 1) {
    // The flag is an entity of its own, placed 72 pixels right and 24 down from the fort's origin.
    // It keeps the fort's entity as its link and starts without a texture.
    const Entity flag = r.create();
    r.emplace<Transform>(flag, Transform{tile_px(tile_x) + 72, tile_px(tile_y) + 24});
    r.emplace<Sprite>(flag, sprite_with(nullptr, 60));
    r.emplace<FortFlag>(flag, FortFlag{e, 0, 0.0f});
  }
  if (kind == 4 || kind == 5) {
    // Factory smoke is likewise a separate entity that starts without a texture and refers back to
    // its building.
    const Entity chimney = r.create();
    r.emplace<Transform>(chimney, Transform{tile_px(tile_x), tile_px(tile_y)});
    r.emplace<Sprite>(chimney, sprite_with(nullptr, 60));
    r.emplace<ChimneySmoke>(chimney, ChimneySmoke{e, 0, 0});
  }
  log_spawn("building", name_of(kBuildingNames, kind), e, tile_x, tile_y);
  return e;
}

// The actor slot is taken before the team is attached, which works because the slot search ignores
// teams. The group number has to wait for OwnerTeam, since the team decides its range and whether
// a computer squad is made.
Entity spawn_robot(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y, int facing) {
  Registry& r = world.registry;
  const UnitCombatStats stats = robot_combat_stats(kind);
  const Entity e = r.create();
  r.emplace<Robot>(e, Robot{static_cast<std::uint8_t>(kind)});
  // A single robot forms a mission group worth its own record's cost. spawn_robot_group replaces
  // this with a shared one.
  r.emplace<MissionGroup>(e, new_group(robot_record_cost(robot_dat_record(kind))));
  alloc_dos_actor_slot(world, e);
  r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(team)});
  register_dos_group(world, e);
  r.emplace<Health>(e, Health{stats.hp, stats.hp});
  attach_position(r, e, tile_x, tile_y, 1, 1, true);
  r.emplace<Velocity>(e);
  r.emplace<MoveSpeed>(e, MoveSpeed{stats.speed, stats.speed_byte});
  r.emplace<Heading>(e, Heading{static_cast<std::uint8_t>(facing), 0.0f});
  r.emplace<Animation>(e);
  r.emplace<Fidget>(e);
  r.emplace<Waypoint>(e);
  r.emplace<Selectable>(e);
  r.emplace<Combat>(e, combat_from(stats));
  r.emplace<CombatTarget>(e);
  // The death style sets how long the robot dies, so it comes from a generator of the World (never
  // from the DOS streams, which it must not move, nor from the C library, which other code draws).
  static constexpr std::uint8_t kDeathStyles[16] = {0, 1, 2, 3, 5, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3};
  // The draw is used directly as an index, so it must stay within 0..15. Styles 0 to 3 and 5 have
  // two entries each, 6 to 11 have one, and 4 is absent.
  r.emplace<DeathStyle>(e, DeathStyle{kDeathStyles[death_style_draw(world)]});
  if (!is_native_mode(world)) {
    DosInfantry infantry;
    const std::uint8_t intelligence = intelligence_of(r, e);
    infantry.look_chance = intelligence;
    infantry.wander_chance = intelligence;
    r.emplace<DosInfantry>(e, infantry);
    DosGroupFormation formation;
    // An unknown kind uses record 2, the same as kind 0. When the loaded table is too short for
    // the record, the formation keeps its default fidget set.
    const std::int32_t unit = kind >= 0 && kind < 6 ? kRobotUnitRecords[kind] : 2;
    if (static_cast<std::size_t>(unit) < current_robots_dat.units.size()) {
      formation.fidget_set = current_robots_dat.units[static_cast<std::size_t>(unit)].attr_72;
    }
    r.emplace<DosGroupFormation>(e, formation);
  }
  r.emplace<Sprite>(e, sprite_with(robot_sprite_texture(bank, kind, team, kRobotStand, facing, 0, 0), 20));
  log_spawn("robot", name_of(kRobotNames, kind), e, tile_x, tile_y);
  return e;
}

// The size counts the leader. A settings value of 1 or more replaces the built-in size for a known
// kind, and an unknown kind gets 3.
Entity spawn_robot_group(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y) {
  Registry& r = world.registry;
  static constexpr int kBuiltinSquad[6] = {3, 3, 3, 2, 4, 4};
  const bool known = kind >= 0 && kind < kRobotKindCount;
  int size = known ? kBuiltinSquad[kind] : 3;
  if (known && unit_stat_overrides[kind].squad >= 1) size = unit_stat_overrides[kind].squad;

  const Entity leader = spawn_robot(world, bank, kind, team, tile_x, tile_y, 2);
  // The leader's single-robot worth is replaced by the production cost of the whole item.
  r.replace<MissionGroup>(leader, new_group(production_item_cost(pack_production_item(0, static_cast<std::uint8_t>(kind), 0))));
  // The shared pointer is copied rather than held by reference, because spawning followers adds to
  // the same component storage and may move its contents.
  const std::shared_ptr<MissionGroupState> shared = r.get<MissionGroup>(leader).state;

  // There are three squad offsets, so larger sizes are cut: size 6 gives three followers, while
  // size 1 gives none and the loop is skipped.
  const int followers = std::min(size - 1, 3);
  for (int i = 1; i <= followers; ++i) {
    // A follower runs through the full robot spawn, so it gets its own actor slot and, for a
    // moment, a group number. Its single-robot mission group is swapped for the leader's state.
    const Entity f = spawn_robot(world, bank, kind, team, tile_x, tile_y, 2);
    r.replace<MissionGroup>(f, MissionGroup{shared});
    const std::int32_t dx = squad_slot_offsets.x[i - 1];
    const std::int32_t dy = squad_slot_offsets.y[i - 1];
    FineLocation& fine = r.get<FineLocation>(f);
    fine.x += static_cast<float>(dx);
    fine.y += static_cast<float>(dy);
    // The pixel position is derived again from the shifted fine position so that the two agree.
    r.get<Transform>(f) = Transform{static_cast<std::int32_t>(fine.x), static_cast<std::int32_t>(fine.y)};
    r.emplace<Minion>(f, Minion{leader, dx, dy, static_cast<std::uint8_t>(i)});
    // Only the leader keeps a group number; the Minion link above keeps the group's rest untouched.
    r.remove<DosGroupFormation>(f);
    // Dropping the number inside the loop frees it before the next follower is spawned, so a squad
    // holds just its leader's number afterwards.
    r.remove<DosGroupIndex>(f);
  }
  return leader;
}

// The steps follow the robot spawn, with a 2 by 2 tile footprint, a crew and, depending on kind, a
// turret. An ownerless vehicle, team 0, gets no group number.
Entity spawn_vehicle(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y, int facing) {
  Registry& r = world.registry;
  const UnitCombatStats stats = vehicle_combat_stats(kind);
  const Entity e = r.create();
  r.emplace<Vehicle>(e, Vehicle{static_cast<std::uint8_t>(kind)});
  r.emplace<MissionGroup>(e, new_group(production_item_cost(pack_production_item(1, static_cast<std::uint8_t>(kind), 0))));
  // On a DOS map an ownerless vehicle gets no actor slot, while in native mode every vehicle gets
  // one.
  if (team != 0 || is_native_mode(world)) alloc_dos_actor_slot(world, e);
  r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(team)});
  if (team != 0) register_dos_group(world, e);
  r.emplace<Health>(e, Health{stats.hp, stats.hp});
  attach_position(r, e, tile_x, tile_y, 2, 2, true);
  r.emplace<Velocity>(e);
  r.emplace<MoveSpeed>(e, MoveSpeed{stats.speed, stats.speed_byte});
  r.emplace<Heading>(e, Heading{static_cast<std::uint8_t>(facing), 0.0f});
  r.emplace<Animation>(e, Animation{.sequence = 0, .frame = 0, .frame_count = 1, .timer = 0.0f, .frame_time = 0.15f});
  r.emplace<Waypoint>(e);
  r.emplace<Selectable>(e, Selectable{32, 32});
  r.emplace<Combat>(e, combat_from(stats));
  r.emplace<CombatTarget>(e);
  r.emplace<Driver>(e, driver_from(stats));
  // Kind 6, the crane, has no turret. The others start with the turret pointing the same way as
  // the body.
  if (kind >= 0 && kind <= 5) {
    VehicleTurret turret;
    turret.direction = static_cast<std::uint8_t>(facing);
    r.emplace<VehicleTurret>(e, turret);
  }
  if (kind == 0) r.emplace<VehicleUnder>(e);
  r.emplace<Sprite>(e, sprite_with(resolve_vehicle_part_texture(bank, kind, team, facing, 0), 25));
  log_spawn("vehicle", name_of(kVehicleNames, kind), e, tile_x, tile_y);
  return e;
}

// Cannon is attached first because register_dos_group looks for it and then makes no computer
// squad for the gun.
Entity spawn_cannon(World& world, DSprites* bank, int kind, int team, int tile_x, int tile_y, int facing) {
  Registry& r = world.registry;
  const UnitCombatStats stats = cannon_combat_stats(kind);
  const Entity e = r.create();
  r.emplace<Cannon>(e, Cannon{static_cast<std::uint8_t>(kind)});

  // A gun is worth its crew: the robots of its unit record.
  const std::size_t unit = kind == 1 ? 10 : kind == 2 ? 0 : kind == 3 ? 8 : 14;
  std::int64_t worth = 0;
  // A record that is absent or not defined leaves the worth at 0.
  if (unit < current_robots_dat.units.size() && current_robots_dat.units[unit].defined == 1) {
    for (const std::uint8_t member : current_robots_dat.units[unit].members) worth += robot_record_cost(member);
  }
  r.emplace<MissionGroup>(e, new_group(worth));
  if (team != 0 || is_native_mode(world)) alloc_dos_actor_slot(world, e);
  r.emplace<OwnerTeam>(e, OwnerTeam{static_cast<std::uint8_t>(team)});
  if (team != 0) register_dos_group(world, e);
  r.emplace<Health>(e, Health{stats.hp, stats.hp});
  attach_position(r, e, tile_x, tile_y, 2, 2, false);
  if (team != 0 && !is_native_mode(world)) {
    DosGunState gun;
    const std::int32_t record = cannon_dat_record(kind);
    // A kind without a valid robot record keeps the default intelligence of DosGunState.
    if (record >= 0 && static_cast<std::size_t>(record) < current_robots_dat.robots.size()) {
      gun.intelligence = current_robots_dat.robots[static_cast<std::size_t>(record)].stat_int;
    }
    r.emplace<DosGunState>(e, gun);
    facing = 4;  // crewed guns of a DOS map always start facing this way
  }
  // Heading and sprite both read facing, so the override for crewed guns has to come before this
  // point.
  r.emplace<Heading>(e, Heading{static_cast<std::uint8_t>(facing), 0.0f});
  r.emplace<Animation>(e, Animation{.sequence = 0, .frame = 0, .frame_count = 1, .timer = 0.0f, .frame_time = 0.12f});
  r.emplace<Waypoint>(e);
  r.emplace<Selectable>(e, Selectable{32, 32});
  r.emplace<Combat>(e, combat_from(stats));
  r.emplace<CombatTarget>(e);
  r.emplace<Driver>(e, driver_from(stats));
  r.emplace<Sprite>(e, sprite_with(cannon_sprite_texture(kind, team, 0, facing, 0), 22));
  log_spawn("cannon", name_of(kCannonNames, kind), e, tile_x, tile_y);
  return e;
}

// The frame, bank and texture are checked before an entity is created, so a failed call leaves
// nothing behind in the registry. A single frame gives a still picture without DecorAnim.
Entity spawn_decor_anim(World& world, std::int32_t frame, int tile_x, int tile_y, int frames, int offset_x,
                        int offset_y, float frame_time) {
  DSprites* bank = native_sprite_bank();
  if (frame < 0 || bank == nullptr) return kNullEntity;
  SDL_Texture* texture = bank->texture(frame, 0);
  if (texture == nullptr) return kNullEntity;
  Registry& r = world.registry;
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{tile_px(tile_x) + offset_x, tile_px(tile_y) + offset_y});
  r.emplace<Sprite>(e, sprite_with(texture, 6));
  if (frames > 1) {
    DecorAnim anim;
    anim.base_frame = frame;
    anim.frames = static_cast<std::uint8_t>(frames);
    // The start phase comes from the C library generator: decoration must not move the DOS streams.
    const std::int64_t span = 16 * static_cast<std::int64_t>(frames);
    // The phase is a random number of sixteenths of a frame, always shorter than one full cycle.
    // With 4 frames of 0.2 seconds the span is 64, and a draw of 40 gives 0.5 seconds, the middle
    // of the third frame.
    anim.phase = static_cast<float>(std::rand() % span) * frame_time / 16.0f;
    anim.frame_time = frame_time;
    r.emplace<DecorAnim>(e, anim);
  }
  return e;
}

}  // namespace vorn
