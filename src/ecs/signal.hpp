#pragma once
// Listener lists of the component storages. A listener is a free function, optionally bound to an
// instance pointer. Connecting removes an identical connection first, so a listener that is
// connected twice is called once.
#include <algorithm>
#include <vector>

#include "ecs/entity.hpp"

namespace vorn {

class Registry;

class Signal {
 public:
  using FreeFn = void (*)(Registry&, Entity);
  using BoundFn = void (*)(void*, Registry&, Entity);

  void connect(FreeFn fn) {
    disconnect(fn);
    listeners_.push_back(Listener{fn, nullptr, nullptr});
  }
  void connect(BoundFn fn, void* instance) {
    disconnect(fn, instance);
    listeners_.push_back(Listener{nullptr, fn, instance});
  }
  void disconnect(FreeFn fn) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.free == fn; });
  }
  void disconnect(BoundFn fn, void* instance) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.bound == fn && l.instance == instance; });
  }
  void disconnect_all() { listeners_.clear(); }
  std::size_t size() const { return listeners_.size(); }
  bool empty() const { return listeners_.empty(); }

  // Listeners run in connection order. A listener may connect or disconnect others; the list is
  // copied first so the walk never touches a moved vector.
  void publish(Registry& registry, Entity entity) const {
    if (listeners_.empty()) return;
    if (listeners_.size() == 1) {
      const Listener l = listeners_.front();
      l.call(registry, entity);
      return;
    }
    const std::vector<Listener> copy = listeners_;
    for (const Listener& l : copy) l.call(registry, entity);
  }

 private:
  struct Listener {
    FreeFn free;
    BoundFn bound;
    void* instance;
    void call(Registry& registry, Entity entity) const {
      if (free != nullptr) {
        free(registry, entity);
      } else {
        bound(instance, registry, entity);
      }
    }
  };
  std::vector<Listener> listeners_;
};

}  // namespace vorn
