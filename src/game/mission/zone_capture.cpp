#include "game/mission/zone_capture.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/config/buildings_config.hpp"
#include "core/log.hpp"
#include "dos/graphics/sprite_choice.hpp"
#include "ecs/registry.hpp"
#include "game/ai/zone_notes.hpp"
#include "game/combat/squad_seams.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/formation.hpp"
#include "game/groups/halting.hpp"
#include "game/mission/mission_start.hpp"
#include "game/units/production_model.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint64_t kSoundCoolDownMs = 1501;

bool in_rect(const Flag& f, std::int64_t x, std::int64_t y) { return f.x0 <= x && x < f.x1 && f.y0 <= y && y < f.y1; }

// The plain tile of a position, as the DOS pass keeps it: 12 bits of x >> 4.
std::int32_t plain_tile(std::int32_t v) { return (v >> 4) & 0xFFF; }

// Walks the entities of a two-component view of a const registry the way a view does: the smaller
// storage leads (the first among equals), from its last element to its first, without Dying.
template <typename A, typename B, typename Fn>
void walk_pair(const Registry& r, Fn&& fn) {
  const Storage<A>* a = r.find_storage<A>();
  const Storage<B>* b = r.find_storage<B>();
  if (a == nullptr || b == nullptr) return;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const bool a_leads = a->size() <= b->size();
  const std::size_t n = a_leads ? a->size() : b->size();
  for (std::size_t i = n; i-- > 0;) {
    const Entity e = a_leads ? a->entities()[i] : b->entities()[i];
    if (!(a_leads ? b->contains(e) : a->contains(e))) continue;
    if (dying != nullptr && dying->contains(e)) continue;
    if (fn(e)) return;
  }
}

void release_flag_runners(World& world, Entity zone, std::uint8_t team) {
  Registry& r = world.registry;
  struct Runner {
    std::int64_t slot;
    Entity entity;
  };
  std::vector<Runner> runners;
  for (const Entity e : r.view<DosFlagRunner, Transform, OwnerTeam>(exclude<Dying>)) {
    if (r.get<OwnerTeam>(e).team != team) continue;
    const Transform& t = r.get<Transform>(e);
    if (zone_at(r, plain_tile(t.x), plain_tile(t.y)) != zone) continue;
    const DosActorSlot* slot = r.try_get<DosActorSlot>(e);
    runners.push_back({slot != nullptr ? slot->slot : 0xFFFF, e});
  }
  std::sort(runners.begin(), runners.end(), [](const Runner& a, const Runner& b) {
    return a.slot != b.slot ? a.slot < b.slot : to_integral(a.entity) < to_integral(b.entity);
  });
  for (const Runner& runner : runners) {
    if (!r.valid(runner.entity)) continue;
    r.remove<DosFlagRunner>(runner.entity);
    walk_to_formation_slot(world, runner.entity);
  }
}

void start_zone_blink(World& world) {
  Registry& r = world.registry;
  const std::int32_t left = zone_blink_passes_left(world);
  world.zone_blink_pass = world.dos_pass;
  world.zone_blink_left = kZoneBlinkPasses + (left & 1);
  if (left != 0) return;  // a blink already runs: it keeps the owners from before it began
  world.zone_blink_owners.clear();
  for (const Entity e : r.view<Flag, OwnerTeam>()) {
    world.zone_blink_owners.push_back({to_integral(e), r.get<OwnerTeam>(e).team});
  }
}

// Kept for the random stream: the original walks every zone border after a capture and draws for
// tiles of certain terrain classes.
void zone_border_scan(World& world) {
  Registry& r = world.registry;
  const Registry& cr = r;
  struct ZoneRect {
    std::uint8_t id;
    TileRect rect;
  };
  std::vector<ZoneRect> zones;
  for (const Entity e : r.view<Flag, DosZone>(exclude<Dying>)) {
    const Flag& f = cr.get<Flag>(e);
    zones.push_back({cr.get<DosZone>(e).id, TileRect{f.x0, f.y0, f.x1, f.y1}});
  }
  std::stable_sort(zones.begin(), zones.end(), [](const ZoneRect& a, const ZoneRect& b) { return a.id < b.id; });
  std::vector<TileRect> rects;
  rects.reserve(zones.size());
  for (const ZoneRect& z : zones) rects.push_back(z.rect);
  const DosRockTerrain* rock = cr.ctx().find<DosRockTerrain>();
  const std::uint8_t* map = world.dos_map.empty() ? nullptr : world.dos_map.data();
  const std::uint32_t width = world.dos_map_width, height = world.dos_map_height;
  dos_ring_scan(world, rects, [&](std::int32_t x, std::int32_t y) -> int {
    if (map != nullptr && x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < width &&
        static_cast<std::uint32_t>(y) < height) {
      return map[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
    }
    if (rock != nullptr && x >= 0 && y >= 0 && x <= 127 && y <= 127) {
      const std::size_t at = static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x);
      if (at < rock->class_layer.size()) return rock->class_layer[at] & 0x7F;
    }
    return 0;
  });
}

void end_flag_run(World& world, Entity unit) {
  Registry& r = world.registry;
  DosInfantry* inf = r.try_get<DosInfantry>(unit);
  if (inf == nullptr || inf->pickup_kind != 5) return;
  if (const DosItemOrder* order = r.try_get<DosItemOrder>(unit)) {
    if (r.valid(order->target)) {
      if (Flag* flag = r.try_get<Flag>(order->target)) flag->countdown = 85;
    }
  }
  r.remove<DosItemOrder>(unit);
  inf->pickup_kind = 0;
  inf->pickup_target = 0;
  if (r.all_of<Minion>(unit)) {
    if (PathFollow* path = r.try_get<PathFollow>(unit)) {
      path->nodes.clear();
      path->next = 0;
    }
    r.remove<DosDetour>(unit);
  }
}

// A building that changed hands shows its new team's colours when the match's bank is loaded.
void recolour_building(Registry& r, Entity e, std::uint8_t kind, std::uint8_t team) {
  if (kind >= kBuildingKindCount || !native_sprite_bank_loaded()) return;
  Sprite* sprite = r.try_get<Sprite>(e);
  if (sprite == nullptr) return;
  const std::int32_t frame = buildings_config.rows[kind].sprite;
  if (frame < 0) return;
  const int variant = team >= 2 && team <= 4 ? team - 1 : 0;
  if (SDL_Texture* texture = native_sprite_texture(SpriteChoice{frame, variant, false})) sprite->texture = texture;
}

void restart_held_production(Registry& r, Entity e, std::uint8_t kind) {
  Production* p = r.try_get<Production>(e);
  if (p == nullptr || p->hold != 1 || p->gun_queue[0] != 0xFF) return;
  p->item = ProductionItem{static_cast<std::uint8_t>(kind == 5 ? 1 : 0), 0, 0};
  start_production_item(*p);
}

}  // namespace

namespace {

// Overlapping zones give the smaller id; on equal ids the first met stays.
struct ZoneChoice {
  Entity best = kNullEntity;
  std::uint8_t best_id = 0;
  void offer(Entity e, std::uint8_t id) {
    if (best == kNullEntity || id < best_id) {
      best = e;
      best_id = id;
    }
  }
};

void collect_zones(const Registry& r, std::vector<KeptZones::Entry>& out) {
  out.clear();
  walk_pair<Flag, DosZone>(r, [&](Entity e) {
    const Flag& f = r.get<Flag>(e);
    out.push_back({e, f.x0, f.y0, f.x1, f.y1, r.get<DosZone>(e).id});
    return false;
  });
}

}  // namespace

Entity zone_at(const Registry& registry, std::int32_t x, std::int32_t y) {
  ZoneChoice choice;
  walk_pair<Flag, DosZone>(registry, [&](Entity e) {
    if (in_rect(registry.get<Flag>(e), x, y)) choice.offer(e, registry.get<DosZone>(e).id);
    return false;
  });
  return choice.best;
}

Entity KeptZones::at(std::int32_t x, std::int32_t y) const {
  ZoneChoice choice;
  for (const Entry& z : entries) {
    if (z.x0 <= x && x < z.x1 && z.y0 <= y && y < z.y1) choice.offer(z.flag, z.id);
  }
  return choice.best;
}

namespace {

// Builds without NDEBUG (the test builds) check every kept answer against the plain walk.
#ifndef NDEBUG
constexpr bool kCheckFlagTiles = true;
#else
constexpr bool kCheckFlagTiles = false;
#endif

// Whether a live flag stands on (x, y), or for a vehicle on any of the 2 x 2 tiles from there,
// walking the flags and their footprints.
bool flag_under_plain(const Registry& registry, std::int32_t x, std::int32_t y, bool vehicle) {
  const Storage<Flag>* flags = registry.find_storage<Flag>();
  const Storage<TileFootprint>* tiles = registry.find_storage<TileFootprint>();
  if (flags == nullptr || tiles == nullptr) return false;
  const Storage<Dying>* dying = registry.find_storage<Dying>();
  const std::uint32_t reach = vehicle ? 1u : 0u;
  for (const Entity e : flags->entities()) {
    const TileFootprint* f = tiles->try_get(e);
    if (f == nullptr) continue;
    // Unsigned differences: a flag left of or above the tile wraps to a large value.
    const auto dx = static_cast<std::uint32_t>(f->tile_x) - static_cast<std::uint32_t>(x);
    const auto dy = static_cast<std::uint32_t>(f->tile_y) - static_cast<std::uint32_t>(y);
    if (dx > reach || dy > reach) continue;
    if (dying == nullptr || !dying->contains(e)) return true;
  }
  return false;
}

// The flags' tiles, kept by the World while no flag or footprint was added, removed or handed out
// for writing (each bumps its storage's write count): every mover asks each pass, and the walk
// over the sparse footprints cost more than the rest of the test. Dying is asked afresh.
struct FlagTiles {
  struct Entry {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Entity flag = kNullEntity;
  };
  StorageWrites<2> read;
  std::vector<Entry> entries;
  // The box around the entries' tiles: most movers stand outside it and need no walk.
  std::uint32_t min_x = 0;
  std::uint32_t max_x = 0;
  std::uint32_t min_y = 0;
  std::uint32_t max_y = 0;
  // Over the box grown by a tile up and left, a bit per tile from which a flag lies within a
  // vehicle's reach: flags spread over the level make the box hold most movers, and only those on
  // a set bit need the walk. Empty when the box is too large to map.
  std::uint32_t near_x = 0;
  std::uint32_t near_y = 0;
  std::uint32_t near_width = 0;
  std::vector<std::uint64_t> near;

  bool may_be_near(std::uint32_t ux, std::uint32_t uy) const {
    if (near.empty()) return true;
    const std::size_t bit = static_cast<std::size_t>(uy - near_y) * near_width + (ux - near_x);
    return ((near[bit >> 6] >> (bit & 63)) & 1u) != 0;
  }
};

constexpr std::size_t kMaxNearBits = std::size_t{1} << 20;

void map_near_tiles(FlagTiles& kept) {
  kept.near.clear();
  if (kept.entries.empty()) return;
  kept.near_x = kept.min_x != 0 ? kept.min_x - 1 : 0;
  kept.near_y = kept.min_y != 0 ? kept.min_y - 1 : 0;
  kept.near_width = kept.max_x - kept.near_x + 1;
  const std::size_t height = std::size_t{kept.max_y} - kept.near_y + 1;
  if (std::size_t{kept.near_width} * height > kMaxNearBits) return;
  kept.near.assign((std::size_t{kept.near_width} * height + 63) / 64, 0);
  for (const FlagTiles::Entry& f : kept.entries) {
    for (std::uint32_t dy = 0; dy <= 1 && dy <= f.y; ++dy) {
      for (std::uint32_t dx = 0; dx <= 1 && dx <= f.x; ++dx) {
        const std::size_t bit = static_cast<std::size_t>(f.y - dy - kept.near_y) * kept.near_width + (f.x - dx - kept.near_x);
        kept.near[bit >> 6] |= std::uint64_t{1} << (bit & 63);
      }
    }
  }
}

// Gathers the flags' tiles again. Out of line: it runs about once a pass, while the test of
// whether the kept tiles still stand runs for every mover.
[[gnu::noinline]] const FlagTiles& refresh_flag_tiles(Registry& r, const std::array<const StorageBase*, 2>& storages) {
  FlagTiles* kept = r.ctx().find<FlagTiles>();
  if (kept == nullptr) kept = &r.ctx().emplace<FlagTiles>();
  const auto* flags = static_cast<const Storage<Flag>*>(storages[0]);
  const auto* tiles = static_cast<const Storage<TileFootprint>*>(storages[1]);
  kept->entries.clear();
  if (flags != nullptr && tiles != nullptr) {
    for (const Entity e : flags->entities()) {
      if (const TileFootprint* f = tiles->try_get(e)) kept->entries.push_back({f->tile_x, f->tile_y, e});
    }
  }
  kept->min_x = kept->min_y = ~std::uint32_t{0};
  kept->max_x = kept->max_y = 0;
  for (const FlagTiles::Entry& f : kept->entries) {
    kept->min_x = std::min(kept->min_x, f.x);
    kept->max_x = std::max(kept->max_x, f.x);
    kept->min_y = std::min(kept->min_y, f.y);
    kept->max_y = std::max(kept->max_y, f.y);
  }
  map_near_tiles(*kept);
  kept->read.take(storages);
  return *kept;
}

// Whether the rounded tile lies outside the box round every kept flag tile (within a vehicle's reach).
bool outside_flag_box(const FlagTiles& kept, std::uint32_t ux, std::uint32_t uy) {
  return kept.entries.empty() || kept.max_x < ux || kept.min_x > ux + 1 || kept.max_y < uy || kept.min_y > uy + 1;
}

// flag_under_plain through the kept tiles, for the unit's rounded tile (0..4096 on each axis, so
// x + 1 does not wrap). The box test takes a vehicle's reach, so that most movers, which stand away
// from every flag, need not be asked whether they are vehicles.
bool flag_under(Registry& r, const FlagTiles& kept, std::int32_t x, std::int32_t y, Entity unit) {
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  if (outside_flag_box(kept, ux, uy) || !kept.may_be_near(ux, uy)) {
    if (kCheckFlagTiles && flag_under_plain(r, x, y, r.all_of<Vehicle>(unit))) {
      throw std::logic_error("zone capture: the kept flag tiles differ from the flags");
    }
    return false;
  }
  const bool vehicle = r.all_of<Vehicle>(unit);
  const Storage<Dying>* dying = std::as_const(r).find_storage<Dying>();
  const std::uint32_t reach = vehicle ? 1u : 0u;
  bool found = false;
  for (const FlagTiles::Entry& f : kept.entries) {
    if (f.x - ux > reach || f.y - uy > reach) continue;
    if (dying == nullptr || !dying->contains(f.flag)) {
      found = true;
      break;
    }
  }
  if (kCheckFlagTiles && found != flag_under_plain(r, x, y, vehicle)) {
    throw std::logic_error("zone capture: the kept flag tiles differ from the flags");
  }
  return found;
}

}  // namespace

const KeptZones& kept_zones(Registry& r) {
  KeptZones* kept = r.ctx().find<KeptZones>();
  if (kept == nullptr) kept = &r.ctx().emplace<KeptZones>();
  const Registry& cr = r;  // reading only: the write counts stay as they are
  const std::array<const StorageBase*, 3> storages{cr.find_storage<Flag>(), cr.find_storage<DosZone>(),
                                                   cr.find_storage<Dying>()};
  if (kept->read.unchanged(storages)) {
    if (kCheckFlagTiles) {
      thread_local std::vector<KeptZones::Entry> fresh;
      collect_zones(cr, fresh);
      if (fresh != kept->entries) throw std::logic_error("zone capture: the kept zones differ from the flags");
    }
    return *kept;
  }
  collect_zones(cr, kept->entries);
  kept->read.take(storages);
  return *kept;
}

bool flag_at(const Registry& registry, std::int32_t x, std::int32_t y) { return flag_under_plain(registry, x, y, false); }

std::int32_t zone_blink_passes_left(const World& world) {
  if (world.dos_pass < world.zone_blink_pass) return world.zone_blink_left;
  const std::int64_t left =
      static_cast<std::int64_t>(world.zone_blink_left) - (static_cast<std::int64_t>(world.dos_pass) - world.zone_blink_pass);
  return static_cast<std::int32_t>(std::max<std::int64_t>(left, 0));
}

void dos_capture_zone(World& world, Entity unit) {
  Registry& r = world.registry;
  // Every mover asks each pass; on a level without flags there is nothing to find.
  if (const Storage<Flag>* flags = r.find_storage<Flag>(); flags == nullptr || flags->empty()) return;
  // Read-only look-ups: a write access would send the readers that keep something worked out from
  // positions and teams (the sighting index, the kept lists) to look at them again.
  const Registry& cr = r;
  const Transform* t = cr.try_get<Transform>(unit);
  const OwnerTeam* owner = cr.try_get<OwnerTeam>(unit);
  if (t == nullptr || owner == nullptr) return;
  dos_capture_zone(world, unit, t->x, t->y, owner->team);
}

namespace {

// The capture step of a unit found standing on a flag. Out of line, so that the test every mover
// makes each pass stays small.
[[gnu::noinline]] void capture_from_flag(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t team) {
  Registry& r = world.registry;
  // The zone is that of the plain tile, not of the rounded flag tile.
  const Entity zone = kept_zones(r).at(plain_tile(x), plain_tile(y));
  if (zone == kNullEntity) return;

  // Runners go home even when the zone is not taken.
  release_flag_runners(world, zone, team);

  // Read through the const registry: most robots on a flag only look, and a write access would
  // make the kept zone and pickup lists be made again.
  if (std::as_const(r).get<DosZone>(zone).countdown > kZoneCapturableAt) return;
  const OwnerTeam* zone_owner = r.try_get<OwnerTeam>(zone);
  if (zone_owner != nullptr && zone_owner->team == team) return;

  start_zone_blink(world);
  if (r.all_of<TileFootprint>(zone)) {
    run_capture_system(world, zone, team, unit);
  } else {
    r.emplace_or_replace<OwnerTeam>(zone, OwnerTeam{team});
  }
  r.get<DosZone>(zone).countdown = kZoneHoldOff;
  ai_on_zone_captured(world, zone);
  zone_border_scan(world);
  if (!r.valid(unit)) return;
  stop_group_in_pose(world, unit);
  end_flag_run(world, unit);
}

// The flag test rounds to the nearest tile on an 8-pixel grid; a vehicle covers 2 x 2 tiles.
std::int32_t flag_test_tile(std::int32_t v) { return ((v & 0xFFF8) + 8) >> 4; }

// The full test, for a mover that may stand near a flag; `kept` is null when the kept tiles must be
// gathered again (the caller has seen that the level has flags).
[[gnu::noinline]] void capture_zone_full(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t team,
                                         const FlagTiles* kept) {
  Registry& r = world.registry;
  const Registry& cr = r;  // reading only: the write counts stay as they are
  if (kept == nullptr) kept = &refresh_flag_tiles(r, {cr.find_storage<Flag>(), cr.find_storage<TileFootprint>()});
  if (flag_under(r, *kept, flag_test_tile(x), flag_test_tile(y), unit)) capture_from_flag(world, unit, x, y, team);
}

}  // namespace

void dos_capture_zone(World& world, Entity unit, std::int32_t x, std::int32_t y, std::uint8_t team) {
  // Every mover asks each pass, and most stand outside the box round the flags while the kept tiles
  // stand (their own storages' counts say so): that answer needs no call, so no registers are saved.
  const Registry& cr = world.registry;
  const FlagTiles* kept = cr.ctx().find<FlagTiles>();
  if (kept != nullptr && !kept->read.unchanged_as_taken()) kept = nullptr;
  if (kept == nullptr) {
    // On a level without flags there is nothing to find, and nothing to gather.
    if (const Storage<Flag>* flags = cr.find_storage<Flag>(); flags == nullptr || flags->empty()) return;
  }
  if (!kCheckFlagTiles && kept != nullptr &&
      outside_flag_box(*kept, static_cast<std::uint32_t>(flag_test_tile(x)), static_cast<std::uint32_t>(flag_test_tile(y)))) {
    return;
  }
  capture_zone_full(world, unit, x, y, team, kept);
}

void run_capture_system(World& world, Entity flag, std::uint8_t team, Entity capturer) {
  Registry& r = world.registry;
  if (!r.valid(flag)) return;
  OwnerTeam& zone_owner = r.all_of<OwnerTeam>(flag) ? r.get<OwnerTeam>(flag) : r.emplace<OwnerTeam>(flag);
  const std::uint8_t old_owner = zone_owner.team;
  zone_owner.team = team;
  const TileFootprint* tile = r.try_get<TileFootprint>(flag);
  log(kLogInfo, "zone captured: flag ({},{}) team {} -> {} by entity {}", tile != nullptr ? tile->tile_x : 0,
      tile != nullptr ? tile->tile_y : 0, static_cast<int>(old_owner), static_cast<int>(team), to_integral(capturer));

  CaptureAudioClocks& clocks = r.ctx().emplace<CaptureAudioClocks>();
  SimulationSounds& sounds = simulation_sounds();
  const std::uint64_t now = sounds.ticks_ms();
  const std::uint8_t local = local_team_or_default(r);
  if (team == local) {
    if (is_native_mode(world)) {
      if (sounds.available() && now - clocks.territory_taken_ms >= kSoundCoolDownMs) {
        sounds.play_sound("territory_taken.wav");
        clocks.territory_taken_ms = now;
      }
    } else if (r.valid(capturer)) {
      sounds.unit_voice_event(r, capturer, 7);
    }
  }
  if (old_owner == local && team != local && now - clocks.territory_lost_ms >= kSoundCoolDownMs) {
    sounds.computer_voice_event(r, 8, now);
    clocks.territory_lost_ms = now;
  }

  const Flag rect = r.get<Flag>(flag);
  bool radar_taken = false;
  for (const Entity e : r.view<Transform, OwnerTeam>(exclude<Dying, Flag, Rock>)) {
    OwnerTeam& owner = r.get<OwnerTeam>(e);
    if (owner.team == team) continue;
    if (const Building* b = r.try_get<Building>(e)) {
      // Fort halves stay with their owner, so a flag beside a base cannot take the base; bridges
      // are terrain.
      if (b->kind <= 7 && ((0xC3u >> b->kind) & 1u) != 0) continue;
      const TileFootprint* fp = r.try_get<TileFootprint>(e);
      if (fp == nullptr) continue;
      const std::uint32_t cx = static_cast<std::uint32_t>(fp->tile_x) + fp->w / 2u;
      const std::uint32_t cy = static_cast<std::uint32_t>(fp->tile_y) + fp->h / 2u;
      if (!in_rect(rect, cx, cy)) continue;
      owner.team = team;
      restart_held_production(r, e, b->kind);
      recolour_building(r, e, b->kind, team);
      if (b->kind == 2) radar_taken = true;
    } else if (owner.team == 0 && r.all_of<Robot>(e)) {
      const Transform& t = r.get<Transform>(e);
      if (in_rect(rect, (static_cast<std::int64_t>(t.x) + 8) / 16, (static_cast<std::int64_t>(t.y) + 8) / 16)) {
        owner.team = team;
      }
    }
  }
  if (radar_taken && team == local && now - clocks.radar_ms >= kSoundCoolDownMs) {
    sounds.computer_voice_event(r, 9, now);
    clocks.radar_ms = now;
  }
}

}  // namespace vorn
