#pragma once
// The open list of the grid path search.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

struct GridSearchNode {
  std::int32_t f;
  std::int32_t g;
  std::int16_t x;
  std::int16_t y;
};

// Binary min-heap on f. Ties fall out of these exact mechanics only (strict compares going up, the
// left child on equal f going down), which fixes the route chosen among equal ones.
class GridOpenList {
 public:
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  void push(GridSearchNode node) {
    nodes_.push_back(node);
    sift_up(nodes_.size() - 1);
  }
  GridSearchNode pop() {
    const GridSearchNode top = nodes_[0];
    const std::size_t size = nodes_.size();
    std::size_t hole = 0;
    for (;;) {
      const std::size_t left = 2 * hole + 1;
      if (left >= size) break;
      const std::size_t right = left + 1;
      const std::size_t child = (right < size && nodes_[right].f < nodes_[left].f) ? right : left;
      nodes_[hole] = nodes_[child];
      hole = child;
    }
    if (hole != size - 1) {
      nodes_[hole] = nodes_[size - 1];
      sift_up(hole);
    }
    nodes_.pop_back();
    return top;
  }

 private:
  void sift_up(std::size_t at) {
    const GridSearchNode node = nodes_[at];
    while (at > 0) {
      const std::size_t parent = (at - 1) / 2;
      if (!(node.f < nodes_[parent].f)) break;
      nodes_[at] = nodes_[parent];
      at = parent;
    }
    nodes_[at] = node;
  }
  std::vector<GridSearchNode> nodes_;
};

}  // namespace vorn
