#pragma once
// Type names taken from the compiler's signature text, and their 32-bit FNV-1a hashes. Storages and
// context variables are keyed by these, so they are the same in every build of the same compiler
// family (g++ and clang agree for our own types).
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
  static std::size_t counter = 0;
  return counter++;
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

template <typename T>
std::size_t type_sequence() {
  static const std::size_t value = detail::next_type_sequence();
  return value;
}

}  // namespace vorn
