#pragma once
// Builders for the production tests: producers with the records the production pass reads, zones,
// and a guard that puts the production tuning and the mission figures back after a test.
#include <cstdint>

#include "core/config/settings.hpp"
#include "ecs/registry.hpp"
#include "game/production/production_notice.hpp"
#include "game/units/production_model.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn::test {

// Restores the gameplay settings, the mission figures and the HUD notice pointer when it goes.
class ProductionScope {
 public:
  ProductionScope() : saved_(cfg::gameplay) {
    set_production_build_rate(16);
    set_production_default_unit_cap(kDefaultUnitCap);
  }
  ~ProductionScope() {
    cfg::gameplay = saved_;
    set_production_build_rate(1);
    set_production_default_unit_cap(kDefaultUnitCap);
    set_hud_production_notice(nullptr);
  }
  ProductionScope(const ProductionScope&) = delete;
  ProductionScope& operator=(const ProductionScope&) = delete;

 private:
  GameplaySettings saved_;
};

struct ProducerSpec {
  std::uint8_t kind = 4;
  std::uint8_t team = 1;
  std::uint16_t tile_x = 10;
  std::uint16_t tile_y = 10;
  std::int32_t health = 100;
  std::int32_t max_health = 100;
  std::int32_t number = -1;  // DOS building number
  bool producer_point = true;
};

inline Entity make_producer(Registry& r, const ProducerSpec& s) {
  const Entity e = r.create();
  Building b;
  b.kind = s.kind;
  b.record = s.number;
  r.emplace<Building>(e, b);
  r.emplace<OwnerTeam>(e, OwnerTeam{s.team});
  r.emplace<TileFootprint>(e, TileFootprint{s.tile_x, s.tile_y, 5, 5});
  r.emplace<Transform>(e, Transform{s.tile_x * 16, s.tile_y * 16});
  r.emplace<Health>(e, Health{s.health, s.max_health});
  r.emplace<Production>(e);
  if (s.producer_point) r.emplace<DosProducer>(e, DosProducer{s.tile_x * 16, s.tile_y * 16 + 16});
  return e;
}

}  // namespace vorn::test
