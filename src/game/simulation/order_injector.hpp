#pragma once
// Orders from outside the simulation for tests and the level runner: a written list (pass, kind,
// arguments) and seeded random legal orders. It stands in for the command layer until that exists:
// every order goes through the operation a player's command reaches (the move and unload commands,
// the crane rebuild, the attack order, the point-fire order, the factory's item choice), and the
// random choice comes from the caller's own generator, never from the World's streams, so the
// orders are the same whatever the simulation drew.
#include <charconv>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

// A whole decimal or 0x-hexadecimal number, as order lists and the level runner's options write them.
template <typename T>
bool parse_order_number(std::string_view text, T& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}


struct World;

enum class OrderKind : std::uint8_t {
  kAttack,   // actor, target (a unit or building of another team; a bridge for a vehicle)
  kMove,     // actor, x, y (pixels); the group follows its leader
  kFire,     // actor, x, y: an infantry group fires at the point
  kFetch,    // actor, item: walk onto an item, hull or zone flag (boarding and captures follow)
  kUnload,   // actor: a carrier or a crewed gun lets its crew out
  kRebuild,  // crane, site: a ruin or a fallen bridge
  kProduce,  // building, direction (1 next item, 0 the one before)
};

// One order. Entities are named by stable ids so that a list written for one run names the same
// units in every other run of the same level.
struct InjectedOrder {
  std::uint32_t pass = 0;  // given when the World's DOS pass reaches this number
  OrderKind kind = OrderKind::kMove;
  std::uint32_t actor = 0;
  std::uint32_t target = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

std::string_view order_kind_name(OrderKind kind);
std::optional<OrderKind> order_kind_of(std::string_view name);

// Reads an order list: one order a line, "PASS KIND ARGS", '#' starts a comment. KIND and ARGS:
//   attack ACTOR TARGET | move ACTOR X Y | fire ACTOR X Y | fetch ACTOR ITEM | unload ACTOR |
//   rebuild CRANE SITE | produce BUILDING 1|0
// Ids and numbers are decimal or 0x hex. Lines must be in pass order. Nothing on a bad line: the
// error names the line.
struct OrderListResult {
  std::vector<InjectedOrder> orders;
  std::string error;  // empty when read
};
OrderListResult read_order_list(std::istream& in);
std::string format_order(const InjectedOrder& order);

// Gives one order; false when it does not apply (the actor is gone, the target is of its own team,
// the kind cannot do it, the unit does not take the attack). A refused order changes nothing of the
// unit (a vehicle's computer player has still heard of a refused attack).
bool give_order(World& world, const InjectedOrder& order);

// A small generator of the caller's (splitmix64): the same numbers on every platform.
class OrderRandom {
 public:
  explicit OrderRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Picks a legal order of a random kind for the World as it stands (candidates in entity order);
// none when nothing can be ordered. Pure choice: the World is not changed.
std::optional<InjectedOrder> pick_random_order(World& world, OrderRandom& random);

// Gives the listed orders due at the World's pass and, every `every` passes (0: never), one random
// order. Call it once before each step.
class OrderInjector {
 public:
  OrderInjector() = default;
  OrderInjector(std::vector<InjectedOrder> orders, std::optional<std::uint64_t> random_seed, std::uint32_t every);

  void before_step(World& world);

  std::uint64_t given() const { return given_; }
  std::uint64_t refused() const { return refused_; }
  // Every order offered so far, in order (given or not): the record of a run.
  const std::vector<InjectedOrder>& log() const { return log_; }

 private:
  std::vector<InjectedOrder> orders_;
  std::size_t next_ = 0;
  std::optional<OrderRandom> random_;
  std::uint32_t every_ = 0;
  std::uint64_t given_ = 0;
  std::uint64_t refused_ = 0;
  std::vector<InjectedOrder> log_;
  std::uint32_t last_pass_ = 0xFFFFFFFFu;
};

}  // namespace vorn
