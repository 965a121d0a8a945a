#include "game/combat/hostility.hpp"


#include <algorithm>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {

namespace {

constexpr std::int32_t kStowedX = 10000;

// Hit-box row by DOS actor type code 0..47; codes the table leaves out use row 0.
constexpr std::array<std::uint8_t, 48> kHitBoxRow = [] {
  std::array<std::uint8_t, 48> rows{};
  const std::pair<int, int> listed[] = {{4, 0},  {5, 1},  {6, 2},  {21, 3}, {25, 4}, {30, 5}, {32, 6},
                                        {34, 7}, {36, 8}, {22, 10}, {23, 11}, {24, 12}, {8, 2}, {26, 4},
                                        {29, 5}, {31, 6}, {33, 7}, {35, 8}, {37, 9}, {38, 9}};
  for (const auto& [code, row] : listed) rows[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(row);
  return rows;
}();

constexpr std::array<std::uint8_t, 7> kVehicleTypeCode = {34, 30, 6, 25, 32, 24, 36};
// Guns by kind: howitzer, gatling, gun, missile.
constexpr std::array<std::uint8_t, 4> kCannonTypeCode = {23, 22, 5, 21};

}  // namespace

const HitBoxTable selection_hit_boxes = {{
    {-3, -3, 3, 3},
    {-13, -3, -5, 3},
    {-9, -9, 9, 9},
    {-21, -21, 7, 5},
    {-9, -9, 9, 9},
    {-9, -9, 9, 9},
    {-9, -9, 9, 9},
    {-9, -9, 9, 9},
    {-9, -9, 9, 9},
    {-9, -9, 9, 9},
    {-24, -16, 4, 7},
    {-24, -16, 4, 7},
    {-9, -9, 9, 9},
}};

const HitBoxTable shot_hit_boxes = {{
    {-16, -16, 16, 16},
    {-10, 0, -2, 0},
    {-6, -6, 6, 6},
    {1, 1, 13, 13},
    {-14, 0, -6, 0},
    {-8, 0, 0, 0},
    {-8, 0, 0, 0},
    {-8, 0, 0, 0},
    {-8, 0, 0, 0},
    {-8, 0, 0, 0},
    {-10, 0, -2, 0},
    {-10, 0, -2, 0},
    {-10, 0, -2, 0},
}};

std::uint8_t dos_actor_type_code(const Registry& registry, Entity entity) {
  if (const auto* vehicle = registry.try_get<Vehicle>(entity); vehicle != nullptr && vehicle->kind < kVehicleTypeCode.size()) {
    return kVehicleTypeCode[vehicle->kind];
  }
  if (const auto* cannon = registry.try_get<Cannon>(entity); cannon != nullptr && cannon->kind < kCannonTypeCode.size()) {
    return kCannonTypeCode[cannon->kind];
  }
  return 4;
}

std::uint8_t hit_box_row(std::uint8_t type_code) { return type_code < kHitBoxRow.size() ? kHitBoxRow[type_code] : 0; }

bool is_infantry_stowed(const Registry& registry, Entity entity) {
  const auto* infantry = registry.try_get<DosInfantry>(entity);
  const auto* transform = registry.try_get<Transform>(entity);
  return infantry != nullptr && infantry->stowed == 1 && transform != nullptr && transform->x == kStowedX;
}

bool is_hostile_target(const Registry& registry, Entity a, Entity b) {
  if (!registry.valid(b) || registry.all_of<Dying>(b)) return false;
  // b needs a position; it also tells a robot stowed in a vehicle (see is_infantry_stowed).
  const auto* at = registry.try_get<Transform>(b);
  if (at == nullptr) return false;
  if (at->x == kStowedX) {
    if (const auto* infantry = registry.try_get<DosInfantry>(b); infantry != nullptr && infantry->stowed == 1) return false;
  }
  const auto* health = registry.try_get<Health>(b);
  if (health == nullptr || health->current <= 0) return false;
  // a may already be gone; only its team has to be readable.
  const Storage<OwnerTeam>* teams = registry.find_storage<OwnerTeam>();
  if (teams == nullptr) return false;
  const OwnerTeam* team_b = teams->try_get(b);
  if (team_b == nullptr || team_b->team == 0) return false;
  const OwnerTeam* team_a = registry.valid(a) ? teams->try_get(a) : nullptr;
  return team_a != nullptr && team_a->team != 0 && team_a->team != team_b->team;
}

bool is_team_member_at(const Registry& registry, Entity entity) {
  return registry.valid(entity) && registry.all_of<OwnerTeam, Transform>(entity);
}

Entity actor_at_point(const Registry& registry, std::int32_t x, std::int32_t y, const HitBoxTable& boxes) {
  const auto* slots = registry.find_storage<DosActorSlot>();
  const auto* transforms = registry.find_storage<Transform>();
  if (slots == nullptr || transforms == nullptr) return kNullEntity;
  const auto* dying = registry.find_storage<Dying>();
  const auto* healths = registry.find_storage<Health>();

  // The first in slot order (ties by entity) is the smallest (slot, entity) of the actors that
  // qualify, so one walk without sorting finds it.
  const auto s16 = [](std::int32_t v) { return static_cast<std::int16_t>(v); };
  const auto in_box = [&](const HitBox& box, std::int16_t px, std::int16_t py) {
    return s16(box[0] + x - 14) <= px && px <= s16(box[2] + x - 2) && s16(box[1] + y - 14) <= py &&
           py <= s16(box[3] + y - 2);
  };
  // Away from the 16-bit wrap the bounds of the whole table rule out most actors before their type
  // is looked up.
  HitBox hull = boxes[0];
  for (const HitBox& box : boxes) {
    hull = {std::min(hull[0], box[0]), std::min(hull[1], box[1]), std::max(hull[2], box[2]), std::max(hull[3], box[3])};
  }
  constexpr std::int32_t kNoWrap = 30000;
  const bool hull_exact = x > -kNoWrap && x < kNoWrap && y > -kNoWrap && y < kNoWrap;
  // The bounds as plain numbers: the table's bytes could alias anything and would be read again.
  const std::int16_t left = s16(hull[0] + x - 14);
  const std::int16_t right = s16(hull[2] + x - 2);
  const std::int16_t top = s16(hull[1] + y - 14);
  const std::int16_t bottom = s16(hull[3] + y - 2);

  Entity best = kNullEntity;
  std::int32_t best_slot = 0;
  const Entity* const entities = slots->entities().data();
  const DosActorSlot* const records = slots->components().data();
  const std::size_t count = slots->size();
  std::size_t i = 0;
  while (true) {
    // The walk to the next actor in the box makes no call and writes nothing, so it keeps what it
    // reads in registers; the rest is checked outside it.
    const Transform* pos = nullptr;
    for (; i < count; ++i) {
      pos = transforms->try_get(entities[i]);
      if (pos == nullptr) continue;
      if (!hull_exact) break;
      const std::int16_t px = s16(pos->x);
      const std::int16_t py = s16(pos->y);
      if (left <= px && px <= right && top <= py && py <= bottom) break;
    }
    if (i == count) break;
    const Entity e = entities[i];
    const std::int32_t slot = records[i].slot;
    ++i;
    if (best != kNullEntity && (slot > best_slot || (slot == best_slot && to_integral(e) > to_integral(best)))) continue;
    if (dying != nullptr && dying->contains(e)) continue;
    if (healths != nullptr) {
      if (const Health* h = healths->try_get(e); h != nullptr && h->current < 1) continue;
    }
    if (!in_box(boxes[hit_box_row(dos_actor_type_code(registry, e))], s16(pos->x), s16(pos->y))) continue;
    best = e;
    best_slot = slot;
  }
  return best;
}

Entity rock_in_box(const World& world, std::int32_t x, std::int32_t y, std::int32_t size) {
  return first_live_rock(world, [&](const Rock& rock) {
    const std::int32_t rx = rock.tile_x;
    const std::int32_t ry = rock.tile_y;
    return rx >= x && rx < x + size && ry >= y - 2 && ry < y + size;
  });
}

Entity first_live_rock(const World& world, const std::function<bool(const Rock&)>& match) {
  const auto* rocks = world.registry.find_storage<Rock>();
  const auto* healths = world.registry.find_storage<Health>();
  if (rocks == nullptr || healths == nullptr) return kNullEntity;
  // The registry's view order over rocks with health: the smaller storage, walked from the back.
  const StorageBase& lead = healths->size() < rocks->size() ? static_cast<const StorageBase&>(*healths)
                                                           : static_cast<const StorageBase&>(*rocks);
  const auto& packed = lead.entities();
  for (std::size_t i = packed.size(); i-- > 0;) {
    const Entity e = packed[i];
    const Rock* rock = rocks->try_get(e);
    const Health* health = healths->try_get(e);
    if (rock == nullptr || health == nullptr || health->current <= 0) continue;
    if (match(*rock)) return e;
  }
  return kNullEntity;
}

Entity attack_target_of(const Registry& registry, Entity unit) {
  if (const auto* infantry = registry.try_get<DosInfantry>(unit); infantry != nullptr && infantry->attack_target != -1) {
    return Entity{static_cast<std::uint32_t>(infantry->attack_target)};
  }
  if (const auto* target = registry.try_get<CombatTarget>(unit)) return target->target;
  return kNullEntity;
}

}  // namespace vorn
