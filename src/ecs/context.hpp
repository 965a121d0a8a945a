#pragma once
// Context variables: one value per type, owned by the registry. They are destroyed after every
// storage, in reverse order of creation.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/type_info.hpp"

namespace vorn {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { clear(); }

  // Creates the value when absent; an existing value is kept and returned unchanged.
  template <typename T, typename... Args>
  T& emplace(Args&&... args) {
    if (T* found = find<T>()) return *found;
    auto holder = std::make_unique<Holder<T>>(std::forward<Args>(args)...);
    T& ref = holder->value;
    const std::size_t seq = type_sequence<T>();
    entries_.push_back(Entry{type_name<T>(), seq, std::move(holder)});
    if (seq >= slots_.size()) slots_.resize(seq + 1, nullptr);
    slots_[seq] = &ref;
    return ref;
  }

  template <typename T>
  T& insert_or_assign(T value) {
    if (T* found = find<T>()) {
      *found = std::move(value);
      return *found;
    }
    return emplace<T>(std::move(value));
  }

  template <typename T>
  T* find() {
    // The type's dense sequence number is a direct slot: the simulation asks for context variables
    // many times per actor turn, and a scan of the entries cost more than the turn's own work.
    const std::size_t seq = type_sequence<T>();
    return seq < slots_.size() ? static_cast<T*>(slots_[seq]) : nullptr;
  }
  template <typename T>
  const T* find() const {
    const std::size_t seq = type_sequence<T>();
    return seq < slots_.size() ? static_cast<const T*>(slots_[seq]) : nullptr;
  }
  template <typename T>
  T& get() {
    if (T* found = find<T>()) return *found;
    throw std::logic_error("ecs: missing context variable");
  }
  template <typename T>
  const T& get() const {
    if (const T* found = find<T>()) return *found;
    throw std::logic_error("ecs: missing context variable");
  }
  template <typename T>
  bool contains() const {
    return find<T>() != nullptr;
  }
  template <typename T>
  bool erase() {
    const std::size_t seq = type_sequence<T>();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->seq == seq) {
        // Not found any more while it is destroyed, as before it was found at all.
        slots_[seq] = nullptr;
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }

  std::size_t size() const { return entries_.size(); }
  // Names in creation order (for diagnostics and tests).
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    for (const Entry& entry : entries_) out.push_back(entry.name);
    return out;
  }

  void clear() {
    while (!entries_.empty()) {
      slots_[entries_.back().seq] = nullptr;
      entries_.pop_back();
    }
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <typename T>
  struct Holder final : HolderBase {
    template <typename... Args>
    explicit Holder(Args&&... args) : value(make(std::forward<Args>(args)...)) {}
    template <typename... Args>
    static T make(Args&&... args) {
      if constexpr (std::is_aggregate_v<T>) {
        return T{std::forward<Args>(args)...};
      } else {
        return T(std::forward<Args>(args)...);
      }
    }
    T value;
  };
  struct Entry {
    std::string_view name;
    std::size_t seq;  // the type's slot in slots_
    std::unique_ptr<HolderBase> holder;
  };
  // Creation order: destruction runs backwards along it, and names() reports it.
  std::vector<Entry> entries_;
  // The value of each type by its dense sequence number (null when absent); only a look-up table,
  // never walked for an order.
  std::vector<void*> slots_;
};

}  // namespace vorn
