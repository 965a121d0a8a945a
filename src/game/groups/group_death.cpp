/*
 * Settles what a death or departure means for squads and for the player's selection. On a death,
 * targets on the unit are cleared while the squad to credit is chosen, and experience is given
 * once nobody of the dead unit's squad is left. A departure either flags the squad for renumbering
 * or passes the living followers to promote_squad_leader. The selection handover works on byte
 * lists of group numbers, where entry 0 repeats the lead group and the entries from 1 on are the
 * members, with 255 for an empty entry.
 */
#include "game/groups/group_death.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "audio/speech/speech_clock.hpp"
#include "audio/speech/unit_radio.hpp"
#include "audio/speech/unit_speech.hpp"
#include "ecs/registry.hpp"
#include "game/combat/infantry_attack.hpp"
#include "game/commands/selection_lists.hpp"
#include "game/groups/group_records.hpp"
#include "game/groups/succession.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::uint8_t kEmpty = 255;

// The squad that gets the credit: of the squads that targeted the dead unit, the one with the
// highest group number; among equals the one met last walking the storage from its end.
Entity release_squad_targets(Registry& r, Entity dead) {
  Storage<SquadCombat>* squads = r.find_storage<SquadCombat>();
  if (squads == nullptr) return kNullEntity;
  Entity attacker = kNullEntity;
  std::int32_t best = std::numeric_limits<std::int32_t>::min();
  for (std::size_t i = squads->size(); i-- > 0;) {
    SquadCombat& squad = squads->components()[i];
    if (squad.target != dead) continue;
    squad.target = kNullEntity;
    const Entity owner = squads->entities()[i];
    const DosGroupIndex* index = r.try_get<DosGroupIndex>(owner);
    const std::int32_t number = index != nullptr ? index->group : -1;
    // An owner without a group number counts as -1, which still beats the starting minimum, so it
    // can be credited when no numbered squad had the target. With groups 3, 7 and 7 the second 7
    // met wins, because equals replace the earlier one.
    if (number >= best) {
      best = number;
      attacker = owner;
    }
  }
  return attacker;
}

// The dead unit is left out by comparison, as it may not carry Dying yet when this runs. The
// leader is tested first, which spares the walk over all minions in the common case of a living
// leader.
bool squad_still_lives(const Registry& r, Entity dead, Entity leader) {
  if (leader != dead && r.valid(leader) && !r.all_of<Dying>(leader)) return true;
  const Storage<Minion>* minions = r.find_storage<Minion>();
  if (minions == nullptr) return false;
  const Storage<Dying>* dying = r.find_storage<Dying>();
  for (std::size_t i = 0; i < minions->size(); ++i) {
    const Entity e = minions->entities()[i];
    if (e == dead || (dying != nullptr && dying->contains(e))) continue;
    if (minions->components()[i].leader == leader) return true;
  }
  return false;
}

std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  return owner != nullptr ? owner->team : 0;
}

void cut_radio(World& world) {
  if (!is_native_mode(world)) unit_radio_cut(world.registry, kSpeechNow);
}

// A SelectedLead marker counts just when its entity is also Selected, so a leftover marker does
// not pass for a lead.
bool selection_lead_exists(const Registry& r) {
  const Storage<SelectedLead>* leads = r.find_storage<SelectedLead>();
  const Storage<Selected>* selected = r.find_storage<Selected>();
  if (leads == nullptr || selected == nullptr) return false;
  for (const Entity e : leads->entities()) {
    if (selected->contains(e)) return true;
  }
  return false;
}

// Squared distance with each difference wrapped to a signed 16-bit value.
std::int64_t wrapped_distance2(const Transform& a, const Transform& b) {
  // A difference of 40000 becomes -25536, so very distant points can compare as nearer than they
  // are.
  const std::int64_t dx = static_cast<std::int16_t>(a.x - b.x);
  const std::int64_t dy = static_cast<std::int16_t>(a.y - b.y);
  return dx * dx + dy * dy;
}

Entity nearest_member_leader(const Registry& r, const std::array<std::uint8_t, 241>& list, Entity dying) {
  const Transform* at = r.try_get<Transform>(dying);
  if (at == nullptr) return kNullEntity;
  Entity best = kNullEntity;
  std::int64_t best_d2 = 0;
  // Starts at 1 because entry 0 repeats a member. The strict comparison below keeps the earlier
  // list entry when two leaders are equally far.
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i] == kEmpty) continue;
    const Entity leader = group_leader_by_index(r, list[i]);
    if (leader == kNullEntity) continue;
    const Transform* p = r.try_get<Transform>(leader);
    if (p == nullptr) continue;
    const std::int64_t d2 = wrapped_distance2(*p, *at);
    if (best == kNullEntity || d2 < best_d2) {
      best = leader;
      best_d2 = d2;
    }
  }
  return best;
}

}  // namespace

void group_member_died(World& world, Entity dead) {
  Registry& r = world.registry;
  // Runs before any early return, so no squad keeps the dead unit as its target even when nobody
  // earns credit.
  const Entity attacker = release_squad_targets(r, dead);
  if (attacker == kNullEntity || !r.valid(attacker) || r.all_of<Dying>(attacker)) return;
  // A squad is credited for the last member's death; earlier losses end here.
  if (squad_still_lives(r, dead, group_leader_or_self(r, dead))) return;
  const std::uint8_t local = local_team_or_default(r);
  // The radio line needs a foreign victim and a local attacker, while the experience below goes to
  // an attacker of any team.
  if (r.all_of<OwnerTeam>(dead) && team_of(r, dead) != local && team_of(r, attacker) == local) {
    unit_voice_event(r, attacker, kVoiceGroupLost, kSpeechNow);
  }
  gain_group_experience(world, attacker);
}

void group_member_leaves(World& world, Entity unit) {
  Registry& r = world.registry;
  if (is_native_mode(world) || !r.valid(unit) || !r.all_of<DosInfantry>(unit)) return;
  // A follower leaves the squad's leadership intact, so a flag on the leader's formation is
  // enough. Without a valid leader there is nothing to renumber.
  if (const Minion* minion = r.try_get<Minion>(unit)) {
    if (r.valid(minion->leader)) {
      if (DosGroupFormation* f = r.try_get<DosGroupFormation>(minion->leader)) f->renumber = 1;
    }
    return;
  }
  std::vector<Entity> followers;
  if (const Storage<Minion>* minions = r.find_storage<Minion>()) {
    const Storage<Dying>* dying = r.find_storage<Dying>();
    for (std::size_t i = minions->size(); i-- > 0;) {
      const Entity e = minions->entities()[i];
      // Units already dying are kept out, so the squad cannot be handed to one of them.
      if (e == unit || (dying != nullptr && dying->contains(e))) continue;
      if (minions->components()[i].leader == unit) followers.push_back(e);
    }
  }
  promote_squad_leader(world, unit, followers);
}

// Takes the dying group out of its list first and moves the selection afterwards, and the latter
// happens just when the dying unit was the lead. The DosGroupIndex must still be on the unit,
// since its number finds the list.
void hand_over_selection(World& world, Entity dying) {
  Registry& r = world.registry;
  DosSelectionLists* lists = r.ctx().find<DosSelectionLists>();
  const DosGroupIndex* index = r.try_get<DosGroupIndex>(dying);
  std::array<std::uint8_t, 241>* list = nullptr;
  std::size_t list_number = 0;
  if (lists != nullptr && index != nullptr && index->group < kDosGroupCount) {
    const std::uint8_t g = index->group;
    for (std::size_t i = 0; i < lists->lists.size() && list == nullptr; ++i) {
      for (const std::uint8_t b : lists->lists[i]) {
        if (b == g) {
          list = &lists->lists[i];
          list_number = i;
          break;
        }
      }
    }
  }
  // Read before the markers are removed below. A selected unit also counts as the lead when no
  // selected entity carries the lead marker.
  const bool lead = r.all_of<Selected>(dying) && (r.all_of<SelectedLead>(dying) || !selection_lead_exists(r));
  if (list == nullptr) {
    r.remove<Selected>(dying);
    r.remove<SelectedLead>(dying);
    if (lead) cut_radio(world);
    return;
  }

  auto& bytes = *list;
  const std::uint8_t g = index->group;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i] == g) {
      bytes[i] = kEmpty;
      break;
    }
  }
  // The lead entry passes to the first member left, or stays 255 if none is, so it does not name
  // the dying group.
  if (bytes[0] == g) {
    bytes[0] = kEmpty;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      if (bytes[i] != kEmpty) {
        bytes[0] = bytes[i];
        break;
      }
    }
  }
  std::size_t n = 0;
  std::uint8_t remaining = kEmpty;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i] == kEmpty) continue;
    ++n;
    remaining = bytes[i];
  }
  // A list needs two groups to go on. With 5, 5, 9 and group 5 dying, the steps above leave 9 as
  // the lead and sole member, so n is 1; the list is wiped and group 9 is selected by itself.
  const bool emptied = n < 2;
  if (emptied) bytes.fill(kEmpty);

  r.remove<Selected>(dying);
  r.remove<SelectedLead>(dying);
  if (!lead) return;

  Entity next = kNullEntity;
  if (emptied) {
    if (n == 1) next = group_leader_by_index(r, remaining);
  } else {
    next = nearest_member_leader(r, bytes, dying);
  }
  if (next == kNullEntity) {
    cut_radio(world);
    return;
  }
  if (emptied) {
    clear_selection(r);
    r.emplace_or_replace<Selected>(next);
    r.emplace_or_replace<SelectedLead>(next);
  } else {
    const DosGroupIndex* next_index = r.try_get<DosGroupIndex>(next);
    // The nearest group takes over as lead, replacing the first member put into entry 0 above,
    // before the list is selected.
    bytes[0] = next_index != nullptr ? next_index->group : kEmpty;
    select_group_list(r, list_number);
  }
  r.ctx().insert_or_assign(DosSelectionHandover{next});
}

}  // namespace vorn
