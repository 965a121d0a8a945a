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
    entries_.push_back(Entry{type_hash<T>(), type_name<T>(), std::move(holder)});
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
    // Evaluated by the compiler: hashing the type name at run time for every entry made a lookup
    // cost thousands of instructions.
    constexpr std::uint32_t hash = type_hash<T>();
    for (Entry& entry : entries_) {
      if (entry.hash == hash) return &static_cast<Holder<T>*>(entry.holder.get())->value;
    }
    return nullptr;
  }
  template <typename T>
  const T* find() const {
    constexpr std::uint32_t hash = type_hash<T>();
    for (const Entry& entry : entries_) {
      if (entry.hash == hash) return &static_cast<const Holder<T>*>(entry.holder.get())->value;
    }
    return nullptr;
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
    constexpr std::uint32_t hash = type_hash<T>();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->hash == hash) {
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
    while (!entries_.empty()) entries_.pop_back();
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
    std::uint32_t hash;
    std::string_view name;
    std::unique_ptr<HolderBase> holder;
  };
  // Few variables per registry: a short list in creation order beats a map.
  std::vector<Entry> entries_;
};

}  // namespace vorn
