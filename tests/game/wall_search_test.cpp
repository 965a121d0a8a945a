// The DOS wall search on hand-drawn 128 x 128 cell maps: '#' closed, anything else open.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "world/dos_state.hpp"

namespace vorn {
namespace {

constexpr std::int32_t cell(std::int32_t column, std::int32_t row) { return row * 128 + column; }

// Class 0 open, class 11 closed; straight walks never shorten a route unless asked to.
class DrawnCells final : public WallSearchTerrain {
 public:
  DrawnCells() { closed.fill(0); }
  std::int32_t cell_class(std::int32_t column, std::int32_t row) const override {
    if (column < 0 || row < 0 || column >= 128 || row >= 128) return 11;
    return closed[static_cast<std::size_t>(cell(column, row))] != 0 ? 11 : 0;
  }
  bool walk_arrives(std::int32_t, std::int32_t, std::int32_t, std::int32_t) const override { return straight_walks; }
  void wall(std::int32_t column, std::int32_t row0, std::int32_t row1) {
    for (std::int32_t r = row0; r <= row1; ++r) closed[static_cast<std::size_t>(cell(column, r))] = 1;
  }
  std::array<std::uint8_t, 128 * 128> closed{};
  bool straight_walks = false;
};

std::array<std::uint8_t, 67> terrain() {
  std::array<std::uint8_t, 67> t{};
  t[11] = 255;
  return t;
}

struct SearchRun {
  int passes = 0;
  bool any_goal_marks = false;
};

// Steps the search to its end (at most `limit` passes).
SearchRun run_search(DosWallSearch& s, const DrawnCells& cells, WallSearchPoint start,
               std::optional<WallSearchPoint> goal, int limit = 400) {
  SearchRun run;
  const auto table = terrain();
  while (s.step != 7 && run.passes < limit) {
    s.step_once(start, goal, table, cells);
    ++run.passes;
    if (std::find(s.visited.begin(), s.visited.end(), 255) != s.visited.end()) run.any_goal_marks = true;
  }
  return run;
}

TEST(WallSearch, InfantryWalksRoundAWallToTheGoalInEightPassesAtLeast) {
  DrawnCells cells;
  cells.wall(20, 5, 15);  // a wall across the way east
  auto s = std::make_unique<DosWallSearch>();
  // Bumped east at (19, 10): the obstacle of the horizontal part of the move.
  s->reset(false, 0, cell(20, 10), 0);
  const SearchRun run = run_search(*s, cells, {19 * 16 - 8, 10 * 16 - 8}, WallSearchPoint{30 * 16, 10 * 16});
  EXPECT_EQ(s->step, 7);
  ASSERT_FALSE(s->nodes.empty());
  // Picking takes one more pass in the service: eight at least in all.
  EXPECT_GE(run.passes + 1, 8);
  // The route turns a corner beyond one end of the wall.
  const bool round_end = std::any_of(s->nodes.begin(), s->nodes.end(), [](const WallSearchPoint& p) {
    return p.y / 16 <= 4 || p.y / 16 >= 16;
  });
  EXPECT_TRUE(round_end);
}

TEST(WallSearch, WithoutAGoalNothingIsMarkedAndTheRetryEndsEmpty) {
  DrawnCells cells;
  cells.wall(20, 5, 15);
  auto s = std::make_unique<DosWallSearch>();
  s->reset(false, 0, cell(20, 10), 0);
  const SearchRun run = run_search(*s, cells, {19 * 16 - 8, 10 * 16 - 8}, std::nullopt);
  EXPECT_EQ(s->step, 7);
  EXPECT_TRUE(s->nodes.empty());
  EXPECT_FALSE(run.any_goal_marks);
  EXPECT_EQ(s->side_lane_delay, 1);  // the retry ran
}

TEST(WallSearch, NoBumpCellsSetsUpNoCandidate) {
  DrawnCells cells;
  auto s = std::make_unique<DosWallSearch>();
  s->reset(false, 0, 0, 0);
  const auto table = terrain();
  for (int i = 0; i < 4; ++i) s->step_once({100, 100}, WallSearchPoint{400, 100}, table, cells);
  ASSERT_EQ(s->step, 4);
  s->step_once({100, 100}, WallSearchPoint{400, 100}, table, cells);
  EXPECT_EQ(s->step, 6);
  EXPECT_TRUE(std::none_of(s->candidates.begin(), s->candidates.end(), [](const auto& c) { return c.has_value(); }));
}

// A search at its choosing step with two found candidates.
void seed_choice(DosWallSearch& s, bool vehicle, std::uint8_t first_length, std::uint8_t second_length) {
  s.reset(vehicle, 0, cell(10, 10), cell(10, 10));
  s.side_lane_delay = 1;
  s.step = 6;
  s.candidates[0].emplace();
  s.candidates[0]->found = 1;
  s.candidates[0]->steps_at_corner = first_length;
  s.candidates[0]->corners = {cell(3, 3)};
  s.candidates[2].emplace();
  s.candidates[2]->found = 1;
  s.candidates[2]->steps_at_corner = second_length;
  s.candidates[2]->corners = {cell(5, 7)};
}

TEST(WallSearch, ChoosingTakesTheShortestAndTheLaterOnATie) {
  DrawnCells cells;
  const auto table = terrain();
  auto s = std::make_unique<DosWallSearch>();
  struct Case {
    bool vehicle;
    std::uint8_t first, second;
    WallSearchPoint node;
  };
  for (const Case& c : {Case{false, 9, 9, {5 * 16 + 8, 7 * 16 + 6}}, Case{false, 8, 9, {3 * 16 + 8, 3 * 16 + 6}},
                        Case{true, 9, 9, {5 * 16 + 15, 7 * 16 + 8}}}) {
    seed_choice(*s, c.vehicle, c.first, c.second);
    s->step_once({0, 0}, std::nullopt, table, cells);
    EXPECT_EQ(s->step, 7);
    ASSERT_EQ(s->nodes.size(), 1u);
    EXPECT_EQ(s->nodes[0], c.node);
  }
}

TEST(WallSearch, TheGoalCellIsAppendedOnlyWithAllEightNeighboursOpen) {
  DrawnCells cells;
  const auto table = terrain();
  auto s = std::make_unique<DosWallSearch>();
  struct Case {
    WallSearchPoint goal;
    std::size_t nodes;
  };
  cells.closed[static_cast<std::size_t>(cell(41, 41))] = 1;
  for (const Case& c : {Case{{20 * 16, 20 * 16}, 2}, Case{{20 * 16, 0}, 1}, Case{{20 * 16, 127 * 16}, 1},
                        Case{{40 * 16, 40 * 16}, 1}}) {
    seed_choice(*s, false, 4, 9);
    s->step_once({0, 0}, c.goal, table, cells);
    EXPECT_EQ(s->nodes.size(), c.nodes) << c.goal.x << "," << c.goal.y;
  }
}

TEST(WallSearch, CornersBackTrackAndFillUp) {
  DosWallCandidate c;
  c.steps = 20;
  ASSERT_TRUE(DosWallSearch::record_corner(c, 5, false));
  ASSERT_TRUE(DosWallSearch::record_corner(c, 6, false));
  EXPECT_EQ(c.steps_at_corner, 20);
  // The same corner again is a step back; the corner before last drops the last one.
  ASSERT_TRUE(DosWallSearch::record_corner(c, 6, false));
  EXPECT_EQ(c.steps, 19);
  ASSERT_TRUE(DosWallSearch::record_corner(c, 5, false));
  EXPECT_EQ(c.corners, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(c.steps, 17);
  EXPECT_EQ(c.steps_at_corner, 17);

  // Reaching 48 corners fails a candidate that must record; one that may skip goes on, and past
  // 48 it leaves the corner out.
  DosWallCandidate full;
  for (std::int32_t i = 0; i < 47; ++i) ASSERT_TRUE(DosWallSearch::record_corner(full, 1000 + 2 * i, false));
  DosWallCandidate skipping = full;
  EXPECT_FALSE(DosWallSearch::record_corner(full, 5000, false));
  EXPECT_TRUE(DosWallSearch::record_corner(skipping, 5000, true));
  EXPECT_EQ(skipping.corners.size(), 48u);
  EXPECT_TRUE(DosWallSearch::record_corner(skipping, 6000, true));
  EXPECT_EQ(skipping.corners.size(), 48u);
  EXPECT_EQ(skipping.corners.back(), 5000);
}

TEST(WallSearch, AVehicleRetryKeepsTheWalkedSteps) {
  DrawnCells cells;
  // A closed box round the vehicle: every follower circles inside and fails.
  for (std::int32_t r = 5; r <= 15; ++r) {
    cells.closed[static_cast<std::size_t>(cell(5, r))] = 1;
    cells.closed[static_cast<std::size_t>(cell(15, r))] = 1;
  }
  for (std::int32_t c = 5; c <= 15; ++c) {
    cells.closed[static_cast<std::size_t>(cell(c, 5))] = 1;
    cells.closed[static_cast<std::size_t>(cell(c, 15))] = 1;
  }
  auto s = std::make_unique<DosWallSearch>();
  s->reset(true, 1, cell(10, 5), cell(15, 10));
  const auto table = terrain();
  const WallSearchPoint start{10 * 16, 10 * 16};
  const std::optional<WallSearchPoint> goal;
  std::array<std::uint8_t, DosWallSearch::kCells> before{};
  int passes = 0;
  while (s->side_lane_delay == 127 && passes < 400) {
    before = s->visited;
    s->step_once(start, goal, table, cells);
    ++passes;
  }
  ASSERT_EQ(s->side_lane_delay, 2);
  EXPECT_EQ(s->step, 4);  // the probe ran again at once
  std::size_t kept = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != 0 && before[i] != 255) {
      ASSERT_EQ(s->visited[i], before[i]) << i;
      ++kept;
    }
  }
  EXPECT_GT(kept, 0u);
  run_search(*s, cells, start, goal);
  EXPECT_EQ(s->step, 7);
  EXPECT_TRUE(s->nodes.empty());
}

}  // namespace
}  // namespace vorn
