#pragma once
// Type names taken from the compiler's signature text, and their 32-bit FNV-1a hashes. Storages and
// context variables are keyed by these, so they are the same in every build of the same compiler
// family (g++ and clang agree for our own types).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

constexpr std::uint32_t fnv1a_32(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

namespace detail {

template <typename T>
constexpr std::string_view raw_type_signature() {
#if defined(__clang__) || defined(__GNUC__)
  return __PRETTY_FUNCTION__;
#else
#error "type names need __PRETTY_FUNCTION__"
#endif
}

// g++: "... [with T = vorn::Foo; std::string_view = ...]"; clang: "... [T = vorn::Foo]".
constexpr std::string_view extract_type_name(std::string_view signature) {
  constexpr std::string_view marker = "T = ";
  const std::size_t start = signature.find(marker);
  if (start == std::string_view::npos) return signature;
  std::string_view rest = signature.substr(start + marker.size());
  // Template arguments may contain "; " only at the outer level on g++; nested brackets never end it.
  int depth = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '<' || c == '(' || c == '[') ++depth;
    if (c == '>' || c == ')') --depth;
    if (c == ']') {
      if (depth == 0) return rest.substr(0, i);
      --depth;
    }
    if (c == ';' && depth == 0) return rest.substr(0, i);
  }
  return rest;
}

// A process-wide dense number per type, used only as a fast lookup slot, never as an order.
inline std::size_t next_type_sequence() {
  static std::atomic<std::size_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

inline constexpr std::size_t kNoTypeSequence = ~std::size_t{0};

// Constant-initialized, so reading it needs no guard: every storage and context look-up starts
// here, and a function-local static's guard test was a noticeable share of each.
template <typename T>
inline std::atomic<std::size_t> type_sequence_slot{kNoTypeSequence};

inline std::size_t assign_type_sequence(std::atomic<std::size_t>& slot) {
  std::size_t expected = kNoTypeSequence;
  const std::size_t fresh = next_type_sequence();
  // Two threads asking first at once: the one that stored its number wins, the other's is unused.
  return slot.compare_exchange_strong(expected, fresh, std::memory_order_relaxed) ? fresh : expected;
}

}  // namespace detail

template <typename T>
constexpr std::string_view type_name() {
  return detail::extract_type_name(detail::raw_type_signature<T>());
}

namespace detail {
// Computed once at compile time: a call in an ordinary expression would otherwise scan the
// signature text on every context or storage lookup.
template <typename T>
inline constexpr std::uint32_t type_hash_value = fnv1a_32(type_name<T>());
}  // namespace detail

template <typename T>
constexpr std::uint32_t type_hash() {
  return detail::type_hash_value<T>;
}

// Always inlined: every storage and context look-up starts here, and as a call it cost as much as the
// look-up itself.
template <typename T>
[[gnu::always_inline]] inline std::size_t type_sequence() {
  const std::size_t value = detail::type_sequence_slot<T>.load(std::memory_order_relaxed);
  if (value != detail::kNoTypeSequence) [[likely]] return value;
  return detail::assign_type_sequence(detail::type_sequence_slot<T>);
}

}  // namespace vorn
