#pragma once
// Which storages hold an entity index: one bit per storage (by its place in the registry's list),
// set while the storage's sparse entry for the index is filled. It lets destroy visit only the
// storages that may hold the entity instead of asking every one.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

class StorageMembership {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Makes room for a storage's place before the storage is used.
  void add_storage(std::size_t storage) {
    if ((storage >> 6) >= words_.size()) words_.resize((storage >> 6) + 1);
  }
  void set(std::uint32_t index, std::size_t storage) {
    std::vector<std::uint64_t>& word = words_[storage >> 6];
    if (index >= word.size()) grow(word, index);
    word[index] |= std::uint64_t{1} << (storage & 63);
  }
  void reset(std::uint32_t index, std::size_t storage) {
    // A storage sets the bit before it can reset it, so the word is there.
    words_[storage >> 6][index] &= ~(std::uint64_t{1} << (storage & 63));
  }

  // The highest storage place below `below` whose bit is set for index, or kNone.
  std::size_t highest_below(std::uint32_t index, std::size_t below) const {
    if (below == 0) return kNone;
    std::size_t w = (below - 1) >> 6;
    std::uint64_t mask = ~std::uint64_t{0} >> (63 - ((below - 1) & 63));
    while (true) {
      if (w < words_.size() && index < words_[w].size()) {
        const std::uint64_t bits = words_[w][index] & mask;
        if (bits != 0) return (w << 6) + 63 - static_cast<std::size_t>(std::countl_zero(bits));
      }
      if (w == 0) return kNone;
      --w;
      mask = ~std::uint64_t{0};
    }
  }

 private:
  // Grown by doubling, as entity indices mostly arrive one past the last; out of line, as it is rare.
  [[gnu::noinline]] static void grow(std::vector<std::uint64_t>& word, std::uint32_t index) {
    word.resize(std::max(std::size_t{index} + 1, 2 * word.size()), 0);
  }

  // By word of 64 storages, then by entity index: a new storage past the last word adds a word and
  // moves nothing.
  std::vector<std::vector<std::uint64_t>> words_;
};

}  // namespace vorn
