/*
 * Runs a production step in two passes. The first walks the producers in building order, drains
 * each build clock and only records what finished; the second spawns squads and vehicles, queues
 * or places guns, and lets a DOS-mode computer team choose its next item. The team figures are
 * counted once at the start and serve both passes, so what is spawned now counts from the next
 * step on. Notices gather during the second pass and are raised last. DOS mode adds order, random
 * draw and factory records that native mode leaves out.
 */
#include "game/production/production_system.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "audio/speech/computer_voice.hpp"
#include "ecs/registry.hpp"
#include "game/ai/gun_room.hpp"
#include "game/ai/production_choice.hpp"
#include "game/effects/sound_requests.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/group_records.hpp"
#include "game/mission/mission_start.hpp"
#include "game/movement/get_or_add.hpp"
#include "game/production/production_notice.hpp"
#include "game/production/unit_census.hpp"
#include "game/spawn/spawners.hpp"
#include "game/units/production_model.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/movement_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/production_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/match_settings.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kWalkOutDrawSite = 0x4c4cb;

// ROBOTS.DAT unit records of the units standing on the map, for the team strength. Not the item
// table of the cost model: vehicle kinds 1 and 5 and gun kind 3 read other records here, as the
// original did.
constexpr std::array<std::int32_t, 6> kStandingRobotRecord = {2, 6, 4, 3, 17, 18};
constexpr std::array<std::int32_t, 7> kStandingVehicleRecord = {11, 8, 1, 5, 13, 7, 16};
constexpr std::array<std::int32_t, 4> kStandingGunRecord = {14, 10, 0, 0};

// The record a finished gun is queued by.
std::uint8_t queued_gun_record(std::uint8_t kind) {
  // Kind 255 passes through unchanged, because 255 marks an empty queue slot and is not counted
  // against the cap. Kind 3 is queued as record 8, while the standing table above prices it as
  // record 0, so the two tables must not be merged.
  constexpr std::array<std::uint8_t, 4> records = {14, 10, 0, 8};
  if (kind == 255) return 255;
  return kind < records.size() ? records[kind] : 0;
}

// Bit 0 of the flags puts a fort out of production. Producers without a DosPseudoFort, such as
// factories, are not idle by this test.
bool pseudo_fort_idle(const Registry& r, Entity e) {
  const DosPseudoFort* pf = r.try_get<DosPseudoFort>(e);
  return pf != nullptr && (pf->flags & 1) != 0;
}

// Kinds 0 and 1 are the forts, 4 and 5 the factories; of these only kind 5 starts on a vehicle by
// default.
bool produces(std::uint8_t kind) { return kind == 0 || kind == 1 || kind == 4 || kind == 5; }

float build_duration(ProductionItem item) { return static_cast<float>(production_item_duration(item)); }

// A copy of what the second pass needs, taken when the clock runs out, because the producer's own
// item may already be the next one by then.
struct Finished {
  ProductionItem item;
  std::uint8_t team = 0;
  std::uint16_t tile_x = 0;
  std::uint16_t tile_y = 0;
  Entity producer = kNullEntity;
};

struct Notice {
  Entity producer = kNullEntity;
  std::int32_t kind = 0;
  std::int32_t group = -1;
};

struct Strengths {
  std::int32_t enemy = 0;
  std::int32_t own = 0;
};

// The enemy figure is the strongest single other team, not the sum. With strengths 500, 300, 900
// and 0 for teams 1 to 4, team 1 gets enemy 900 and own 500. Teams 3 and 4 take part although they
// do not produce.
Strengths team_strengths(const ProductionTeamFigures& f, std::uint8_t team) {
  Strengths s;
  for (std::uint8_t t = 1; t <= 4; ++t) {
    if (t != team) s.enemy = std::max(s.enemy, f.strength[t]);
  }
  if (team >= 1 && team <= 4) s.own = f.strength[team];
  return s;
}

struct ExitPath {
  std::int32_t sx, sy, dx, dy;
};

// Where member i of a product starts and where it walks to, from the producer point (x, y).
ExitPath exit_path(std::uint8_t kind, std::int32_t x, std::int32_t y, std::int32_t i) {
  // Each further member starts and ends 4 pixels higher, which keeps the squad spaced on the way
  // out. For kind 0 at (320, 160), member 0 goes from (391, 264) to (399, 376) and member 2 from
  // (391, 256) to (399, 368).
  const std::int32_t up = 4 * i;
  switch (kind) {
    // Kind 5 ignores the index: its product has one start and one goal.
    case 5: return {x + 23, y + 32, x + 31, y + 88};
    case 0: return {x + 71, y + 104 - up, x + 79, y + 216 - up};
    case 1: return {x + 72, y + 4 - up, x + 80, y - 44 - up};
    default: return {x + 32, y + 50 - up, x + 40, y + 98 - up};
  }
}

// The product and its squad: the leader, then its minions by formation offset.
void squad_of(std::vector<Entity>& out, Registry& r, Entity leader) {
  out.clear();
  out.push_back(leader);
  const std::size_t first = out.size();
  for (const Entity e : r.view<Minion>()) {
    if (r.get<Minion>(e).leader == leader) out.push_back(e);
  }
  // Sorting starts behind the leader, who must stay at index 0 because walk_out treats that member
  // as the leader. The entity value breaks ties, so the order does not depend on how the view
  // walks its storage.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), [&r](Entity a, Entity b) {
    const Minion& ma = r.get<Minion>(a);
    const Minion& mb = r.get<Minion>(b);
    if (ma.dy != mb.dy) return ma.dy < mb.dy;
    if (ma.dx != mb.dx) return ma.dx < mb.dx;
    return to_integral(a) < to_integral(b);
  });
}

// Puts the product and its squad on the exit path and replaces their orders with one walk to the
// goal. The producer must hold DosProducer and Building. The squad vector is scratch space that
// the caller reuses between products.
void walk_out(World& world, Entity producer, Entity leader, std::vector<Entity>& squad) {
  Registry& r = world.registry;
  const DosProducer point = r.get<DosProducer>(producer);
  const std::uint8_t kind = r.get<Building>(producer).kind;
  const bool dos = !is_native_mode(world);
  squad_of(squad, r, leader);

  if (dos) {
    const ExitPath first = exit_path(kind, point.x, point.y, 0);
    // Adding 8 rounds the pixel to the nearest tile: a start of y 264 gives 272 / 16 = 17. Only
    // member 0's tile is looked up, and its terrain bonus serves the whole squad.
    const std::int32_t tx = (first.sx + 8) / 16;
    const std::int32_t ty = (first.sy + 8) / 16;
    // A tile outside the map is passed on as -1 instead of a map byte.
    std::int32_t map_byte = -1;
    if (tx >= 0 && ty >= 0 && static_cast<std::uint32_t>(tx) < world.dos_map_width &&
        static_cast<std::uint32_t>(ty) < world.dos_map_height) {
      map_byte = world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)];
    }
    const std::int32_t bonus = dos_route_terrain_bonus(map_byte);
    for (const Entity m : squad) {
      // The original stepped its generator once per unit placed at the door; only the step matters.
      const std::int32_t saved_actor = world.trace_actor;
      // The draw is attributed to the unit's actor slot, or to -1 without one, and the previous
      // trace actor is put back at once so that later draws keep theirs.
      const DosActorSlot* slot = r.try_get<DosActorSlot>(m);
      world.trace_actor = slot != nullptr ? slot->slot : -1;
      dos_rng_next(world, kWalkOutDrawSite);
      world.trace_actor = saved_actor;
      const MoveSpeed* speed = r.try_get<MoveSpeed>(m);
      // This test comes after the draw on purpose: a unit without speed still advances the
      // generator, and skipping it earlier would shift every later random number.
      if (speed == nullptr || speed->dos_speed == 0) continue;
      // Vehicles move by the terrain bonus alone. Others add a tenth of their speed: speed 45 with
      // bonus 3 gives 4 + 3 = 7, kept within 0 to 12.
      const std::int32_t base = r.all_of<Vehicle>(m) ? 0 : speed->dos_speed / 10;
      DosMoveCycle& cycle = get_or_add<DosMoveCycle>(r, m);
      advance_move_cycle(cycle, std::clamp(bonus + base, 0, 12));
    }
  }

  for (std::size_t i = 0; i < squad.size(); ++i) {
    const Entity m = squad[i];
    const ExitPath path = exit_path(kind, point.x, point.y, static_cast<std::int32_t>(i));
    // The order point lies 8 pixels left of and above the path's end, so (399, 376) becomes (391,
    // 368).
    const std::int32_t wx = path.dx - 8;
    const std::int32_t wy = path.dy - 8;
    // The whole-pixel and the fractional position are set together; a stale fractional one would
    // disagree with the new place.
    get_or_add<Transform>(r, m) = Transform{path.sx, path.sy};
    get_or_add<FineLocation>(r, m) = FineLocation{static_cast<float>(path.sx), static_cast<float>(path.sy)};
    if (TileFootprint* fp = r.try_get<TileFootprint>(m)) {
      // A start above or left of the map is raised to 0 before the cast, since a negative value
      // would wrap to a huge tile number. Kind 1 at y 0 reaches this with member 2, whose start is
      // y -4.
      fp->tile_x = static_cast<std::uint16_t>(std::max(path.sx, 0) / 16);
      fp->tile_y = static_cast<std::uint16_t>(std::max(path.sy, 0) / 16);
    }
    // Old orders are cancelled first, so that the cancelling cannot undo the waypoint written
    // next.
    cancel_move_orders(world, m);
    Waypoint& wp = get_or_add<Waypoint>(r, m);
    wp.x = wx;
    wp.y = wy;
    wp.active = 1;
    wp.order_code = 1;
    wp.order_x = wx;
    wp.order_y = wy;
    if (dos) {
      PathFollow& follow = get_or_add<PathFollow>(r, m);
      // The path is a single node, a straight walk to the goal without a route search.
      follow.nodes.assign(1, PathNode{wx, wy});
      follow.next = 0;
    }
    if (i == 0) {
      cancel_fire_orders(world, leader);
      if (dos && r.all_of<Robot>(leader)) {
        if (DosPendingDispatch* pending = r.try_get<DosPendingDispatch>(leader)) pending->route_kind = 1;
      }
    }
    // Replacing instead of adding lets a unit that already carries one of these records take the
    // new values.
    r.emplace_or_replace<DosFactoryExit>(m, DosFactoryExit{producer, wx, wy});
    if (dos) r.emplace_or_replace<DosExitShield>(m, DosExitShield{});
    r.emplace_or_replace<DosFreshOrder>(m);
    if (dos) {
      // Every member writes the leader's order, so the last member's point is the one that stays.
      DosGroupOrder order;
      order.kind = 1;
      order.x = wx;
      order.y = wy;
      order.target = kNullEntity;
      order.dispatch = 4;
      r.emplace_or_replace<DosGroupOrder>(leader, order);
    }
  }
}

// Setting hold with active cleared keeps the producer stopped: the pass starts a new item only
// when both are 0, so hold must be cleared elsewhere before building resumes. Item kind 255 stands
// for no product.
void stop_for_full_zone(Production& p) {
  p.hold = 1;
  p.item = ProductionItem{0, 255, 0};
  p.active = 0;
  p.remaining = 0.0f;
  p.carried = 0.0f;
}

// Hands the notices to the HUD and the computer voice. With a HUD published, taking one notice
// sets its time to 221, above the 135 limit, so a second notice in the same step is dropped
// together with its voice line. Without a HUD each notice may speak.
void raise_notices(World& world, std::vector<Notice>& notices) {
  Registry& r = world.registry;
  if (!is_native_mode(world)) {
    // DOS mode reports in building number order, which decides which of several notices wins the
    // HUD. A producer without a Building sorts as -1, ahead of the numbered ones.
    std::stable_sort(notices.begin(), notices.end(), [&r](const Notice& a, const Notice& b) {
      const Building* ba = r.try_get<Building>(a.producer);
      const Building* bb = r.try_get<Building>(b.producer);
      return (ba != nullptr ? ba->record : -1) < (bb != nullptr ? bb->record : -1);
    });
  }
  for (const Notice& n : notices) {
    if (HudProductionNotice* hud = hud_production_notice()) {
      if (hud->display_time > kNoticeReplaceAt) continue;
      hud->display_time = kNoticeDisplayTime;
      hud->kind = n.kind;
      hud->producer = static_cast<std::int32_t>(to_integral(n.producer));
      hud->group = n.group;
      ++hud->changes;
    }
    // The HUD record is already written at this point; a mission end silences only the voice.
    if (r.ctx().contains<DosMissionEnd>()) continue;
    const std::int32_t event = n.kind == 0   ? kComputerRobotsBuilt
                               : n.kind == 1 ? kComputerVehicleBuilt
                                             : kComputerGunBuilt;
    SimulationSounds& sounds = simulation_sounds();
    sounds.computer_voice_event(r, event, sounds.ticks_ms());
  }
}

}  // namespace

// Counts territory first, then queued guns, then standing units. Every array is indexed by team
// number, so index 0 goes unused.
ProductionTeamFigures production_team_figures(World& world) {
  Registry& r = world.registry;
  // The figures are only read: the look-ups go through the const registry, so that counting every
  // unit counts as no write to its records.
  const Registry& cr = r;
  ProductionTeamFigures f;

  // Territory: the zones when there are any, else the standing flags and the forts.
  std::int32_t total = 0;
  std::array<std::int32_t, 5> owned{};
  // Unowned territory raises the total but no team's share, so the shares need not add up to 1.
  // With 3 of 8 zones a team gets 0.375, whatever the owners of the other 5.
  const auto tally = [&](std::uint8_t team) {
    ++total;
    if (team >= 1 && team <= 4) ++owned[team];
  };
  for (const Entity e : r.view<DosZone, OwnerTeam>()) tally(cr.get<OwnerTeam>(e).team);
  if (total == 0) {
    for (const Entity e : r.view<Flag, OwnerTeam>(exclude<Dying, ZoneDisplayOnly>)) tally(cr.get<OwnerTeam>(e).team);
    for (const Entity e : r.view<Building, OwnerTeam>(exclude<Dying>)) {
      // Only forts, kinds 0 and 1, count as territory; factories do not.
      if (cr.get<Building>(e).kind <= 1) tally(cr.get<OwnerTeam>(e).team);
    }
  }
  // Without any territory each share is 0, which also avoids dividing by zero.
  for (int t = 1; t <= 4; ++t) {
    f.share[t] = total < 1 ? 0.0f : static_cast<float>(owned[static_cast<std::size_t>(t)]) / static_cast<float>(total);
  }

  // The unit count once walked this view, which made its storages here; the walk below makes none.
  r.view<OwnerTeam, Health>(exclude<Dying, Building, Flag, Minion>);

  // Queued guns count against the cap.
  for (const Entity e : r.view<Production, OwnerTeam, Health>(exclude<Dying>)) {
    const std::uint8_t team = cr.get<OwnerTeam>(e).team;
    // Guns queued at a destroyed producer or an idle fort do not use up the team's cap.
    if (team < 1 || team > 4 || cr.get<Health>(e).current <= 0 || pseudo_fort_idle(r, e)) continue;
    for (const std::uint8_t slot : cr.get<Production>(e).gun_queue) f.units[team] += slot != 255 ? 1 : 0;
  }
  // A gun waiting to be placed would count for its team here; gun placement is not built yet.

  // Units against the cap (a squad counts once, through its leader), actors and strength, summed
  // over the robots, vehicles and guns. Strength is counted by record and priced after the walk,
  // each record once: the sum of a cost n times is n times the cost, in 32-bit wrap as well.
  const Storage<OwnerTeam>* owners = cr.find_storage<OwnerTeam>();
  const Storage<Health>* healths = cr.find_storage<Health>();
  const StorageBase* dying = cr.find_storage<Dying>();
  const StorageBase* buildings = cr.find_storage<Building>();
  const StorageBase* flags = cr.find_storage<Flag>();
  const StorageBase* minions = cr.find_storage<Minion>();
  const auto holds = [](const StorageBase* s, Entity e) { return s != nullptr && s->contains(e); };
  // Indexed by team, then record. The 19 columns cover the highest record in the tables, 18, so a
  // larger record there needs a wider array.
  std::array<std::array<std::uint32_t, 19>, 5> by_record{};
  for_each_unit_once(cr, [&](Entity e, const Robot* robot, const Vehicle* vehicle, const Cannon* cannon) {
    const OwnerTeam* owner = owners->try_get(e);
    if (owner == nullptr || owner->team == 0 || holds(dying, e)) return;
    const std::uint8_t team = owner->team;
    // Counted before the team range is tested: a team above 4 fills the actor limit but has no
    // strength or unit figure.
    ++f.actors;
    if (team > 4) return;
    std::int32_t record = 0;
    if (robot != nullptr) {
      record = robot->kind < kStandingRobotRecord.size() ? kStandingRobotRecord[robot->kind] : 2;
    } else if (vehicle != nullptr) {
      record = vehicle->kind < kStandingVehicleRecord.size() ? kStandingVehicleRecord[vehicle->kind] : 11;
    } else {
      record = cannon->kind < kStandingGunRecord.size() ? kStandingGunRecord[cannon->kind] : 14;
    }
    ++by_record[team][static_cast<std::size_t>(record)];
    // Minions are left out of the cap only. A leader with four minions adds five actors and five
    // record costs, but one unit.
    const bool capped = !holds(buildings, e) && !holds(flags, e) && !holds(minions, e);
    if (capped && healths->contains(e)) ++f.units[team];
  });
  std::array<std::uint32_t, 5> strength{};
  for (std::size_t record = 0; record < by_record[0].size(); ++record) {
    const bool used = std::any_of(by_record.begin(), by_record.end(), [&](const auto& n) { return n[record] != 0; });
    if (!used) continue;
    const std::uint32_t cost = robot_record_cost(static_cast<std::int32_t>(record));
    // The sums are unsigned so that an overflow wraps in a defined way before the cast back to
    // signed.
    for (std::size_t team = 1; team <= 4; ++team) strength[team] += by_record[team][record] * cost;
  }
  for (int t = 1; t <= 4; ++t) f.strength[t] = static_cast<std::int32_t>(strength[static_cast<std::size_t>(t)]);
  return f;
}

// Divisions drop their fractions at each stage. With divisor 10 and cap 5, a share of 0.375 gives
// 37 percent, then 3, then rate 4; at half health 50 * 4 / 100 leaves 2. A rate of 1 falls to 0
// with the first percent lost, as 99 * 1 / 100 is 0.
std::int32_t production_rate(World& world, Entity producer, float share) {
  Registry& r = world.registry;
  // Both settings are raised to at least 1, so a zero divisor cannot divide by zero and a zero cap
  // cannot stop all building.
  const std::int32_t divisor = std::max(sim_settings().gameplay.rate_divisor, 1);
  const std::int32_t cap = std::max(sim_settings().gameplay.rate_cap, 1);
  const auto percent = static_cast<std::int32_t>(share * 100.0f);
  const std::int32_t pct = percent / divisor;
  std::int32_t rate = pct < 0 ? 1 : std::min(cap, pct + 1);
  std::int64_t current = 0;
  std::int64_t max = 0;
  // A fort is judged by its DosPseudoFort figures, which the production pass renews just before it
  // calls here.
  if (const DosPseudoFort* pf = r.try_get<DosPseudoFort>(producer)) {
    current = pf->health;
    max = pf->max_health;
  } else if (const Health* h = r.try_get<Health>(producer)) {
    current = h->current;
    max = h->max;
  }
  // With no known maximum the rate stays unscaled. The 64-bit product keeps current * 100 from
  // overflowing.
  if (max >= 1) {
    const std::int64_t health = std::clamp<std::int64_t>(current * 100 / max, 0, 100);
    rate = static_cast<std::int32_t>(health * rate / 100);
  }
  return rate;
}

void run_production_system(World& world, DSprites* bank, float dt) {
  const MatchSettingsScope match_settings(world.registry);
  Registry& r = world.registry;
  const bool dos = !is_native_mode(world);

  // Last step's factory records go before new ones are added, since emplace below expects the
  // entity to have none.
  r.clear<FactoryProductionPass>();
  // Every producer of this step is tested against these same counts, whatever the others finish.
  const ProductionTeamFigures figures = production_team_figures(world);
  const bool spawn_allowed = figures.actors < kProductionActorLimit;
  const std::int32_t cap = team_unit_cap();

  std::vector<Entity> producers;
  for (const Entity e : r.view<Production, Building, TileFootprint, OwnerTeam, Health>()) producers.push_back(e);
  // Buildings without a DOS number (-1) sort last as unsigned values.
  std::stable_sort(producers.begin(), producers.end(), [&r](Entity a, Entity b) {
    return static_cast<std::uint32_t>(r.get<Building>(a).record) < static_cast<std::uint32_t>(r.get<Building>(b).record);
  });

  // The build clock counts in units of which 17.5 pass per second. A step of 0.1 s is 1.75, and at
  // rate 4 and production speed 1 it drains 7.
  const float passes = dt * 17.5f;
  std::vector<Finished> finished;
  for (const Entity e : producers) {
    Production& p = r.get<Production>(e);
    const Building& b = r.get<Building>(e);
    const std::uint8_t team = r.get<OwnerTeam>(e).team;
    if (!produces(b.kind) || pseudo_fort_idle(r, e) || (team != 1 && team != 2)) {
      // Clearing active drops the progress, so a producer that changes to a producing team later
      // starts a new item. Its hold is left as it was.
      p.active = 0;
      p.remaining = 0.0f;
      p.total = 0.0f;
      continue;
    }
    if (DosPseudoFort* pf = r.try_get<DosPseudoFort>(e)) {
      const Health& h = r.get<Health>(e);
      // The fort copy is one below the real health and fits 16 bits: 1500 becomes 1499, and 1 or
      // less becomes 0.
      pf->health = static_cast<std::uint16_t>(std::min<std::int64_t>(std::int64_t{std::max(h.current, 1)} - 1, 65535));
      pf->max_health = static_cast<std::uint16_t>(std::min<std::int64_t>(std::int64_t{std::max(h.max, 1)} - 1, 65535));
    }
    const bool computer = is_ai_team(r, team);
    const Strengths strengths = team_strengths(figures, team);
    // The level byte is read as signed: level 1 is tier 2, while 255 reads as -1 and gives tier 0.
    const int tier = static_cast<std::int8_t>(b.level) + 1;

    if (p.active == 0 && p.hold == 0) {
      // The default first item is vehicle kind 0 for building kind 5 and robot kind 0 elsewhere. A
      // computer team chooses its first item only at forts; its factories begin with the default
      // and choose after finishing it.
      ProductionItem item{static_cast<std::uint8_t>(b.kind == 5 ? 1 : 0), 0, 0};
      if (computer && b.kind <= 1) {
        item = unpack_production_item(dos ? ai_choose_production(world, e, strengths.enemy, strengths.own, 0)
                                          : pick_unit_record_for_tier(b.kind, tier, strengths.enemy, strengths.own));
      }
      p.hold = 0;
      p.carried = 0.0f;
      p.item = item;
      p.active = 1;
      p.remaining = p.total = build_duration(item);
      p.cooldown = 0.0f;
    }

    const std::int32_t rate = production_rate(world, e, figures.share[team]);
    p.rate = static_cast<float>(rate);
    const bool under_cap = figures.units[team] < cap;
    FactoryProductionPass* step = nullptr;
    if (dos && (b.kind == 4 || b.kind == 5)) {
      // Added before the cooldown test, so a factory that is still waiting has a record too, with
      // working left at 0.
      step = &r.emplace<FactoryProductionPass>(
          e, FactoryProductionPass{0, static_cast<std::uint8_t>(under_cap && spawn_allowed ? 1 : 0), rate, 0});
    }

    if (p.cooldown > 0.0f) {
      p.cooldown = std::max(p.cooldown - dt, 0.0f);
      // Once the cooldown runs out, the same step goes on to drain the clock.
      if (p.cooldown > kProductionCooldownDone) continue;
      p.cooldown = 0.0f;
    }
    if (step != nullptr) step->working = p.active;
    if (p.active == 0 || !spawn_allowed || !under_cap) continue;

    // Only a gun in DOS mode also needs room in the zone. Everything else runs whenever the rate
    // is at least 1; at rate 0 the clock stands still and keeps its progress.
    const bool clock_runs = p.item.cannon != 1 || !dos ? rate >= 1 : rate > 0 && zone_has_gun_room(world, e);
    if (!clock_runs) continue;
    p.remaining -= (passes * static_cast<float>(rate)) * sim_settings().gameplay.production_speed;
    if (p.remaining > kProductionFinishedAt) continue;

    const TileFootprint& fp = r.get<TileFootprint>(e);
    // The sum is cut to 16 bits, which is how an offset can point upwards: tile 20 with an offset
    // of -3 stored as 65533 gives 65553, cut to 17.
    finished.push_back(Finished{p.item, team, static_cast<std::uint16_t>(fp.tile_x + p.spawn_dx),
                                static_cast<std::uint16_t>(fp.tile_y + p.spawn_dy), e});
    // The next item keeps the duration of the one just finished, whatever it is.
    const float duration = build_duration(p.item);
    // A DOS computer team chooses in the second pass instead, since its choice depends on whether
    // a gun found its place. A human team repeats the same item.
    if (computer && !dos) {
      p.item = unpack_production_item(pick_unit_record_for_tier(b.kind, tier, strengths.enemy, strengths.own));
    }
    p.hold = 0;
    p.carried = 0.0f;
    p.active = 1;
    p.remaining = p.total = duration;
    // Ticks become seconds here: 35 exit ticks are a cooldown of 2 s.
    p.cooldown = static_cast<float>(sim_settings().gameplay.exit_ticks) / 17.5f;
    if (step != nullptr) step->finished = 1;
  }

  const bool ended = r.ctx().contains<DosMissionEnd>();
  const std::uint8_t local = local_team_or_default(r);
  std::vector<Notice> notices;
  std::vector<Entity> squad;
  for (const Finished& f : finished) {
    const bool computer = is_ai_team(r, f.team);
    std::int32_t placement_failed = 0;
    // After the mission's end nothing is spawned, queued or noticed, though the clocks have been
    // restarted all the same.
    if (!ended) {
      if (f.item.cannon == 1) {
        if (!computer) {
          // The producer is looked up afresh, because earlier products of this loop may have
          // changed the registry.
          if (Production* p = r.valid(f.producer) ? r.try_get<Production>(f.producer) : nullptr) {
            // The newest gun goes to slot 0 and the others move back one, so a full queue loses
            // its last: a, b, c, d becomes new, a, b, c.
            std::copy_backward(p->gun_queue, p->gun_queue + 3, p->gun_queue + 4);
            p->gun_queue[0] = queued_gun_record(f.item.kind);
          }
          if (f.team == local) notices.push_back(Notice{f.producer, 2, -1});
        } else {
          placement_failed = ai_place_cpu_guns(world, bank, f.producer, f.item.kind) ? 0 : 1;
        }
      } else {
        const Entity unit = f.item.vehicle == 1
                                ? spawn_vehicle(world, bank, f.item.kind, f.team, f.tile_x, f.tile_y, dos ? 6 : 2)
                                : spawn_robot_group(world, bank, f.item.kind, f.team, f.tile_x, f.tile_y);
        if (unit != kNullEntity && r.valid(unit)) {
          // A producer without an exit point leaves its product standing on the spawn tile.
          if (r.all_of<DosProducer>(f.producer)) walk_out(world, f.producer, unit, squad);
          if (f.team == local) {
            const DosGroupIndex* group = r.try_get<DosGroupIndex>(unit);
            notices.push_back(Notice{f.producer, f.item.vehicle == 1 ? 1 : 0, group != nullptr ? group->group : -1});
          }
        }
      }
    }
    // Tested after the gun was queued. A full zone stops the producer although its next item had
    // already started.
    if (!computer && f.item.cannon == 1 && dos && r.valid(f.producer) && !zone_has_gun_room(world, f.producer)) {
      if (Production* p = r.try_get<Production>(f.producer)) stop_for_full_zone(*p);
    }
    // Runs for every product of a DOS computer team, with the strengths from the start of the step
    // and placement_failed set to 1 only when a gun found no place.
    if (computer && dos && r.valid(f.producer)) {
      if (Production* p = r.try_get<Production>(f.producer)) {
        const Strengths s = team_strengths(figures, f.team);
        p->item = unpack_production_item(ai_choose_production(world, f.producer, s.enemy, s.own, placement_failed));
      }
    }
  }
  raise_notices(world, notices);
}

}  // namespace vorn
