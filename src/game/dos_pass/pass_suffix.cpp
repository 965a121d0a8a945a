/*
 * Advances the world's countdowns, parked crews, stacked vehicles, effects and sounds by one DOS
 * pass. run_pass_suffix is the driver and calls the other steps in a fixed order, some of them on
 * even passes only. The steps share no locals: they hand state on through the registry's storages,
 * its context records and the world's random generator, so moving a step that draws changes the
 * numbers later steps get. Steps that destroy or board entities first collect them in a list and
 * then work through it, and lists whose order matters are sorted by slot or record with the entity
 * value as tie-break.
 */
#include "game/dos_pass/pass_suffix.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/config/death_config.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/fx_list.hpp"
#include "ecs/registry.hpp"
#include "game/ambient/bird_flock_step.hpp"
#include "game/ambient/burning_items.hpp"
#include "game/ambient/dos_animals.hpp"
#include "game/dos_pass/small_ops.hpp"
#include "game/effects/dos_effect_steps.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/hulls/crewing.hpp"
#include "game/hulls/wrecks.hpp"
#include "game/movement/line_walk.hpp"
#include "game/movement/path_service.hpp"
#include "game/movement/road_sectors.hpp"
#include "game/movement/walk_seams.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/flame_sound.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/sand_spurts.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// DosItem kinds a crew robot can mount.
constexpr std::array<std::uint8_t, 14> kMountableHulls{5, 7, 8, 21, 22, 23, 24, 26, 29, 31, 33, 35, 37, 58};
// Squared pixels, tested as "less than": 20 pixels straight (400) or 12 by 16 (400) is in reach,
// while 20 by 1 (401) is not.
constexpr std::int32_t kMountReach2 = 401;

// Two tiles away in each direction, row by row from the upper left. The search starts at a drawn
// index and wraps round, so the order of the entries decides which spot is tried next.
constexpr std::array<std::array<std::int32_t, 2>, 8> kUnstackOffsets{
    {{-32, -32}, {0, -32}, {32, -32}, {-32, 0}, {32, 0}, {-32, 32}, {0, 32}, {32, 32}}};
// Squared pixels, tested as "less than": vehicles 8 pixels apart on one axis (64) are stacked, 4
// by 7 (65) are not. The column search in unstack_idle_vehicles relies on this limit staying
// within one 16-pixel column.
constexpr std::int32_t kStackDistance2 = 65;

// Terrain classes a vehicle being pushed aside may not be pushed onto.
bool vehicle_ground_closed(std::uint8_t c) {
  // Classes 59 to 66 count as open here; ground_open refuses 67 and above itself before it asks.
  return (c >= 1 && c <= 6) || c == 9 || (c >= 11 && c <= 19) || c == 24 || c == 25 || (c >= 27 && c <= 29) ||
         c == 31 || c == 32 || (c >= 37 && c <= 40) || c == 42 || c == 43 || (c >= 46 && c <= 50) || c == 52 ||
         (c >= 56 && c <= 58);
}

// First sprite and number of frames of a spurt, for kind 0 and for every other kind. A frame lasts
// two passes, so 9 frames keep a slot taken for about 18 passes.
struct SpurtRow {
  std::int32_t base_0;
  std::int32_t frames_0;
  std::int32_t base_other;
  std::int32_t frames_other;
};
// Indexed by the world's terrain index, 0 to 4; sand_spurts takes row 3 for an index outside that
// range.
constexpr std::array<SpurtRow, 5> kSpurtRows{{
    {460, 9, 1936, 9},
    {3079, 6, 3085, 8},
    {3018, 6, 3010, 8},
    {2679, 6, 2673, 6},
    {3151, 6, 3143, 8},
}};
constexpr std::int32_t kFaunaDiveSprite = 3035;
constexpr std::size_t kFlameLoopEntry = 42;

// A null bank counts as not full, so callers may ask before they test the pointer.
bool full_game_bank(const DSprites* bank) { return bank != nullptr && bank->layout == kSpriteLayoutFull; }

// Differences are cut to 16 signed bits, so positions on both sides of the 65536 wrap are near
// each other: 65530 against 4 gives 65526, read as -10, and adds 100.
std::int32_t distance2_16(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
  const std::int32_t dx = static_cast<std::int16_t>(ax - bx);
  const std::int32_t dy = static_cast<std::int16_t>(ay - by);
  return dx * dx + dy * dy;
}

}  // namespace

// Orphaned crews are destroyed before fresh ones are copied, so an orphan found here is not given
// a new entity first. unstack_idle_vehicles and random_site_draws both take numbers from the
// world's generator and must keep their places in the sequence.
void run_pass_suffix(World& world, float dt) {
  const bool even = (world.dos_pass & 1u) == 0;
  count_down_zones(world);
  destroy_orphaned_parked_crews(world);
  mount_ready_crews(world);
  copy_fresh_parked_crews(world);
  ai_team_tick(world);
  unstack_idle_vehicles(world);
  service_path_request(world);
  count_down_flags(world);
  if (even) item_lids_and_burning_items(world);
  run_wreck_pass(world, dt);
  if (even) blast_impacts(world);
  sand_spurts(world);
  road_sector_routes(world);
  fauna_dives(world);
  animals_and_bird_flock(world);
  random_site_draws(world);
  run_fx_lists(world);
  flame_loop_sound(world);
}

void count_down_zones(World& world) {
  // Done even when there are no zones. unstack_idle_vehicles puts a vehicle's slot here around its
  // draw and then restores the value it found.
  world.trace_actor = -1;
  if (Storage<DosZone>* zones = world.registry.find_storage<DosZone>()) {
    for (DosZone& z : zones->components()) {
      if (z.countdown != 0) --z.countdown;
    }
  }
}

namespace {

// The parked crews that `pick` chooses, walking their storage from the last element to the first.
template <typename Pick>
std::vector<Entity> collect_parked_crews(const Registry& r, Pick&& pick) {
  // The matches are copied out, so the caller may destroy or create crews without disturbing the
  // storage being walked. The backward order is also the order in which callers destroy and create
  // entities.
  std::vector<Entity> out;
  const Storage<DosParkedCrew>* crews = r.find_storage<DosParkedCrew>();
  if (crews == nullptr) return out;
  const auto& entities = crews->entities();
  for (std::size_t i = entities.size(); i-- > 0;) {
    if (pick(crews->get(entities[i]))) out.push_back(entities[i]);
  }
  return out;
}

}  // namespace

void destroy_orphaned_parked_crews(World& world) {
  Registry& r = world.registry;
  // Validity is asked first, so the Dying look-up is made only on a hull that still exists.
  const std::vector<Entity> orphans = collect_parked_crews(
      r, [&](const DosParkedCrew& crew) { return !r.valid(crew.hull) || r.all_of<Dying>(crew.hull); });
  for (const Entity e : orphans) r.destroy(e);
}

// Boards every marked robot that still passes the tests onto its ordered hull, in slot order, and
// returns the robot and hull pairs. Each robot is tested when its turn comes, so it sees what an
// earlier boarding changed, such as a hull that now has an owner.
std::vector<std::pair<Entity, Entity>> mount_ready_crews(World& world) {
  Registry& r = world.registry;
  std::vector<std::pair<Entity, Entity>> boarded;
  const Storage<DosMountReady>* ready = r.find_storage<DosMountReady>();
  if (ready == nullptr || ready->empty()) return boarded;
  std::vector<std::pair<std::uint32_t, Entity>> order;
  order.reserve(ready->size());
  for (const Entity e : ready->entities()) {
    const DosActorSlot* slot = r.try_get<DosActorSlot>(e);
    // A robot without a slot gets -1, which as unsigned is 4294967295 and sorts after all real
    // slots.
    order.emplace_back(static_cast<std::uint32_t>(slot != nullptr ? slot->slot : -1), e);
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : to_integral(a.second) < to_integral(b.second);
  });
  for (const auto& [slot, robot] : order) {
    if (!r.valid(robot) || r.all_of<Dying>(robot) || !r.all_of<Robot, Transform, OwnerTeam, DosItemOrder>(robot)) {
      continue;
    }
    const std::uint8_t team = r.get<OwnerTeam>(robot).team;
    if (team == 0) continue;
    const Entity hull = r.get<DosItemOrder>(robot).target;
    if (!r.valid(hull) || r.any_of<Dying, Flag, Rock>(hull)) continue;
    // A hull owned by any team is refused, the robot's own included; one without an owner record
    // counts as free.
    if (const OwnerTeam* owner = r.try_get<OwnerTeam>(hull); owner != nullptr && owner->team != 0) continue;
    const DosItem* item = r.try_get<DosItem>(hull);
    if (item == nullptr ||
        std::find(kMountableHulls.begin(), kMountableHulls.end(), item->kind) == kMountableHulls.end()) {
      continue;
    }
    const Transform& at = r.get<Transform>(robot);
    const std::int64_t dx = item->x - at.x;
    const std::int64_t dy = item->y - at.y;
    if (dx * dx + dy * dy >= kMountReach2) continue;
    enter_hull(world, robot, team, hull);
    boarded.emplace_back(robot, hull);
  }
  // Called once with all pairs after the loop, so the crews are dissolved only when every boarding
  // is done.
  dissolve_crew(world, boarded);
  // Refused robots lose their mark too, and must be marked again before they are considered in a
  // later pass.
  r.clear<DosMountReady>();
  return boarded;
}

// Moves each fresh parked crew to a new entity: every component is copied over, the copy is marked
// as no longer fresh, and the old entity is destroyed last because it is the source of the copy.
void copy_fresh_parked_crews(World& world) {
  Registry& r = world.registry;
  const std::vector<Entity> fresh = collect_parked_crews(r, [](const DosParkedCrew& crew) { return crew.fresh == 1; });
  for (const Entity old : fresh) {
    if (!r.valid(old)) continue;
    const Entity copy = r.create();
    for (StorageBase* storage : r.storages()) {
      if (storage->contains(old)) storage->copy_component(r, old, copy);
    }
    // Without this the copy would be picked and replaced again on the next pass.
    if (DosParkedCrew* crew = r.try_get<DosParkedCrew>(copy)) crew->fresh = 0;
    r.destroy(old);
  }
}

// For each free vehicle, in slot order, finds the first team-mate standing on it and sends that
// team-mate, not the vehicle itself, to a clear spot two tiles away. Positions come from records
// taken at the start and are not updated as walks begin. When none of the eight spots will do,
// nothing moves and the pair is looked at again next pass.
void unstack_idle_vehicles(World& world) {
  // The vehicles and buildings are only read here, through const storages: walking writable views
  // would count a write of every vehicle's slot, position, team and health and send the sighting
  // index to compare them all again. The storages are still made as the views made them (storage
  // order must match on every peer); both lists are sorted before use, so the walk order is free.
  Registry& registry = world.registry;
  const Registry& r = registry;
  struct Record {
    std::uint32_t slot;
    Entity entity;
    std::int32_t x;
    std::int32_t y;
    std::uint8_t team;
  };
  std::vector<Record> records;
  {
    const Storage<Vehicle>& vehicles = registry.storage<Vehicle>();
    const Storage<DosActorSlot>& slots = registry.storage<DosActorSlot>();
    const Storage<Transform>& transforms = registry.storage<Transform>();
    const Storage<OwnerTeam>& teams = registry.storage<OwnerTeam>();
    const Storage<Health>& healths = registry.storage<Health>();
    const Storage<Dying>& dying = registry.storage<Dying>();
    records.reserve(vehicles.size());
    for (const Entity e : vehicles.entities()) {
      const DosActorSlot* slot = slots.try_get(e);
      const Transform* at = transforms.try_get(e);
      const OwnerTeam* team = teams.try_get(e);
      const Health* health = healths.try_get(e);
      if (slot == nullptr || at == nullptr || team == nullptr || health == nullptr || dying.contains(e)) continue;
      if (team->team == 0 || health->current < 1) continue;
      records.push_back(Record{static_cast<std::uint32_t>(slot->slot), e, at->x, at->y, team->team});
    }
  }
  if (records.size() < 2) return;
  // Slot order decides who draws first, and it lets first_stacked_on compare record indices in
  // place of slots.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.slot != b.slot ? a.slot < b.slot : to_integral(a.entity) < to_integral(b.entity);
  });
  std::vector<std::pair<std::int32_t, Entity>> buildings;
  bool buildings_collected = false;
  // Run on the first repair bay question only, as most passes need no building list. Sorting by
  // record matters because in_repair_bay lets the first building that covers the point decide.
  auto collect_buildings = [&] {
    const Storage<Building>& all = registry.storage<Building>();
    const Storage<TileFootprint>& footprints = registry.storage<TileFootprint>();
    const Storage<Health>& healths = registry.storage<Health>();
    const Storage<Dying>& dying = registry.storage<Dying>();
    for (const Entity e : all.entities()) {
      const Health* health = healths.try_get(e);
      if (!footprints.contains(e) || health == nullptr || dying.contains(e)) continue;
      const std::int32_t fort = all.get(e).record;
      if (health->current >= 1 && fort >= 0) buildings.emplace_back(fort, e);
    }
    std::sort(buildings.begin(), buildings.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : to_integral(a.second) < to_integral(b.second);
    });
    buildings_collected = true;
  };
  // A vehicle standing in a repair bay is left where it is.
  auto in_repair_bay = [&](std::int32_t x, std::int32_t y) {
    if (!buildings_collected) collect_buildings();
    for (const auto& [fort, e] : buildings) {
      const std::uint8_t kind = r.get<Building>(e).kind;
      if (kind < 2) continue;
      const TileFootprint& foot = r.get<TileFootprint>(e);
      const std::int32_t x0 = foot.tile_x * 16;
      const std::int32_t y0 = foot.tile_y * 16;
      // Kind 3 covers 80 by 32 pixels, kind 2 covers 64 by 48, and higher kinds 64 by 80, edges
      // included. A kind 3 building at tile (10, 5) covers x 160 to 240 and y 80 to 112. If
      // another kind covers the point first, the answer is no without looking further.
      const std::int32_t x1 = x0 + 64 + (kind == 3 ? 16 : 0);
      const std::int32_t y1 = y0 + (kind == 2 ? 48 : (kind == 3 ? 32 : 80));
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1) return kind == 3;
    }
    return false;
  };
  // Rounds the position to the nearest tile and needs that tile, its right and lower neighbours
  // and the one diagonal to them all open. For x = 100, 108 >> 4 gives column 6, so columns 6 and
  // 7 are tested.
  auto ground_open = [&](std::int32_t x, std::int32_t y) {
    const std::int32_t c = (x + 8) >> 4;
    const std::int32_t l = (y + 8) >> 4;
    for (const auto& [tc, tl] : {std::pair{c, l}, std::pair{c + 1, l}, std::pair{c, l + 1}, std::pair{c + 1, l + 1}}) {
      // Off the map counts as closed, and the test must come before the map is indexed.
      if (tc < 0 || tl < 0 || tc >= static_cast<std::int32_t>(world.dos_map_width) ||
          tl >= static_cast<std::int32_t>(world.dos_map_height)) {
        return false;
      }
      const std::uint8_t cls =
          world.dos_map[static_cast<std::size_t>(tl) * world.dos_map_width + static_cast<std::size_t>(tc)] & 0x7F;
      if (cls >= 67 || vehicle_ground_closed(cls)) return false;
    }
    return true;
  };
  // The records by 16-pixel column of their 16-bit x. Two vehicles closer than the stacking
  // distance differ by at most 8 in x (modulo 2^16, as the distance is taken), so a vehicle's
  // neighbours stand in its own column or the two beside it (modulo 4096 columns).
  std::vector<std::pair<std::uint16_t, std::uint32_t>> by_column;
  by_column.reserve(records.size());
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    // The cast wraps negative positions: x = -3 becomes 65533 and lands in column 4095, beside
    // column 0.
    by_column.emplace_back(static_cast<std::uint16_t>(static_cast<std::uint16_t>(records[i].x) >> 4), i);
  }
  std::sort(by_column.begin(), by_column.end());
  // The first record, in slot order, of another live vehicle of a's team standing on a.
  // The columns are searched as runs of neighbouring columns, one search a run: the answer is the
  // smallest index found, whatever the order the columns are read in.
  const auto first_stacked_on = [&](const Record& a) -> const Record* {
    // The record count stands for "none found"; each hit lowers it, so later runs skip everything
    // that could not improve the answer.
    std::size_t first = records.size();
    const auto read_columns = [&](std::uint16_t from, std::uint16_t to) {
      auto it = std::lower_bound(by_column.begin(), by_column.end(), std::pair<std::uint16_t, std::uint32_t>{from, 0});
      for (; it != by_column.end() && it->first <= to; ++it) {
        const Record& other = records[it->second];
        if (it->second >= first || other.team != a.team || other.entity == a.entity) continue;
        if (distance2_16(a.x, a.y, other.x, other.y) >= kStackDistance2 || !r.valid(other.entity)) continue;
        first = it->second;
      }
    };
    const auto column = static_cast<std::uint16_t>(static_cast<std::uint16_t>(a.x) >> 4);
    // Columns 0 and 4095 are neighbours across the wrap, and a single ascending run cannot span
    // them, so the edge columns need two searches.
    if (column == 0) {
      read_columns(0, 1);
      read_columns(4095, 4095);
    } else if (column == 4095) {
      read_columns(4094, 4095);
      read_columns(0, 0);
    } else {
      read_columns(static_cast<std::uint16_t>(column - 1), static_cast<std::uint16_t>(column + 1));
    }
    return first < records.size() ? &records[first] : nullptr;
  };
  for (const Record& a : records) {
    // Asked again here because walks started earlier in this loop may have changed what the
    // vehicle is free to do.
    if (!r.valid(a.entity) || r.all_of<Dying>(a.entity) || !is_free_for_orders(r, a.entity)) continue;
    const Record* b = first_stacked_on(a);
    // Only the first stacked team-mate is considered: if it is not free, this vehicle is passed
    // over and no number is drawn.
    if (b == nullptr || !is_free_for_orders(r, b->entity)) continue;
    if (in_repair_bay(b->x, b->y)) continue;
    const std::int32_t saved_trace = world.trace_actor;
    world.trace_actor = static_cast<std::int32_t>(a.slot);
    // One draw for each pair that gets this far, even if no spot turns out to be open, so the
    // generator advances the same way whatever the ground is like.
    const std::uint16_t draw = dos_rng_next(world, 79556);
    world.trace_actor = saved_trace;
    // Bits 3 to 5 choose the starting spot: a draw of 42 gives 5, so the lower left is tried
    // first, then indices 6, 7, 0 and on to 4.
    const std::uint32_t first = (draw >> 3) & 7u;
    for (std::uint32_t k = 0; k < 8; ++k) {
      const auto& offset = kUnstackOffsets[(first + k) & 7u];
      const std::int32_t x = b->x + offset[0];
      const std::int32_t y = b->y + offset[1];
      // Vehicles of every team block a spot, not just team-mates.
      const bool crowded = std::any_of(records.begin(), records.end(), [&](const Record& other) {
        return distance2_16(other.x, other.y, x, y) < kStackDistance2;
      });
      if (crowded || !ground_open(x, y)) continue;
      start_line_walk(world, b->entity, x, y);
      turn_group_formation(world, b->entity, MapPoint{b->x, b->y}, MapPoint{x, y});
      break;
    }
  }
}

void count_down_flags(World& world) {
  Registry& r = world.registry;
  if (Storage<Flag>* flags = r.find_storage<Flag>()) {
    for (Flag& f : flags->components()) {
      if (f.countdown != 0) --f.countdown;
    }
  }
}

void item_lids_and_burning_items(World& world) {
  if (Storage<DosItem>* items = world.registry.find_storage<DosItem>()) {
    auto& all = items->components();
    for (std::size_t i = all.size(); i-- > 0;) {
      DosItem& item = all[i];
      // The lid moves first and is tested afterwards, so a lid at rest can leave 0 or 4 once it is
      // given a step. With a step of 1 it runs 1, 2, 3, 4 and stops, as only 0 and 4 pass the test
      // below.
      item.lid_frame = static_cast<std::uint8_t>(item.lid_frame + item.lid_step);
      if ((item.lid_frame & ~4) == 0) item.lid_step = 0;
    }
  }
  burning_items(world);
}

// Places and draws each live spurt, then ages them, then blanks the slots not drawn. Ageing comes
// after drawing so that frame 0 is seen, and it runs for spurts out of view too, so the camera
// does not affect how long a slot stays taken.
void sand_spurts(World& world) {
  Registry& r = world.registry;
  DosSandSpurts* spurts = r.ctx().find<DosSandSpurts>();
  if (spurts == nullptr) return;
  // Without a viewport record the view reaches as far as a signed 16-bit offset can.
  UnitSpeechViewport view{0, 0, 32767, 32767};
  if (const UnitSpeechViewport* v = r.ctx().find<UnitSpeechViewport>()) view = *v;
  DSprites* bank = native_sprite_bank();
  const bool full = full_game_bank(bank);
  const SpurtRow& row = kSpurtRows[world.terrain_index >= 0 && world.terrain_index <= 4
                                       ? static_cast<std::size_t>(world.terrain_index)
                                       : 3];
  std::array<bool, DosSandSpurts::kSlots> shown{};
  for (std::size_t i = 0; i < DosSandSpurts::kSlots; ++i) {
    const DosSandSpurt& s = spurts->slots[i];
    // An x of -1 marks a free slot.
    if (s.x == -1) continue;
    // Every spurt gets its entity whether or not it is in view: what one player looks at must not
    // decide which entity values the match hands out next.
    Entity& shown_by = spurts->entities[i];
    if (!r.valid(shown_by)) {
      shown_by = r.create();
      r.emplace<Transform>(shown_by);
      Sprite& sprite = r.emplace<Sprite>(shown_by);
      sprite.z = cfg::death.z_explosion;
      r.emplace<DosActorListSprite>(shown_by);
    }
    r.get<Transform>(shown_by) = Transform{s.x, s.y};
    const std::int32_t dx = static_cast<std::int16_t>(s.x - view.x);
    const std::int32_t dy = static_cast<std::int16_t>(s.y - view.y);
    // The margin of 8 pixels on the left and 7 above keeps a spurt drawn while its position is
    // just outside the view.
    if (dx < -8 || dx >= view.w || dy < -7 || dy >= view.h) continue;
    shown[i] = true;
    std::int32_t base = s.kind == 0 ? row.base_0 : row.base_other;
    // Other banks have one pair of spurts for all terrains, but the frame counts still come from
    // the terrain's row, so timing does not depend on the bank.
    if (!full) {
      base = s.kind == 0 ? 2197 : 2191;
    } else if (base >= 0) {
      base |= kRawSpriteIndexBase;
    }
    const std::int32_t index = base + s.frame;
    r.get<Sprite>(shown_by).texture = bank != nullptr && index >= 0 ? bank->texture(index, 0) : nullptr;
  }
  if ((world.dos_pass & 1u) == 0) {
    for (DosSandSpurt& s : spurts->slots) {
      if (s.x == -1) continue;
      ++s.frame;
      if (s.frame >= (s.kind == 0 ? row.frames_0 : row.frames_other)) s.x = -1;
    }
  }
  for (std::size_t i = 0; i < DosSandSpurts::kSlots; ++i) {
    // The entity is kept for the slot's next spurt and only loses its texture. A spurt that ended
    // just above stays drawn for this pass and is blanked in the next.
    if (!shown[i] && r.valid(spurts->entities[i])) {
      if (Sprite* sprite = r.try_get<Sprite>(spurts->entities[i])) sprite->texture = nullptr;
    }
  }
}

// Each time a countdown runs out the dive shows its current frame and moves on: frames 0, 1 and 2
// show sprites 3035 to 3037 for two passes each, and at frame 3 the entity is destroyed. The
// counters run without a sprite bank too, so entity lifetimes do not depend on graphics.
void fauna_dives(World& world) {
  Registry& r = world.registry;
  DSprites* bank = native_sprite_bank();
  std::vector<Entity> gone;
  for (const Entity e : r.view<DosFaunaDive, Sprite>()) {
    DosFaunaDive& dive = r.get<DosFaunaDive>(e);
    const std::int32_t was = dive.countdown;
    dive.countdown -= 1;
    if (was != 1) continue;
    const std::int32_t old = dive.frame;
    dive.frame += 1;
    dive.countdown = 2;
    if (old >= 3) {
      // Uses the frame held before the increment, so the first sprite is not skipped.
      gone.push_back(e);
    } else if (bank != nullptr) {
      const std::int32_t index = (kFaunaDiveSprite + old) | (full_game_bank(bank) ? kRawSpriteIndexBase : 0);
      r.get<Sprite>(e).texture = bank->texture(index, 0);
    }
  }
  for (const Entity e : gone) r.destroy(e);
}

// Only the generator's state is changed here; the drawn site is not stored. The number of draws
// depends on the values themselves, and every later draw depends on it.
void random_site_draws(World& world) {
  const DosRandomSites* sites = world.registry.ctx().find<DosRandomSites>();
  if (sites == nullptr || sites->tiles.empty()) return;
  const std::uint32_t n = static_cast<std::uint32_t>(sites->tiles.size());
  std::uint32_t r = dos_rng_next(world, 510034);
  // Goes on for draws below 6560 (205 * 32), about one in ten of the 16-bit range.
  if ((r >> 5) > 204) return;
  // Splits the range into 2n + 1 parts and draws until one of the first n is hit. With 3 sites the
  // divisor is 65535 / 7 + 1 = 9363, so a draw below 28089 ends the loop.
  const std::uint32_t divisor = 0xFFFFu / (2 * n + 1) + 1;
  do {
    r = dos_rng_next(world, 510063);
  } while (r / divisor >= n);
}

void flame_loop_sound(World& world) {
  Registry& r = world.registry;
  DosFlameSound* flame = r.ctx().find<DosFlameSound>();
  if (flame == nullptr) return;
  // The sound calls are made only when the request differs from what the last pass left, so a
  // steady flame does not restart its loop.
  if (flame->requested != flame->playing) {
    if ((flame->requested & 1) != 0) {
      if (const DosFxList* list = r.ctx().find<DosFxList>();
          list != nullptr && !list->entries[kFlameLoopEntry].name.empty()) {
        const DosFxEntry& entry = list->entries[kFlameLoopEntry];
        simulation_sounds().play_loop(entry.name, entry.volume, entry.rate);
      }
    } else {
      simulation_sounds().play_loop("", 127, 11025);
    }
  }
  // Noted even when the list has no such entry, so the start is not tried again while the request
  // stays the same.
  flame->playing = flame->requested;
  // The request holds for one pass: a flame still burning must ask again before the next call, or
  // that call sees a change to 0.
  flame->requested = 0;
}

void blast_impacts(World& world) { step_blast_impacts(world); }

void run_fx_lists(World& world) { step_fx_pool(world); }

void burning_items(World& world) { run_burning_items(world); }

void animals_and_bird_flock(World& world) {
  run_dos_animals(world);
  run_bird_flock(world);
}

}  // namespace vorn
