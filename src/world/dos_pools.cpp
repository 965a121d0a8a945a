/*
 * Hands slot numbers to blast bodies and projectiles as they are made, takes them back as they are
 * destroyed, and answers whether an actor stands in or beside a map square. The slot work runs
 * from registry listeners: construction writes pool_slot into the component, and destruction reads
 * it back to empty that place. The effect pool also carries search_from, which both of its
 * listeners keep true. The neighbour query does not touch the pools.
 */
#include "world/dos_pools.hpp"

#include <algorithm>
#include <vector>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {
namespace {

// The first free slot from `from` on (the caller knows none lies below it), else a new one.
std::int32_t take_slot(std::vector<Entity>& pool, Entity e, std::size_t from = 0) {
  for (std::size_t i = from; i < pool.size(); ++i) {
    if (pool[i] == kNullEntity) {
      pool[i] = e;
      return static_cast<std::int32_t>(i);
    }
  }
  pool.push_back(e);
  return static_cast<std::int32_t>(pool.size() - 1);
}

// Only a slot that still names this entity is freed, so a stale slot number never frees another's.
bool free_slot(std::vector<Entity>& pool, std::int32_t slot, Entity e) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < pool.size() && pool[static_cast<std::size_t>(slot)] == e) {
    // The place is emptied, not erased, so the numbers held by the entities behind it stay valid.
    pool[static_cast<std::size_t>(slot)] = kNullEntity;
    return true;
  }
  return false;
}

std::vector<Entity>* projectile_pool(Registry& registry, const Projectile& p) {
  auto* pools = registry.ctx().find<DosProjectilePools>();
  if (pools == nullptr) return nullptr;
  return &pools->pools[p.straight_walker != 0 ? 0 : 1];
}

constexpr std::int32_t kNeighbourOffsets[9] = {0, -1, 1, -17, -16, -15, 15, 16, 17};

bool is_near(std::uint32_t bucket, std::int64_t candidate) {
  for (const std::int32_t offset : kNeighbourOffsets) {
    // Unsigned addition turns a step below zero into a huge number: bucket 0 with offset -1 gives
    // 4294967295, which the 255 limit rejects.
    const std::uint32_t n = bucket + static_cast<std::uint32_t>(offset);
    if (n <= 255 && static_cast<std::int64_t>(n) == candidate) return true;
  }
  return false;
}

void on_blast_body_construct(Registry& registry, Entity e) {
  auto* pool = registry.ctx().find<DosFxPool>();
  if (pool == nullptr) return;
  const std::int32_t slot = take_slot(pool->slots, e, std::min(pool->search_from, pool->slots.size()));
  registry.get<BlastBody>(e).pool_slot = slot;
  // No slot below search_from is free. With 0 to 4 taken and 2 then freed, the mark drops to 2;
  // the next body takes 2 and sets it to 3, and the one after walks past 3 and 4 and appends 5.
  pool->search_from = static_cast<std::size_t>(slot) + 1;
}

void on_blast_body_destroy(Registry& registry, Entity e) {
  auto* pool = registry.ctx().find<DosFxPool>();
  if (pool == nullptr) return;
  const std::int32_t slot = registry.get<BlastBody>(e).pool_slot;
  if (free_slot(pool->slots, slot, e)) pool->search_from = std::min(pool->search_from, static_cast<std::size_t>(slot));
}

void on_projectile_construct(Registry& registry, Entity e) {
  Projectile& p = registry.get<Projectile>(e);
  if (auto* pool = projectile_pool(registry, p)) p.pool_slot = take_slot(*pool, e);
}

// Both pools are tested: a projectile whose pool flag changed in flight still frees its slot.
void on_projectile_destroy(Registry& registry, Entity e) {
  const Projectile& p = registry.get<Projectile>(e);
  auto* pools = registry.ctx().find<DosProjectilePools>();
  if (pools == nullptr) return;
  // The same number may belong to another projectile in the other pool; free_slot compares the
  // entity, so that one keeps its place.
  for (std::vector<Entity>& pool : pools->pools) free_slot(pool, p.pool_slot, e);
}

}  // namespace

void install_dos_pools(Registry& registry) {
  registry.ctx().emplace<DosFxPool>();
  // Only components made after this connection receive a slot.
  registry.on_construct<BlastBody>().connect(&on_blast_body_construct);
  registry.on_destroy<BlastBody>().connect(&on_blast_body_destroy);
  registry.ctx().emplace<DosProjectilePools>();
  registry.on_construct<Projectile>().connect(&on_projectile_construct);
  registry.on_destroy<Projectile>().connect(&on_projectile_destroy);
}

bool actors_near_bucket(const Registry& registry, std::uint32_t bucket) {
  if (const auto* buckets = registry.ctx().find<DosRobotBuckets>()) {
    for (const std::int32_t offset : kNeighbourOffsets) {
      const std::uint32_t n = bucket + static_cast<std::uint32_t>(offset);
      // The range test must come first, as it keeps the index inside the bucket table.
      if (n <= 255 && !buckets->buckets[n].empty()) return true;
    }
    return false;
  }
  const Storage<DosActorSlot>* slots = registry.find_storage<DosActorSlot>();
  const Storage<Transform>* transforms = registry.find_storage<Transform>();
  const Storage<Dying>* dying = registry.find_storage<Dying>();
  if (slots == nullptr || transforms == nullptr) return false;
  for (const Entity e : slots->entities()) {
    const Transform* t = transforms->try_get(e);
    if (t == nullptr || (dying != nullptr && dying->contains(e))) continue;
    // Sixteen squares make a row: x 300, y 200 gives 1 * 16 + 2 = 18.
    const std::int64_t b = static_cast<std::int64_t>(t->y >> 7) * 16 + (t->x >> 7);
    if (b >= 0 && b <= 255 && is_near(bucket, b)) return true;
  }
  return false;
}

}  // namespace vorn
