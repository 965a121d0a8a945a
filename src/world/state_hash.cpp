/*
 * Folds the simulation state of a World into one 64-bit number, so that two worlds can be compared
 * cheaply. Global values go in first, then actors, buildings, items, zones and rocks, each
 * gathered into a list and sorted by key so that storage order has no effect, and finally a sum
 * over the projectiles. The order and width of every write shape the result: moving, adding or
 * widening one changes the hash for the same state.
 */
#include "world/state_hash.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "world/commands/stable_id.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// FNV-1a: each byte is XORed in before the multiplication. Wider values are split by shifts, low
// byte first, so the result does not depend on the machine's byte order.
class Fnv64 {
 public:
  void byte(std::uint8_t b) { h_ = (h_ ^ b) * kFnv64Prime; }
  void u16(std::uint16_t v) {
    byte(static_cast<std::uint8_t>(v));
    byte(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = kFnv64Offset;
};

// The storages the fingerprint reads, looked up once per call.
struct Stores {
  // A lookup may give null for a component type the registry has no storage for, which is why the
  // helpers and each section below test the pointers.
  explicit Stores(const Registry& r)
      : slot(r.find_storage<DosActorSlot>()),
        transform(r.find_storage<Transform>()),
        owner(r.find_storage<OwnerTeam>()),
        health(r.find_storage<Health>()),
        waypoint(r.find_storage<Waypoint>()),
        target(r.find_storage<CombatTarget>()),
        infantry(r.find_storage<DosInfantry>()),
        attack_point(r.find_storage<DosAttackPoint>()),
        animation(r.find_storage<Animation>()),
        heading(r.find_storage<Heading>()),
        minion(r.find_storage<Minion>()),
        grenades(r.find_storage<Grenades>()),
        group_order(r.find_storage<DosGroupOrder>()),
        group_index(r.find_storage<DosGroupIndex>()),
        unload(r.find_storage<DosApcUnloadOrder>()),
        dying(r.find_storage<Dying>()),
        building(r.find_storage<Building>()),
        production(r.find_storage<Production>()),
        item(r.find_storage<DosItem>()),
        flame(r.find_storage<DosFlame>()),
        zone(r.find_storage<DosZone>()),
        rock(r.find_storage<Rock>()),
        projectile(r.find_storage<Projectile>()) {}

  template <typename T>
  static const T* get(const Storage<T>* s, Entity e) {
    // A missing storage and a missing component both come back as null, so callers need only one
    // test.
    return s == nullptr ? nullptr : s->try_get(e);
  }
  template <typename T>
  static bool has(const Storage<T>* s, Entity e) {
    return s != nullptr && s->contains(e);
  }

  const Storage<DosActorSlot>* slot;
  const Storage<Transform>* transform;
  const Storage<OwnerTeam>* owner;
  const Storage<Health>* health;
  const Storage<Waypoint>* waypoint;
  const Storage<CombatTarget>* target;
  const Storage<DosInfantry>* infantry;
  const Storage<DosAttackPoint>* attack_point;
  const Storage<Animation>* animation;
  const Storage<Heading>* heading;
  const Storage<Minion>* minion;
  const Storage<Grenades>* grenades;
  const Storage<DosGroupOrder>* group_order;
  const Storage<DosGroupIndex>* group_index;
  const Storage<DosApcUnloadOrder>* unload;
  const Storage<Dying>* dying;
  const Storage<Building>* building;
  const Storage<Production>* production;
  const Storage<DosItem>* item;
  const Storage<DosFlame>* flame;
  const Storage<DosZone>* zone;
  const Storage<Rock>* rock;
  const Storage<Projectile>* projectile;
};

// An entity paired with the number that decides its place in the hash order.
struct Keyed {
  std::uint32_t key;
  Entity entity;
};

void sort_keyed(std::vector<Keyed>& list) {
  std::sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    // std::sort promises no order for equal elements, so entities sharing a key are ordered by
    // their entity value.
    return to_integral(a.entity) < to_integral(b.entity);
  });
}

// Needs an entity that has both Transform and OwnerTeam, which world_state_hash checks before
// listing it. Most other components are optional and write nothing when absent.
void hash_actor(Fnv64& h, const Registry& registry, const Stores& s, const Keyed& actor) {
  const Entity e = actor.entity;
  h.u32(actor.key);
  const Transform& t = s.transform->get(e);
  h.i32(t.x);
  h.i32(t.y);
  h.byte(s.owner->get(e).team);
  if (const Health* hp = Stores::get(s.health, e)) {
    h.i32(hp->current);
    h.i32(hp->max);
  }
  if (const Waypoint* w = Stores::get(s.waypoint, e)) {
    h.i32(w->x);
    h.i32(w->y);
    h.byte(w->active);
    h.byte(w->bumps);
    h.byte(w->mode);
    h.byte(static_cast<std::uint8_t>(w->order_code));
    h.i32(w->order_x);
    h.i32(w->order_y);
  }
  if (const CombatTarget* c = Stores::get(s.target, e)) {
    // References to other entities go in as stable ids, not as raw entity handles, here and for
    // the leader and the order target below.
    h.u32(stable_id_of(registry, c->target));
    h.byte(c->active);
    h.byte(c->sweep_facing);
    h.byte(c->held);
    h.byte(c->engaged);
  }
  if (const DosInfantry* inf = Stores::get(s.infantry, e)) {
    for (std::uint8_t b : {inf->action_code, inf->frame, inf->substate, inf->look_count, inf->look_direction,
                           inf->look_turn, inf->fidget_timer, inf->look_chance}) {
      h.byte(b);
    }
    // These three bytes are written only when one of them departs from the resting state: bit 0
    // clear in boarding and stowed, and seat 255. An infantryman at rest hashes as if the fields
    // did not exist.
    if ((inf->boarding & 1) != 0 || (inf->stowed & 1) != 0 || inf->seat != 255) {
      h.byte(inf->boarding);
      h.byte(inf->stowed);
      h.byte(inf->seat);
    }
    // Left out at zero, in the same way as the boarding fields above.
    if (inf->burst_counter != 0) h.byte(inf->burst_counter);
  }
  if (const DosAttackPoint* ap = Stores::get(s.attack_point, e)) {
    h.i32(ap->x);
    h.i32(ap->y);
  }
  if (const Animation* a = Stores::get(s.animation, e)) {
    h.byte(a->sequence);
    h.byte(a->frame);
  }
  if (const Heading* hd = Stores::get(s.heading, e)) h.byte(hd->direction);
  if (const Minion* m = Stores::get(s.minion, e)) {
    h.u32(stable_id_of(registry, m->leader));
    h.byte(m->member);
  }
  if (const Grenades* g = Stores::get(s.grenades, e)) h.i32(g->stock);
  if (const DosGroupOrder* o = Stores::get(s.group_order, e)) {
    h.byte(o->kind);
    h.i32(o->x);
    h.i32(o->y);
    h.u32(stable_id_of(registry, o->target));
    h.byte(o->dispatch);
  }
  if (const DosGroupIndex* gi = Stores::get(s.group_index, e)) h.byte(gi->group);
  // Only the presence of the order counts, so a fixed byte marks it and nothing is written without
  // it.
  if (Stores::has(s.unload, e)) h.byte(0x0D);
  // Unlike the optional parts, this writes a byte in both cases.
  h.byte(Stores::has(s.dying, e) ? 1 : 0);
}

// Expects an OwnerTeam and a record that is not negative, both ensured by the caller. Only current
// health goes in here, while actors also hash their maximum.
void hash_building(Fnv64& h, const Stores& s, const Keyed& entry) {
  const Entity e = entry.entity;
  const Building& b = s.building->get(e);
  h.u32(static_cast<std::uint32_t>(b.record));
  h.byte(b.kind);
  h.byte(b.level);
  h.byte(b.state);
  h.byte(s.owner->get(e).team);
  if (const Health* hp = Stores::get(s.health, e)) h.i32(hp->current);
  h.byte(Stores::has(s.dying, e) ? 1 : 0);
  if (const Production* p = Stores::get(s.production, e)) {
    h.byte(p->item.kind);
    h.byte(p->item.vehicle);
    h.byte(p->item.cannon);
    h.byte(p->active);
    std::uint32_t bits = 0;
    for (float v : {p->remaining, p->total, p->cooldown}) {
      // Floats are hashed by their exact bits, so the smallest difference shows, and 0.0 and -0.0
      // give different results. The copy avoids reading a float through an integer pointer.
      std::memcpy(&bits, &v, sizeof bits);
      h.u32(bits);
    }
    h.byte(p->under_way);
    std::memcpy(&bits, &p->carried, sizeof bits);
    h.u32(bits);
  }
}

void hash_item(Fnv64& h, const Stores& s, const Keyed& entry) {
  const Entity e = entry.entity;
  const DosItem& it = s.item->get(e);
  h.u32(static_cast<std::uint32_t>(it.slot));
  h.byte(it.kind);
  h.i32(it.x);
  h.i32(it.y);
  h.byte(it.hull_health);
  h.byte(it.team_code);
  // An item whose facing and lid values are all zero adds no bytes for them; if one is set, all
  // three are written.
  if (it.facing_frame != 0 || it.lid_frame != 0 || it.lid_step != 0) {
    h.byte(it.facing_frame);
    h.byte(it.lid_frame);
    h.byte(static_cast<std::uint8_t>(it.lid_step));
  }
  if (const DosFlame* f = Stores::get(s.flame, e)) {
    h.byte(f->frame);
    h.byte(f->fuel);
    h.byte(f->team);
  }
  // Items are listed without an owner test, so the team is optional here.
  if (const OwnerTeam* o = Stores::get(s.owner, e)) h.byte(o->team);
}

}  // namespace

std::uint64_t world_state_hash(const World& world) {
  const Registry& registry = world.registry;
  const Stores s(registry);
  Fnv64 h;

  h.u32(world.dos_pass);
  h.u16(world.rng_main);
  std::uint64_t accumulator_bits = 0;
  // The accumulator's bits are copied unrounded, so worlds that differ by a fraction of a pass get
  // different hashes.
  std::memcpy(&accumulator_bits, &world.pass_accumulator, sizeof accumulator_bits);
  h.u64(accumulator_bits);
  for (std::int32_t factor : world.team_factors) h.i32(factor);
  h.byte(world.table_rebuild_done);

  std::vector<Keyed> list;
  // Without one of these storages no entity could pass the test below, so the whole section is
  // skipped and adds nothing.
  if (s.slot != nullptr && s.transform != nullptr && s.owner != nullptr) {
    list.reserve(s.slot->size());
    for (std::size_t i = 0; i < s.slot->size(); ++i) {
      const Entity e = s.slot->entities()[i];
      // hash_actor calls get on both components without a null test, so entities lacking either
      // must be kept out here.
      if (s.transform->contains(e) && s.owner->contains(e)) {
        list.push_back(Keyed{static_cast<std::uint32_t>(s.slot->components()[i].slot), e});
      }
    }
    sort_keyed(list);
    for (const Keyed& actor : list) hash_actor(h, registry, s, actor);
  }

  if (s.building != nullptr && s.owner != nullptr) {
    list.clear();
    for (std::size_t i = 0; i < s.building->size(); ++i) {
      const Entity e = s.building->entities()[i];
      const std::int32_t record = s.building->components()[i].record;
      // Buildings with a negative record have no usable key and stay out of the hash.
      if (record >= 0 && s.owner->contains(e)) list.push_back(Keyed{static_cast<std::uint32_t>(record), e});
    }
    sort_keyed(list);
    for (const Keyed& entry : list) hash_building(h, s, entry);
  }

  if (s.item != nullptr) {
    list.clear();
    for (std::size_t i = 0; i < s.item->size(); ++i) {
      const std::int32_t slot = s.item->components()[i].slot;
      // A negative slot keeps an item out, as a negative record does for buildings.
      if (slot >= 0) list.push_back(Keyed{static_cast<std::uint32_t>(slot), s.item->entities()[i]});
    }
    sort_keyed(list);
    for (const Keyed& entry : list) hash_item(h, s, entry);
  }

  if (s.zone != nullptr && s.owner != nullptr) {
    list.clear();
    for (std::size_t i = 0; i < s.zone->size(); ++i) {
      const Entity e = s.zone->entities()[i];
      if (s.owner->contains(e)) list.push_back(Keyed{s.zone->components()[i].id, e});
    }
    sort_keyed(list);
    for (const Keyed& entry : list) {
      const DosZone& z = s.zone->get(entry.entity);
      h.u32(z.id);
      h.byte(s.owner->get(entry.entity).team);
      for (std::uint16_t v : z.rect) h.u16(v);
      h.u32(z.value);
      h.byte(z.state);
    }
  }

  if (s.rock != nullptr) {
    list.clear();
    for (std::size_t i = 0; i < s.rock->size(); ++i) {
      const Rock& r = s.rock->components()[i];
      // With y in the high half, rocks sort by row and then by column: tile (5, 2) gets key
      // 131077.
      list.push_back(Keyed{static_cast<std::uint32_t>(r.tile_x) | (static_cast<std::uint32_t>(r.tile_y) << 16),
                           s.rock->entities()[i]});
    }
    sort_keyed(list);
    for (const Keyed& entry : list) {
      h.u32(entry.key);
      if (const Health* hp = Stores::get(s.health, entry.entity)) h.i32(hp->current);
      h.byte(Stores::has(s.dying, entry.entity) ? 1 : 0);
    }
  }

  // Projectiles are summed, so their storage order cannot matter.
  std::uint32_t count = 0;
  // Each projectile is hashed on its own from the same starting value. Unsigned addition wraps and
  // gives the same total in any order, so no key or sort is needed.
  std::uint64_t sum = 0;
  if (s.projectile != nullptr && s.transform != nullptr) {
    for (std::size_t i = 0; i < s.projectile->size(); ++i) {
      const Entity e = s.projectile->entities()[i];
      const Transform* t = s.transform->try_get(e);
      // A projectile without a Transform is left out of both the sum and the count.
      if (t == nullptr) continue;
      const Projectile& p = s.projectile->components()[i];
      Fnv64 one;
      one.i32(t->x);
      one.i32(t->y);
      one.i32(p.damage);
      one.u32(stable_id_of(registry, p.target));
      sum += one.value();
      ++count;
    }
  }
  h.u32(count);
  h.u64(sum);
  return h.value();
}

}  // namespace vorn
