#include "game/groups/succession.hpp"

#include <algorithm>
#include <vector>

#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_speech.hpp"
#include "core/config/settings_units.hpp"
#include "ecs/registry.hpp"
#include "game/ai/squad_orders.hpp"
#include "game/groups/group_orders.hpp"
#include "game/groups/route_legs.hpp"
#include "world/commands/lead_slots.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kFollowSlack2 = 256;  // 16 pixels, squared

template <typename T>
void move_record(Registry& r, Entity from, Entity to) {
  if (const T* record = r.try_get<T>(from)) {
    const T copy = *record;
    r.emplace_or_replace<T>(to, copy);
  }
}

// The follower slots a re-formed squad gets: the squad size setting of the kind, else the built-in
// size, less the leader, and never more than the three slots there are.
std::size_t slot_count(const Registry& r, Entity leader) {
  const Robot* robot = r.try_get<Robot>(leader);
  const int kind = robot != nullptr && robot->kind <= 5 ? robot->kind : 0;
  const std::int32_t size = unit_stat_overrides[kind].squad;
  if (size < 1) return kind <= 2 ? 2 : kind == 3 ? 1 : 3;
  if (size == 1) return 1;
  return static_cast<std::size_t>(std::min(size, 4) - 1);
}

void hand_over_voice(Registry& r, Entity old_leader, Entity successor) {
  UnitRadio* radio = r.ctx().find<UnitRadio>();
  if (radio == nullptr) return;
  if (radio->caller == old_leader) radio->caller = successor;
  const std::int32_t kind = unit_voice_kind(r, successor);
  if (kind == 0) return;
  const auto voice = static_cast<std::uint8_t>(kind & 0xFF);
  if (radio->pending.speaker == old_leader) {
    radio->pending.speaker = successor;
    radio->pending.speaker_kind = voice;
  }
  if (UnitSpeechEvent* line = r.ctx().find<UnitSpeechEvent>(); line != nullptr && line->speaker == old_leader) {
    line->speaker = successor;
    line->speaker_kind = voice;
  }
}

void hand_over_selection_marks(Registry& r, Entity old_leader, Entity successor) {
  if (!r.valid(old_leader) || !r.all_of<Selected>(old_leader)) return;
  r.emplace_or_replace<Selected>(successor);
  if (r.all_of<SelectedLead>(old_leader)) {
    r.remove<SelectedLead>(old_leader);
    r.emplace_or_replace<SelectedLead>(successor);
  }
}

void hand_over_squad_records(Registry& r, Entity old_leader, Entity successor) {
  move_record<SquadTimers>(r, old_leader, successor);
  move_record<SquadCombat>(r, old_leader, successor);
  move_record<SquadRadioReport>(r, old_leader, successor);
  move_record<DosGroupFormation>(r, old_leader, successor);
  if (r.all_of<DosGroupRoute>(old_leader)) {
    r.emplace_or_replace<DosGroupRoute>(successor);
  } else {
    r.remove<DosGroupRoute>(successor);
  }
  // The successor takes the number before the old leader lets it go, so the number never looks
  // dissolved.
  if (const DosGroupIndex* index = r.try_get<DosGroupIndex>(old_leader)) {
    const std::uint8_t group = index->group;
    r.emplace_or_replace<DosGroupIndex>(successor, DosGroupIndex{group});
    r.emplace_or_replace<DosDeadGroup>(old_leader, DosDeadGroup{group});
  }
  r.remove<SquadTimers>(old_leader);
  r.remove<SquadCombat>(old_leader);
  r.remove<SquadRadioReport>(old_leader);
  r.remove<DosGroupFormation>(old_leader);
  r.remove<DosGroupRoute>(old_leader);
  r.remove<DosGroupIndex>(old_leader);
}

void hand_over_grenades(Registry& r, Entity old_leader, Entity successor) {
  // A grenadier's stock is its own share of a crate and goes with it.
  if (r.all_of<DosGrenadeCarrier>(old_leader)) return;
  const Grenades* stock = r.try_get<Grenades>(old_leader);
  if (stock == nullptr || stock->stock <= 0) return;
  const std::int32_t count = stock->stock;
  Grenades* own = r.try_get<Grenades>(successor);
  if (own == nullptr) own = &r.emplace<Grenades>(successor);
  own->stock += count;
  r.remove<Grenades>(old_leader);
}

void follow_leaders(World& world) {
  Registry& r = world.registry;
  // Read-only until a follower is sent on: a writable look-up of every follower's records each
  // pass would name them all among the written ones that the kept indexes compare.
  const Registry& cr = r;
  // Infantry and the other units with steps of their own are left out by the view: sending a
  // follower on adds or removes none of those records, so the list is the one the walk gave.
  std::vector<Entity> followers;
  for (const Entity e : r.view<Minion, Transform, Waypoint, CombatTarget>(
           exclude<Dying, DosInfantry, DosWildlifeShot, DosFlagRunner, DosInfantryTerrainFire>)) {
    followers.push_back(e);
  }
  for (const Entity e : followers) {
    const Minion minion = cr.get<Minion>(e);
    const Entity leader = minion.leader;
    if (!r.valid(leader) || r.all_of<Dying>(leader) || !r.all_of<Transform>(leader)) continue;
    if ((cr.get<Waypoint>(e).active & 1) != 0 || (cr.get<CombatTarget>(e).active & 1) != 0) continue;
    const Transform lead = cr.get<Transform>(leader);
    const std::int64_t sx = static_cast<std::int64_t>(lead.x) + minion.dx;
    const std::int64_t sy = static_cast<std::int64_t>(lead.y) + minion.dy;
    const Transform at = cr.get<Transform>(e);
    const std::int64_t dx = sx - at.x;
    const std::int64_t dy = sy - at.y;
    if (dx * dx + dy * dy <= kFollowSlack2) continue;
    cancel_move_orders(world, e);
    Waypoint& w = r.get<Waypoint>(e);
    w.x = static_cast<std::int32_t>(sx);
    w.y = static_cast<std::int32_t>(sy);
    w.active = 1;
  }
}

bool leader_gone(const Registry& r, Entity leader) {
  return !r.valid(leader) || r.all_of<Dying>(leader) || !r.any_of<Robot, Vehicle>(leader);
}

// Whether any squad with a member not dying has lost its leader. Members of one squad mostly stand
// together in the storage, so each run of them asks once.
bool any_leader_gone(const Registry& r, const Storage<Minion>& minions, const Storage<Dying>* dying) {
  const Entity* const entities = minions.entities().data();
  const Minion* const records = minions.components().data();
  bool asked = false;
  Entity last = kNullEntity;
  for (std::size_t i = minions.size(); i-- > 0;) {
    if (dying != nullptr && dying->contains(entities[i])) continue;
    const Entity leader = records[i].leader;
    if (asked && leader == last) continue;
    if (leader_gone(r, leader)) return true;
    asked = true;
    last = leader;
  }
  return false;
}

}  // namespace

void promote_squad_leader(World& world, Entity old_leader, const std::vector<Entity>& followers) {
  Registry& r = world.registry;
  std::vector<Entity> sorted;
  for (const Entity f : followers) {
    if (r.valid(f) && r.all_of<Minion>(f)) sorted.push_back(f);
  }
  if (sorted.empty()) return;
  std::sort(sorted.begin(), sorted.end(), [&](Entity a, Entity b) {
    const std::uint8_t ma = r.get<Minion>(a).member;
    const std::uint8_t mb = r.get<Minion>(b).member;
    if (ma != mb) return ma < mb;
    return to_integral(a) < to_integral(b);
  });
  const Entity successor = sorted.front();
  sorted.erase(sorted.begin());
  r.remove<Minion>(successor);

  ai_copy_orders(world, old_leader, successor);
  const bool alive = r.valid(old_leader);
  if (!is_native_mode(world)) {
    hand_over_selection_marks(r, old_leader, successor);
    hand_over_lead_slot(world, old_leader, static_cast<std::int32_t>(stable_id_of(r, successor)));
    hand_over_voice(r, old_leader, successor);
    r.ctx().emplace<DosLeaderSuccessions>().pairs.emplace_back(to_integral(old_leader), to_integral(successor));
  }
  if (alive) {
    hand_over_squad_records(r, old_leader, successor);
    hand_over_grenades(r, old_leader, successor);
  }

  if (r.all_of<DosInfantry>(successor)) {
    for (const Entity f : sorted) r.get<Minion>(f).leader = successor;
    hand_over_leader_orders(world, old_leader, successor);
    return;
  }
  const std::size_t slots = slot_count(r, successor);
  for (std::size_t i = 1; i <= sorted.size(); ++i) {
    Minion& m = r.get<Minion>(sorted[i - 1]);
    m.leader = successor;
    m.dx = i <= slots ? squad_slot_offsets.x[i - 1] : 0;
    m.dy = i <= slots ? squad_slot_offsets.y[i - 1] : 0;
    m.member = static_cast<std::uint8_t>(i);
  }
}

void run_leader_succession_pass(World& world) {
  Registry& r = world.registry;
  // Ordered by the old leader's entity value: the order of promotions decides the order of the
  // selection and radio hand-overs, so it must not come from a hash. Each squad's followers stay in
  // the order of the walk (from the back of the storage). The buffer only carries capacity from
  // pass to pass.
  struct Member {
    std::uint32_t leader;
    std::uint32_t order;
    Entity entity;
  };
  thread_local std::vector<Member> members;
  members.clear();
  // With every leader still there no squad is promoted: the list and its sort are spared.
  const Storage<Dying>* dying = r.find_storage<Dying>();
  if (const Storage<Minion>* minions = r.find_storage<Minion>();
      minions != nullptr && any_leader_gone(r, *minions, dying)) {
    for (std::size_t i = minions->size(); i-- > 0;) {
      const Entity e = minions->entities()[i];
      if (dying != nullptr && dying->contains(e)) continue;
      members.push_back(Member{to_integral(minions->components()[i].leader),
                               static_cast<std::uint32_t>(members.size()), e});
    }
  }
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return a.leader != b.leader ? a.leader < b.leader : a.order < b.order;
  });
  const std::vector<Member>& squads = members;
  for (std::size_t begin = 0; begin < squads.size();) {
    std::size_t end = begin + 1;
    while (end < squads.size() && squads[end].leader == squads[begin].leader) ++end;
    const Entity leader{squads[begin].leader};
    if (leader_gone(r, leader)) {
      std::vector<Entity> followers;
      followers.reserve(end - begin);
      for (std::size_t i = begin; i < end; ++i) followers.push_back(squads[i].entity);
      promote_squad_leader(world, leader, followers);
    }
    begin = end;
  }
  follow_leaders(world);
}

}  // namespace vorn
