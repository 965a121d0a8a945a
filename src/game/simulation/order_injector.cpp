/*
 * Feeds orders into a running match from a text list, from a seeded random source, or from both.
 * Text lines become InjectedOrder records, which before_step hands out when their pass comes; each
 * goes through give_order, which resolves stable ids to entities, tests whether the actor may do
 * it, and then issues a player command, calls the attack code or writes components directly.
 * Random picks apply similar tests beforehand, so that they mostly propose orders with a real
 * candidate. Lists must be in ascending pass order, and before_step has to run ahead of the
 * simulation step.
 */
#include "game/simulation/order_injector.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>

#include <fmt/format.h>

#include "ecs/registry.hpp"
#include "game/combat/attack_orders.hpp"
#include "game/movement/walk_seams.hpp"
#include "game/terrain/cranes.hpp"
#include "game/units/production_model.hpp"
#include "world/commands/player_command.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// Indexed by the numeric value of OrderKind, and cast back to it when a name is looked up or a
// kind is drawn, so the order here must match the enum.
constexpr std::array<std::string_view, 7> kKindNames = {"attack", "move", "fire", "fetch", "unload", "rebuild",
                                                        "produce"};
constexpr std::uint8_t kApcKind = 4;
constexpr std::uint8_t kCraneKind = 6;

// An entity without Health counts as standing; one with Health needs more than 0.
bool standing(const Registry& r, Entity e) {
  if (e == kNullEntity || !r.valid(e) || r.all_of<Dying>(e)) return false;
  const Health* h = r.try_get<Health>(e);
  return h == nullptr || h->current > 0;
}

// No owner reads as team 0, which player_team rejects.
std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  return owner != nullptr ? owner->team : 0;
}

bool player_team(std::uint8_t team) { return team >= 1 && team <= 4; }

// A unit a player can order: a group's leader (or a lone vehicle or gun) of a team, in an actor slot.
bool orderable(const Registry& r, Entity e) {
  return standing(r, e) && r.all_of<DosActorSlot, Waypoint>(e) && !r.all_of<Minion>(e) &&
         r.any_of<Robot, Vehicle, Cannon>(e) && player_team(team_of(r, e));
}

// Turns an id that no longer leads to a live entity into kNullEntity, so callers have one case to
// test.
Entity resolve(const Registry& r, std::uint32_t id) {
  const Entity e = entity_of_stable_id(r, id);
  return e != kNullEntity && r.valid(e) ? e : kNullEntity;
}

PlayerCommand command_of(const Registry& r, Entity actor, PlayerCommandType type) {
  PlayerCommand c;
  c.team = team_of(r, actor);
  c.type = type;
  c.actor_id = stable_id_of(r, actor);
  return c;
}

bool give_move(World& world, Entity actor, std::int32_t x, std::int32_t y) {
  const Registry& r = world.registry;
  // Cannons are orderable but cannot be sent anywhere; fetch orders pass through here too and are
  // refused for them likewise.
  if (!orderable(r, actor) || r.all_of<Cannon>(actor)) return false;
  PlayerCommand c = command_of(r, actor, kCommandMove);
  c.x = x;
  c.y = y;
  return execute_command(world, c);
}

// Units and buildings of another team; a standing bridge for a vehicle (it drives up and fires at it).
bool attackable(const Registry& r, Entity actor, Entity target) {
  if (!standing(r, target) || target == actor) return false;
  if (const BridgeState* bridge = r.try_get<BridgeState>(target)) {
    const Vehicle* v = r.try_get<Vehicle>(actor);
    // Decided before the team comparison, so a bridge's owner plays no part. State 2 rules the
    // bridge out, as does an actor that is no vehicle, or is one of kind 4 or 6.
    return bridge->state != 2 && v != nullptr && v->kind != kCraneKind && v->kind != kApcKind;
  }
  const std::uint8_t team = team_of(r, target);
  if (team == team_of(r, actor)) return false;
  // An actor in a slot must belong to teams 1 to 4, while a building only has to differ in team: a
  // building of team 0 is a target, a slot actor of team 0 is not.
  return r.all_of<DosActorSlot>(target) ? player_team(team) : r.all_of<Building>(target);
}

bool give_produce(World& world, Entity building, bool forward) {
  Registry& r = world.registry;
  if (!standing(r, building) || !player_team(team_of(r, building))) return false;
  Production* p = r.try_get<Production>(building);
  const Building* b = r.try_get<Building>(building);
  if (p == nullptr || b == nullptr) return false;
  const PackedProductionItem next = next_production_item(pack_production_item(p->item), *b, forward);
  // Nothing has been written yet, so a refusal leaves the running production as it was.
  if (!production_item_valid(next)) return false;
  // As the factory panel's arrows do: the new item starts from the beginning.
  p->item = unpack_production_item(next);
  p->active = 1;
  p->hold = 0;
  p->carried = 0.0f;
  // Remaining and total are set to the same duration, so no progress on the previous item carries
  // over.
  p->remaining = p->total = static_cast<float>(production_item_duration(p->item));
  return true;
}

// Sorting by entity number makes the candidate order independent of how the view walks its
// storage. A random index therefore picks the same entity for the same set of candidates.
template <typename... Components, typename Keep>
std::vector<Entity> sorted_candidates(Registry& r, Keep keep) {
  std::vector<Entity> out;
  for (const Entity e : r.view<Components...>()) {
    if (keep(e)) out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](Entity a, Entity b) { return to_integral(a) < to_integral(b); });
  return out;
}


}  // namespace

std::string_view order_kind_name(OrderKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<OrderKind> order_kind_of(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<OrderKind>(i);
  return std::nullopt;
}

// Reads one order per line: pass, kind, actor, then what the kind needs. "120 move 5 64 80" sends
// actor 5 to x 64, y 80 at pass 120. The first bad line discards the orders read before it and
// returns only the error, so a list is taken whole or not at all.
OrderListResult read_order_list(std::istream& in) {
  OrderListResult out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Cuts a comment off anywhere in the line; a line left with no words is skipped but still
    // counted, which keeps the number in an error message right.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const auto fail = [&](std::string_view why) {
      out.orders.clear();
      out.error = fmt::format("order list line {}: {}", number, why);
      return out;
    };
    InjectedOrder o;
    if (!parse_order_number(w[0], o.pass)) return fail("the pass is not a number");
    if (w.size() < 2) return fail("no order kind");
    const std::optional<OrderKind> kind = order_kind_of(w[1]);
    if (!kind) return fail(fmt::format("unknown order kind '{}'", w[1]));
    o.kind = *kind;
    // Counts all words of the line including pass and kind, hence the minus 2 in the message: a
    // move has 5 words and takes 3 arguments. The 3 set here is left for unload.
    std::size_t wanted = 3;
    if (o.kind == OrderKind::kMove || o.kind == OrderKind::kFire) wanted = 5;
    if (o.kind == OrderKind::kAttack || o.kind == OrderKind::kFetch || o.kind == OrderKind::kRebuild ||
        o.kind == OrderKind::kProduce)
      wanted = 4;
    if (w.size() != wanted) return fail(fmt::format("'{}' takes {} arguments", w[1], wanted - 2));
    if (!parse_order_number(w[2], o.actor)) return fail("the actor is not an id");
    bool ok = true;
    if (wanted == 5) ok = parse_order_number(w[3], o.x) && parse_order_number(w[4], o.y);
    // The fourth word is a direction for produce, 0 or 1 and kept in x; for the other four-word
    // kinds it is the target's id.
    if (wanted == 4) ok = o.kind == OrderKind::kProduce ? parse_order_number(w[3], o.x) && (o.x == 0 || o.x == 1)
                                                         : parse_order_number(w[3], o.target);
    if (!ok) return fail("a bad argument");
    // Equal passes are allowed. before_step looks only at the front of the list, so an earlier
    // pass behind a later one would be held up by it.
    if (!out.orders.empty() && o.pass < out.orders.back().pass) return fail("the passes go backwards");
    out.orders.push_back(o);
  }
  return out;
}

// Writes the same word order that read_order_list expects. Ids are padded to eight hex digits, so
// actor 5 becomes 0x00000005, while pass and coordinates stay decimal.
std::string format_order(const InjectedOrder& o) {
  const std::string_view kind = order_kind_name(o.kind);
  switch (o.kind) {
    case OrderKind::kMove:
    case OrderKind::kFire:
      return fmt::format("{} {} 0x{:08x} {} {}", o.pass, kind, o.actor, o.x, o.y);
    case OrderKind::kUnload:
      return fmt::format("{} {} 0x{:08x}", o.pass, kind, o.actor);
    case OrderKind::kProduce:
      return fmt::format("{} {} 0x{:08x} {}", o.pass, kind, o.actor, o.x);
    default:
      return fmt::format("{} {} 0x{:08x} 0x{:08x}", o.pass, kind, o.actor, o.target);
  }
}

// Returns false when the order is refused. The tests run left to right before the call that acts,
// so a missing or unfit actor never reaches it.
bool give_order(World& world, const InjectedOrder& order) {
  Registry& r = world.registry;
  const Entity actor = resolve(r, order.actor);
  if (actor == kNullEntity) return false;
  switch (order.kind) {
    case OrderKind::kAttack: {
      const Entity target = resolve(r, order.target);
      return orderable(r, actor) && attackable(r, actor, target) && order_attack(world, target, actor);
    }
    case OrderKind::kMove:
      return give_move(world, actor, order.x, order.y);
    case OrderKind::kFire:
      if (!orderable(r, actor) || !r.all_of<Robot, Combat>(actor)) return false;
      // A new point replaces one still pending on the actor.
      r.emplace_or_replace<DosPointFireOrder>(actor, DosPointFireOrder{order.x, order.y});
      return true;
    case OrderKind::kFetch: {
      const Entity item = resolve(r, order.target);
      if (item == kNullEntity || !r.any_of<DosItem, Flag>(item) || !r.all_of<Transform>(item)) return false;
      // The item's own point (its top-left pixel): the command lands a tile's centre on it.
      const Transform at = r.get<Transform>(item);
      return give_move(world, actor, at.x + 8, at.y + 8);
    }
    case OrderKind::kUnload:
      return orderable(r, actor) && execute_command(world, command_of(r, actor, kCommandUnload));
    case OrderKind::kRebuild: {
      const Entity site = resolve(r, order.target);
      if (!orderable(r, actor) || site == kNullEntity) return false;
      PlayerCommand c = command_of(r, actor, kCommandRebuild);
      // The command carries the site's stable id rather than the entity resolved above, which
      // served only to check that the site exists.
      c.value = static_cast<std::int32_t>(order.target);
      return execute_command(world, c);
    }
    case OrderKind::kProduce:
      return give_produce(world, actor, order.x != 0);
  }
  return false;
}

// This is splitmix64: the state advances by a fixed odd step and the output is a mix of it, so one
// seed always gives the same sequence.
std::uint64_t OrderRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Draws a kind first, then an actor and target fit for it. How many numbers are drawn depends on
// the world, so a run repeats only if both the seed and the world's state at each pick are the
// same.
std::optional<InjectedOrder> pick_random_order(World& world, OrderRandom& random) {
  Registry& r = world.registry;
  const std::vector<Entity> actors = sorted_candidates<DosActorSlot>(r, [&](Entity e) { return orderable(r, e); });
  // The minimum of 2 tiles keeps width - 32 from going negative and wrapping to a huge value in
  // the unsigned cast further down.
  const std::int32_t width = std::max<std::int32_t>(world.dos_map_width, 2) * 16;
  const std::int32_t height = std::max<std::int32_t>(world.dos_map_height, 2) * 16;
  const auto id = [&](Entity e) { return stable_id_of(r, e); };
  // A few tries: a kind with no candidate gives way to another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const OrderKind kind = static_cast<OrderKind>(random.below(static_cast<std::uint32_t>(kKindNames.size())));
    InjectedOrder o;
    o.pass = world.dos_pass;
    o.kind = kind;
    switch (kind) {
      case OrderKind::kProduce: {
        const auto producers = sorted_candidates<Production, Building>(
            r, [&](Entity e) { return standing(r, e) && player_team(team_of(r, e)) && id(e) != kNoStableId; });
        if (producers.empty()) continue;
        o.actor = id(producers[random.below(static_cast<std::uint32_t>(producers.size()))]);
        o.x = static_cast<std::int32_t>(random.below(2));
        return o;
      }
      default:
        break;
    }
    // Without an orderable actor, any kind but produce ends the pick at once instead of using
    // another try.
    if (actors.empty()) return std::nullopt;
    const Entity actor = actors[random.below(static_cast<std::uint32_t>(actors.size()))];
    o.actor = id(actor);
    switch (kind) {
      case OrderKind::kAttack: {
        // Only entities with Health are drawn, though attackable itself also accepts targets
        // without it.
        const auto targets = sorted_candidates<Health>(r, [&](Entity e) { return attackable(r, actor, e); });
        if (targets.empty()) continue;
        o.target = id(targets[random.below(static_cast<std::uint32_t>(targets.size()))]);
        break;
      }
      case OrderKind::kMove:
      case OrderKind::kFire:
        if (kind == OrderKind::kFire && !r.all_of<Robot, Combat>(actor)) continue;
        if (kind == OrderKind::kMove && r.all_of<Cannon>(actor)) continue;
        // Stays one tile clear of the edges: a map 64 tiles wide is 1024 pixels, the draw is below
        // 992, and x falls between 16 and 1007.
        o.x = 16 + static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(width - 32)));
        o.y = 16 + static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(height - 32)));
        break;
      case OrderKind::kFetch: {
        const auto items = sorted_candidates<Transform>(r, [&](Entity e) {
          return r.any_of<DosItem, Flag>(e) && !r.all_of<Dying>(e) && id(e) != kNoStableId;
        });
        // give_move would refuse a cannon, so the try is given up here rather than spent on a
        // refused order.
        if (items.empty() || r.all_of<Cannon>(actor)) continue;
        o.target = id(items[random.below(static_cast<std::uint32_t>(items.size()))]);
        break;
      }
      case OrderKind::kUnload: {
        const Vehicle* v = r.try_get<Vehicle>(actor);
        if (!(v != nullptr && v->kind == kApcKind) && !r.all_of<Cannon>(actor)) continue;
        break;
      }
      case OrderKind::kRebuild: {
        const Vehicle* v = r.try_get<Vehicle>(actor);
        if (v == nullptr || v->kind != kCraneKind) continue;
        const std::uint8_t team = team_of(r, actor);
        const auto can = [&](Entity e) { return id(e) != kNoStableId && crane_can_rebuild(r, actor, e, team); };
        std::vector<Entity> sites = sorted_candidates<BuildingRuin>(r, can);
        // Bridges are appended after the sorted ruins, so the joined list also has a fixed order
        // for the draw.
        for (const Entity e : sorted_candidates<BridgeState>(r, can)) sites.push_back(e);
        if (sites.empty()) continue;
        o.target = id(sites[random.below(static_cast<std::uint32_t>(sites.size()))]);
        break;
      }
      // Produce has already returned or gone on to the next try in the first switch.
      case OrderKind::kProduce:
        break;
    }
    return o;
  }
  return std::nullopt;
}

// The orders are taken as sorted by pass and are not sorted here. No seed, or an interval of 0,
// turns random orders off.
OrderInjector::OrderInjector(std::vector<InjectedOrder> orders, std::optional<std::uint64_t> random_seed,
                             std::uint32_t every)
    : orders_(std::move(orders)), every_(every) {
  if (random_seed) random_.emplace(*random_seed);
}

void OrderInjector::before_step(World& world) {
  const std::uint32_t pass = world.dos_pass;
  if (pass == last_pass_) return;  // several steps of one pass (a world without DOS data) order once
  last_pass_ = pass;
  // An order is logged before it is tried, so the log holds refused orders as well; each one
  // raises exactly one of the two counters.
  const auto offer = [&](const InjectedOrder& o) {
    log_.push_back(o);
    if (give_order(world, o))
      ++given_;
    else
      ++refused_;
  };
  while (next_ < orders_.size() && orders_[next_].pass <= pass) offer(orders_[next_++]);
  // Comes after the listed orders, so the pick sees their effect on the world. With an interval of
  // 50 it happens at passes 0, 50, 100 and so on, if a step is taken at them.
  if (random_ && every_ != 0 && pass % every_ == 0) {
    if (const std::optional<InjectedOrder> o = pick_random_order(world, *random_)) offer(*o);
  }
}

}  // namespace vorn
