#pragma once
// Moving the original generator many steps ahead at once. Every bit of a step's result is an XOR of
// bits of the state it came from, so a step is a 16 x 16 bit matrix and n steps are the product of
// the matrices of the powers of two in n: a few dozen operations instead of n dependent steps. For
// callers whose draws are discarded and, with no trace attached, leave nothing but the new state.
#include <array>
#include <cstdint>

#include "world/dos_random.hpp"

namespace vorn {
namespace detail {

// Columns of a bit matrix: entry i is the image of the state with only bit i set.
using DosRngMatrix = std::array<std::uint16_t, 16>;

constexpr std::uint16_t apply_dos_rng_matrix(const DosRngMatrix& m, std::uint16_t state) {
  std::uint16_t out = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    out = static_cast<std::uint16_t>(out ^ (m[i] & static_cast<std::uint16_t>(0u - ((state >> i) & 1u))));
  }
  return out;
}

// Entry k is the matrix of 2^k steps.
constexpr std::array<DosRngMatrix, 32> make_dos_rng_powers() {
  std::array<DosRngMatrix, 32> powers{};
  for (std::size_t i = 0; i < 16; ++i) powers[0][i] = dos_rng_step(static_cast<std::uint16_t>(1u << i));
  for (std::size_t k = 1; k < powers.size(); ++k) {
    for (std::size_t i = 0; i < 16; ++i) powers[k][i] = apply_dos_rng_matrix(powers[k - 1], powers[k - 1][i]);
  }
  return powers;
}

inline constexpr std::array<DosRngMatrix, 32> kDosRngPowers = make_dos_rng_powers();

}  // namespace detail

// The state `steps` steps of `dos_rng_step` after `state`.
constexpr std::uint16_t dos_rng_skip(std::uint16_t state, std::uint32_t steps) {
  for (std::size_t k = 0; steps != 0; ++k, steps >>= 1) {
    if ((steps & 1u) != 0) state = detail::apply_dos_rng_matrix(detail::kDosRngPowers[k], state);
  }
  return state;
}

}  // namespace vorn
