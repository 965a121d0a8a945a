#pragma once
// Robot groups, boardable hull items and personnel carriers on a small open DOS map, for the boarding
// and unloading tests and the boarding scenario.
#include <cstdint>
#include <vector>

#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "game/dos_world_support.hpp"
#include "game/hulls/boarding.hpp"
#include "game/hulls/crewing.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn::test {

// The match's item-kind table, loaded with the built-in rows while in scope (boardable hulls need a
// loaded table).
class ItemKindTableScope {
 public:
  ItemKindTableScope() : saved_(dos_unit_frame_table) {
    std::vector<DosObjectKindRow> rows;
    dos_unit_frame_table.clear();
    for (int k = 0; k <= 54; ++k) rows.push_back(dos_unit_frame_row(k).value_or(DosObjectKindRow{kNoUnitFrameSprite}));
    dos_unit_frame_table = rows;
  }
  ~ItemKindTableScope() { dos_unit_frame_table = saved_; }
  ItemKindTableScope(const ItemKindTableScope&) = delete;
  ItemKindTableScope& operator=(const ItemKindTableScope&) = delete;

 private:
  std::vector<DosObjectKindRow> saved_;
};

struct BoardingWorld {
  World world;
  Registry& r = world.registry;
  ItemKindTableScope table;

  explicit BoardingWorld(std::uint32_t size = 32) { make_dos_world(world, size, size, 0); }

  void set_class(std::int32_t x, std::int32_t y, std::uint8_t cls) {
    world.dos_map[static_cast<std::size_t>(y) * world.dos_map_width + static_cast<std::size_t>(x)] = cls;
  }

  // A robot that walks by the DOS rules, with the records of an infantry squad member.
  Entity robot(std::int32_t x, std::int32_t y, std::uint8_t team = 1, std::int32_t slot = -1) {
    const Entity e = r.create();
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<FineLocation>(e, FineLocation{static_cast<float>(x), static_cast<float>(y)});
    r.emplace<Velocity>(e);
    r.emplace<MoveSpeed>(e, MoveSpeed{48.0f, 45});
    r.emplace<Heading>(e);
    r.emplace<Animation>(e);
    r.emplace<Waypoint>(e);
    r.emplace<DosInfantry>(e);
    r.emplace<Robot>(e, Robot{1});
    r.emplace<OwnerTeam>(e, OwnerTeam{team});
    r.emplace<Health>(e, Health{30, 30});
    if (slot >= 0) r.emplace<DosActorSlot>(e, DosActorSlot{slot});
    return e;
  }

  // A group leader with group number `group` and a formation record.
  Entity leader(std::int32_t x, std::int32_t y, std::uint8_t group, std::int32_t slot = -1) {
    const Entity e = robot(x, y, 1, slot);
    r.emplace<DosGroupIndex>(e, DosGroupIndex{group});
    DosGroupFormation f;
    f.kind = 0;
    f.saved_kind = 0;
    f.reform_countdown = 0;
    r.emplace<DosGroupFormation>(e, f);
    return e;
  }

  Entity member(Entity lead, std::uint8_t number, std::int32_t x, std::int32_t y, std::int32_t slot = -1) {
    const Entity e = robot(x, y, 1, slot);
    r.emplace<Minion>(e, Minion{lead, 0, 0, number});
    return e;
  }

  // A boardable hull item lying at (x, y): an empty personnel carrier.
  Entity hull_item(std::int32_t x, std::int32_t y, std::int32_t slot) {
    const Entity e = r.create();
    r.emplace<Vehicle>(e, Vehicle{4});
    r.emplace<OwnerTeam>(e, OwnerTeam{0});
    r.emplace<Transform>(e, Transform{x, y});
    r.emplace<FineLocation>(e, FineLocation{static_cast<float>(x), static_cast<float>(y)});
    r.emplace<Velocity>(e);
    r.emplace<MoveSpeed>(e, MoveSpeed{40.0f, 40});
    r.emplace<Heading>(e);
    r.emplace<Animation>(e);
    r.emplace<Waypoint>(e);
    r.emplace<Health>(e, Health{100, 100});
    DosItem item;
    item.slot = slot;
    item.kind = kBoardableHullKind;
    item.x = x;
    item.y = y;
    item.team_code = 0x70;
    r.emplace<DosItem>(e, item);
    return e;
  }

  // Orders the leader's group onto the hull, as a move order onto the item does.
  void order_onto(Entity lead, Entity hull) {
    const DosItem& item = r.get<DosItem>(hull);
    DosGroupOrder order;
    order.kind = 1;
    order.x = item.x;
    order.y = item.y;
    r.emplace_or_replace<DosGroupOrder>(lead, order);
    r.emplace_or_replace<DosItemOrder>(lead, DosItemOrder{hull});
    DosInfantry& inf = r.get<DosInfantry>(lead);
    inf.pickup_kind = 3;
    inf.pickup_target = static_cast<std::int32_t>(to_integral(hull));
    Waypoint& wp = r.get<Waypoint>(lead);
    wp.x = item.x + 4;
    wp.y = item.y - 8;
    wp.active = 1;
  }
};

}  // namespace vorn::test
