#pragma once
#include "ecs/registry.hpp"

namespace vorn {

// The entity's component, added with its defaults when missing.
template <typename T>
T& get_or_add(Registry& registry, Entity entity) {
  if (T* found = registry.try_get<T>(entity)) return *found;
  return registry.emplace<T>(entity);
}

}  // namespace vorn
