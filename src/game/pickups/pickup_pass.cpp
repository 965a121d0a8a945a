#include "game/pickups/pickup_pass.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/bucket_filing.hpp"
#include "core/config/settings.hpp"
#include "core/log.hpp"
#include "ecs/registry.hpp"
#include "game/groups/grenade_stock.hpp"
#include "game/hulls/crewing.hpp"
#include "game/hulls/hull_items.hpp"
#include "game/mission/mission_groups.hpp"
#include "game/mission/zone_capture.hpp"
#include "game/production/unit_census.hpp"
#include "game/units/entity_marks.hpp"
#include "game/units/unit_stats.hpp"
#include "world/components/death_components.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/pickup_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"
#include "world/match_settings.hpp"

namespace vorn {

namespace {

// A unit that may take something, with its tile at the start of the step.
struct Taker {
  Entity entity;
  std::uint8_t team;
  std::int32_t tile_x;
  std::int32_t tile_y;
};

// The DOS actor types of hull items a robot can crew.
constexpr std::array<std::uint8_t, 14> kCrewableItems = {5, 7, 8, 21, 22, 23, 24, 26, 29, 31, 33, 35, 37, 58};
constexpr std::int32_t kCrateReach = 15;     // pixels on each axis between robot and DOS crate
constexpr std::int64_t kItemReach2 = 20 * 20;  // squared pixels between robot and hull item
constexpr float kFlagHoldOff = 2.4f;         // seconds a flag ignores units after a capture

// Builds without NDEBUG (the test builds) also answer each shortcut question the full way (the
// storages themselves, the whole list of takers) and throw when the answers differ.
#ifndef NDEBUG
constexpr bool kCheckShortcuts = true;
#else
constexpr bool kCheckShortcuts = false;
#endif

std::int32_t rounded_tile(std::int32_t pixel) { return (pixel + 8) / 16; }

bool in_box(const Taker& t, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return t.tile_x >= x0 && t.tile_x < x1 && t.tile_y >= y0 && t.tile_y < y1;
}

// The robots and vehicles of the view of Transform and OwnerTeam without Building, Dying and Flag,
// in the view's order, read without counting as writes to them.
std::vector<Taker> collect_takers(Registry& r) {
  r.view<Transform, OwnerTeam>(exclude<Building, Dying, Flag>);  // the storages it has always made
  const Registry& cr = r;
  const StorageBase* robots = cr.find_storage<Robot>();
  const StorageBase* vehicles = cr.find_storage<Vehicle>();
  // An empty storage holds nobody: the unit kinds and exclusions are asked of those with members.
  const auto members = [](std::initializer_list<const StorageBase*> all, std::array<const StorageBase*, 3>& out) {
    std::size_t n = 0;
    for (const StorageBase* s : all) {
      if (s != nullptr && !s->empty()) out[n++] = s;
    }
    return n;
  };
  std::array<const StorageBase*, 3> kinds{};
  std::array<const StorageBase*, 3> excluded{};
  const std::size_t kind_count = members({robots, vehicles}, kinds);
  const std::size_t excluded_count =
      members({cr.find_storage<Building>(), cr.find_storage<Dying>(), cr.find_storage<Flag>()}, excluded);
  const auto any_holds = [](const std::array<const StorageBase*, 3>& in, std::size_t n, Entity e) {
    for (std::size_t i = 0; i < n; ++i) {
      if (in[i]->contains(e)) return true;
    }
    return false;
  };
  std::vector<Taker> takers;
  if (kind_count == 0) return takers;
  // The excluded entities are few: they are marked once rather than looked up for every member.
  EntityMarks marks;
  for (std::size_t i = 0; i < excluded_count; ++i) marks.add(excluded[i]);
  const auto excluded_one = [&](Entity e) {
    const bool marked = marks.has(e);
    if (kCheckShortcuts && marked != any_holds(excluded, excluded_count, e)) {
      throw std::logic_error("pickup pass: an excluded entity's mark differs from its storages");
    }
    return marked;
  };
  takers.reserve(cr.find_storage<OwnerTeam>()->size());
  const auto keep = [](std::uint8_t team) { return team != 0; };
  for_each_team_member(cr, keep, [&](Entity e, std::uint8_t team, const Transform& at) {
    if (!any_holds(kinds, kind_count, e) || excluded_one(e)) return;
    takers.push_back(Taker{e, team, at.x / 16, at.y / 16});
  });
  return takers;
}

// The squad leader of a member whose leader is a live robot; the unit itself otherwise.
Entity grenade_receiver(const Registry& r, Entity unit) {
  if (const Minion* minion = r.try_get<Minion>(unit); minion != nullptr && r.valid(minion->leader) &&
                                                      r.all_of<Robot>(minion->leader)) {
    return minion->leader;
  }
  return unit;
}

void take_grenade_boxes(World& world, const std::vector<Taker>& takers) {
  Registry& r = world.registry;
  const bool dos = !is_native_mode(world);
  std::vector<Entity> taken;
  for (const Entity box : r.view<GrenadeBox, Transform>()) {
    const Transform at = r.get<Transform>(box);
    const std::int32_t cx = rounded_tile(at.x);
    const std::int32_t cy = rounded_tile(at.y);
    const DosGrenadeCrate* crate = r.try_get<DosGrenadeCrate>(box);
    // The DOS pass hands out its own crates on a DOS map.
    if (crate != nullptr && dos) continue;
    for (const Taker& t : takers) {
      if (std::abs(t.tile_x - cx) >= 2 || std::abs(t.tile_y - cy) >= 2) continue;
      if (!r.valid(t.entity) || !r.all_of<Robot>(t.entity) || !unit_can_take_grenades(r, t.entity)) continue;
      if (crate != nullptr) {
        const Transform& unit_at = r.get<Transform>(t.entity);
        if (std::abs(unit_at.x - at.x) > kCrateReach || std::abs(unit_at.y - at.y) > kCrateReach) continue;
        if (!distribute_grenades(world, t.entity, crate->count)) continue;
        taken.push_back(box);
        break;
      }
      const Entity receiver = grenade_receiver(r, t.entity);
      Grenades& stock = r.all_of<Grenades>(receiver) ? r.get<Grenades>(receiver) : r.emplace<Grenades>(receiver);
      stock.stock += sim_settings().gameplay.grenades_per_box;
      log(kLogInfo, "grenades: entity {} picked up a crate at ({},{}) -> squad stock {}", to_integral(receiver), cx,
          cy, stock.stock);
      taken.push_back(box);
      break;
    }
  }
  for (const Entity box : taken) {
    if (r.valid(box)) r.destroy(box);
  }
}

// Flags of a map without DOS data: a unit of another team standing on the flag tile, or one tile up
// or left of it, captures the zone; the flag then rests for a while.
void capture_flags(World& world, const std::vector<Taker>& takers, float dt) {
  Registry& r = world.registry;
  std::vector<Entity> flags;
  for (const Entity e : r.view<Flag, OwnerTeam, TileFootprint>(exclude<Dying>)) flags.push_back(e);
  for (const Entity flag : flags) {
    if (!r.valid(flag) || !r.all_of<Flag, OwnerTeam, TileFootprint>(flag)) continue;
    Flag& f = r.get<Flag>(flag);
    if (f.capture_timer > 0.0f) {
      f.capture_timer -= dt;
      continue;
    }
    const std::uint8_t owner = r.get<OwnerTeam>(flag).team;
    const TileFootprint& fp = r.get<TileFootprint>(flag);
    const std::int32_t fx = fp.tile_x;
    const std::int32_t fy = fp.tile_y;
    for (const Taker& t : takers) {
      if (t.team == owner || !in_box(t, fx - 1, fy - 1, fx + 1, fy + 1)) continue;
      f.capture_timer = kFlagHoldOff;
      run_capture_system(world, flag, t.team, t.entity);
      break;
    }
  }
}

bool crews_already(const std::vector<std::pair<Entity, Entity>>& crew, Entity robot) {
  return std::any_of(crew.begin(), crew.end(), [robot](const auto& pair) { return pair.first == robot; });
}

// Where each taker stands in the list, by entity index, so that the few robots an item order
// names are found among the takers without walking the list.
class TakerIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  explicit TakerIndex(const std::vector<Taker>& takers) : takers_(takers) {
    for (std::size_t i = 0; i < takers.size(); ++i) {
      const std::uint32_t at = entity_index(takers[i].entity);
      if (at >= index_.size()) index_.resize(std::size_t{at} + 1, kNone);
      index_[at] = static_cast<std::uint32_t>(i);
    }
  }

  const std::vector<Taker>& takers() const { return takers_; }

  // The list index of `e`, or kNone when it is no taker.
  std::uint32_t of(Entity e) const {
    const std::uint32_t at = entity_index(e);
    if (at >= index_.size() || index_[at] == kNone || takers_[index_[at]].entity != e) return kNone;
    return index_[at];
  }

 private:
  const std::vector<Taker>& takers_;
  std::vector<std::uint32_t> index_;
};

// A robot that walked to a hull item with an item order climbs in.
void crew_hull_item(World& world, const TakerIndex& takers, Entity hull,
                    std::vector<std::pair<Entity, Entity>>& crew) {
  Registry& r = world.registry;
  const Registry& cr = r;
  const DosItem item = cr.get<DosItem>(hull);
  if (std::find(kCrewableItems.begin(), kCrewableItems.end(), item.kind) == kCrewableItems.end()) return;
  // Only a robot sent for this hull climbs in: the few item orders name the takers to try, which
  // are tried in list order.
  const Storage<DosItemOrder>* orders = cr.find_storage<DosItemOrder>();
  if (orders == nullptr) return;
  std::vector<std::uint32_t> sent;
  for (std::size_t i = 0; i < orders->size(); ++i) {
    if (orders->components()[i].target != hull) continue;
    if (const std::uint32_t index = takers.of(orders->entities()[i]); index != TakerIndex::kNone) sent.push_back(index);
  }
  std::sort(sent.begin(), sent.end());
  const bool dos = !is_native_mode(world);
  for (const std::uint32_t index : sent) {
    const Taker& t = takers.takers()[index];
    if (t.entity == hull || !r.valid(t.entity) || !r.all_of<Robot>(t.entity) || crews_already(crew, t.entity)) {
      continue;
    }
    const Transform& at = cr.get<Transform>(t.entity);
    const std::int64_t dx = static_cast<std::int64_t>(item.x) - at.x;
    const std::int64_t dy = static_cast<std::int64_t>(item.y) - at.y;
    if (dx * dx + dy * dy > kItemReach2) continue;
    if (dos && !r.all_of<DosMountReady>(t.entity)) continue;
    enter_hull(world, t.entity, t.team, hull);
    crew.emplace_back(t.entity, hull);
    return;
  }
}

// A hull that is not an item (yet) is crewed by a robot anywhere in the ring of tiles around it.
void crew_hull_on_the_spot(World& world, const std::vector<Taker>& takers, Entity hull,
                           std::vector<std::pair<Entity, Entity>>& crew) {
  Registry& r = world.registry;
  const Registry& cr = r;
  const Transform at = cr.get<Transform>(hull);
  const std::int32_t tx = rounded_tile(at.x);
  const std::int32_t ty = rounded_tile(at.y);
  const TileFootprint* fp = cr.try_get<TileFootprint>(hull);
  const std::int32_t w = fp != nullptr ? fp->w : 2;
  const std::int32_t h = fp != nullptr ? fp->h : 2;
  const bool dos = !is_native_mode(world);
  for (const Taker& t : takers) {
    if (t.entity == hull || !in_box(t, tx - 1, ty - 1, tx + w + 1, ty + h + 1)) continue;
    if (!r.valid(t.entity) || !r.all_of<Robot>(t.entity) || crews_already(crew, t.entity)) continue;
    r.get<OwnerTeam>(hull).team = t.team;
    if (const DosActorSlot* slot = r.try_get<DosActorSlot>(t.entity); dos && slot != nullptr) {
      const DosActorSlot copy = *slot;
      r.emplace_or_replace<DosActorSlot>(hull, copy);
    }
    create_mission_group(r, hull, 0);
    if (dos) unlink_selection_group(world, t.entity);
    log(kLogInfo, "crewed: robot {} entered hull {} for team {}", to_integral(t.entity), to_integral(hull), t.team);
    if (Driver* driver = r.try_get<Driver>(hull)) {
      driver->crew_kind = r.get<Robot>(t.entity).kind;
      driver->crew_hp = crew_health_of(r, t.entity, driver->crew_hp_max);
    }
    r.remove<DosItem, DosWreck>(hull);
    crew.emplace_back(t.entity, hull);
    return;
  }
}

// The takers filed by tile row, to find the first one (in list order) standing in a box without
// walking the whole list for every neutral entity. Filed when first asked, as a pass may ask nothing.
// A row holds its takers in list order, so the first in the box on a row is that row's answer.
class TakersByTile {
 public:
  explicit TakersByTile(const std::vector<Taker>& takers) : takers_(takers) {}

  // The first taker in list order inside [x0, x1) x [y0, y1) other than `self`; null when none.
  const Taker* first_in(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Entity self) {
    if (!filed_) file();
    const Taker* found = rows_.empty() ? walk(x0, y0, x1, y1, self) : search(x0, y0, x1, y1, self);
    if (kCheckShortcuts && found != walk(x0, y0, x1, y1, self)) {
      throw std::logic_error("pickup pass: the takers' filing and the list disagree");
    }
    return found;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Takers spread over more rows than this are searched through the list.
  static constexpr std::int64_t kMostRows = 4096;

  const Taker* walk(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Entity self) const {
    for (const Taker& t : takers_) {
      if (t.entity != self && in_box(t, x0, y0, x1, y1)) return &t;
    }
    return nullptr;
  }

  const Taker* search(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Entity self) const {
    const std::int64_t first = std::max<std::int64_t>(y0, first_row_);
    const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(y1) - 1,
                                                     first_row_ + static_cast<std::int64_t>(rows_.size()) - 2);
    std::uint32_t best = kNone;
    for (std::int64_t y = first; y <= last; ++y) {
      const auto row = static_cast<std::size_t>(y - first_row_);
      for (std::uint32_t k = rows_[row]; k < rows_[row + 1]; ++k) {
        const std::uint32_t index = filed_rows_[k];
        if (index >= best) break;
        const Taker& t = takers_[index];
        if (t.tile_x >= x0 && t.tile_x < x1 && t.entity != self) {
          best = index;
          break;
        }
      }
    }
    return best == kNone ? nullptr : &takers_[best];
  }

  // Counts the takers of each row, then places their list indices row by row in list order.
  void file() {
    filed_ = true;
    if (takers_.empty()) return;
    std::int32_t y0 = takers_[0].tile_y;
    std::int32_t y1 = y0;
    for (const Taker& t : takers_) {
      y0 = std::min(y0, t.tile_y);
      y1 = std::max(y1, t.tile_y);
    }
    if (static_cast<std::int64_t>(y1) - y0 >= kMostRows) return;
    first_row_ = y0;
    file_by_bucket(
        takers_.size(), static_cast<std::size_t>(y1 - y0) + 1,
        [this, y0](std::size_t i) { return static_cast<std::size_t>(takers_[i].tile_y - y0); },
        [](std::size_t i) { return static_cast<std::uint32_t>(i); }, rows_, filed_rows_);
  }

  const std::vector<Taker>& takers_;
  bool filed_ = false;
  std::int32_t first_row_ = 0;
  std::vector<std::uint32_t> rows_;  // where each row's indices start in filed_rows_, and the end
  std::vector<std::uint32_t> filed_rows_;
};

// Any other neutral entity goes over to the first unit standing on it.
void recruit_neutral(Registry& r, TakersByTile& takers, Entity e) {
  const Registry& cr = r;
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  const TileFootprint* fp = cr.try_get<TileFootprint>(e);
  if (fp != nullptr && r.all_of<Building>(e)) {
    x0 = fp->tile_x;
    y0 = fp->tile_y;
    x1 = x0 + fp->w;
    y1 = y0 + fp->h;
  } else {
    const Transform& at = cr.get<Transform>(e);
    x0 = rounded_tile(at.x);
    y0 = rounded_tile(at.y);
    x1 = x0 + 1;
    y1 = y0 + 1;
  }
  if (const Taker* t = takers.first_in(x0, y0, x1, y1, e)) r.get<OwnerTeam>(e).team = t->team;
}

void take_neutrals(World& world, const std::vector<Taker>& takers, std::vector<std::pair<Entity, Entity>>& crew) {
  Registry& r = world.registry;
  const Registry& cr = r;
  r.view<Transform, OwnerTeam>(exclude<Dying, Flag, Rock>);  // the storages it has always made
  const StorageBase* excluded[] = {cr.find_storage<Dying>(), cr.find_storage<Flag>(), cr.find_storage<Rock>()};
  std::vector<Entity> neutral;
  // In the view's order, which is the order they are taken in.
  const auto keep = [](std::uint8_t team) { return team == 0; };
  for_each_team_member(cr, keep, [&](Entity e, std::uint8_t, const Transform&) {
    if (!excluded[0]->contains(e) && !excluded[1]->contains(e) && !excluded[2]->contains(e)) neutral.push_back(e);
  });
  if (neutral.empty()) return;
  TakersByTile by_tile(takers);
  const TakerIndex by_entity(takers);
  for (const Entity e : neutral) {
    if (!r.valid(e) || !r.all_of<Transform, OwnerTeam>(e) || cr.get<OwnerTeam>(e).team != 0) continue;
    if (r.any_of<Vehicle, Cannon>(e)) {
      if (r.all_of<DosItem>(e)) {
        crew_hull_item(world, by_entity, e, crew);
      } else {
        crew_hull_on_the_spot(world, takers, e, crew);
      }
    } else {
      recruit_neutral(r, by_tile, e);
    }
  }
}

// Neutral hulls crewed and neutral objects taken over, the crews dissolved, the mount marks cleared.
void crew_and_recruit(World& world, const std::vector<Taker>& takers) {
  std::vector<std::pair<Entity, Entity>> crew;
  take_neutrals(world, takers, crew);
  dissolve_crew(world, crew);
  world.registry.clear<DosMountReady>();
}

}  // namespace

void run_pickup_pass(World& world, float dt) {
  const MatchSettingsScope settings(world.registry);
  Registry& r = world.registry;
  const std::vector<Taker> takers = collect_takers(r);
  if (takers.empty()) return;
  take_grenade_boxes(world, takers);
  if (is_native_mode(world)) capture_flags(world, takers, dt);
  register_abandoned_hulls(world);
  crew_and_recruit(world, takers);
}

void take_neutral_entities(World& world) {
  const std::vector<Taker> takers = collect_takers(world.registry);
  if (!takers.empty()) crew_and_recruit(world, takers);
}

}  // namespace vorn
