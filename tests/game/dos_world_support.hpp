#pragma once
// Small helpers for tests of the spawners and the mission start: a World with DOS map data of
// one terrain class, and a parity trace captured in memory.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/dos_world.hpp"
#include "world/nav/nav_grid.hpp"
#include "world/world.hpp"

namespace vorn::test {

// Gives the world a w x h DOS map of one terrain class and open navigation grids.
using fixtures::make_dos_world;

struct TraceLine {
  unsigned pass = 0;
  std::string stream;
  unsigned site = 0;
  int actor = 0;
  unsigned state = 0;
};

// A trace file in memory, attached to the world while in scope.
class TraceCapture {
 public:
  explicit TraceCapture(World& world) : world_(world) {
    file_ = open_memstream(&buffer_, &size_);
    world_.trace_file = file_;
  }
  ~TraceCapture() {
    world_.trace_file = nullptr;
    std::fclose(file_);
    std::free(buffer_);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }
  std::vector<TraceLine> lines() {
    std::vector<TraceLine> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line)) {
      TraceLine t;
      char stream[16] = {};
      if (std::sscanf(line.c_str(), "%u %15s %x %d %x", &t.pass, stream, &t.site, &t.actor, &t.state) == 5) {
        t.stream = stream;
        out.push_back(t);
      }
    }
    return out;
  }
  std::vector<unsigned> sites() {
    std::vector<unsigned> out;
    for (const TraceLine& t : lines()) out.push_back(t.site);
    return out;
  }

 private:
  World& world_;
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vorn::test
