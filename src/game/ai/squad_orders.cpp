#include "game/ai/squad_orders.hpp"

#include "ecs/registry.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

template <typename T>
void copy_record(Registry& r, Entity from, Entity to) {
  // Copied by value first: emplacing on `to` may move the storage that `from`'s record lives in.
  if (const T* record = r.try_get<T>(from)) {
    const T copy = *record;
    r.emplace_or_replace<T>(to, copy);
  }
}

}  // namespace

void ai_copy_orders(World& world, Entity from, Entity to) {
  Registry& r = world.registry;
  if (!r.valid(from) || !r.valid(to) || from == to) return;
  copy_record<AiSquad>(r, from, to);
  copy_record<DosGroupOrder>(r, from, to);
  copy_record<InitialAiOrder>(r, from, to);
}

}  // namespace vorn
