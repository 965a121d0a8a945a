#pragma once
// The entities of a few small storages as one bit per entity index, for a walk over many entities
// that asks of each whether any of those storages holds it: one bit instead of a look-up in each.
#include <cstdint>
#include <vector>

#include "ecs/entity.hpp"
#include "ecs/storage.hpp"

namespace vorn {

// Ask only about live entities: every entity of a storage is alive and no two live entities share
// an index, so the bit of an index answers for the one entity that holds it.
class EntityMarks {
 public:
  // Marks every entity of `s`; a missing storage marks nothing.
  void add(const StorageBase* s) {
    if (s == nullptr) return;
    for (const Entity e : s->entities()) {
      const std::uint32_t at = entity_index(e);
      if (at / 64 >= words_.size()) words_.resize(at / 64 + 1, 0);
      words_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
  }

  bool has(Entity e) const {
    const std::uint32_t at = entity_index(e);
    return at / 64 < words_.size() && ((words_[at / 64] >> (at % 64)) & 1) != 0;
  }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace vorn
