/*
 * Checks that component signals fire at the right moments and that the registry's context stores
 * one value per type. Listeners are plain functions, captureless lambdas or a function paired with
 * a pointer, and they record what they see in state outside the registry. The tests then compare
 * that record with the expected order and values. Since the listeners read the component
 * themselves, the record also shows which value was in place when a signal fired.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecs/registry.hpp"

namespace vorn {
namespace {

struct Value {
  int v = 0;
};

// Shared by the free listeners below, so a test that connects them must clear it first.
std::vector<std::string> g_events;

void on_construct(Registry& r, Entity e) { g_events.push_back("construct " + std::to_string(r.get<Value>(e).v)); }
void on_update(Registry& r, Entity e) { g_events.push_back("update " + std::to_string(r.get<Value>(e).v)); }
void on_destroy(Registry& r, Entity e) { g_events.push_back("destroy " + std::to_string(r.get<Value>(e).v)); }

struct Counter {
  int calls = 0;
  static void bump(void* self, Registry&, Entity) { ++static_cast<Counter*>(self)->calls; }
};

TEST(RegistrySignals, FireAroundTheComponentsLife) {
  g_events.clear();
  Registry r;
  r.on_construct<Value>().connect(&on_construct);
  r.on_update<Value>().connect(&on_update);
  r.on_destroy<Value>().connect(&on_destroy);
  const Entity e = r.create();
  r.emplace<Value>(e, 1);
  r.replace<Value>(e, 2);
  r.patch<Value>(e, [](Value& v) { v.v = 3; });
  // The component exists here, so this fires an update; after the remove below, the same call
  // fires a construct.
  r.emplace_or_replace<Value>(e, 4);
  r.remove<Value>(e);
  r.emplace_or_replace<Value>(e, 5);
  r.destroy(e);
  EXPECT_EQ(g_events, (std::vector<std::string>{"construct 1", "update 2", "update 3", "update 4", "destroy 4",
                                                "construct 5", "destroy 5"}));
}

TEST(RegistrySignals, ConnectingTwiceKeepsOneConnection) {
  g_events.clear();
  Registry r;
  r.on_construct<Value>().connect(&on_construct);
  r.on_construct<Value>().connect(&on_construct);
  Counter counter;
  r.on_construct<Value>().connect(&Counter::bump, &counter);
  r.on_construct<Value>().connect(&Counter::bump, &counter);
  Counter other;
  r.on_construct<Value>().connect(&Counter::bump, &other);
  // A connection is identified by function and pointer together: on_construct once, bump with
  // counter, and bump with other make 3.
  EXPECT_EQ(r.on_construct<Value>().size(), 3u);
  r.emplace<Value>(r.create(), 9);
  EXPECT_EQ(g_events.size(), 1u);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(other.calls, 1);
  r.on_construct<Value>().disconnect(&on_construct);
  r.emplace<Value>(r.create(), 9);
  // Still 1 after a second emplace, because the one disconnect removed the listener that had been
  // connected twice.
  EXPECT_EQ(g_events.size(), 1u);
}

TEST(RegistrySignals, RegistryDestructionFiresDestroyWhileContextLives) {
  struct Seen {
    std::vector<int> values;
  };
  // Static, so the captureless lambda can reach it and it outlives the registry.
  static std::vector<int> observed;
  observed.clear();
  {
    Registry r;
    r.ctx().emplace<Seen>();
    r.on_destroy<Value>().connect([](Registry& reg, Entity e) {
      reg.ctx().get<Seen>().values.push_back(reg.get<Value>(e).v);
      // Copied out on each call because Seen is gone once the registry is destroyed.
      observed = reg.ctx().get<Seen>().values;
    });
    for (int i = 0; i < 3; ++i) r.emplace<Value>(r.create(), i);
  }
  // Values were added as 0, 1, 2, and teardown signals them from last to first.
  EXPECT_EQ(observed, (std::vector<int>{2, 1, 0}));
}

TEST(RegistryContext, EmplaceKeepsInsertOrAssignReplaces) {
  struct Knob {
    int v = 0;
  };
  struct Other {
    int w = 0;
  };
  Registry r;
  EXPECT_FALSE(r.ctx().contains<Knob>());
  EXPECT_EQ(r.ctx().find<Knob>(), nullptr);
  r.ctx().emplace<Knob>(4);
  // The existing 4 is returned and the 9 is dropped.
  EXPECT_EQ(r.ctx().emplace<Knob>(9).v, 4);
  EXPECT_EQ(r.ctx().insert_or_assign(Knob{7}).v, 7);
  r.ctx().insert_or_assign(Other{1});
  EXPECT_EQ(r.ctx().size(), 2u);
  EXPECT_EQ(r.ctx().get<Knob>().v, 7);
  EXPECT_TRUE(r.ctx().erase<Knob>());
  EXPECT_FALSE(r.ctx().erase<Knob>());
  EXPECT_FALSE(r.ctx().contains<Knob>());
  EXPECT_THROW(r.ctx().get<Knob>(), std::logic_error);
  EXPECT_EQ(r.ctx().get<Other>().w, 1);
  // Made again after an erase, it is found again; clear empties the look-up too.
  r.ctx().emplace<Knob>(3);
  EXPECT_EQ(r.ctx().get<Knob>().v, 3);
  r.ctx().clear();
  EXPECT_EQ(r.ctx().find<Knob>(), nullptr);
  EXPECT_EQ(r.ctx().find<Other>(), nullptr);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

struct First {};
struct Late {
  int v = 0;
};

TEST(RegistrySignals, ListenerMayUseNewStoragesDuringDestroy) {
  Registry r;
  // The listener adds a storage while the destroy walks the list, which reallocates it.
  const Entity keeper = r.create();
  r.on_destroy<First>().connect([](Registry& reg, Entity) { reg.emplace<Late>(reg.create(), 7); });
  const Entity e = r.create();
  r.emplace<First>(e);
  r.destroy(e);
  EXPECT_FALSE(r.valid(e));
  // An assert, since the next line indexes element 0 and must not run on an empty storage.
  ASSERT_EQ(r.storage<Late>().size(), 1u);
  EXPECT_EQ(r.storage<Late>().components()[0].v, 7);
  EXPECT_TRUE(r.valid(keeper));
}

}  // namespace
}  // namespace vorn
