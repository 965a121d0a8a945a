#include "world/dos_pools.hpp"

#include <vector>

#include "ecs/registry.hpp"
#include "world/components/context_records.hpp"
#include "world/components/simulation_components.hpp"

namespace vorn {
namespace {

std::int32_t take_slot(std::vector<Entity>& pool, Entity e) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool[i] == kNullEntity) {
      pool[i] = e;
      return static_cast<std::int32_t>(i);
    }
  }
  pool.push_back(e);
  return static_cast<std::int32_t>(pool.size() - 1);
}

// Only a slot that still names this entity is freed, so a stale slot number never frees another's.
void free_slot(std::vector<Entity>& pool, std::int32_t slot, Entity e) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < pool.size() && pool[static_cast<std::size_t>(slot)] == e) {
    pool[static_cast<std::size_t>(slot)] = kNullEntity;
  }
}

std::vector<Entity>* projectile_pool(Registry& registry, const Projectile& p) {
  auto* pools = registry.ctx().find<DosProjectilePools>();
  if (pools == nullptr) return nullptr;
  return &pools->pools[p.straight_walker != 0 ? 0 : 1];
}

void on_blast_body_construct(Registry& registry, Entity e) {
  auto* pool = registry.ctx().find<DosFxPool>();
  if (pool == nullptr) return;
  registry.get<BlastBody>(e).pool_slot = take_slot(pool->slots, e);
}

void on_blast_body_destroy(Registry& registry, Entity e) {
  auto* pool = registry.ctx().find<DosFxPool>();
  if (pool == nullptr) return;
  free_slot(pool->slots, registry.get<BlastBody>(e).pool_slot, e);
}

void on_projectile_construct(Registry& registry, Entity e) {
  Projectile& p = registry.get<Projectile>(e);
  if (auto* pool = projectile_pool(registry, p)) p.pool_slot = take_slot(*pool, e);
}

void on_projectile_destroy(Registry& registry, Entity e) {
  const Projectile& p = registry.get<Projectile>(e);
  if (auto* pool = projectile_pool(registry, p)) free_slot(*pool, p.pool_slot, e);
}

}  // namespace

void install_dos_pools(Registry& registry) {
  registry.ctx().emplace<DosFxPool>();
  registry.on_construct<BlastBody>().connect(&on_blast_body_construct);
  registry.on_destroy<BlastBody>().connect(&on_blast_body_destroy);
  registry.ctx().emplace<DosProjectilePools>();
  registry.on_construct<Projectile>().connect(&on_projectile_construct);
  registry.on_destroy<Projectile>().connect(&on_projectile_destroy);
}

}  // namespace vorn
