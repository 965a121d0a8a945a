#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ecs/registry.hpp"

namespace vorn {
namespace registry_probe {
struct Named {};
}  // namespace registry_probe
namespace {

struct A {
  int v = 0;
};
struct B {
  int v = 0;
};
struct C {};

std::vector<std::uint32_t> walk(auto view) {
  std::vector<std::uint32_t> out;
  for (Entity e : view) out.push_back(to_integral(e));
  return out;
}

TEST(RegistryStorage, RemovalSwapsLastElementIn) {
  Registry r;
  std::vector<Entity> e;
  for (int i = 0; i < 5; ++i) {
    e.push_back(r.create());
    r.emplace<A>(e.back(), i * 10);
  }
  r.remove<A>(e[1]);
  const auto& s = r.storage<A>();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s.entities()[1], e[4]);
  EXPECT_EQ(s.components()[1].v, 40);
  EXPECT_EQ(r.get<A>(e[4]).v, 40);
  EXPECT_EQ(r.remove<A>(e[1]), 0u);
  // A single-type walk runs from the last element to the first.
  EXPECT_EQ(walk(r.view<A>()), (std::vector<std::uint32_t>{3, 2, 4, 0}));
}

TEST(RegistryStorage, ViewIsLedBySmallestStorageAndWalksBackwards) {
  Registry r;
  std::vector<Entity> e;
  for (int i = 0; i < 6; ++i) e.push_back(r.create());
  for (int i = 0; i < 6; ++i) r.emplace<A>(e[i]);
  // B holds 5, 1, 3 in that packed order: the view follows B backwards.
  r.emplace<B>(e[5]);
  r.emplace<B>(e[1]);
  r.emplace<B>(e[3]);
  EXPECT_EQ(walk(r.view<A, B>()), (std::vector<std::uint32_t>{3, 1, 5}));
  EXPECT_EQ(walk(r.view<B, A>()), (std::vector<std::uint32_t>{3, 1, 5}));
  // An entity in B but not in A is skipped; an excluded one too.
  r.remove<A>(e[1]);
  r.emplace<C>(e[5]);
  EXPECT_EQ(walk(r.view<A, B>(exclude<C>)), (std::vector<std::uint32_t>{3}));
  // Equal sizes: the first listed leads.
  Registry q;
  std::vector<Entity> f;
  for (int i = 0; i < 3; ++i) f.push_back(q.create());
  q.emplace<A>(f[0]);
  q.emplace<A>(f[1]);
  q.emplace<A>(f[2]);
  q.emplace<B>(f[2]);
  q.emplace<B>(f[0]);
  q.emplace<B>(f[1]);
  EXPECT_EQ(walk(q.view<A, B>()), (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(walk(q.view<B, A>()), (std::vector<std::uint32_t>{1, 0, 2}));
}

TEST(RegistryStorage, EachGivesComponentsAndToleratesRemovingCurrent) {
  Registry r;
  for (int i = 0; i < 4; ++i) r.emplace<A>(r.create(), i);
  std::vector<int> seen;
  r.view<A>().each([&](Entity e, A& a) {
    seen.push_back(a.v);
    if (a.v % 2 == 1) r.destroy(e);
  });
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(r.storage<A>().size(), 2u);
  int sum = 0;
  r.view<A>().each([&](A& a) { sum += a.v; });
  EXPECT_EQ(sum, 2);
}

TEST(RegistryStorage, DestroyVisitsStoragesInReverseCreationOrder) {
  Registry r;
  static std::vector<std::string> log;
  log.clear();
  const Entity e = r.create();
  r.emplace<A>(e);
  r.emplace<B>(e);
  r.emplace<C>(e);
  r.on_destroy<A>().connect([](Registry& reg, Entity x) { log.push_back("A" + std::to_string(reg.all_of<A>(x))); });
  r.on_destroy<B>().connect([](Registry& reg, Entity x) {
    log.push_back("B" + std::to_string(reg.all_of<B>(x)) + std::to_string(reg.all_of<A>(x)));
  });
  r.on_destroy<C>().connect([](Registry&, Entity) { log.push_back("C"); });
  r.destroy(e);
  // The component is still there when its listener runs; C goes first, A last.
  EXPECT_EQ(log, (std::vector<std::string>{"C", "B11", "A1"}));
}

TEST(RegistryStorage, StorageListingAndCopyKeepFirstUseOrder) {
  Registry r;
  const Entity src = r.create();
  r.emplace<B>(src, 7);
  r.emplace<C>(src);
  r.emplace<A>(src, 3);
  std::vector<std::string_view> names;
  for (StorageBase* s : r.storages()) names.push_back(s->type_name());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], type_name<B>());
  EXPECT_EQ(names[2], type_name<A>());
  const Entity dst = r.create();
  for (StorageBase* s : r.storages()) s->copy_component(r, src, dst);
  EXPECT_EQ(r.get<A>(dst).v, 3);
  EXPECT_EQ(r.get<B>(dst).v, 7);
  EXPECT_TRUE(r.all_of<C>(dst));
  r.clear<A>();
  EXPECT_TRUE(r.storage<A>().empty());
  EXPECT_TRUE(r.all_of<B>(src));
}

template <int N>
struct Fresh {};

// A view that is the first use of its types makes their storages in the order the types are
// written, whatever order the compiler evaluates arguments in; listing and destruction follow it.
TEST(RegistryStorage, ViewMakesNewStoragesInWrittenOrder) {
  Registry r;
  static std::vector<int> log;
  log.clear();
  (void)r.view<Fresh<11>, Fresh<12>, Fresh<13>>(exclude<Fresh<14>, Fresh<15>>);
  std::vector<std::string_view> names;
  for (StorageBase* s : r.storages()) names.push_back(s->type_name());
  EXPECT_EQ(names, (std::vector<std::string_view>{type_name<Fresh<11>>(), type_name<Fresh<12>>(), type_name<Fresh<13>>(),
                                                  type_name<Fresh<14>>(), type_name<Fresh<15>>()}));
  const Entity e = r.create();
  r.on_destroy<Fresh<11>>().connect([](Registry&, Entity) { log.push_back(11); });
  r.on_destroy<Fresh<12>>().connect([](Registry&, Entity) { log.push_back(12); });
  r.on_destroy<Fresh<13>>().connect([](Registry&, Entity) { log.push_back(13); });
  r.on_destroy<Fresh<14>>().connect([](Registry&, Entity) { log.push_back(14); });
  r.on_destroy<Fresh<15>>().connect([](Registry&, Entity) { log.push_back(15); });
  r.emplace<Fresh<13>>(e);
  r.emplace<Fresh<15>>(e);
  r.emplace<Fresh<11>>(e);
  r.emplace<Fresh<14>>(e);
  r.emplace<Fresh<12>>(e);
  r.destroy(e);
  EXPECT_EQ(log, (std::vector<int>{15, 14, 13, 12, 11}));
}

template <int N>
struct Many {};

// Destroy asks only the storages that hold the entity. What listeners add and remove on the way is
// seen as a walk over every storage sees it, with the storages spread over several words of the
// record: a component added below the cursor goes with its signal, one added above stays.
TEST(RegistryStorage, DestroySeesWhatListenersChangeOnTheWay) {
  Registry r;
  static std::vector<int> log;
  log.clear();
  [&]<int... N>(std::integer_sequence<int, N...>) {
    (r.on_destroy<Many<N>>().connect([](Registry&, Entity) { log.push_back(N); }), ...);
  }(std::make_integer_sequence<int, 140>{});
  r.on_destroy<Many<130>>().connect([](Registry& reg, Entity x) {
    reg.emplace<Many<5>>(x);
    reg.emplace<Many<135>>(x);
    reg.remove<Many<70>>(x);
  });
  const Entity e = r.create();
  r.emplace<Many<3>>(e);
  r.emplace<Many<70>>(e);
  r.emplace<Many<130>>(e);
  r.emplace<Many<100>>(e);
  r.destroy(e);
  EXPECT_EQ(log, (std::vector<int>{130, 70, 100, 5, 3}));
  EXPECT_FALSE(r.valid(e));
  EXPECT_TRUE(r.storage<Many<135>>().contains(e));
  EXPECT_TRUE(r.storage<Many<5>>().empty());
}

TEST(RegistryStorage, WriteCountMovesWithEveryAccessThatCanWrite) {
  Registry r;
  const Entity a = r.create();
  const Entity b = r.create();
  r.emplace<A>(a, 1);
  r.emplace<A>(b, 2);
  r.emplace<B>(b, 3);
  const Storage<A>& s = r.storage<A>();
  const Registry& cr = r;
  std::uint64_t seen = s.write_count();
  const auto wrote = [&] {
    const bool changed = s.write_count() != seen;
    seen = s.write_count();
    return changed;
  };
  // Reading through a const registry or storage never counts.
  EXPECT_EQ(cr.get<A>(a).v + cr.try_get<A>(b)->v + static_cast<int>(s.components().size()), 3 + 2);
  EXPECT_EQ(cr.try_get<A>(r.create()), nullptr);
  EXPECT_FALSE(wrote());
  // Each access that hands out something writable counts, even when nothing is written.
  const std::vector<std::function<void()>> writes = {
      [&] { r.get<A>(a).v = 4; },
      [&] { (void)r.try_get<A>(b); },
      [&] { r.storage<A>().components()[0].v = 5; },
      [&] { r.replace<A>(a, 6); },
      [&] { r.patch<A>(b, [](A& v) { v.v = 7; }); },
      [&] { r.emplace_or_replace<A>(a, 8); },
      [&] { r.storage<A>().copy_component(r, a, b); },
      // A view's walk counts after its last element too, for writes made after the element's get.
      [&] { r.view<A, B>().each([](A& v, B&) { v.v = 9; }); },
      [&] { r.remove<A>(a); },
      [&] { r.emplace<A>(a, 10); },
  };
  for (std::size_t i = 0; i < writes.size(); ++i) {
    writes[i]();
    EXPECT_TRUE(wrote()) << i;
  }
  // A try_get that finds nothing hands out nothing.
  EXPECT_EQ(r.try_get<A>(r.create()), nullptr);
  EXPECT_FALSE(wrote());
}

// A reader that compares only the positions the write ring names must find every change a full
// comparison finds; the log may give up, never leave a changed position out.
TEST(RegistryStorage, WriteRingNamesEveryPositionThatChanged) {
  Registry r;
  std::vector<Entity> e;
  for (int i = 0; i < 6; ++i) {
    e.push_back(r.create());
    r.emplace<A>(e.back(), i);
    if (i % 2 == 0) r.emplace<B>(e.back(), i);
  }
  const Storage<A>& s = r.storage<A>();
  // The positions named since `since`, or nothing when the ring cannot say.
  const auto named_since = [&](std::uint64_t since) -> std::optional<std::vector<std::uint32_t>> {
    std::vector<std::uint32_t> named;
    if (!s.for_each_written_since(since, [&](std::uint32_t pos) { named.push_back(pos); })) return std::nullopt;
    return named;
  };

  struct Case {
    const char* what;
    std::function<void()> write;
    bool named;
  };
  const std::vector<Case> cases = {
      {"const reads", [&] { (void)std::as_const(r).get<A>(e[0]); }, true},
      {"get", [&] { r.get<A>(e[1]).v = 40; }, true},
      {"try_get", [&] { r.try_get<A>(e[2])->v = 41; }, true},
      {"patch", [&] { r.patch<A>(e[3], [](A& v) { v.v = 42; }); }, true},
      {"replace", [&] { r.replace<A>(e[4], 43); }, true},
      {"copy", [&] { r.storage<A>().copy_component(r, e[5], e[0]); }, true},
      {"remove from the middle", [&] { r.remove<A>(e[1]); }, true},
      {"remove the last", [&] { r.remove<A>(s.entities().back()); }, true},
      {"emplace", [&] { r.emplace<A>(e[1], 44); }, true},
      {"destroy", [&] { r.destroy(e[2]); }, true},
      {"view", [&] { r.view<A, B>().each([](A& v, B&) { v.v += 100; }); }, true},
      {"kept reference, noted",
       [&] {
         A& kept = r.get<A>(e[3]);
         kept.v = 45;
         r.storage<A>().note_write(e[3]);
       },
       true},
      {"whole array", [&] { r.storage<A>().components()[0].v = 46; }, false},
      {"kept references", [&] { r.storage<A>().note_write(); }, false},
      {"more writes than the ring holds",
       [&] {
         for (std::size_t i = 0; i <= StorageBase::kWriteLogSize; ++i) r.get<A>(e[0]).v = static_cast<int>(i);
       },
       false},
  };
  std::vector<Entity> entities_before(s.entities());
  std::vector<A> values_before(s.components());
  std::uint64_t seen = s.write_count();
  for (const Case& c : cases) {
    c.write();
    const std::optional<std::vector<std::uint32_t>> named = named_since(seen);
    EXPECT_EQ(named.has_value(), c.named) << c.what;
    if (named) {
      const std::size_t common = std::min(entities_before.size(), s.size());
      for (std::uint32_t i = 0; i < common; ++i) {
        const bool changed = entities_before[i] != s.entities()[i] || values_before[i].v != s.components()[i].v;
        EXPECT_TRUE(!changed || std::find(named->begin(), named->end(), i) != named->end()) << c.what << ": " << i;
      }
    }
    entities_before = s.entities();
    values_before = s.components();
    seen = s.write_count();
  }
  EXPECT_EQ(named_since(seen), std::vector<std::uint32_t>{});

  // A view hands out references: each element counts again once the walk is done with it, so a
  // reader that looked while the walk held the reference still learns of the write made after.
  ASSERT_TRUE(r.all_of<A>(e[0]) && r.all_of<B>(e[0]));
  std::uint64_t looked = 0;
  r.view<A, B>().each([&](Entity x, A& v, B&) {
    if (x == e[0]) looked = s.write_count();
    v.v += 100;
  });
  const std::optional<std::vector<std::uint32_t>> after_look = named_since(looked);
  ASSERT_TRUE(after_look.has_value());
  EXPECT_NE(std::find(after_look->begin(), after_look->end(), s.index_of(e[0])), after_look->end());
}

TEST(RegistryStorage, LayoutCountMovesOnlyWhenElementsComeOrGo) {
  Registry r;
  const Entity a = r.create();
  const Entity b = r.create();
  std::uint64_t seen = r.layout_changes();
  const auto moved = [&] {
    const bool changed = r.layout_changes() != seen;
    seen = r.layout_changes();
    return changed;
  };
  r.emplace<A>(a, 1);
  EXPECT_TRUE(moved());
  r.emplace<A>(b, 2);
  EXPECT_TRUE(moved());
  // Values change in place: pointers stay good.
  r.replace<A>(a, 5);
  r.patch<A>(b, [](A& v) { v.v = 6; });
  r.emplace_or_replace<A>(a, 7);
  r.get<A>(b).v = 8;
  EXPECT_FALSE(moved());
  EXPECT_EQ(r.remove<B>(a), 0u);  // nothing there: nothing moves
  EXPECT_FALSE(moved());
  r.remove<A>(a);
  EXPECT_TRUE(moved());
  r.destroy(b);
  EXPECT_TRUE(moved());
}

TEST(RegistryStorage, TypeNamesAndFnvHashes) {
  EXPECT_EQ(fnv1a_32(""), 2166136261u);
  EXPECT_EQ(fnv1a_32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a_32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(type_name<registry_probe::Named>(), "vorn::registry_probe::Named");
  EXPECT_EQ(type_hash<registry_probe::Named>(), fnv1a_32("vorn::registry_probe::Named"));
  EXPECT_EQ(type_name<std::vector<registry_probe::Named>>().substr(0, 11), "std::vector");
  EXPECT_EQ(type_hash<A>(), fnv1a_32(type_name<A>()));
  Registry r;
  EXPECT_EQ(r.storage<B>().type_hash(), type_hash<B>());
  EXPECT_EQ(r.storage_by_hash(type_hash<B>()), &r.storage<B>());
  EXPECT_EQ(r.storage_by_hash(type_hash<C>()), nullptr);
}

}  // namespace
}  // namespace vorn
