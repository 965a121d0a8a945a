#pragma once
// Units by 16-pixel cell, for the projectile pass's per-tick questions "who stands right here": the
// shells' ducking and flinching tests (8 pixels) and the bullets' hit test (16 pixels). The walks these
// stand in for visit every unit; the grid only narrows whom they look at, every candidate still passes
// the walk's own test, and an answer is put back in the walk's order, so it is the same answer.
//
// The grid is built on first use and again whenever an entity became a unit with a position (the
// registry's construct signals tell, while the grid lives); units that left are filtered out by the
// callers' own tests, and nothing in the projectile pass moves a unit. Test builds (no NDEBUG) also take
// the full walk and throw when the two differ, so a unit moved behind the grid's back shows.
//
// A pass's grid hands its filing to the next pass's through the registry's context: a build that meets
// the same units in the same cells, in the same order, as the kept filing was made from takes it as it
// is instead of filing them again (most units stand in the same cell from one pass to the next).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/bucket_filing.hpp"
#include "ecs/registry.hpp"
#include "world/components/unit_components.hpp"

namespace vorn {

// What a grid files its units in, handed from one pass's grid to the next through the registry's
// context (as a context value it is only ever this hand-over).
struct UnitGridKept {
  // Whether the rest was filed from `met`: the units as a build met them, each as its cell key in
  // the high half and its entity in the low half (a unit off the grid under a key above every cell).
  bool made = false;
  std::vector<std::uint64_t> met;
  // The units on the grid as those numbers, so sorting them sorts by cell and then by entity, and the
  // units off it.
  std::vector<std::uint64_t> cells;
  std::vector<Entity> strays;
  // The cell table over the box of occupied cells, when it is small enough: for cell (x, y) its units
  // are placed[starts[i]] up to placed[starts[i + 1]], i = (y - box_y0) * box_w + x - box_x0.
  static constexpr std::size_t kTableCells = 8192;
  bool table = false;
  std::int32_t box_x0 = 0;
  std::int32_t box_y0 = 0;
  std::int32_t box_x1 = -1;
  std::int32_t box_y1 = -1;
  std::size_t box_w = 0;
  std::vector<std::uint32_t> starts;
  std::vector<Entity> placed;
  // Without the table: where each row of the box starts in `cells` (row box_y0 + i at rows[i],
  // and rows.back() is the end), so a question searches only the rows it touches. `spare` is the
  // room the rows are filed through.
  std::vector<std::uint32_t> rows;
  std::vector<std::uint64_t> spare;
};

class UnitsNear {
 public:
  explicit UnitsNear(Registry& r) : r_(r) {
    if (UnitGridKept* kept = r_.ctx().find<UnitGridKept>()) trade(*kept);
  }
  UnitsNear(const UnitsNear&) = delete;
  UnitsNear& operator=(const UnitsNear&) = delete;
  ~UnitsNear() {
    watch(false);
    if (f_.made) trade(r_.ctx().emplace<UnitGridKept>());
  }

  // The units a view would keep near (x0, y0), in the view's walk order: the first storage of
  // `Lead...` with the fewest elements, from its last element to its first. Candidates are the units
  // whose cell touches the box of `radius` pixels around the point; `keep` decides the rest and must
  // only read. `radius` bounds every unit `keep` accepts; off the grid's range every unit is walked.
  template <typename... Lead, typename Test>
  std::vector<Entity> near(std::int32_t x0, std::int32_t y0, std::int32_t radius, Test&& keep) {
    std::vector<Entity> out;
    near_into<Lead...>(out, x0, y0, radius, keep);
    return out;
  }
  // The same into a buffer the caller keeps between questions (its old contents are dropped).
  // `taken`, when not null, holds the candidates candidates_into took for the same point and radius
  // while `holds` says they still are: several questions about one point share one walk of the grid.
  template <typename... Lead, typename Test>
  void near_into(std::vector<Entity>& out, std::int32_t x0, std::int32_t y0, std::int32_t radius, Test&& keep,
                 const std::vector<Entity>* taken = nullptr) {
    out.clear();
    const auto pick = [&] {
      const StorageBase* lead = nullptr;
      ((lead = pick_lead(lead, r_.find_storage<Lead>())), ...);
      return lead;
    };
    const StorageBase* lead = nullptr;
    if (taken != nullptr) {
      for (const Entity e : *taken) {
        if (keep(e)) out.push_back(e);
      }
      // The lead only orders an answer, and most answers from taken candidates are empty (test
      // builds still compare those with the walk). With none of the storages there, the view has
      // nobody.
#ifdef NDEBUG
      if (out.empty()) return;
#endif
      lead = pick();
      if (lead == nullptr) {
        out.clear();
        return;
      }
    } else if (lead = pick(); lead == nullptr) {
      return;
    } else if (!on_grid(x0, y0, radius)) {
      walk(*lead, keep, out);
      return;
    } else {
      each_candidate(x0 - radius, y0 - radius, x0 + radius, y0 + radius, [&](Entity e) {
        if (keep(e)) out.push_back(e);
        return false;
      });
    }
    if (out.size() > 1) {
      std::sort(out.begin(), out.end(), [lead](Entity a, Entity b) { return lead->index_of(a) > lead->index_of(b); });
    }
#ifndef NDEBUG
    std::vector<Entity> walked;
    walk(*lead, keep, walked);
    if (walked != out) throw std::logic_error("unit grid: a unit moved unseen");
#endif
  }

  // The candidates near_into would test for (x0, y0) and `radius`, taken once for several questions
  // about the same point (near_into answers each from them); false off the grid's range, where each
  // question walks. They stay the candidates while `holds` says so.
  bool candidates_into(std::vector<Entity>& out, std::int32_t x0, std::int32_t y0, std::int32_t radius) {
    out.clear();
    if (!on_grid(x0, y0, radius)) return false;
    each_candidate(x0 - radius, y0 - radius, x0 + radius, y0 + radius, [&](Entity e) {
      out.push_back(e);
      return false;
    });
    taken_at_ = builds_;
    return true;
  }
  // Whether the candidates last taken still are: the grid was not built again since, and need not be
  // (it is built now if it must, as the next question would).
  bool holds() {
    if (stale()) build();
    return taken_at_ == builds_;
  }
  // Whether any unit with its position in [x0, x1] x [y0, y1] passes `keep`. A false answer is
  // exact; a true one only says a full search is needed.
  template <typename Test>
  bool any_in(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Test&& keep) {
    return each_candidate(x0, y0, x1, y1, keep);
  }

 private:
  // Points whose neighbourhood stays inside 16 bits, so no 16-bit difference to a unit wraps.
  static bool on_grid(std::int32_t x, std::int32_t y, std::int32_t radius) {
    return x >= radius && y >= radius && x <= 32767 - radius && y <= 32767 - radius;
  }

  // Exchanges the filing with a kept one.
  void trade(UnitGridKept& kept) { std::swap(kept, f_); }

  // Above every cell key, which holds 11 bits a coordinate.
  static constexpr std::uint64_t kStrayKey = 0xFFFFFFFFull;

  static std::uint32_t cell_key(std::int32_t cx, std::int32_t cy) {
    return (static_cast<std::uint32_t>(cy & 0xFFFF) << 16) | static_cast<std::uint32_t>(cx & 0xFFFF);
  }

  // The view's own choice: the first of its storages with the fewest elements.
  static const StorageBase* pick_lead(const StorageBase* best, const StorageBase* s) {
    if (s == nullptr) return best;
    return best == nullptr || s->size() < best->size() ? s : best;
  }

  template <typename Test>
  static void walk(const StorageBase& lead, Test& keep, std::vector<Entity>& out) {
    for (std::size_t i = lead.size(); i-- > 0;) {
      const Entity e = lead.entities()[i];
      if (keep(e)) out.push_back(e);
    }
  }

  // Calls fn on every unit whose cell touches the box, stray units included, until fn returns true.
  // The order units are met in is no part of an answer: near_into puts its answer in walk order and
  // any_in's callers gather a set.
  template <typename Fn>
  bool each_candidate(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Fn&& fn) {
    if (stale()) build();
    const std::int32_t cx0 = std::max(x0, 0) >> 4;
    const std::int32_t cy0 = std::max(y0, 0) >> 4;
    const std::int32_t cx1 = std::min(x1, 32767) >> 4;
    const std::int32_t cy1 = std::min(y1, 32767) >> 4;
    if (f_.table) {
      // The box's cells of one row are side by side in the table: one range per row, no search. The
      // bounds are taken once: nothing a question asks of a unit changes the filing.
      const std::int32_t ax = std::max(cx0, f_.box_x0);
      const std::int32_t bx = std::min(cx1, f_.box_x1);
      const std::int32_t ay = std::max(cy0, f_.box_y0);
      const std::int32_t by = std::min(cy1, f_.box_y1);
      if (ax <= bx && ay <= by) {
        const std::size_t first = static_cast<std::size_t>(ax - f_.box_x0);
        const std::size_t last = static_cast<std::size_t>(bx - f_.box_x0) + 1;
        const std::size_t w = f_.box_w;
        const std::uint32_t* row = f_.starts.data() + static_cast<std::size_t>(ay - f_.box_y0) * w;
        const Entity* placed = f_.placed.data();
        for (std::int32_t cy = ay; cy <= by; ++cy, row += w) {
          const std::uint32_t end = row[last];
          for (std::uint32_t i = row[first]; i < end; ++i) {
            if (fn(placed[i])) return true;
          }
        }
      }
    } else {
      // The cells of one row lie side by side in the sorted list, and the row's own part of it is
      // known: one short search per row.
      const std::int32_t ay = std::max(cy0, f_.box_y0);
      const std::int32_t by = std::min(cy1, f_.box_y0 + static_cast<std::int32_t>(f_.rows.size()) - 2);
      const std::uint64_t* cells = f_.cells.data();
      for (std::int32_t cy = ay; cx0 <= cx1 && cy <= by; ++cy) {
        const std::uint32_t last = cell_key(cx1, cy);
        const std::size_t row = static_cast<std::size_t>(cy - f_.box_y0);
        const std::uint64_t* end = cells + f_.rows[row + 1];
        const std::uint64_t* it = std::lower_bound(cells + f_.rows[row], end, std::uint64_t{cell_key(cx0, cy)} << 32);
        for (; it != end && (*it >> 32) <= last; ++it) {
          if (fn(Entity{static_cast<std::uint32_t>(*it)})) return true;
        }
      }
    }
    for (const Entity e : f_.strays) {
      if (fn(e)) return true;
    }
    return false;
  }

  template <typename T>
  void watch_one(bool on) {
    Storage<T>* s = r_.find_storage<T>();
    if (s == nullptr) return;
    if (on) {
      s->on_construct().connect(&UnitsNear::joined<T>, this);
    } else {
      s->on_construct().disconnect(&UnitsNear::joined<T>, this);
    }
  }

  // A construct makes the grid stale when it completes a unit with a position.
  template <typename T>
  static void joined(void* self, Registry& r, Entity e) {
    auto* grid = static_cast<UnitsNear*>(self);
    if (grid->dirty_) return;
    bool unit = false;
    if constexpr (std::is_same_v<T, Transform>) {
      // Most positions constructed in a pass are effect particles: with the four kinds' storages
      // kept, a position is tested without looking them up.
      if (grid->storages_ == kAllStorages) {
        for (const StorageBase* kind : grid->kinds_) unit = unit || kind->contains(e);
      } else {
        unit = r.any_of<Robot, DosInfantry, Vehicle, Cannon>(e);
      }
    } else {
      unit = r.all_of<Transform>(e);
    }
    if (unit) grid->dirty_ = true;
  }

  void watch(bool on) {
    if (watching_ == on) return;
    watching_ = on;
    watch_one<Transform>(on);
    watch_one<Robot>(on);
    watch_one<DosInfantry>(on);
    watch_one<Vehicle>(on);
    watch_one<Cannon>(on);
  }

  static constexpr std::uint32_t kAllStorages = 31;

  // Storages that did not exist at the build were not watched; one made since may hold a unit.
  std::uint32_t storages_present() const {
    return (r_.find_storage<Transform>() != nullptr ? 1u : 0u) | (r_.find_storage<Robot>() != nullptr ? 2u : 0u) |
           (r_.find_storage<DosInfantry>() != nullptr ? 4u : 0u) | (r_.find_storage<Vehicle>() != nullptr ? 8u : 0u) |
           (r_.find_storage<Cannon>() != nullptr ? 16u : 0u);
  }

  // Whether the grid must be built again. Inline, as every question asks it: the usual answers need
  // no more than the first tests.
  [[gnu::always_inline]] bool stale() {
    if (!built_ || dirty_) return true;
    // A storage made since can only hold something if some storage gained an element since.
    if (r_.layout_changes() == layout_seen_) return false;
    layout_seen_ = r_.layout_changes();
    // A storage stays for the registry's life: once all five are watched, none can be made since.
    if (storages_ == kAllStorages) return false;
    return storage_made_since();
  }

  // A storage made since the build was not watched: an empty one only needs watching from now on (the
  // passes make storages as they first ask about a type); one that already holds something may hold a
  // unit the grid has not seen.
  [[gnu::noinline]] bool storage_made_since() {
    const std::uint32_t present = storages_present();
    if (present == storages_) return false;
    bool filled = false;
    const auto adopt = [&](std::uint32_t bit, auto* storage, auto&& connect) {
      if ((present & ~storages_ & bit) == 0) return;
      connect();
      if (!storage->empty()) filled = true;
    };
    adopt(1u, r_.find_storage<Transform>(), [&] { watch_one<Transform>(true); });
    adopt(2u, r_.find_storage<Robot>(), [&] { watch_one<Robot>(true); });
    adopt(4u, r_.find_storage<DosInfantry>(), [&] { watch_one<DosInfantry>(true); });
    adopt(8u, r_.find_storage<Vehicle>(), [&] { watch_one<Vehicle>(true); });
    adopt(16u, r_.find_storage<Cannon>(), [&] { watch_one<Cannon>(true); });
    note_storages(present);
    return filled;
  }

  // The storages now watched; once all five are, the four kinds' are kept for the construct test
  // (a storage lasts as long as the registry).
  void note_storages(std::uint32_t present) {
    storages_ = present;
    if (present == kAllStorages) {
      kinds_ = {r_.find_storage<Robot>(), r_.find_storage<DosInfantry>(), r_.find_storage<Vehicle>(),
                r_.find_storage<Cannon>()};
    }
  }

  // Files the units cell by cell into a table over their box of cells: where each cell's units start
  // in one list, so a row's cells are one range. Units spread over more cells than the table holds
  // are left to the sorted list.
  bool count_out(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (f_.cells.empty()) return false;
    const auto w = static_cast<std::size_t>(x1 - x0 + 1);
    const std::size_t cells = w * static_cast<std::size_t>(y1 - y0 + 1);
    if (cells > UnitGridKept::kTableCells) return false;
    f_.box_x0 = x0;
    f_.box_y0 = y0;
    f_.box_x1 = x1;
    f_.box_y1 = y1;
    f_.box_w = w;
    const auto slot = [&](std::uint64_t c) {
      return static_cast<std::size_t>(static_cast<std::int32_t>(c >> 48) - y0) * w +
             static_cast<std::size_t>(static_cast<std::int32_t>((c >> 32) & 0xFFFFu) - x0);
    };
    const std::uint64_t* const c = f_.cells.data();
    file_by_bucket(
        f_.cells.size(), cells, [&](std::size_t i) { return slot(c[i]); },
        [c](std::size_t i) { return Entity{static_cast<std::uint32_t>(c[i])}; }, f_.starts, f_.placed);
    return true;
  }

  // Sorts the cells by row first (rows are few, so a count does it) and then each row on its own
  // (a row holds a handful), noting where each row of the box starts.
  void file_rows(std::int32_t y0, std::int32_t y1) {
    f_.rows.clear();
    if (f_.cells.empty()) return;
    f_.box_y0 = y0;
    const auto row_of = [y0](std::uint64_t c) {
      return static_cast<std::size_t>(static_cast<std::int32_t>(c >> 48) - y0);
    };
    const std::uint64_t* const c = f_.cells.data();
    file_by_bucket(
        f_.cells.size(), static_cast<std::size_t>(y1 - y0) + 1, [&](std::size_t i) { return row_of(c[i]); },
        [c](std::size_t i) { return c[i]; }, f_.rows, f_.spare);
    f_.cells.swap(f_.spare);
    for (std::size_t i = 0; i + 1 < f_.rows.size(); ++i) {
      if (f_.rows[i + 1] - f_.rows[i] > 1) std::sort(f_.cells.begin() + f_.rows[i], f_.cells.begin() + f_.rows[i + 1]);
    }
  }

  void build() {
    met_.clear();
    // The units are taken from the storages of the four unit kinds, each unit from the first that
    // holds it, rather than by testing every positioned entity (effect particles far outnumber the
    // units). The order they are taken in changes no answer, as no answer depends on the order the
    // units are met in.
    const std::array<const StorageBase*, 4> kinds = {r_.find_storage<Robot>(), r_.find_storage<DosInfantry>(),
                                                     r_.find_storage<Vehicle>(), r_.find_storage<Cannon>()};
    // Room for every unit at once: a grid lives for one pass, so its walk list starts empty each time.
    std::size_t most = 0;
    for (const StorageBase* kind : kinds) most += kind != nullptr ? kind->size() : 0;
    met_.reserve(most);
    if (const Storage<Transform>* ts = r_.find_storage<Transform>()) {
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (kinds[k] == nullptr) continue;
        for (const Entity e : kinds[k]->entities()) {
          bool taken = false;
          for (std::size_t j = 0; j < k && !taken; ++j) taken = kinds[j] != nullptr && kinds[j]->contains(e);
          const Transform* t = taken ? nullptr : ts->try_get(e);
          if (t == nullptr) continue;
          // Off 0..32767 on either axis (a negative value reads as a large unsigned one).
          if ((static_cast<std::uint32_t>(t->x) | static_cast<std::uint32_t>(t->y)) > 32767u) {
            met_.push_back((kStrayKey << 32) | to_integral(e));
          } else {
            met_.push_back((std::uint64_t{cell_key(t->x >> 4, t->y >> 4)} << 32) | to_integral(e));
          }
        }
      }
    }
    // The same units met in the same cells in the same order file as the kept lists and table are.
    if (!f_.made || met_ != f_.met) {
      f_.cells.clear();
      f_.strays.clear();
      // The box of occupied cells is only needed for a new filing: a cell key holds the cell's row
      // in its high half and its column in its low half, each 0..2047 here.
      std::int32_t x0 = 2048, y0 = 2048, x1 = -1, y1 = -1;
      for (const std::uint64_t m : met_) {
        if ((m >> 32) == kStrayKey) {
          f_.strays.push_back(Entity{static_cast<std::uint32_t>(m)});
        } else {
          f_.cells.push_back(m);
          const auto cx = static_cast<std::int32_t>((m >> 32) & 0xFFFFu);
          const auto cy = static_cast<std::int32_t>(m >> 48);
          x0 = std::min(x0, cx);
          x1 = std::max(x1, cx);
          y0 = std::min(y0, cy);
          y1 = std::max(y1, cy);
        }
      }
      f_.table = count_out(x0, y0, x1, y1);
      if (!f_.table) file_rows(y0, y1);
      f_.met.swap(met_);
      f_.made = true;
    }
    watch(false);
    watch(true);
    note_storages(storages_present());
    layout_seen_ = r_.layout_changes();
    ++builds_;
    built_ = true;
    dirty_ = false;
  }

  Registry& r_;
  bool built_ = false;
  bool dirty_ = false;
  bool watching_ = false;
  std::uint32_t storages_ = 0;
  std::array<const StorageBase*, 4> kinds_{};
  std::uint64_t layout_seen_ = 0;
  // Builds so far, and the build the last candidates_into took from.
  std::uint64_t builds_ = 0;
  std::uint64_t taken_at_ = 0;
  // The lists and table the questions are answered from, and what they were filed from.
  UnitGridKept f_;
  // The walk of a build, compared with the one the filing was made from.
  std::vector<std::uint64_t> met_;
};

}  // namespace vorn
