/*
 * Keeps the table in the registry's context, so dos_sincos_table runs on the first request only.
 */
#include "world/sincos.hpp"

#include "ecs/registry.hpp"

namespace vorn {
namespace {

struct WorldSincos {
  SincosTable table{};
};

}  // namespace

const SincosTable& world_sincos_table(Registry& registry) {
  if (const WorldSincos* held = registry.ctx().find<WorldSincos>()) return held->table;
  return registry.ctx().emplace<WorldSincos>(WorldSincos{dos_sincos_table()}).table;
}

}  // namespace vorn
