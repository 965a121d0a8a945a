/*
 * Turns packed production items into unit records and back, prices them from the current unit
 * tables and chooses what a building makes. An item leads to a unit record, its members are priced
 * one by one through the multiplier blocks of their weapon class, and that cost against the build
 * rate gives the duration. The cycling and the tier picks run the other way, from unit records to
 * items. Prices are worked out anew on each call; the state kept here is the build rate and the
 * default unit cap.
 */
#include "game/units/production_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "dos/tables/current_unit_tables.hpp"
#include "world/components/structure_components.hpp"
#include "world/match_settings.hpp"

namespace vorn {
namespace {

// Both block tables are indexed by weapon class, so a class has to be checked against this count
// before it is used.
constexpr int kWeaponClassCount = 19;
constexpr std::uint8_t kUnused = 255;  // a multiplier that neither adds nor counts

// Classes share robot blocks: only the offsets 7, 14 and 21 occur.
constexpr std::array<std::uint32_t, kWeaponClassCount> kRobotBlock{7,  14, 21, 7,  21, 21, 21, 14, 14, 14,
                                                                   14, 14, 14, 14, 14, 7,  7,  7,  7};
// Each class has a weapon block of its own, and the offsets do not rise with the class: class 10
// sits at 163, between classes 3 and 4.
constexpr std::array<std::uint32_t, kWeaponClassCount> kWeaponBlock{28,  59,  90,  121, 194, 225, 256,
                                                                    287, 318, 349, 163, 380, 411, 442,
                                                                    473, 504, 535, 566, 597};

// The unit record behind each item kind.
constexpr std::array<std::int32_t, 4> kGunUnits{14, 10, 0, 8};
constexpr std::array<std::int32_t, 7> kVehicleUnits{11, 7, 1, 5, 13, 9, 16};
constexpr std::array<std::int32_t, 6> kRobotUnits{2, 6, 4, 3, 17, 18};

// The four tables below undo the three above: unit 5 gives vehicle 1 and kind 3, and
// kVehicleUnits[3] is 5 again. A change on one side needs the matching change on the other. Units
// 12 and 15 have no item, so their entries are all 0.
constexpr int kProducibleUnits = 19;
constexpr std::array<std::uint8_t, kProducibleUnits> kItemVehicle{0, 1, 0, 0, 0, 1, 0, 1, 0, 1,
                                                                  0, 1, 0, 1, 0, 0, 1, 0, 0};
constexpr std::array<std::uint8_t, kProducibleUnits> kItemKind{2, 2, 0, 3, 2, 3, 1, 1, 3, 5,
                                                               1, 0, 0, 4, 0, 0, 6, 4, 5};
constexpr std::array<std::uint8_t, kProducibleUnits> kItemCannon{1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                                                 1, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, kProducibleUnits> kItemValid{1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                1, 1, 0, 1, 1, 0, 1, 1, 1};

// The HUD's cycling order and the position of units 0..20 in it (-1 none; 17 and up lie past it).
constexpr int kCycleLength = 17;
constexpr std::array<std::int32_t, kCycleLength> kCycle{10, 0, 14, 8, 2, 6, 3, 4, 17, 18, 11, 13, 7, 1, 5, 9, 16};
// The inverse of kCycle for the units in it: kCycle[13] is 1, so entry 1 here is 13. Reordering
// the cycle means rebuilding this table.
constexpr std::array<std::int32_t, 21> kCyclePosition{1, 13, 4, 6, 7, 14, 5, 12, 3, 15, 0,
                                                      10, -1, 11, 2, 17, 16, 8, 9, 18, 19};
// More than one lap of 17, so each unit of the cycle is tried before the search gives up.
constexpr int kCycleTries = 32;

// The robot factory and vehicle factory classes together, without the gun classes.
constexpr std::array<int, 11> kFortClasses{0, 3, 15, 16, 17, 18, 1, 7, 8, 9, 11};
constexpr std::array<int, 5> kVehicleFactoryClasses{1, 7, 8, 9, 11};
constexpr std::array<int, 6> kRobotFactoryClasses{0, 3, 15, 16, 17, 18};
constexpr std::array<int, 4> kGunSiteClasses{2, 4, 5, 6};

constexpr int kKindRobotFactory = 4;
constexpr int kKindVehicleFactory = 5;

// Both values are shared by the whole program, not held per world or per building.
std::int32_t g_build_rate = 1;
std::int32_t g_default_unit_cap = kDefaultUnitCap;

const RobotsDat& tables() { return current_robots_dat; }

// The weapon of robot r when it can be priced: r exists, MULT.DAT is there, the weapon is defined,
// its class is 0..18 and both of the class's blocks lie inside MULT.DAT.
const DosWeaponRecord* priceable_weapon(std::int32_t r) {
  const RobotsDat& dat = tables();
  const auto& mult = current_mult_dat;
  if (r < 0 || static_cast<std::size_t>(r) >= dat.robots.size() || mult.empty()) return nullptr;
  const std::uint8_t w = dat.robots[static_cast<std::size_t>(r)].weapon;
  if (w >= dat.weapons.size()) return nullptr;
  const DosWeaponRecord& weapon = dat.weapons[w];
  if (weapon.defined != 1 || weapon.weapon_class >= kWeaponClassCount) return nullptr;
  // The last byte of each block must exist: class 18 needs 597 + 11 = 608 bytes for its weapon
  // block.
  const std::uint64_t size = mult.size();
  if (size < std::uint64_t{kRobotBlock[weapon.weapon_class]} + 7 ||
      size < std::uint64_t{kWeaponBlock[weapon.weapon_class]} + 11) {
    return nullptr;
  }
  // Points into the current weapon table, so it is good only while that table stays unchanged.
  return &weapon;
}

// Neither block function checks the size of MULT.DAT. Call them only with a class that
// priceable_weapon has passed, or subspan reaches past the end.
std::span<const std::uint8_t> robot_block(int weapon_class) {
  return std::span<const std::uint8_t>(current_mult_dat).subspan(kRobotBlock[weapon_class], 7);
}
std::span<const std::uint8_t> weapon_block(int weapon_class) {
  return std::span<const std::uint8_t>(current_mult_dat).subspan(kWeaponBlock[weapon_class], 11);
}

// Sum of multiplier × value over the used multipliers, and how many were used.
struct Terms {
  // Multipliers 2, 255 and 0 with values 10, 50 and 9 give sum 20 and count 2, so the mean is 10:
  // the 255 is left out, while the 0 still counts and pulls the mean down.
  std::uint32_t sum = 0;
  std::uint32_t count = 0;
  void add(std::uint8_t multiplier, std::uint32_t value) {
    if (multiplier == kUnused) return;
    sum += multiplier * value;
    ++count;
  }
  // Works like add with a value of 0: the term lowers the mean although its statistic is not
  // priced.
  void count_only(std::uint8_t multiplier) {
    if (multiplier != kUnused) ++count;
  }
  std::uint32_t mean() const { return sum == 0 || count == 0 ? 0 : sum / count; }
};

// A unit is classed by its first member alone. The result is -1 when there is no member or its
// weapon is not defined, and no class list contains -1, so such a unit never becomes a candidate.
std::int32_t first_member_class(const DosUnitRecord& unit) {
  const RobotsDat& dat = tables();
  if (unit.members.empty() || unit.members[0] >= dat.robots.size()) return -1;
  const std::uint8_t w = dat.robots[unit.members[0]].weapon;
  if (w >= dat.weapons.size() || dat.weapons[w].defined != 1) return -1;
  return dat.weapons[w].weapon_class;
}

template <std::size_t N>
bool class_in(const std::array<int, N>& list, std::int32_t weapon_class) {
  return std::find(list.begin(), list.end(), weapon_class) != list.end();
}

// A member that cannot be priced adds 0, so the unit still gets a cost from the others.
std::uint32_t unit_cost(const DosUnitRecord& unit) {
  std::uint32_t cost = 0;
  for (std::uint8_t member : unit.members) cost += robot_record_cost(member);
  return cost;
}

struct Candidate {
  std::int32_t unit;
  std::uint32_t cost;
};

// Every unit of tier 1..tier whose tier byte and first member's weapon class fit, in tier order
// then index order; a cheaper newcomer swaps once with the entry before it.
template <typename TierOf, std::size_t N>
std::vector<Candidate> tier_candidates(int tier, TierOf tier_of, const std::array<int, N>& classes) {
  // Levels start at 1, so a unit whose tier byte is 0 is never listed, whatever tier is asked for.
  tier = std::clamp(tier, 1, 5);
  std::vector<Candidate> list;
  const auto& units = tables().units;
  for (int level = 1; level <= tier; ++level) {
    for (std::size_t j = 0; j < units.size(); ++j) {
      const DosUnitRecord& unit = units[j];
      if (unit.defined == 0 || tier_of(unit) != level) continue;
      if (!class_in(classes, first_member_class(unit))) continue;
      list.push_back(Candidate{static_cast<std::int32_t>(j), unit_cost(unit)});
      const std::size_t n = list.size();
      // One swap is not a sort: costs arriving as 300, 200, 100 end as 200, 100, 300. The factory
      // and gun picks index this list as it stands, so sorting it fully would change what they
      // choose.
      if (n >= 2 && list[n - 1].cost < list[n - 2].cost) std::swap(list[n - 1], list[n - 2]);
    }
  }
  return list;
}

// Picks the index c × n / (b + c), raised by a quarter of itself and capped at the last entry.
// With n = 8, b = 1 and c = 1 that is 4 + 1 = 5; with b = 1 and c = 3 it is 6 + 1 = 7. A negative
// c counts as 0 above the line, and the divisor is at least 1. The list must not be empty, since n
// - 1 would then be -1.
std::size_t weighted_pick(std::size_t n, std::int32_t b, std::int32_t c) {
  const std::int64_t cc = std::max<std::int32_t>(c, 0);
  const std::int64_t denominator = std::max<std::int64_t>(std::int64_t{b} + c, 1);
  std::int64_t d = cc * static_cast<std::int64_t>(n) / denominator;
  d += d / 4;
  return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n) - 1, d));
}

}  // namespace

// A class out of range gives 0, which is not the offset of any block; the lowest are 7 here and 28
// for weapons.
std::uint32_t mult_robot_block(int weapon_class) {
  return weapon_class >= 0 && weapon_class < kWeaponClassCount ? kRobotBlock[weapon_class] : 0;
}
std::uint32_t mult_weapon_block(int weapon_class) {
  return weapon_class >= 0 && weapon_class < kWeaponClassCount ? kWeaponBlock[weapon_class] : 0;
}

std::int32_t production_item_unit_record(PackedProductionItem packed) {
  const ProductionItem item = unpack_production_item(packed);
  // Kind 255 means no item and comes back unchanged, ahead of the flags. Other kinds past the end
  // of their table fall back to unit 0 for guns, 11 for vehicles and 2 for robots.
  if (item.kind == 255) return 255;
  // The gun test comes first: an item marked both ways is a gun.
  if (item.cannon != 0) return item.kind < kGunUnits.size() ? kGunUnits[item.kind] : 0;
  if (item.vehicle != 0) return item.kind < kVehicleUnits.size() ? kVehicleUnits[item.kind] : kVehicleUnits[0];
  return item.kind < kRobotUnits.size() ? kRobotUnits[item.kind] : kRobotUnits[0];
}

// Unit 5 becomes 0x01000301: valid 1, cannon 0, kind 3, vehicle 1. Units outside 0..18 give 0, as
// do 12 and 15, and 0 read back is robot kind 0, unit 2; only the valid byte tells them apart.
PackedProductionItem unit_record_production_item(std::int32_t unit) {
  if (unit < 0 || unit >= kProducibleUnits) return 0;
  return pack_production_item(kItemVehicle[unit], kItemKind[unit], kItemCannon[unit], kItemValid[unit]);
}

// The price is the mean weighted body statistic plus the mean weighted weapon statistic times the
// block's last byte. A result of 0 also stands for a robot that cannot be priced.
std::uint32_t robot_record_cost(std::int32_t r) {
  const DosWeaponRecord* weapon = priceable_weapon(r);
  if (weapon == nullptr) return 0;
  const DosRobotRecord& robot = tables().robots[static_cast<std::size_t>(r)];
  const auto m = robot_block(weapon->weapon_class);
  Terms body;
  body.add(m[0], robot.stat_str);
  body.add(m[1], robot.stat_int);
  body.add(m[2], robot.stat_vis);
  body.add(m[3], robot.stat_spd);
  // Priced here, whereas the two estimates below only count this multiplier.
  body.add(m[4], robot.stat_sta);
  body.add(m[5], robot.stat_alr);
  body.add(m[6], robot.attr_36);

  const auto p = weapon_block(weapon->weapon_class);
  Terms arms;
  arms.add(p[0], weapon->range);
  arms.add(p[1], weapon->speed);
  // The weapon's armor goes in at 25 times its stored value; mult_weighted_stat_sum takes a ready
  // figure for this term instead.
  arms.add(p[2], weapon->armor * 25u);
  arms.add(p[3], weapon->damage);
  arms.add(p[4], weapon->rate);
  arms.add(p[5], weapon->shot);
  arms.add(p[6], weapon->extra[0] * 8u);
  arms.add(p[7], weapon->extra[1]);
  arms.add(p[8], weapon->extra[2]);
  arms.add(p[9], weapon->extra[3]);
  // Divides before it multiplies, unlike the weighted sum below.
  return body.mean() + arms.mean() * p[10];
}

std::uint32_t production_item_cost(PackedProductionItem item) {
  const std::int32_t u = production_item_unit_record(item);
  const auto& units = tables().units;
  // The unit record decides the price whenever it is defined, even when that price is 0.
  if (u >= 0 && static_cast<std::size_t>(u) < units.size() && units[static_cast<std::size_t>(u)].defined != 0) {
    return unit_cost(units[static_cast<std::size_t>(u)]);
  }
  const ProductionItem fields = unpack_production_item(item);
  // Kinds 4 and 5 map to units 17 and 18. Without those unit records they are priced as the single
  // robot records of the same numbers.
  if (fields.vehicle == 0 && fields.kind == 4) return robot_record_cost(17);
  if (fields.vehicle == 0 && fields.kind == 5) return robot_record_cost(18);
  return 0;
}

std::uint32_t mult_weighted_stat_sum(const DosWeaponRecord& weapon, std::span<const std::uint8_t> p,
                                     std::uint16_t a) {
  // Byte 10 is the final factor, so a shorter block could not be evaluated.
  if (p.size() < 11) return 0;
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  auto add = [&](std::uint8_t multiplier, std::uint64_t value) {
    if (multiplier == kUnused) return;
    sum += multiplier * value;
    ++count;
  };
  // Range is rounded down to a multiple of 8, so 27 counts as 24; robot_record_cost uses it
  // unrounded.
  add(p[0], weapon.range & ~7u);
  add(p[1], weapon.speed);
  add(p[2], a);
  add(p[3], weapon.damage);
  add(p[4], weapon.rate);
  add(p[5], weapon.shot);
  add(p[6], weapon.extra[0] * 8u);
  add(p[7], weapon.extra[1]);
  add(p[8], weapon.extra[2]);
  add(p[9], weapon.extra[3]);
  if (sum == 0 || count == 0) return 0;
  // Multiplying first keeps the fraction: sum 10, count 4 and factor 3 give 30 / 4 = 7, where
  // robot_record_cost would get 2 × 3 = 6. The product is formed in 64 bits and narrowed only at
  // the end.
  return static_cast<std::uint32_t>(sum * p[10] / count);
}

// Robot wr supplies the weapon and with it both multiplier blocks, robot sr the body statistics. b
// always replaces the sta statistic, and c stands in for the weapon's armor term.
std::int32_t robot_record_cost_with_overrides(std::int32_t wr, std::int32_t sr, std::uint8_t b, std::uint16_t c,
                                              std::uint8_t d, std::int32_t e, std::int32_t f, std::int32_t g,
                                              std::int32_t h) {
  const RobotsDat& dat = tables();
  if (wr < 0 || sr < 0 || static_cast<std::size_t>(sr) >= dat.robots.size()) return -1;
  const DosWeaponRecord* weapon = priceable_weapon(wr);
  if (weapon == nullptr) return -1;
  const DosRobotRecord& stats = dat.robots[static_cast<std::size_t>(sr)];
  const auto m = robot_block(weapon->weapon_class);
  Terms body;
  body.add(m[0], stats.stat_str);
  body.add(m[1], f >= 0 ? static_cast<std::uint32_t>(f) : stats.stat_int);
  body.add(m[2], e >= 0 ? static_cast<std::uint32_t>(e) : stats.stat_vis);
  body.add(m[3], stats.stat_spd);
  body.add(m[4], b);
  body.add(m[5], stats.stat_alr);
  body.count_only(m[6]);

  // Overrides go into a copy, because the weapon record belongs to the shared table that other
  // prices read.
  DosWeaponRecord copy = *weapon;
  // Only the low 8 bits are kept, so an override is meant to lie in 0..255.
  if (g >= 0) copy.speed = static_cast<std::uint8_t>(g);
  if (h >= 0) copy.rate = static_cast<std::uint8_t>(h);
  const std::uint32_t k = mult_weighted_stat_sum(copy, weapon_block(weapon->weapon_class), c);
  return static_cast<std::int32_t>(body.mean() + d * 25u + k);
}

std::int32_t robot_record_cost_estimate(std::int32_t r, std::int32_t b, std::int32_t c, std::int32_t d,
                                        std::int32_t e) {
  const DosWeaponRecord* weapon = priceable_weapon(r);
  if (weapon == nullptr) return -1;
  const DosRobotRecord& robot = tables().robots[static_cast<std::size_t>(r)];
  const auto m = robot_block(weapon->weapon_class);
  Terms body;
  body.add(m[0], robot.stat_str);
  body.add(m[1], d >= 0 ? static_cast<std::uint32_t>(d) : robot.stat_int);
  body.add(m[2], robot.stat_vis);
  body.add(m[3], robot.stat_spd);
  body.add(m[4], static_cast<std::uint32_t>(b));
  body.add(m[5], e >= 0 ? static_cast<std::uint32_t>(e) : robot.stat_alr);
  // Counting this multiplier without its statistic keeps the divisor the same as in the full
  // price.
  body.count_only(m[6]);

  const auto p = weapon_block(weapon->weapon_class);
  Terms arms;
  arms.add(p[0], weapon->range & ~7u);
  // Speed, armor and the four extra values are not priced in this estimate; their used multipliers
  // only enlarge the divisor.
  arms.count_only(p[1]);
  arms.count_only(p[2]);
  arms.add(p[3], weapon->damage);
  arms.add(p[4], weapon->rate);
  arms.add(p[5], weapon->shot);
  for (int i = 6; i <= 9; ++i) arms.count_only(p[i]);
  const std::uint32_t weapon_term = arms.sum == 0 || arms.count == 0 ? 0 : arms.sum * p[10] / arms.count;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(c) * 25u + body.mean() + weapon_term);
}

PackedProductionItem next_production_item(PackedProductionItem current, const Building& building, bool forward) {
  const auto& units = tables().units;
  // Without a value the level sets the budget: level 2 gives 3000, which admits tiers 1 to 3 at
  // 1000 per tier.
  const std::int64_t budget =
      building.value >= 1 ? std::int64_t{building.value} : (std::int64_t{building.level} + 1) * 1000;

  auto accepted = [&](std::int32_t g) {
    if (g < 0 || static_cast<std::size_t>(g) >= units.size()) return false;
    const DosUnitRecord& unit = units[static_cast<std::size_t>(g)];
    if (unit.defined == 0) return false;
    // Each factory kind reads its own byte of `tiers`, low for vehicles and high for robots; other
    // buildings use attr_75. Tier 0 means the unit cannot be built there.
    std::int64_t tier = unit.attr_75;
    if (building.kind == kKindVehicleFactory) tier = unit.tiers & 0xFF;
    if (building.kind == kKindRobotFactory) tier = unit.tiers >> 8;
    if (tier == 0 || budget < tier * 1000) return false;
    const std::int32_t cls = first_member_class(unit);
    // Gun classes pass for every building kind. Robot classes are refused only by the vehicle
    // factory and vehicle classes only by the robot factory; class 14 and -1 match no rule and are
    // refused.
    if (cls == 2 || (cls >= 4 && cls <= 6)) return true;
    if (cls == 0 || cls == 3 || (cls >= 15 && cls <= 18)) return building.kind != kKindVehicleFactory;
    if (cls == 1 || (cls >= 7 && cls <= 13)) return building.kind != kKindRobotFactory;
    return false;
  };

  std::int32_t g = production_item_unit_record(current);
  // No item starts the search at unit 0, position 1, so the first candidate is unit 14 forward and
  // unit 10 backward.
  if (g == 255) g = 0;
  for (int tries = 1; tries <= kCycleTries; ++tries) {
    const std::int32_t position = g >= 0 && g <= 20 ? kCyclePosition[static_cast<std::size_t>(g)] : -1;
    int next = 0;
    if (position < 0 || position >= kCycleLength) {
      // Units outside the cycle restart it from its end in the direction of travel.
      next = forward ? 0 : kCycleLength - 1;
    } else {
      // Adding the length less one steps back without a negative remainder: position 0 goes to 16.
      next = forward ? (position + 1) % kCycleLength : (position + kCycleLength - 1) % kCycleLength;
    }
    g = kCycle[static_cast<std::size_t>(next)];
    // The 32nd candidate is taken whatever it is, so a factory with nothing to build still cycles.
    if (tries == kCycleTries || accepted(g)) break;
  }
  return unit_record_production_item(g);
}

PackedProductionItem pick_unit_record_for_tier(int a, int tier, std::int32_t b, std::int32_t c) {
  const PackedProductionItem fallback = a == kKindVehicleFactory ? pack_production_item(1, 0, 0)
                                                                 : pack_production_item(0, 0, 0);
  std::vector<Candidate> list;
  // Kinds 0 and 1 choose among robots and vehicles together, and only they get a list fully sorted
  // by cost. Kinds other than these and the vehicle factory are treated as a robot factory.
  if (a <= 1) {
    list = tier_candidates(tier, [](const DosUnitRecord& u) { return int{u.attr_75}; }, kFortClasses);
    std::stable_sort(list.begin(), list.end(), [](const Candidate& x, const Candidate& y) { return x.cost < y.cost; });
  } else if (a == kKindVehicleFactory) {
    list = tier_candidates(tier, [](const DosUnitRecord& u) { return u.tiers & 0xFF; }, kVehicleFactoryClasses);
  } else {
    list = tier_candidates(tier, [](const DosUnitRecord& u) { return u.tiers >> 8; }, kRobotFactoryClasses);
  }
  if (list.empty()) return fallback;
  const std::int32_t unit = list[weighted_pick(list.size(), b, c)].unit;
  // These units have no item, so converting them would give 0 rather than the fallback suited to
  // the building.
  if (unit > 18 || unit == 12 || unit == 15) return fallback;
  // Clears the valid byte, so the result has the same form as the fallbacks, which are packed
  // without it.
  return unit_record_production_item(unit) & 0x00FFFFFFu;
}

// Works like the factory pick but on gun classes, and leaves the valid byte in place. With no
// candidate it returns 0, whose valid byte is clear.
PackedProductionItem pick_gun_item_for_tier(int a, int tier, std::int32_t b, std::int32_t c) {
  const bool low = a == kKindVehicleFactory;
  const std::vector<Candidate> list = tier_candidates(
      tier, [low](const DosUnitRecord& u) { return low ? u.tiers & 0xFF : u.tiers >> 8; }, kGunSiteClasses);
  if (list.empty()) return 0;
  return unit_record_production_item(list[weighted_pick(list.size(), b, c)].unit);
}

std::int32_t production_build_rate() { return g_build_rate; }
// The rate is a divisor in production_item_duration, hence the floor of 1.
void set_production_build_rate(std::int32_t rate) { g_build_rate = std::max(rate, 1); }

std::int32_t production_default_unit_cap() { return g_default_unit_cap; }
void set_production_default_unit_cap(std::int32_t cap) { g_default_unit_cap = cap; }
std::int32_t team_unit_cap() {
  return sim_settings().gameplay.unit_cap >= 1 ? sim_settings().gameplay.unit_cap : production_default_unit_cap();
}

// Cost 1000 at build rate 4 gives 1000 × 221 / 4 = 55250. The product is taken in 64 bits, since a
// large 32-bit cost times 221 would overflow.
std::int64_t production_item_duration(ProductionItem item) {
  std::uint32_t cost = production_item_cost(pack_production_item(item));
  if (cost == 0) cost = 1000;
  return static_cast<std::int64_t>(cost) * 221 / std::max(g_build_rate, 1);
}

// Set the item before calling: its price and the build rate are read once, here.
void start_production_item(Production& production) {
  const auto duration = static_cast<float>(production_item_duration(production.item));
  // `carried` is the elapsed time of the item under way; it is read before being reset.
  production.remaining = std::max(std::fabs(duration - production.carried), 1.0f);
  // The full duration stays in `total` while `remaining` is already shortened: 55250 with 5250
  // carried leaves 50000, and at least 1 is left.
  production.total = duration;
  production.active = 1;
  // Starting an item also lifts a hold: a held factory whose zone changes hands starts again here.
  production.hold = 0;
  production.under_way = 0;
  production.carried = 0.0f;
}

}  // namespace vorn
