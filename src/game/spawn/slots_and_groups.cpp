/*
 * Gives a spawned entity the two numbers the DOS rules work with: the lowest free actor slot and a
 * group number from its team's range. Both functions rebuild a used table from the components of
 * the other entities on each call, so no separate free list has to be kept in step. An entity that
 * already holds a number does not block itself. The group step reads OwnerTeam and Cannon from the
 * entity, so a spawner has to attach those first.
 */
#include <vector>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "game/groups/group_records.hpp"
#include "game/spawn/spawners.hpp"
#include "world/world.hpp"

namespace vorn {

void alloc_dos_actor_slot(World& world, Entity entity) {
  Registry& r = world.registry;
  Storage<DosActorSlot>& slots = r.storage<DosActorSlot>();
  // The holders are only read: through the storages, so that a spawn counts as no write to the
  // health of every actor.
  const Registry& cr = r;
  const StorageBase* dying = cr.find_storage<Dying>();
  const Storage<Health>* healths = cr.find_storage<Health>();
  // Slots of dying and dead actors are free: a new actor takes the slot while the old body fades.
  std::vector<std::uint8_t> used(slots.size() + 1, 0);
  // There is one more entry than there are holders, so at least one stays 0 and the search below
  // must find it. A slot beyond the table can be ignored because it cannot be the lowest free one:
  // holders of 0, 1 and 7 give four entries, and 2 is chosen.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Entity holder = slots.entities()[i];
    if (holder == entity || (dying != nullptr && dying->contains(holder))) continue;
    const Health* health = healths != nullptr ? healths->try_get(holder) : nullptr;
    if (health != nullptr && health->current < 1) continue;
    const std::int32_t slot = slots.components()[i].slot;
    if (slot >= 0 && static_cast<std::size_t>(slot) < used.size()) used[static_cast<std::size_t>(slot)] = 1;
  }
  std::int32_t chosen = 0;
  while (static_cast<std::size_t>(chosen) < used.size() && used[static_cast<std::size_t>(chosen)] != 0) ++chosen;
  r.emplace_or_replace<DosActorSlot>(entity, DosActorSlot{chosen});
  // The slot may have belonged to a body that is still fading, so its dead-actor record is reset
  // for the new holder. Slots from kDosActorSlotCount upward are handed out too, but have no
  // record.
  if (auto* dead = r.ctx().find<DosDeadActorRecords>(); dead != nullptr && chosen < static_cast<std::int32_t>(kDosActorSlotCount)) {
    dead->records[static_cast<std::size_t>(chosen)] = DosDeadActorRecord{};
  }
}

void register_dos_group(World& world, Entity entity) {
  Registry& r = world.registry;
  DosGroupRest* rest = r.ctx().find<DosGroupRest>();
  std::array<std::uint8_t, kDosGroupCount> taken{};
  if (const Storage<DosGroupIndex>* groups = r.find_storage<DosGroupIndex>()) {
    for (std::size_t i = 0; i < groups->size(); ++i) {
      const std::uint8_t number = groups->components()[i].group;
      if (groups->entities()[i] != entity && number < kDosGroupCount) taken[number] = 1;
    }
  }
  // A resting number has no holder but is not free yet, so it counts as taken.
  if (rest != nullptr) {
    for (std::size_t n = 0; n < kDosGroupCount; ++n)
      if (rest->rest[n] != 0) taken[n] = 1;
  }
  auto lowest_free = [&](std::size_t from, std::size_t to) -> int {
    for (std::size_t n = from; n < to; ++n)
      if (taken[n] == 0) return static_cast<int>(n);
    return -1;
  };
  const OwnerTeam* owner = r.try_get<OwnerTeam>(entity);
  int number = -1;
  if (owner != nullptr && owner->team == 1) number = lowest_free(0, 120);
  if (owner != nullptr && owner->team == 2) number = lowest_free(120, kDosGroupCount);
  // An entity without team 1 or 2, or one whose own range is full, takes the lowest number left
  // anywhere.
  if (number < 0) number = lowest_free(0, kDosGroupCount);
  if (number < 0) return;  // every number is in use or resting
  const auto n = static_cast<std::size_t>(number);

  if (rest != nullptr) rest->last[n] = DosGroupLast{0, 0, {}, kNullEntity};
  r.emplace_or_replace<DosGroupIndex>(entity, DosGroupIndex{static_cast<std::uint8_t>(number)});
  r.remove<DosGroupExperience>(entity);
  if (rest != nullptr && rest->route[n] == 1) {
    if (!r.all_of<DosGroupRoute>(entity)) r.emplace<DosGroupRoute>(entity);
  } else {
    r.remove<DosGroupRoute>(entity);
  }

  // The number's retired computer-player record: consumed here, taken over only by the same team.
  const RetiredAiRecord* retired = nullptr;
  std::uint8_t carried = 0;
  if (auto* records = r.ctx().find<DosRetiredAiRecords>()) {
    RetiredAiRecord& record = records->records[n];
    // The carried value is read before the validity and team checks, so it passes to the new squad
    // even when the rest of the record does not.
    carried = record.squad.carried;
    const bool was_valid = record.valid != 0;
    record.valid = 0;
    if (was_valid && owner != nullptr && records->team[n] == owner->team) retired = &record;
  }
  if (owner != nullptr && is_ai_team(r, owner->team) && !r.all_of<Cannon>(entity)) {
    AiSquad squad;
    squad.mode = 255;
    squad.carried = carried;
    squad.ref_a = -1;
    squad.ref_b = -1;
    squad.ref_c = retired != nullptr ? retired->squad.ref_c : -1;
    squad.flags = 8;
    squad.byte_a = retired != nullptr ? retired->squad.byte_a : 0;
    squad.byte_b = retired != nullptr ? retired->squad.byte_b : 0;
    squad.value_a = retired != nullptr ? retired->squad.value_a : 0;
    squad.value_b = retired != nullptr ? retired->squad.value_b : 0;
    squad.ref_d = -1;
    r.emplace_or_replace<AiSquad>(entity, squad);
  }
}

}  // namespace vorn
