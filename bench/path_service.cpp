// Speed goals of the path service: the worst single pass of a wall search (a 6,144-byte slice of
// the visited grid, or a vehicle follower spending its whole 75-iteration budget) and one step of
// the road-sector table rebuild (one source sector over 96 linked sectors) each add under 10 us.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "game/movement/road_sectors.hpp"
#include "world/dos_state.hpp"
#include "world/world.hpp"

namespace {

using namespace vorn;

// Open ground with a staircase wall that keeps a follower turning.
class StairCells final : public WallSearchTerrain {
 public:
  std::int32_t cell_class(std::int32_t column, std::int32_t row) const override {
    if (column < 0 || row < 0 || column >= 128 || row >= 128) return 11;
    return column >= 40 + (row / 2) % 40 ? 11 : 0;
  }
  bool walk_arrives(std::int32_t, std::int32_t, std::int32_t, std::int32_t) const override { return false; }
};

std::array<std::uint8_t, 67> terrain() {
  std::array<std::uint8_t, 67> t{};
  t[11] = 255;
  return t;
}

void BM_WallSearchGridSlice(benchmark::State& state) {
  auto search = std::make_unique<DosWallSearch>();
  const StairCells cells;
  const auto table = terrain();
  for (auto _ : state) {
    search->step = 1;
    search->step_once({100, 100}, WallSearchPoint{1000, 100}, table, cells);
    benchmark::DoNotOptimize(search->visited[7000]);
  }
}
BENCHMARK(BM_WallSearchGridSlice);

void BM_WallSearchVehicleBudget(benchmark::State& state) {
  auto search = std::make_unique<DosWallSearch>();
  const StairCells cells;
  const auto table = terrain();
  search->reset(true, 0, 0, 0);
  for (auto _ : state) {
    state.PauseTiming();
    DosWallCandidate& c = search->candidates[0].emplace();
    c.cell = 126 * 128 + 61;
    c.wall_cell = 126 * 128 + 63;
    c.dir = -128;
    c.steps = 1;
    search->candidate_index = 0;
    search->candidate_passes = 20;
    search->step = 5;
    state.ResumeTiming();
    search->step_once({61 * 16, 126 * 16}, WallSearchPoint{61 * 16, 0}, table, cells);
    benchmark::DoNotOptimize(search->candidates[0]);
  }
}
BENCHMARK(BM_WallSearchVehicleBudget);

void BM_RoadSectorStep(benchmark::State& state) {
  auto world = std::make_unique<World>();
  // A 12 x 8 grid of touching sectors: every one in use and linked to its neighbours.
  for (std::size_t i = 0; i < 96; ++i) {
    const std::uint32_t column = i % 12;
    const std::uint32_t row = i / 12;
    DosStateRecord& s = world->state_records[i];
    s.word_0 = 1 + column * 160;
    s.word_2 = row * 160;
    s.word_4 = 1 + (column + 1) * 160;
    s.word_6 = (row + 1) * 160;
    s.word_8 = static_cast<std::uint16_t>((row * 10 + 5) * 128 + column * 10 + 5);
  }
  world->table_rebuild_cursor = -2;
  road_sector_routes(*world);
  std::int32_t source = 0;
  for (auto _ : state) {
    world->table_rebuild_cursor = source;
    road_sector_routes(*world);
    source = (source + 1) % 96;
  }
}
BENCHMARK(BM_RoadSectorStep);

}  // namespace
