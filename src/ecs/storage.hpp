#pragma once
// Component storage: a sparse set. The packed array of entities runs beside the packed components;
// adding appends, removing moves the last element into the hole. Walks go from the last element to
// the first, which also makes removing the current element during a walk safe.
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/entity.hpp"
#include "ecs/signal.hpp"
#include "ecs/storage_membership.hpp"
#include "ecs/type_info.hpp"

namespace vorn {

class Registry;

class StorageBase {
 public:
  StorageBase(std::string_view name, std::uint32_t hash) : name_(name), hash_(hash) {}
  virtual ~StorageBase() = default;
  StorageBase(const StorageBase&) = delete;
  StorageBase& operator=(const StorageBase&) = delete;

  std::string_view type_name() const { return name_; }
  std::uint32_t type_hash() const { return hash_; }

  bool contains(Entity e) const { return position_of(e) != kNoPosition; }
  std::size_t size() const { return packed_.size(); }
  bool empty() const { return packed_.empty(); }
  // Entities in packed order (index 0 first); walks of the simulation go from the back.
  const std::vector<Entity>& entities() const { return packed_; }
  // Packed position of a contained entity.
  std::size_t index_of(Entity e) const { return sparse_[entity_index(e)]; }

  Signal& on_construct() { return construct_; }
  Signal& on_update() { return update_; }
  Signal& on_destroy() { return destroy_; }

  // The counter this storage bumps whenever an element is added or removed (the only changes that
  // can move a component in memory); null counts nothing.
  void count_layout_changes(std::uint64_t* counter) { layout_changes_ = counter; }
  // The record this storage keeps up to date under its place in the registry's list; null keeps none.
  void record_membership(StorageMembership* membership, std::size_t place) {
    if (membership != nullptr) membership->add_storage(place);
    membership_ = membership;
    place_ = place;
  }

  // Grows with every access that can change a component: a non-const get, try_get or components(),
  // and emplace, replace, patch, remove and copy. Writes through plain references do not signal, so
  // a reader that keeps something worked out from the values compares this count first and looks at
  // the values again only when it moved. That holds as long as nobody writes through a reference
  // taken before such a reader looked; a view's walk counts again after every element it hands out.
  std::uint64_t write_count() const { return writes_; }
  // For a caller that wrote through references it kept: any value may have changed.
  void note_write() { note_write(kNullEntity); }
  // For a caller that may have written e's component through a reference it kept.
  void note_write(Entity e) {
    written_[writes_ % kWriteLogSize] = e;
    ++writes_;
  }

  // Each counted write also notes the entity it handed out (or, for an element removed, the one moved
  // into its place) in a ring of the last kWriteLogSize, so that a reader that kept the count of its
  // last look can compare just the elements written since instead of everything. Calls fn(pos) with
  // the current packed position of each such entity that still has a component (repeats possible):
  // every position whose entity or value changed since the count `since` is among them, or at or
  // past the smaller of the sizes then and now. False, without calling fn, when the ring cannot say:
  // more writes than it holds, or a write that may have touched any element (components(), or
  // note_write() without an entity).
  static constexpr std::size_t kWriteLogSize = 128;
  template <typename Fn>
  bool for_each_written_since(std::uint64_t since, Fn&& fn) const {
    if (since > writes_ || writes_ - since > kWriteLogSize) return false;
    for (std::uint64_t w = since; w < writes_; ++w) {
      if (written_[w % kWriteLogSize] == kNullEntity) return false;
    }
    Entity last = kNullEntity;
    for (std::uint64_t w = since; w < writes_; ++w) {
      const Entity e = written_[w % kWriteLogSize];
      // One entity is often handed out several times in a row.
      if (e == last) continue;
      last = e;
      const std::uint32_t pos = position_of(e);
      if (pos != kNoPosition) fn(pos);
    }
    return true;
  }

  // Removes e's component when present: the destruction signal fires while it is still there.
  // Returns the number removed (0 or 1).
  virtual std::size_t remove(Registry& registry, Entity e) = 0;
  // Removes every component, last element first, each with its destruction signal.
  virtual void clear(Registry& registry) = 0;
  // Gives `to` a copy of `from`'s component (construction or update signal as for emplace_or_replace).
  // Does nothing when `from` has none or the type cannot be copied.
  virtual void copy_component(Registry& registry, Entity from, Entity to) = 0;

 protected:
  static constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

  // Packed position of e, or kNoPosition when e has no component here: one read of the sparse
  // entry serves both the test and the access.
  std::uint32_t position_of(Entity e) const {
    // The null entity needs no test of its own: no live handle carries its version, so the packed
    // entity at any position never equals it.
    const std::uint32_t index = entity_index(e);
    if (index >= sparse_.size()) return kNoPosition;
    const std::uint32_t pos = sparse_[index];
    return pos != kNoPosition && packed_[pos] == e ? pos : kNoPosition;
  }

  void push_entity(Entity e) {
    const std::uint32_t index = entity_index(e);
    if (index >= sparse_.size()) grow_sparse(index);
    sparse_[index] = static_cast<std::uint32_t>(packed_.size());
    packed_.push_back(e);
    if (membership_ != nullptr) membership_->set(index, place_);
    if (layout_changes_ != nullptr) ++*layout_changes_;
  }
  // Grown by doubling, as entity indices mostly arrive one past the last; out of line, so that the
  // common add stays small enough for its own calls to inline.
  [[gnu::noinline]] void grow_sparse(std::uint32_t index) {
    sparse_.resize(std::max(std::size_t{index} + 1, 2 * sparse_.size()), kNoPosition);
  }
  // Swap-and-pop of the entity part; returns the hole's position so the derived storage can mirror it.
  std::size_t pop_entity(Entity e) {
    const std::uint32_t index = entity_index(e);
    const std::size_t pos = sparse_[index];
    const Entity last = packed_.back();
    packed_[pos] = last;
    sparse_[entity_index(last)] = static_cast<std::uint32_t>(pos);
    sparse_[index] = kNoPosition;
    packed_.pop_back();
    if (membership_ != nullptr) membership_->reset(index, place_);
    if (layout_changes_ != nullptr) ++*layout_changes_;
    return pos;
  }

  Signal construct_;
  Signal update_;
  Signal destroy_;

 private:
  std::string_view name_;
  std::uint32_t hash_;
  std::vector<std::uint32_t> sparse_;
  std::vector<Entity> packed_;
  std::uint64_t* layout_changes_ = nullptr;
  StorageMembership* membership_ = nullptr;
  std::size_t place_ = 0;
  std::uint64_t writes_ = 0;
  std::array<Entity, kWriteLogSize> written_{};
};

template <typename T>
class Storage final : public StorageBase {
 public:
  Storage() : StorageBase(vorn::type_name<T>(), vorn::type_hash<T>()) {}

  // Packed components, index-aligned with entities().
  const std::vector<T>& components() const { return values_; }
  std::vector<T>& components() {
    note_write();
    return values_;
  }

  T& get(Entity e) {
    const std::uint32_t pos = this->position_of(e);
    if (pos == kNoPosition) throw std::logic_error("ecs: entity has no such component");
    note_write(e);
    return values_[pos];
  }
  const T& get(Entity e) const {
    const std::uint32_t pos = this->position_of(e);
    if (pos == kNoPosition) throw std::logic_error("ecs: entity has no such component");
    return values_[pos];
  }
  T* try_get(Entity e) {
    const std::uint32_t pos = this->position_of(e);
    if (pos == kNoPosition) return nullptr;
    note_write(e);
    return &values_[pos];
  }
  const T* try_get(Entity e) const {
    const std::uint32_t pos = this->position_of(e);
    return pos == kNoPosition ? nullptr : &values_[pos];
  }

  template <typename... Args>
  T& emplace(Registry& registry, Entity e, Args&&... args) {
    if (e == kNullEntity) throw std::logic_error("ecs: component on the null entity");
    if (contains(e)) throw std::logic_error("ecs: entity already has this component");
    if constexpr (std::is_aggregate_v<T>) {
      values_.push_back(T{std::forward<Args>(args)...});
    } else {
      values_.emplace_back(std::forward<Args>(args)...);
    }
    push_entity(e);
    note_write(e);
    construct_.publish(registry, e);
    return values_[index_of(e)];
  }

  template <typename... Args>
  T& replace(Registry& registry, Entity e, Args&&... args) {
    T& slot = get(e);
    if constexpr (std::is_aggregate_v<T>) {
      slot = T{std::forward<Args>(args)...};
    } else {
      slot = T(std::forward<Args>(args)...);
    }
    update_.publish(registry, e);
    return values_[index_of(e)];
  }

  template <typename... Fns>
  T& patch(Registry& registry, Entity e, Fns&&... fns) {
    T& slot = get(e);
    (std::forward<Fns>(fns)(slot), ...);
    update_.publish(registry, e);
    return values_[index_of(e)];
  }

  std::size_t remove(Registry& registry, Entity e) override {
    if (!contains(e)) return 0;
    destroy_.publish(registry, e);
    // A listener may already have removed it.
    if (!contains(e)) return 1;
    const std::size_t pos = pop_entity(e);
    if (pos + 1 != values_.size()) values_[pos] = std::move(values_.back());
    values_.pop_back();
    // The element moved into the hole is what changed there (none when e was the last).
    note_write(pos < size() ? entities()[pos] : e);
    return 1;
  }

  void clear(Registry& registry) override {
    while (!empty()) remove(registry, entities().back());
  }

  void copy_component(Registry& registry, Entity from, Entity to) override {
    if constexpr (std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>) {
      const T* source = try_get(from);
      if (source == nullptr || from == to) return;
      T copy = *source;
      if (contains(to)) {
        values_[index_of(to)] = std::move(copy);
        note_write(to);
        update_.publish(registry, to);
      } else {
        emplace(registry, to, std::move(copy));
      }
    }
  }

 private:
  std::vector<T> values_;
};

}  // namespace vorn
