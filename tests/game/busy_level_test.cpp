#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "dos/files/file_lookup.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/level/dos_level.hpp"
#include "ecs/registry.hpp"
#include "fixtures/busy_level_run.hpp"
#include "fixtures/synthetic_install.hpp"
#include "game/combat/blast_damage.hpp"
#include "game/mission/mission_end.hpp"
#include "game/simulation/order_injector.hpp"
#include "game/terrain/cranes.hpp"
#include "support/software_canvas.hpp"
#include "support/temp_dir.hpp"
#include "world/commands/stable_id.hpp"
#include "world/components/crane_records.hpp"
#include "world/components/death_components.hpp"
#include "world/components/order_records.hpp"
#include "world/components/pickup_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/state_hash.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// The busy level costs tens of milliseconds a pass under the sanitizers, so `make test` runs short
// forms; the settings below run the full lengths (VORN_RUNNER_PASSES=5000, VORN_EVENT_PASSES=20000,
// VORN_SOAK_PASSES=200000 through `make soak`).
constexpr int kCompareFor = 150;        // passes of the in-process comparisons
constexpr long kRunnerPasses = 300;     // passes of the two-process comparison
constexpr long kShortSoakPasses = 600;

long passes_from(const char* setting, long fallback) {
  const char* value = std::getenv(setting);
  return value != nullptr && std::atol(value) > 0 ? std::atol(value) : fallback;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The busy level of the synthetic demo install, with its sprite bank over a software renderer (a
// destroyed building leaves a ruin only when its sprite has a texture).
class BusyLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::write_demo_install(dir.path());
    level = load_dos_level(dos_find_file(dir.path(), "LEVEL09/LEVEL09.MAP"));
    ASSERT_TRUE(level.has_value());
    ASSERT_TRUE(bank.load(dos_find_file(dir.path(), "DSPRITES.RSC")));
    bank.renderer = canvas.renderer();
  }
  void TearDown() override { bank.destroy_all_textures(); }

  // Fingerprint lines and the main-stream part of the trace of a run.
  struct Run {
    std::string fingerprints;
    std::string trace;
  };
  Run run(int passes, fixtures::BusyRunOptions options) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* trace = open_memstream(&buffer, &size);
    options.trace = trace;
    Run out;
    {
      fixtures::BusyMatch match(dir.path(), *level, &bank, options);
      for (int i = 0; i < passes; ++i) {
        match.step();
        out.fingerprints += fmt::format("{} {:016x}\n", match.world.dos_pass, world_state_hash(match.world));
      }
    }
    std::fclose(trace);
    std::istringstream lines(std::string(buffer, size));
    std::free(buffer);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" main ") != std::string::npos) out.trace += line + '\n';
    return out;
  }

  test::TempDir dir;
  std::optional<DosLevel> level;
  test::SoftwareCanvas canvas{16, 16};
  DSprites bank;
};

// The first entity in entity order that passes `keep`.
template <typename... Components, typename Keep>
Entity first_of(Registry& r, Keep keep) {
  Entity best = kNullEntity;
  for (const Entity e : r.view<Components...>())
    if (keep(e) && (best == kNullEntity || to_integral(e) < to_integral(best))) best = e;
  return best;
}

TEST_F(BusyLevel, HoldsEveryKindOfThingAndCloseTo240Actors) {
  const fixtures::BusyLevelFacts facts;
  fixtures::BusyMatch match(dir.path(), *level, &bank, {});
  Registry& r = match.world.registry;
  std::set<int> fort_teams, squads, vehicles, guns, hull_kinds;
  int buildings = 0;
  for (const Entity e : r.view<Building, OwnerTeam>()) {
    const Building& b = r.get<Building>(e);
    if (r.all_of<BridgeState>(e)) continue;
    if (b.kind <= 1) {
      fort_teams.insert(r.get<OwnerTeam>(e).team);
    } else {
      ++buildings;
    }
  }
  for (const Entity e : r.view<OwnerTeam>()) {
    const std::uint8_t team = r.get<OwnerTeam>(e).team;
    if (const Robot* robot = r.try_get<Robot>(e); robot != nullptr && team != 0) squads.insert(robot->kind);
    if (const Vehicle* v = r.try_get<Vehicle>(e)) (team != 0 ? vehicles : hull_kinds).insert(v->kind);
    if (const Cannon* c = r.try_get<Cannon>(e)) (team != 0 ? guns : hull_kinds).insert(10 + c->kind);
    // A level's hull keeps its health for the crew that climbs in (a crewed hull of health 0 falls at once).
    if (const DosItem* item = r.try_get<DosItem>(e); item != nullptr && r.any_of<Vehicle, Cannon>(e)) {
      EXPECT_EQ(item->hull_health, r.get<Health>(e).current / 25) << to_integral(e);
    }
  }
  EXPECT_EQ(fort_teams, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(buildings, facts.buildings);
  EXPECT_EQ(squads, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(vehicles, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(guns.empty());
  EXPECT_EQ(hull_kinds, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13}));
  EXPECT_EQ(match.match.bridges, facts.bridges);
  for (const Entity e : r.view<BridgeState, TileFootprint>()) {
    const TileFootprint& f = r.get<TileFootprint>(e);
    EXPECT_EQ(f.tile_x, facts.bridge_x);
    EXPECT_EQ(f.w, facts.bridge_w);  // the record's sizes, not end points
    EXPECT_EQ(f.h, facts.bridge_h);
  }
  EXPECT_EQ(match.match.rocks, facts.rock_columns);
  EXPECT_EQ(match.match.flags, 4);
  EXPECT_GT(match.match.animals, 0);
  EXPECT_EQ(r.storage<GrenadeBox>().size(), static_cast<std::size_t>(facts.crates));
  const int actors = fixtures::count_actors(match.world);
  EXPECT_GE(actors, 200);
  EXPECT_LE(actors, 260);
}

// The map of the busy level lets a battle reach its ground: a blast on a bridge deck or beside it
// hits the bridge (which falls once its health is gone), a blast on either cell of a rock column
// shatters it and leaves rubble, a blast on open ground touches neither, and a destroyed vehicle
// leaves its hull as an item with a wreck record.
TEST_F(BusyLevel, BlastsReachBridgesAndRocksAndADeadVehicleLeavesAHull) {
  const fixtures::BusyLevelFacts facts;
  fixtures::BusyRunOptions options;
  options.extra_squads = 0;
  options.order_seed.reset();
  fixtures::BusyMatch match(dir.path(), *level, &bank, options);
  World& world = match.world;
  Registry& r = world.registry;
  const auto blast = [&](std::int32_t tx, std::int32_t ty, std::int32_t damage) {
    // The blast tile of a point is column (x - 4) / 16 and row (y + 6) / 16.
    blast_damage(world, BlastArgs{tx * 16 + 8, ty * 16 + 4, damage, 0, 0, 0, false, true});
  };
  const auto class_at = [&](std::int32_t tx, std::int32_t ty) {
    return world.dos_map[static_cast<std::size_t>(ty) * world.dos_map_width + static_cast<std::size_t>(tx)] & 0x7F;
  };
  std::vector<Entity> bridges;
  for (const Entity e : r.view<BridgeState>()) bridges.push_back(e);
  std::sort(bridges.begin(), bridges.end(), [&](Entity a, Entity b) {
    return r.get<TileFootprint>(a).tile_y < r.get<TileFootprint>(b).tile_y;
  });
  ASSERT_EQ(bridges.size(), 2u);
  // The first bridge's deck lies on its two lower rows: span over the river, road at its ends.
  struct Hit {
    int dx, dy;
    const char* where;
  };
  const Hit hits[] = {{2, 2, "the span"}, {0, 1, "the road at the deck's end"}, {1, 0, "the water beside the deck"}};
  int health = facts.bridge_health;
  for (const Hit& hit : hits) {
    EXPECT_NE(r.get<BridgeState>(bridges[0]).state, 2) << hit.where;
    blast(facts.bridge_x + hit.dx, facts.bridge_rows[0] + hit.dy, 15);
    health -= 15;
    EXPECT_EQ(r.get<Health>(bridges[0]).current, health < 1 ? -1 : health) << hit.where;
  }
  EXPECT_EQ(r.get<BridgeState>(bridges[0]).state, 2) << "a bridge without health falls";
  EXPECT_EQ(r.get<Health>(bridges[1]).current, facts.bridge_health);

  // Open ground between the rock groups: no rock and no bridge is touched.
  std::vector<std::pair<Entity, Rock>> rocks;
  for (const Entity e : r.view<Rock>()) rocks.emplace_back(e, r.get<Rock>(e));
  ASSERT_EQ(rocks.size(), static_cast<std::size_t>(facts.rock_columns));
  blast(40, 20, 100);
  for (const auto& [e, rock] : rocks) EXPECT_TRUE(r.valid(e) && r.get<Health>(e).current >= 1);
  EXPECT_EQ(r.get<Health>(bridges[1]).current, facts.bridge_health);
  // A rock column's top cell and, for another column, its body cell.
  for (const auto& [pick, dy] : {std::pair{0, 0}, std::pair{1, 1}}) {
    const auto& [e, rock] = rocks[static_cast<std::size_t>(pick)];
    EXPECT_NE(class_at(rock.tile_x, rock.tile_y + 1), 22);
    blast(rock.tile_x, rock.tile_y + dy, 50);
    EXPECT_FALSE(r.valid(e)) << "rock " << pick;
    EXPECT_EQ(class_at(rock.tile_x, rock.tile_y + 1), 22) << "rubble where the column stood";
  }
  EXPECT_TRUE(r.valid(rocks[2].first));

  // A tank of a team destroyed on open ground: its hull lies where it died, burning.
  const Entity tank = first_of<Vehicle, OwnerTeam>(r, [&](Entity e) {
    return r.get<Vehicle>(e).kind >= 1 && r.get<Vehicle>(e).kind <= 3 && r.get<OwnerTeam>(e).team != 0;
  });
  ASSERT_NE(tank, kNullEntity);
  const Transform at = r.get<Transform>(tank);
  std::set<Entity> wrecks_before;
  for (const Entity e : r.view<DosWreck>()) wrecks_before.insert(e);
  kill_with_zero_health(world, tank);
  Entity hull = kNullEntity;
  for (int i = 0; i < 40 && hull == kNullEntity; ++i) {
    match.step();
    for (const Entity e : r.view<DosItem, DosWreck>())
      if (wrecks_before.count(e) == 0) hull = e;
  }
  ASSERT_NE(hull, kNullEntity) << "no hull left by the destroyed tank";
  const Transform h = r.get<Transform>(hull);
  EXPECT_LE(std::abs(h.x - at.x), 32);
  EXPECT_LE(std::abs(h.y - at.y), 32);
}

TEST(OrderList, ReadsOrdersAndNamesTheBadLine) {
  std::istringstream good("# a list\n"
                          "5 move 0x10000003 620 300\n"
                          "\n"
                          "5 attack 268435459 0x20000005  # same pass\n"
                          "9 fire 0x10000004 752 -4\n"
                          "10 fetch 0x10000007 0x30000002\n"
                          "11 unload 0x10000009\n"
                          "12 rebuild 0x1000000a 0x20000001\n"
                          "13 produce 0x20000002 0\n");
  const OrderListResult list = read_order_list(good);
  ASSERT_EQ(list.error, "");
  ASSERT_EQ(list.orders.size(), 7u);
  EXPECT_EQ(list.orders[1].kind, OrderKind::kAttack);
  EXPECT_EQ(list.orders[1].actor, 0x10000003u);
  EXPECT_EQ(list.orders[1].target, 0x20000005u);
  EXPECT_EQ(list.orders[2].y, -4);
  // Every order written back reads as itself.
  std::string written;
  for (const InjectedOrder& o : list.orders) written += format_order(o) + "\n";
  std::istringstream again(written);
  const OrderListResult reread = read_order_list(again);
  ASSERT_EQ(reread.error, "");
  ASSERT_EQ(reread.orders.size(), list.orders.size());
  for (std::size_t i = 0; i < list.orders.size(); ++i) EXPECT_EQ(format_order(reread.orders[i]), format_order(list.orders[i]));

  struct Case {
    const char* text;
    const char* error;
  };
  const Case bad[] = {
      {"x move 1 2 3", "order list line 1: the pass is not a number"},
      {"1 dance 1", "order list line 1: unknown order kind 'dance'"},
      {"1\n2 move 1 2", "order list line 1: no order kind"},
      {"1 move 1 2", "order list line 1: 'move' takes 3 arguments"},
      {"1 unload 0x1 2", "order list line 1: 'unload' takes 1 arguments"},
      {"1 attack 0xZZ 3", "order list line 1: the actor is not an id"},
      {"1 produce 0x2 5", "order list line 1: a bad argument"},
      {"4 unload 1\n3 unload 1", "order list line 2: the passes go backwards"},
  };
  for (const Case& c : bad) {
    std::istringstream in(c.text);
    const OrderListResult result = read_order_list(in);
    EXPECT_EQ(result.error, c.error) << c.text;
    EXPECT_TRUE(result.orders.empty()) << c.text;
  }
}

// Random orders come from the caller's generator only: the same seed picks the same orders, the
// picks draw nothing from the World's streams, and orders that do not apply change nothing.
TEST_F(BusyLevel, RandomOrdersAreLegalAndTouchNoStream) {
  fixtures::BusyRunOptions options;
  options.order_seed.reset();
  fixtures::BusyMatch a(dir.path(), *level, &bank, options);
  for (int i = 0; i < 20; ++i) a.step();
  const std::uint64_t before = world_state_hash(a.world);
  const auto streams = [](const World& w) {
    return std::tuple(w.rng_main, w.rng_cosmetic, w.idle_animation_rng, w.legacy_rng, w.death_style_rng);
  };
  const auto streams_before = streams(a.world);
  OrderRandom first(99), second(99);
  std::set<OrderKind> kinds;
  for (int i = 0; i < 200; ++i) {
    const std::optional<InjectedOrder> x = pick_random_order(a.world, first);
    const std::optional<InjectedOrder> y = pick_random_order(a.world, second);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(format_order(*x), format_order(*y));
    kinds.insert(x->kind);
  }
  EXPECT_EQ(world_state_hash(a.world), before);
  EXPECT_EQ(streams(a.world), streams_before);
  // The common kinds find candidates; a rebuild needs a ruin or a fallen bridge, none yet.
  for (const OrderKind kind : {OrderKind::kAttack, OrderKind::kMove, OrderKind::kFire, OrderKind::kFetch,
                               OrderKind::kProduce})
    EXPECT_EQ(kinds.count(kind), 1u) << order_kind_name(kind);
  EXPECT_EQ(kinds.count(OrderKind::kRebuild), 0u);

  // Refusals: a gone actor, an attack on the own team, a produce order to a unit.
  Registry& r = a.world.registry;
  Entity leader = kNullEntity, mate = kNullEntity;
  for (const Entity e : r.view<DosActorSlot, Robot, OwnerTeam>()) {
    if (r.all_of<Minion>(e) || r.get<OwnerTeam>(e).team != 1) continue;
    (leader == kNullEntity ? leader : mate) = e;
    if (mate != kNullEntity) break;
  }
  ASSERT_NE(mate, kNullEntity);
  const std::uint32_t id = stable_id_of(r, leader);
  EXPECT_FALSE(give_order(a.world, {0, OrderKind::kAttack, id, stable_id_of(r, mate), 0, 0}));
  EXPECT_FALSE(give_order(a.world, {0, OrderKind::kMove, 0x1FFFFFFFu, 0, 100, 100}));
  EXPECT_FALSE(give_order(a.world, {0, OrderKind::kProduce, id, 0, 1, 0}));
  EXPECT_FALSE(give_order(a.world, {0, OrderKind::kUnload, id, 0, 0, 0}));
  EXPECT_EQ(world_state_hash(a.world), before);
  EXPECT_TRUE(give_order(a.world, {0, OrderKind::kMove, id, 0, 700, 700}));
  EXPECT_EQ(r.get<Waypoint>(leader).order_x, 692);
}

// The camera and the cosmetic stream decide only what is seen and heard: the same run with two
// camera rectangles, with none, and with extra cosmetic draws every 50 passes (what the player's own
// speech causes) gives the same main-stream trace and fingerprints. Each of those is a later match
// in the same process than the first, so the first run is also the one a second match gives.
TEST_F(BusyLevel, TheSameRunWhateverTheCameraOrTheCosmeticStream) {
  constexpr int kPasses = kCompareFor;
  const Run first = run(kPasses, {});
  ASSERT_FALSE(first.trace.empty());
  for (const CameraRect rect : {CameraRect{0, 0, 544, 368}, CameraRect{640, 560, 544, 368}}) {
    fixtures::BusyRunOptions seen;
    seen.camera = rect;
    const Run other = run(kPasses, seen);
    EXPECT_EQ(other.fingerprints, first.fingerprints) << rect.x;
    EXPECT_EQ(other.trace, first.trace) << rect.x;
  }
  fixtures::BusyRunOptions talkative;
  talkative.cosmetic_every = 50;
  const Run other = run(kPasses, talkative);
  EXPECT_EQ(other.fingerprints, first.fingerprints);
  EXPECT_EQ(other.trace, first.trace);
}

// The level runner in two processes, same seed, detail 3 and order list: byte-identical traces and
// fingerprint lines.
TEST_F(BusyLevel, TheRunnerGivesTheSameRunInTwoProcesses) {
  const long kPasses = passes_from("VORN_RUNNER_PASSES", kRunnerPasses);
  // An order every 10 passes, picked from the units standing at the start (later ones may be refused).
  std::string list = "# orders of the busy level\n";
  {
    fixtures::BusyRunOptions options;
    options.order_seed.reset();
    fixtures::BusyMatch match(dir.path(), *level, &bank, options);
    OrderRandom random(0x0B5E55ED);
    for (long pass = 10; pass < kPasses; pass += 10) {
      std::optional<InjectedOrder> o = pick_random_order(match.world, random);
      ASSERT_TRUE(o.has_value());
      o->pass = static_cast<std::uint32_t>(pass);
      list += format_order(*o) + "\n";
    }
  }
  const std::filesystem::path orders = dir / "orders.txt";
  std::ofstream(orders) << list;
  std::string outputs[2];
  std::string traces[2];
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path out = dir / fmt::format("lines{}.txt", i);
    const std::filesystem::path trace = dir / fmt::format("trace{}.txt", i);
    const std::string command = fmt::format(
        "'{}' --install '{}' --mission 9 --steps {} --seed 0x5eed0037 --detail 3 --extra-squads 52 --orders '{}' "
        "--trace '{}' > '{}' 2>/dev/null",
        VORN_RUN_LEVEL, dir.path().string(), kPasses, orders.string(), trace.string(), out.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    outputs[i] = read_file(out);
    traces[i] = read_file(trace);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_NE(outputs[0].find("\norder 10 "), std::string::npos);
  EXPECT_NE(outputs[0].find(fmt::format("\npass {} fingerprint ", kPasses)), std::string::npos);
  EXPECT_FALSE(traces[0].empty());
}

TEST(LevelRunnerOrders, RefusesABadListOrRandomSetting) {
  test::TempDir dir;
  const std::filesystem::path bad = dir / "bad.txt";
  std::ofstream(bad) << "3 move 0x10000001 1\n";
  struct Case {
    std::string args;
    int code;
  };
  const Case cases[] = {
      {"--demo --random-orders 5", 2},
      {"--demo --random-orders 5,0", 2},
      {"--demo --extra-squads -1", 2},
      {"--demo --steps 2 --orders '" + (dir / "none.txt").string() + "'", 1},
      {"--demo --steps 2 --orders '" + bad.string() + "'", 1},
      {"--demo --steps 20 --random-orders 7,5", 0},
  };
  for (const Case& c : cases) {
    const std::string command = fmt::format("'{}' {} > /dev/null 2>&1", VORN_RUN_LEVEL, c.args);
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << c.args;
  }
}

// The entity of `Components...` nearest to (x, y) that passes `keep`; ties go to the lower entity.
template <typename... Components, typename Keep>
Entity nearest_of(Registry& r, std::int32_t x, std::int32_t y, Keep keep) {
  Entity best = kNullEntity;
  std::int64_t best_d = 0;
  for (const Entity e : r.view<Transform, Components...>()) {
    if (!keep(e)) continue;
    const Transform& t = r.get<Transform>(e);
    const std::int64_t dx = t.x - x, dy = t.y - y;
    const std::int64_t d = dx * dx + dy * dy;
    if (best == kNullEntity || d < best_d || (d == best_d && to_integral(e) < to_integral(best))) {
      best = e;
      best_d = d;
    }
  }
  return best;
}

// Scenario knobs of the long battle, all through the injector's orders: what a random order
// reaches only by luck is ordered on purpose now and then. A tank fires at a bridge; early on a
// tank knocks down a building in its crane's own zone, and an idle crane is sent to a ruin or a
// fallen bridge; a rocket squad walks up to a rock column and fires at it; squads board the
// personnel carrier's hull and a gun hull, and crewed ones let their crews out again; the forts of
// teams 4, 3 and 2 fall in turn in the second half of the run so that the mission ends.
void battle_knobs(fixtures::BusyMatch& match, std::uint32_t pass, long passes) {
  World& world = match.world;
  Registry& r = world.registry;
  const auto alive = [&](Entity e) {
    const Health* h = r.try_get<Health>(e);
    return !r.all_of<Dying>(e) && (h == nullptr || h->current > 0);
  };
  const auto leader = [&](Entity e) {
    return alive(e) && r.all_of<DosActorSlot, Waypoint, OwnerTeam>(e) && !r.all_of<Minion>(e) &&
           r.get<OwnerTeam>(e).team != 0;
  };
  const auto squad = [&](Entity e) { return leader(e) && r.all_of<Robot>(e) && !r.all_of<DosParkedCrew>(e); };
  // Only a squad with a DOS speed walks in line segments, and a member starts to board where its last
  // segment ends; the install's robot records give one to the grunts alone.
  const auto boarder = [&](Entity e) {
    const MoveSpeed* speed = r.try_get<MoveSpeed>(e);
    return squad(e) && speed != nullptr && speed->dos_speed != 0;
  };
  const auto id = [&](Entity e) { return stable_id_of(r, e); };
  const auto crane = [&](Entity e) { return leader(e) && r.all_of<Vehicle>(e) && r.get<Vehicle>(e).kind == 6; };
  const auto tank_of = [&](std::uint8_t team) {
    return first_of<Vehicle>(r, [&](Entity e) {
      const std::uint8_t k = r.get<Vehicle>(e).kind;
      return leader(e) && k >= 1 && k <= 3 && (team == 0 || r.get<OwnerTeam>(e).team == team);
    });
  };
  if (pass % 400 == 100) {  // a tank against a standing bridge
    const Entity bridge = first_of<BridgeState>(r, [&](Entity e) { return r.get<BridgeState>(e).state != 2 && alive(e); });
    const Entity tank = tank_of(0);
    if (bridge != kNullEntity && tank != kNullEntity) give_order(world, {pass, OrderKind::kAttack, id(tank), id(bridge), 0, 0});
  }
  if (pass % 400 == 40) {  // a building in a crane's own zone knocked down, so there is a ruin to rebuild
    for (const Entity c : r.view<Vehicle>()) {
      if (!crane(c)) continue;
      const std::uint8_t team = r.get<OwnerTeam>(c).team;
      const auto in_zone = [&](std::int32_t tx, std::int32_t ty) { return zone_owner_at(r, tx, ty) == team; };
      if (first_of<BuildingRuin>(r, [&](Entity e) { return in_zone(r.get<BuildingRuin>(e).tile_x, r.get<BuildingRuin>(e).tile_y); }) != kNullEntity)
        continue;
      const Entity building = first_of<Building, TileFootprint, OwnerTeam>(r, [&](Entity e) {
        const std::uint8_t kind = r.get<Building>(e).kind;
        const TileFootprint& f = r.get<TileFootprint>(e);
        return kind >= 2 && kind <= 5 && !r.all_of<BridgeState>(e) && alive(e) && r.get<OwnerTeam>(e).team != team &&
               in_zone(f.tile_x, f.tile_y);
      });
      const Entity tank = tank_of(team);
      if (building != kNullEntity && tank != kNullEntity)
        give_order(world, {pass, OrderKind::kAttack, id(tank), id(building), 0, 0});
    }
  }
  if (pass % 200 == 150) {  // an idle crane to a site
    for (const Entity c : r.view<Vehicle>()) {
      if (!crane(c) || r.all_of<CraneWork>(c)) continue;
      const std::uint8_t team = r.get<OwnerTeam>(c).team;
      const auto can = [&](Entity e) { return crane_can_rebuild(r, c, e, team); };
      Entity site = first_of<BuildingRuin>(r, can);
      if (site == kNullEntity) site = first_of<BridgeState>(r, can);
      if (site != kNullEntity) give_order(world, {pass, OrderKind::kRebuild, id(c), id(site), 0, 0});
    }
  }
  if (pass % 100 == 50) {  // a rocket squad walks up to the nearest rock column and fires at it
    const Entity rockets = first_of<Robot>(r, [&](Entity e) { return squad(e) && r.get<Robot>(e).kind == 3; });
    if (rockets != kNullEntity) {
      const Transform from = r.get<Transform>(rockets);
      const Entity rock = nearest_of<Rock>(r, from.x, from.y, [&](Entity e) { return alive(e); });
      if (rock != kNullEntity) {
        const Transform at = r.get<Transform>(rock);
        const std::int64_t dx = at.x - from.x, dy = at.y + 40 - from.y;
        if (dx * dx + dy * dy <= 64 * 64) {
          give_order(world, {pass, OrderKind::kFire, id(rockets), 0, at.x + 8, at.y + 8});
        } else {
          give_order(world, {pass, OrderKind::kMove, id(rockets), 0, at.x + 8, at.y + 56});
        }
      }
    }
  }
  if (pass % 250 == 200) {  // the nearest squads that walk by the DOS steps to the carrier's hull and to a gun hull
    const auto hull = [&](bool carrier) {
      return first_of<DosItem>(r, [&](Entity e) {
        const Vehicle* v = r.try_get<Vehicle>(e);
        return alive(e) && (carrier ? v != nullptr && v->kind == 4 : r.all_of<Cannon>(e));
      });
    };
    for (const bool carrier : {true, false}) {
      const Entity h = hull(carrier);
      if (h == kNullEntity) continue;
      const Transform at = r.get<Transform>(h);
      const Entity s = nearest_of<Robot>(r, at.x, at.y, boarder);
      if (s != kNullEntity) give_order(world, {pass, OrderKind::kFetch, id(s), id(h), 0, 0});
    }
  }
  if (pass % 500 == 450) {  // crewed guns and carriers let their crews out
    for (const Entity e : r.view<DosParkedCrew>()) {
      const Entity h = r.get<DosParkedCrew>(e).hull;
      if (r.valid(h) && leader(h)) give_order(world, {pass, OrderKind::kUnload, id(h), 0, 0, 0});
    }
  }
  for (const auto& [at, team] : {std::pair{passes / 2, 4}, std::pair{passes * 5 / 8, 3}, std::pair{passes * 3 / 4, 2}}) {
    if (pass != static_cast<std::uint32_t>(at)) continue;
    const Entity fort = first_of<Building, OwnerTeam>(
        r, [&](Entity e) { return r.get<Building>(e).kind <= 1 && r.get<OwnerTeam>(e).team == team && alive(e); });
    if (fort != kNullEntity) kill_with_zero_health(world, fort);
  }
}

// The whole battle: 20,000 passes (or VORN_EVENT_PASSES) with a random order every 10 passes and the knobs above;
// everything a battle does must happen at least once.
TEST_F(BusyLevel, ALongBattleDoesEverything) {
  if (std::getenv("VORN_EVENT_PASSES") == nullptr) GTEST_SKIP() << "set VORN_EVENT_PASSES=20000 to run the long battle";
  const long passes = passes_from("VORN_EVENT_PASSES", 20'000);
  fixtures::BusyMatch match(dir.path(), *level, &bank, {});
  fixtures::BusyTally tally(match.world);
  for (long i = 0; i < passes; ++i) {
    battle_knobs(match, match.world.dos_pass, passes);
    match.step();
    tally.observe(match.world);
    if ((i + 1) % 1000 == 0)
      std::printf("pass %u actors %d given %llu refused %llu: %s\n", match.world.dos_pass,
                  fixtures::count_actors(match.world), static_cast<unsigned long long>(match.injector.given()),
                  static_cast<unsigned long long>(match.injector.refused()), fixtures::describe(tally.events()).c_str());
  }
  const fixtures::BusyEvents& e = tally.events();
  SCOPED_TRACE(fixtures::describe(e));
  EXPECT_GT(e.shots, 0);
  EXPECT_GT(e.blasts, 0);
  EXPECT_GT(e.unit_deaths, 0);
  EXPECT_GT(e.vehicle_deaths, 0);
  EXPECT_GT(e.gun_deaths, 0);
  EXPECT_GT(e.building_deaths, 0);
  EXPECT_GT(e.ruins, 0);
  EXPECT_GT(e.ruins_rebuilt, 0);
  EXPECT_GT(e.hull_items, 0);
  EXPECT_GT(e.death_hulls, 0);
  EXPECT_GT(e.wrecks, 0);
  EXPECT_GT(e.hulls_taken, 0);
  EXPECT_GT(e.crews_in, 0);
  EXPECT_GT(e.crews_out, 0);
  EXPECT_GT(e.productions, 0);
  EXPECT_GT(e.units_produced, 0);
  EXPECT_GT(e.captures, 0);
  EXPECT_GT(e.bridge_collapses, 0);
  EXPECT_GT(e.bridge_rebuilds, 0);
  EXPECT_GT(e.rocks_shattered, 0);
  EXPECT_GT(e.forts_demolished, 0);
  EXPECT_TRUE(e.mission_end);
}

// Random legal orders into the busy level for a long time: nothing the World keeps grows without
// bound. The sizes are printed at every checkpoint; the later half of the run may not outgrow the
// earlier half. `make soak` (VORN_SOAK_PASSES=200000) runs the long one.
TEST_F(BusyLevel, SoakKeepsTheWorldBounded) {
  const long passes = passes_from("VORN_SOAK_PASSES", kShortSoakPasses);
  const long every = passes >= 100'000 ? 10'000 : std::max(passes / 6, 1L);
  fixtures::BusyRunOptions options;
  options.seed = 0x50AC0037;
  options.order_seed = 0x50AC;
  fixtures::BusyMatch match(dir.path(), *level, &bank, options);
  std::vector<fixtures::WorldSizes> seen;
  for (long i = 1; i <= passes; ++i) {
    match.step();
    if (i % every != 0) continue;
    seen.push_back(fixtures::world_sizes(match.world));
    std::printf("pass %ld: %s\n", i, fixtures::describe(seen.back()).c_str());
  }
  ASSERT_GE(seen.size(), 2u);
  const std::size_t half = seen.size() / 2;
  const auto peak = [&](std::size_t from, std::size_t to, auto field) {
    std::size_t most = 0;
    for (std::size_t k = from; k < to; ++k) most = std::max(most, seen[k].*field);
    return most;
  };
  for (auto field : {&fixtures::WorldSizes::entities, &fixtures::WorldSizes::context_variables,
                     &fixtures::WorldSizes::pools, &fixtures::WorldSizes::change_lists}) {
    const std::size_t early = peak(0, half, field);
    EXPECT_LE(peak(half, seen.size(), field), early + early / 4 + 64);
  }
}

}  // namespace
}  // namespace vorn
