// Speed goals of the world model: path search on a full-size level grid and the fingerprint of a
// busy match (the network client takes one every 35 passes).
// Goals: find_grid_path worst case (128 x 128 maze) under 5 ms, a typical 40-tile route under
// 0.2 ms; world_state_hash with 240 actors and 2,000 particles under 100 us.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fixtures/nav_grid_drawing.hpp"
#include "fixtures/world_scenes.hpp"
#include "world/nav/grid_path.hpp"
#include "world/state_hash.hpp"

namespace {

using namespace vorn;

void search_corner_to_corner(benchmark::State& state, const NavGrid& grid, PackedTile goal) {
  std::size_t points = 0;
  for (auto _ : state) {
    GridPath path = find_grid_path(grid, pack_tile(0, 0), goal, 1);
    if (path.empty()) state.SkipWithError("the maze has a route");
    points = path.size();
    benchmark::DoNotOptimize(path);
  }
  state.counters["points"] = static_cast<double>(points);
}

void BM_FindGridPathMaze(benchmark::State& state) {
  search_corner_to_corner(state, fixtures::maze_nav_grid(128, static_cast<std::uint32_t>(state.range(0))),
                          pack_tile(126, 126));
}
BENCHMARK(BM_FindGridPathMaze)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Beyond the goal: a serpentine whose every corridor is a straight 128-tile run makes smoothing
// test thousands of long lines.
void BM_FindGridPathSerpentine(benchmark::State& state) {
  search_corner_to_corner(state, fixtures::serpentine_nav_grid(128), pack_tile(126, 127));
}
BENCHMARK(BM_FindGridPathSerpentine)->Unit(benchmark::kMillisecond);

void BM_FindGridPathTypical(benchmark::State& state) {
  // An open level with a wall across the straight line: the route bends around its end, ~40 tiles.
  std::vector<std::string> rows(128, std::string(128, '.'));
  for (int y = 30; y < 70; ++y) rows[static_cast<std::size_t>(y)][60] = '#';
  for (int x = 40; x < 61; ++x) rows[69][static_cast<std::size_t>(x)] = '#';
  const NavGrid grid = fixtures::draw_nav_grid(rows);
  const PackedTile start = pack_tile(45, 50);
  const PackedTile goal = pack_tile(75, 50);
  for (auto _ : state) {
    GridPath path = find_grid_path(grid, start, goal, 1);
    if (path.empty()) state.SkipWithError("the wall has an end");
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_FindGridPathTypical)->Unit(benchmark::kMicrosecond);

void BM_WorldStateHash(benchmark::State& state) {
  World world;
  fixtures::fill_crowd(world, 240, 2000, 100);
  for (auto _ : state) benchmark::DoNotOptimize(world_state_hash(world));
}
BENCHMARK(BM_WorldStateHash)->Unit(benchmark::kMicrosecond);

}  // namespace
