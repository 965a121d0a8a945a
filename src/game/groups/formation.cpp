// Formation slots and the re-form countdown.
#include "game/groups/formation.hpp"
#include "game/hulls/boarding.hpp"

#include <utility>

#include "ecs/registry.hpp"
#include "game/groups/infantry_walk.hpp"
#include "game/groups/route_legs.hpp"
#include "game/movement/walk_seams.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/sincos.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

using Row = std::array<SlotOffset, kFormationSlots>;

// The box row serves kinds 2 and 4 alike.
constexpr Row kBoxRow{{{-32, 48}, {32, 48}, {-32, -48}, {32, -48}, {0, 48}, {0, -48}, {-32, 0},
                       {32, 0}, {-16, 48}, {16, 48}, {-16, -48}, {16, -48}, {-32, 32}, {32, 32},
                       {-32, -32}, {32, -32}, {-32, 16}, {32, 16}, {0, 0}, {32, -16}}};

// Single-file members 13 to 20 wrap past 127 and so stand in front of the leader; that is how the
// squads have always lined up.
constexpr std::array<Row, kFormationRows> kSlotTable{{
    {{{0, 10}, {0, 20}, {0, 30}, {0, 40}, {0, 50}, {0, 60}, {0, 70}, {0, 80}, {0, 90}, {0, 100},
      {0, 110}, {0, 120}, {0, -126}, {0, -116}, {0, -106}, {0, -96}, {0, -86}, {0, -76}, {0, -66},
      {0, -56}}},
    {{{-16, 16}, {16, 16}, {-32, 32}, {0, 32}, {32, 32}, {-48, 48}, {-16, 48}, {16, 48}, {48, 48},
      {-16, 32}, {16, 32}, {-32, 48}, {32, 48}, {-48, 64}, {-32, 64}, {-16, 64}, {0, 64}, {16, 64},
      {32, 64}, {48, 64}}},
    {{{-16, 16}, {0, 16}, {16, 16}, {-16, 32}, {0, 32}, {16, 32}, {-16, 48}, {0, 48}, {16, 48},
      {-16, 64}, {0, 64}, {16, 64}, {-16, 80}, {0, 80}, {16, 80}, {-16, 96}, {0, 96}, {16, 96},
      {-16, 112}, {16, 112}}},
    kBoxRow,
    {{{-16, 0}, {16, 0}, {-32, 0}, {32, 0}, {-48, 0}, {48, 0}, {-64, 0}, {64, 0}, {-80, 0}, {80, 0},
      {-96, 0}, {96, 0}, {-112, 0}, {112, 0}, {-96, -64}, {96, -64}, {-96, 64}, {96, 64}, {0, -112},
      {0, 112}}},
    kBoxRow,
}};

constexpr std::uint8_t kMaxMember = 20;

// The sine table and the positions' storage, held by the World for the slot of every robot standing
// in formation (each asks each pass). While the registry has no positions' storage it is looked for
// again only once the layout count has moved: one made since answers as the missing one did until it
// gains an element, which moves the count.
struct SlotReads {
  std::uint64_t found_at = ~std::uint64_t{0};
  const Storage<Transform>* transforms = nullptr;
  const SincosTable* table = nullptr;
};

// Out of line: it runs a few times a pass, while the held answer serves every robot in a slot.
[[gnu::noinline]] const SlotReads& find_slot_reads(Registry& r) {
  SlotReads* found = r.ctx().find<SlotReads>();
  SlotReads& kept = found != nullptr ? *found : r.ctx().emplace<SlotReads>();
  kept.found_at = r.layout_changes();
  kept.transforms = std::as_const(r).find_storage<Transform>();
  kept.table = &world_sincos_table(r);
  return kept;
}

inline const SlotReads& slot_reads(Registry& r) {
  const SlotReads* kept = r.ctx().find<SlotReads>();
  // Once found, the storage stands for good (storages are never removed), and so does the table (a
  // context variable nothing replaces).
  if (kept != nullptr && (kept->transforms != nullptr || kept->found_at == r.layout_changes())) [[likely]] return *kept;
  return find_slot_reads(r);
}

}  // namespace

const std::array<std::array<SlotOffset, kFormationSlots>, kFormationRows>& formation_slot_table() {
  return kSlotTable;
}

std::optional<MapPoint> formation_slot_of(World& world, Entity e, std::uint32_t force) {
  // Reading only (but for the boarding start): every robot standing in its slot asks this each
  // pass, and a writable look-up of a position sends the sighting index to compare it.
  const Registry& r = world.registry;
  const Minion* minion = r.try_get<Minion>(e);
  const DosGroupFormation* f =
      minion != nullptr && r.valid(minion->leader) ? r.try_get<DosGroupFormation>(minion->leader) : nullptr;
  return formation_slot_of(world, e, force, minion, f);
}

std::optional<MapPoint> formation_slot_of(World& world, Entity e, std::uint32_t force, const Minion* minion,
                                          const DosGroupFormation* f, const DosInfantry* infantry) {
  const Registry& r = world.registry;
  if (minion == nullptr || minion->member == 0 || !r.valid(minion->leader) || r.all_of<DosItemOrder>(e)) {
    return std::nullopt;
  }
  const Entity leader = minion->leader;
  const std::uint8_t member = minion->member;
  if (f == nullptr) return std::nullopt;
  if (const DosInfantry* inf = (force & 1) != 0 ? nullptr : infantry != nullptr ? infantry : r.try_get<DosInfantry>(e);
      inf != nullptr && inf->boarding == 1) {
    const MapPoint lead{f->lead_point_x, f->lead_point_y};
    const Transform* at = r.try_get<Transform>(e);
    if (at != nullptr && at->x == lead.x && at->y == lead.y) {
      start_boarding(world, e);
      return std::nullopt;
    }
    return lead;
  }
  if (((force & 1) == 0 && f->reform != 1) || member > kMaxMember || (f->kind >= 5 && f->kind != 255)) {
    return std::nullopt;
  }
  const SlotOffset slot = kSlotTable[static_cast<std::uint8_t>(f->kind + 1)][member - 1];
  const SlotReads& reads = slot_reads(world.registry);
  const std::size_t i = (f->angle >> 1) & 511;
  const std::int32_t s = (*reads.table)[i];
  const std::int32_t c = (*reads.table)[i + 128];
  const Transform* lt = reads.transforms != nullptr ? reads.transforms->try_get(leader) : nullptr;
  const std::int32_t lx = lt != nullptr ? lt->x : 0;
  const std::int32_t ly = lt != nullptr ? lt->y : 0;
  // Each product is shifted on its own and the sum wraps to 16 bits, as the DOS game computed it.
  const std::int32_t x = lx + ((slot.dy * s) >> 10) + ((slot.dx * c) >> 10);
  const std::int32_t y = ly + ((slot.dy * c) >> 10) - ((slot.dx * s) >> 10);
  return MapPoint{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

int drop_detour_and_assault(Registry& registry, Entity entity) {
  return static_cast<int>(registry.remove<DosDetour>(entity) + registry.remove<DosFortAssault>(entity));
}

void walk_to_formation_slot(World& world, Entity e) {
  Registry& r = world.registry;
  if (r.all_of<DosFactoryExit>(e) || !r.all_of<Waypoint, Transform, Heading>(e)) return;
  if (PathFollow* path = r.try_get<PathFollow>(e)) {
    path->nodes.clear();
    path->next = 0;
  }
  drop_detour_and_assault(r, e);
  const Minion* minion = r.try_get<Minion>(e);
  if (minion == nullptr || !r.valid(minion->leader)) return;
  const Entity leader = minion->leader;
  DosGroupFormation* f = r.try_get<DosGroupFormation>(leader);
  if (f == nullptr) return;
  const std::uint8_t saved = f->reform;
  f->reform = 1;
  const std::optional<MapPoint> slot = formation_slot_of(world, e, 0);
  if (DosGroupFormation* still = r.try_get<DosGroupFormation>(leader)) still->reform = saved;
  if (!slot || !r.all_of<Waypoint>(e)) return;
  const PathNode node{slot->x - 8, slot->y - 8};
  r.emplace_or_replace<PathFollow>(e, PathFollow{{node}, 0});
  Waypoint& wp = r.get<Waypoint>(e);
  wp.x = node.x;
  wp.y = node.y;
  wp.active = 1;
  infantry_resume_walk(world, e);
}

void formation_countdown_step(World& world, Entity leader) {
  Registry& r = world.registry;
  DosGroupFormation* f = r.try_get<DosGroupFormation>(leader);
  if (f == nullptr || f->reform_countdown == 0) return;
  if (--f->reform_countdown != 0) return;
  const std::uint8_t saved = f->reform;
  f->reform = 1;
  for (const Entity m : group_minions_sorted(r, leader)) {
    const DosInfantry* inf = r.try_get<DosInfantry>(m);
    if (inf != nullptr && (inf->stowed & 1) != 0) continue;
    infantry_next_leg(world, m, 0);
  }
  if (DosGroupFormation* still = r.try_get<DosGroupFormation>(leader)) still->reform = saved;
}

}  // namespace vorn
