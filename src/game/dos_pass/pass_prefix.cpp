#include "game/dos_pass/pass_prefix.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"
#include "game/mission/zone_capture.hpp"
#include "game/movement/walk_turn.hpp"
#include "world/components/context_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/groups/group_leader.hpp"
#include "world/world.hpp"

namespace vorn {

void ai_zone_pass(World&) {}

namespace {

std::int32_t round_half_away(double v) { return static_cast<std::int32_t>(std::round(v)); }

void recolour_flags(World& world) {
  Registry& r = world.registry;
  // Taken once: the walk only writes colours, which the zones do not depend on.
  const KeptZones& zones = kept_zones(r);
  for (const Entity e : r.view<Flag, TileFootprint>(Exclude<Dying>{})) {
    const TileFootprint& tile = std::as_const(r).get<TileFootprint>(e);
    const Entity zone = zones.at(tile.tile_x, tile.tile_y);
    int b = 4;
    if (zone != kNullEntity) {
      if (const OwnerTeam* owner = std::as_const(r).try_get<OwnerTeam>(zone); owner != nullptr && owner->team <= 4) {
        b = owner->team == 0 ? 4 : owner->team - 1;
      }
    }
    // Written only when the colour changes: a counted write of the flags makes the kept zones and
    // flag tiles, which every mover asks for, be gathered again.
    const auto mask = static_cast<std::uint8_t>(~(1u << b));
    if (std::as_const(r).get<Flag>(e).colour_mask != mask) r.get<Flag>(e).colour_mask = mask;
  }
}

void territory_shares(World& world) {
  Registry& r = world.registry;
  std::int32_t n = 0;
  std::int32_t owned[5] = {};
  for (const Entity e : r.view<Flag, OwnerTeam, DosZone>(Exclude<Dying>{})) {
    ++n;
    const std::uint8_t team = std::as_const(r).get<OwnerTeam>(e).team;
    if (team >= 1 && team <= 4) ++owned[team];
  }
  for (int t = 1; t <= 4; ++t) {
    world.team_factors[static_cast<std::size_t>(t - 1)] = n == 0 ? 1 : (((owned[t] * 100 / n) >> 2) & 63) + 1;
  }
}

void group_rest_and_alerts(Registry& r) {
  DosGroupRest* rest = r.ctx().find<DosGroupRest>();
  DosFortWarning* warning = r.ctx().find<DosFortWarning>();
  if (rest != nullptr) {
    // Stored whether or not it changed, so the compiler counts the whole row down at once.
    for (std::uint8_t& countdown : rest->rest) countdown = static_cast<std::uint8_t>(countdown != 0 ? countdown - 1 : 0);
  }
  if (warning != nullptr) warning->active_groups = 0;
  if (rest == nullptr) return;
  for (DosGroupLast& alert : rest->last) {
    if (alert.countdown == 0) {
      alert.flags = 0;
      continue;
    }
    if (warning != nullptr && (alert.flags & 1) == 0) ++warning->active_groups;
    if (--alert.countdown == 0) alert.flags = 0;
  }
}

void squad_timers(Registry& r, std::vector<Entity>& renumber) {
  DosFortWarning* warning = r.ctx().find<DosFortWarning>();
  if (Storage<SquadTimers>* timers = r.find_storage<SquadTimers>()) {
    for (std::size_t i = timers->size(); i-- > 0;) {
      const Entity e = timers->entities()[i];
      SquadTimers& t = timers->components()[i];
      const std::int32_t m = round_half_away(static_cast<double>(t.alert) * 17.5);
      t.alert = static_cast<float>(std::max(m - 1, 0)) / 17.5f;
      if (m < 2) {
        t.hold = 0.0f;
      } else {
        const std::int32_t h = round_half_away(static_cast<double>(t.hold) * 17.5);
        t.hold = static_cast<float>(std::max(h, 1) - 1) / 17.5f;
      }
      const DosGroupFormation* formation = std::as_const(r).try_get<DosGroupFormation>(e);
      if (warning != nullptr && m >= 1 && (formation == nullptr || (formation->renumber & 1) == 0)) {
        ++warning->active_groups;
      }
      if (m == 1 || (m <= 0 && formation != nullptr && formation->renumber == 1)) renumber.push_back(e);
    }
  }
  if (Storage<DosGroupFormation>* formations = r.find_storage<DosGroupFormation>()) {
    for (std::size_t i = 0; i < formations->size(); ++i) {
      const Entity e = formations->entities()[i];
      if (formations->components()[i].renumber == 1 && !r.all_of<SquadTimers>(e)) renumber.push_back(e);
    }
  }
}

void renumber_groups(Registry& r, const std::vector<Entity>& leaders) {
  std::vector<Entity> members;
  for (const Entity g : leaders) {
    members.clear();
    for (const Entity e : r.view<Minion>(Exclude<Dying>{})) {
      const Minion& m = r.get<Minion>(e);
      if (m.leader == g && m.member != 0) members.push_back(e);
    }
    std::sort(members.begin(), members.end(), [&](Entity a, Entity b) {
      const std::uint8_t ma = r.get<Minion>(a).member;
      const std::uint8_t mb = r.get<Minion>(b).member;
      if (ma != mb) return ma < mb;
      return to_integral(a) < to_integral(b);
    });
    std::uint8_t number = 0;
    for (const Entity e : members) r.get<Minion>(e).member = ++number;
    if (DosGroupFormation* formation = r.try_get<DosGroupFormation>(g)) formation->renumber = 0;
  }
}

struct SlottedActor {
  std::int32_t slot;
  Entity entity;
  std::uint32_t at;        // position in the storage walk; not part of the order
  const Transform* place;  // found by the walk's own test; not part of the order
};

// The bucket build's sort buffers, kept by the World so a pass allocates nothing for them, and the
// last pass's order (storage-walk positions in sorted order), which usually still sorts this one.
struct DosBucketSortBuffer {
  std::vector<SlottedActor> pairs;
  std::vector<SlottedActor> scratch;
  std::vector<std::uint32_t> last_order;
  // Each sorted actor's position record, kept with what the sorted list was made from: while no
  // storage but the churning ones (see LayoutChurn) has gained or lost an element and no slot was
  // handed out (the slot storage's write count), the same actors pass the tests in the same order
  // and the records stay where they were, so a pass only files them again by where they now stand.
  // Hidden groups ask the actors' leaders, which are not among the things kept, so they always make
  // it afresh.
  std::vector<const Transform*> places;
  std::uint64_t made_at = ~std::uint64_t{0};
  const StorageBase* made_slots = nullptr;
  std::uint64_t made_slot_writes = 0;
  const StorageBase* made_transforms = nullptr;
  const StorageBase* made_dying = nullptr;
};

// Walks the slots for the actors the buckets take (placed, not dying, not in a hidden group) and puts
// them in turn order, noting each one's position record.
void sort_actors(const Registry& r, DosBucketSortBuffer& sort_buffer, const Storage<DosActorSlot>* slots,
                 const Storage<Transform>* transforms, const Storage<Dying>* dying, const Storage<DosGroupHidden>* hidden,
                 bool any_hidden) {
  std::vector<SlottedActor>& pairs = sort_buffer.pairs;
  pairs.clear();
  if (slots != nullptr) {
    // Read once: the walk only appends to the sort buffer.
    const std::size_t count = slots->size();
    const Entity* entities = slots->entities().data();
    const DosActorSlot* slot_of = slots->components().data();
    for (std::size_t i = 0; i < count; ++i) {
      const Entity e = entities[i];
      const Transform* place = read_stored(transforms, e);
      if (place == nullptr || held_by(dying, e)) continue;
      if (any_hidden && hidden->contains(group_leader_or_self(r, e))) continue;
      pairs.push_back(SlottedActor{slot_of[i].slot, e, static_cast<std::uint32_t>(pairs.size()), place});
    }
  }
  // Entities are all different, so the order is unique however it is reached: the last pass's order
  // usually still holds, a list already in it needs no sort, and one in the opposite order (slots
  // handed out against the storage's order) only needs turning round.
  const auto before = [](const SlottedActor& a, const SlottedActor& b) {
    if (a.slot != b.slot) return a.slot < b.slot;
    return to_integral(a.entity) < to_integral(b.entity);
  };
  bool sorted = false;
  if (sort_buffer.last_order.size() == pairs.size()) {
    std::vector<SlottedActor>& scratch = sort_buffer.scratch;
    scratch.clear();
    for (const std::uint32_t at : sort_buffer.last_order) scratch.push_back(pairs[at]);
    sorted = std::is_sorted(scratch.begin(), scratch.end(), before);
    if (sorted) std::swap(pairs, scratch);
  }
  if (!sorted && std::is_sorted(pairs.rbegin(), pairs.rend(), before)) {
    std::reverse(pairs.begin(), pairs.end());
  } else if (!sorted && !std::is_sorted(pairs.begin(), pairs.end(), before)) {
    std::sort(pairs.begin(), pairs.end(), before);
  }
  sort_buffer.last_order.clear();
  sort_buffer.places.clear();
  for (const SlottedActor& p : pairs) {
    sort_buffer.last_order.push_back(p.at);
    sort_buffer.places.push_back(p.place);
  }
}

void build_robot_buckets(Registry& r) {
  const Storage<Transform>* transforms = r.find_storage<Transform>();
  const Storage<Dying>* dying = r.find_storage<Dying>();
  const Storage<DosGroupHidden>* hidden = r.find_storage<DosGroupHidden>();
  const bool any_hidden = hidden != nullptr && !hidden->empty();
  DosBucketSortBuffer& sort_buffer = r.ctx().emplace<DosBucketSortBuffer>();
  const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>();
  const std::uint64_t slot_writes = slots != nullptr ? slots->write_count() : 0;
  const LayoutChurn* churn = r.ctx().find<LayoutChurn>();
  const std::uint64_t layout = held_layout(r, churn != nullptr ? *churn : kNoChurn);
  const bool kept = !any_hidden && sort_buffer.made_at == layout && sort_buffer.made_slots == slots &&
                    sort_buffer.made_slot_writes == slot_writes && sort_buffer.made_transforms == transforms &&
                    sort_buffer.made_dying == dying && sort_buffer.places.size() == sort_buffer.pairs.size();
  if (!kept) sort_actors(r, sort_buffer, slots, transforms, dying, hidden, any_hidden);
  sort_buffer.made_at = layout;
  sort_buffer.made_slots = slots;
  sort_buffer.made_slot_writes = slot_writes;
  sort_buffer.made_transforms = transforms;
  sort_buffer.made_dying = dying;
  const std::vector<SlottedActor>& pairs = sort_buffer.pairs;
  // Rebuilt in place: the buckets keep their capacity from pass to pass.
  DosRobotBuckets* existing = r.ctx().find<DosRobotBuckets>();
  DosRobotBuckets& buckets = existing != nullptr ? *existing : r.ctx().emplace<DosRobotBuckets>();
  for (std::vector<Entity>& bucket : buckets.buckets) bucket.clear();
  // Read once: filing only appends to the buckets.
  const std::size_t count = pairs.size();
  const SlottedActor* sorted = pairs.data();
  const Transform* const* places = sort_buffer.places.data();
  for (std::size_t i = 0; i < count; ++i) {
    const Transform& t = *places[i];
    const auto x = static_cast<std::uint32_t>(t.x);
    const auto y = static_cast<std::uint32_t>(t.y);
    const std::size_t index = (((y >> 7) & 15u) * 16u + (x >> 7)) & 255u;
    std::vector<Entity>& bucket = buckets.buckets[index];
    if (bucket.size() < kDosRobotBucketCapacity) bucket.push_back(sorted[i].entity);
  }
}

}  // namespace

void run_pass_prefix(World& world) {
  Registry& r = world.registry;
  if (world.dos_pass >= 2) recolour_flags(world);
  territory_shares(world);
  ai_zone_pass(world);
  group_rest_and_alerts(r);
  std::vector<Entity> renumber;
  squad_timers(r, renumber);
  if (Storage<DosGroupExperience>* experience = r.find_storage<DosGroupExperience>()) {
    for (DosGroupExperience& x : experience->components()) {
      if ((x.experience & 0xFF) != 0) x.experience = static_cast<std::uint16_t>((x.experience & 0xFF00) | ((x.experience & 0xFF) - 1));
    }
  }
  renumber_groups(r, renumber);
  if (DosAiThreats* threats = r.ctx().find<DosAiThreats>()) threats->threats.clear();
  build_robot_buckets(r);
}

}  // namespace vorn
