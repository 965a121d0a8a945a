#pragma once
// The entity registry of a match: entity ids, component storages with their signals, views and
// context variables. The simulation's determinism rests on the orders fixed here: ids are recycled
// last released first, storages are listed in the order their type was first used, and every walk
// goes from the last packed element to the first.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/context.hpp"
#include "ecs/entity.hpp"
#include "ecs/signal.hpp"
#include "ecs/storage.hpp"
#include "ecs/type_info.hpp"

namespace vorn {

template <typename... T>
struct Exclude {};
template <typename... T>
inline constexpr Exclude<T...> exclude{};

template <typename... T>
class View;
template <typename... Include, typename... Excluded>
class View<Exclude<Excluded...>, Include...>;

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  // Storages are emptied first, each firing its destruction listeners (which may still read the
  // context), then the storages go, then the context variables.
  ~Registry();

  // --- entities ---
  Entity create();
  // Removes every component (storages in reverse order of creation), then releases the id.
  // A handle that is not valid is ignored.
  void destroy(Entity e);
  // Inline: the simulation asks it several times per actor turn.
  bool valid(Entity e) const {
    const std::uint32_t index = entity_index(e);
    return e != kNullEntity && index < slots_.size() && alive_[index] != 0 && slots_[index] == e;
  }
  // The version the index currently carries (alive or waiting for reuse); 0 for an index never used.
  std::uint32_t current_version(std::uint32_t index) const;
  bool index_in_use(std::uint32_t index) const;
  // Number of live entities.
  std::size_t alive() const { return alive_count_; }
  // Grows whenever any storage gains or loses an element. While it stays the same, every pointer to
  // a component is still good: callers holding several may skip looking them up again.
  std::uint64_t layout_changes() const { return layout_changes_; }

  // --- storages ---
  template <typename T>
  [[gnu::always_inline]] Storage<T>& storage() {
    using U = std::remove_cvref_t<T>;
    const std::size_t seq = type_sequence<U>();
    if (seq < by_sequence_.size() && by_sequence_[seq] != nullptr) [[likely]] {
      return *static_cast<Storage<U>*>(by_sequence_[seq]);
    }
    return make_storage<U>(seq);
  }
  // The storage when the type has been used, else null; never creates one.
  template <typename T>
  [[gnu::always_inline]] const Storage<std::remove_cvref_t<T>>* find_storage() const {
    using U = std::remove_cvref_t<T>;
    const std::size_t seq = type_sequence<U>();
    if (seq < by_sequence_.size()) return static_cast<const Storage<U>*>(by_sequence_[seq]);
    return nullptr;
  }
  template <typename T>
  [[gnu::always_inline]] Storage<std::remove_cvref_t<T>>* find_storage() {
    using U = std::remove_cvref_t<T>;
    const std::size_t seq = type_sequence<U>();
    if (seq < by_sequence_.size()) return static_cast<Storage<U>*>(by_sequence_[seq]);
    return nullptr;
  }
  // Every storage in the order its type was first used.
  std::vector<StorageBase*> storages() const;
  StorageBase* storage_by_hash(std::uint32_t hash) const;

  // --- components ---
  template <typename T, typename... Args>
  T& emplace(Entity e, Args&&... args) {
    require_valid(e);
    return storage<T>().emplace(*this, e, std::forward<Args>(args)...);
  }
  template <typename T, typename... Args>
  T& emplace_or_replace(Entity e, Args&&... args) {
    require_valid(e);
    Storage<T>& s = storage<T>();
    if (s.contains(e)) return s.replace(*this, e, std::forward<Args>(args)...);
    return s.emplace(*this, e, std::forward<Args>(args)...);
  }
  template <typename T, typename... Args>
  T& replace(Entity e, Args&&... args) {
    return storage<T>().replace(*this, e, std::forward<Args>(args)...);
  }
  template <typename T, typename... Fns>
  T& patch(Entity e, Fns&&... fns) {
    return storage<T>().patch(*this, e, std::forward<Fns>(fns)...);
  }
  // Removes the listed components that e has; returns how many went.
  template <typename... T>
  std::size_t remove(Entity e) {
    return (std::size_t{0} + ... + remove_one<T>(e));
  }
  template <typename T>
  void clear() {
    if (auto* s = find_storage<T>()) s->clear(*this);
  }

  template <typename T>
  T& get(Entity e) {
    auto* s = find_storage<T>();
    if (s == nullptr) throw std::logic_error("ecs: entity has no such component");
    return s->get(e);
  }
  template <typename T>
  const T& get(Entity e) const {
    const auto* s = find_storage<T>();
    if (s == nullptr) throw std::logic_error("ecs: entity has no such component");
    return s->get(e);
  }
  template <typename T>
  T* try_get(Entity e) {
    auto* s = find_storage<T>();
    return s == nullptr ? nullptr : s->try_get(e);
  }
  template <typename T>
  const T* try_get(Entity e) const {
    const auto* s = find_storage<T>();
    return s == nullptr ? nullptr : s->try_get(e);
  }
  template <typename... T>
  bool all_of(Entity e) const {
    return (has<T>(e) && ...);
  }
  template <typename... T>
  bool any_of(Entity e) const {
    return (has<T>(e) || ...);
  }

  // --- signals ---
  template <typename T>
  Signal& on_construct() {
    return storage<T>().on_construct();
  }
  template <typename T>
  Signal& on_update() {
    return storage<T>().on_update();
  }
  template <typename T>
  Signal& on_destroy() {
    return storage<T>().on_destroy();
  }

  // --- views ---
  template <typename... Include, typename... Excluded>
  View<Exclude<Excluded...>, Include...> view(Exclude<Excluded...> = {}) {
    // Storages a view uses first are made in the order the types are written, included then
    // excluded: the order of function arguments is the compiler's choice, and storage order decides
    // destruction and copying, which must match on every peer.
    (storage<Include>(), ...);
    (storage<Excluded>(), ...);
    return View<Exclude<Excluded...>, Include...>(storage<Include>()..., storage<Excluded>()...);
  }

  // --- context variables ---
  Context& ctx() { return context_; }
  const Context& ctx() const { return context_; }

 private:
  // The storage's first use, kept out of line so the look-up above stays small enough to inline.
  template <typename U>
  [[gnu::noinline]] Storage<U>& make_storage(std::size_t seq) {
    auto created = std::make_unique<Storage<U>>();
    Storage<U>* raw = created.get();
    raw->count_layout_changes(&layout_changes_);
    raw->record_membership(&membership_, storages_.size());
    storages_.push_back(std::move(created));
    if (seq >= by_sequence_.size()) by_sequence_.resize(seq + 1, nullptr);
    by_sequence_[seq] = raw;
    return *raw;
  }
  template <typename T>
  [[gnu::always_inline]] bool has(Entity e) const {
    const auto* s = find_storage<T>();
    return s != nullptr && s->contains(e);
  }
  template <typename T>
  std::size_t remove_one(Entity e) {
    auto* s = find_storage<T>();
    return s == nullptr ? 0 : s->remove(*this, e);
  }
  void require_valid(Entity e) const {
    if (!valid(e)) throw std::logic_error("ecs: component on an entity that is not alive");
  }

  // Declared first so it is destroyed last.
  Context context_;
  // Which storages hold each entity index, kept by the storages; outlives them.
  StorageMembership membership_;
  std::vector<std::unique_ptr<StorageBase>> storages_;
  std::vector<StorageBase*> by_sequence_;
  // Per index: the entity with its current version; alive_ marks indices in use.
  std::vector<Entity> slots_;
  std::vector<std::uint8_t> alive_;
  // Released indices; the most recently released is reused first.
  std::vector<std::uint32_t> free_;
  std::size_t alive_count_ = 0;
  std::uint64_t layout_changes_ = 0;
};

// Walks the smallest included storage (the first listed among equals) from its last packed element
// to its first, skipping entities missing from another included storage or present in an excluded
// one. Elements added during a walk are not visited; removing the current one is safe.
template <typename... Include, typename... Excluded>
class View<Exclude<Excluded...>, Include...> {
  static_assert(sizeof...(Include) > 0, "a view needs at least one component type");

 public:
  View(Storage<Include>&... include, Storage<Excluded>&... excluded) : include_(&include...), exclude_(&excluded...) {
    const std::array<const StorageBase*, sizeof...(Include)> all{&include...};
    lead_ = all[0];
    for (const StorageBase* s : all) {
      if (s->size() < lead_->size()) lead_ = s;
    }
  }

  bool contains(Entity e) const {
    return std::apply([&](auto*... s) { return (s->contains(e) && ...); }, include_) &&
           std::apply([&](auto*... s) { return (!s->contains(e) && ...); }, exclude_);
  }

  class iterator {
   public:
    using value_type = Entity;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const View* view, std::size_t remaining) : view_(view), remaining_(remaining) { settle(); }
    Entity operator*() const { return view_->lead_->entities()[remaining_ - 1]; }
    iterator& operator++() {
      --remaining_;
      settle();
      return *this;
    }
    bool operator==(const iterator& other) const { return remaining_ == other.remaining_; }

   private:
    void settle() {
      while (remaining_ > 0) {
        const auto& packed = view_->lead_->entities();
        if (remaining_ > packed.size()) {
          remaining_ = packed.size();
          continue;
        }
        if (view_->contains(packed[remaining_ - 1])) return;
        --remaining_;
      }
    }
    const View* view_ = nullptr;
    std::size_t remaining_ = 0;
  };

  iterator begin() const { return iterator(this, lead_->size()); }
  iterator end() const { return iterator(this, 0); }

  // Calls fn(entity, components...) or fn(components...) for every entity of the view, in walk order.
  template <typename Fn>
  void each(Fn&& fn) const {
    for (std::size_t remaining = lead_->size(); remaining > 0; --remaining) {
      const auto& packed = lead_->entities();
      if (remaining > packed.size()) {
        remaining = packed.size() + 1;
        continue;
      }
      const Entity e = packed[remaining - 1];
      if (!contains(e)) continue;
      std::apply(
          [&](auto*... s) {
            if constexpr (std::is_invocable_v<Fn&, Entity, Include&...>) {
              fn(e, s->get(e)...);
            } else {
              fn(s->get(e)...);
            }
            // fn may have read what it writes through the references after its gets counted: the
            // element counts again once fn is done with it.
            (s->note_write(e), ...);
          },
          include_);
    }
  }

  template <typename T>
  T& get(Entity e) const {
    return std::get<Storage<T>*>(include_)->get(e);
  }

  // The number of entities the walk visits at most.
  std::size_t size_hint() const { return lead_->size(); }

 private:
  std::tuple<Storage<Include>*...> include_;
  std::tuple<Storage<Excluded>*...> exclude_;
  const StorageBase* lead_ = nullptr;
};

}  // namespace vorn
