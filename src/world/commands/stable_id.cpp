#include "world/commands/stable_id.hpp"

#include "ecs/registry.hpp"
#include "world/commands/player_command.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kNumberMask = 0x0FFFFFFFu;

// Walks a storage from its last element to its first, returning the first match.
template <typename T, typename Match>
Entity search_back(const Registry& registry, Match match) {
  const Storage<T>* s = registry.find_storage<T>();
  if (s == nullptr) return kNullEntity;
  for (std::size_t i = s->size(); i-- > 0;) {
    if (match(s->components()[i])) return s->entities()[i];
  }
  return kNullEntity;
}

// An actor slot is handed to a new actor while the old one is still dying in it, so two live
// entities can carry the same slot id. The one that can still act wins: not Dying and with health
// left. Between equals the walk order (from the last element) decides, which is the same on every
// peer for the same history.
Entity search_actor_slot(const Registry& registry, std::uint32_t number) {
  const Storage<DosActorSlot>* s = registry.find_storage<DosActorSlot>();
  if (s == nullptr) return kNullEntity;
  Entity fallback = kNullEntity;
  for (std::size_t i = s->size(); i-- > 0;) {
    if ((static_cast<std::uint32_t>(s->components()[i].slot) & kNumberMask) != number) continue;
    const Entity e = s->entities()[i];
    const Health* health = registry.try_get<Health>(e);
    const bool acting = !registry.all_of<Dying>(e) && (health == nullptr || health->current >= 1);
    if (acting) return e;
    if (fallback == kNullEntity) fallback = e;
  }
  return fallback;
}

}  // namespace

std::uint32_t stable_id_of(const Registry& registry, Entity entity) {
  if (entity == kNullEntity || !registry.valid(entity)) return kNoStableId;
  if (registry.all_of<DosParkedCrew>(entity)) return kNoStableId;
  if (const auto* slot = registry.try_get<DosActorSlot>(entity)) {
    return 0x10000000u | (static_cast<std::uint32_t>(slot->slot) & kNumberMask);
  }
  if (const auto* building = registry.try_get<Building>(entity); building != nullptr && building->record >= 0) {
    return 0x20000000u | static_cast<std::uint32_t>(building->record);
  }
  if (const auto* ruin = registry.try_get<BuildingRuin>(entity); ruin != nullptr && ruin->record >= 0) {
    return 0x20000000u | static_cast<std::uint32_t>(ruin->record);
  }
  if (const auto* item = registry.try_get<DosItem>(entity); item != nullptr && item->slot >= 0) {
    return 0x30000000u | static_cast<std::uint32_t>(item->slot);
  }
  if (const auto* rock = registry.try_get<Rock>(entity)) {
    return 0x40000000u | (static_cast<std::uint32_t>(rock->tile_y) << 12) | rock->tile_x;
  }
  if (const auto* zone = registry.try_get<DosZone>(entity)) return 0x50000000u | zone->id;
  return 0x70000000u | (to_integral(entity) & kNumberMask);
}

Entity entity_of_stable_id(const Registry& registry, std::uint32_t id) {
  if (id == kNoStableId) return kNullEntity;
  const std::uint32_t number = id & kNumberMask;
  switch (id >> 28) {
    case 1:
      return search_actor_slot(registry, number);
    case 2: {
      // A record number of -1 never matches: ids are only made from numbers that are not negative.
      const Entity building = search_back<Building>(
          registry, [&](const Building& b) { return b.record >= 0 && static_cast<std::uint32_t>(b.record) == number; });
      if (building != kNullEntity) return building;
      return search_back<BuildingRuin>(registry, [&](const BuildingRuin& r) {
        return r.record >= 0 && static_cast<std::uint32_t>(r.record) == number;
      });
    }
    case 3:
      return search_back<DosItem>(
          registry, [&](const DosItem& i) { return i.slot >= 0 && static_cast<std::uint32_t>(i.slot) == number; });
    case 4:
      return search_back<Rock>(
          registry, [&](const Rock& r) { return ((static_cast<std::uint32_t>(r.tile_y) << 12) | r.tile_x) == number; });
    case 5:
      return search_back<DosZone>(registry, [&](const DosZone& z) { return z.id == number; });
    case 7: {
      // The id keeps only the low 8 version bits and only those are compared, so an id whose
      // entity is gone reaches the entity that holds its index again once the version has grown by
      // a multiple of 256. Every peer compares the same bits, so they agree on which one it is.
      const std::uint32_t index = entity_index(Entity{number});
      const std::uint32_t version = (number >> kEntityIndexBits) & 0xFFu;
      if (!registry.index_in_use(index) || (registry.current_version(index) & 0xFFu) != version) return kNullEntity;
      return make_entity(index, registry.current_version(index));
    }
    default:
      return kNullEntity;
  }
}

}  // namespace vorn
