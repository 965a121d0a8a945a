#include "ecs/registry.hpp"

namespace vorn {
namespace {

// Builds without NDEBUG (the test builds) ask every storage destroy skips whether it holds the
// entity after all.
#ifndef NDEBUG
constexpr bool kCheckMembership = true;
#else
constexpr bool kCheckMembership = false;
#endif

}  // namespace

Registry::~Registry() {
  // By index: a listener may add a storage while we walk.
  for (std::size_t i = storages_.size(); i-- > 0;) storages_[i]->clear(*this);
  storages_.clear();
  by_sequence_.clear();
  context_.clear();
}

Entity Registry::create() {
  if (!free_.empty()) {
    const std::uint32_t index = free_.back();
    free_.pop_back();
    alive_[index] = 1;
    ++alive_count_;
    return slots_[index];
  }
  // Index 0xFFFFF is never handed out: with version 0xFFF it would spell the null entity.
  if (slots_.size() >= kEntityIndexMask) throw std::length_error("ecs: entity index space exhausted");
  const auto index = static_cast<std::uint32_t>(slots_.size());
  const Entity e = make_entity(index, 0);
  slots_.push_back(e);
  alive_.push_back(1);
  ++alive_count_;
  return e;
}

void Registry::destroy(Entity e) {
  if (!valid(e)) return;
  const std::uint32_t index = entity_index(e);
  // Only the storages that hold the index, by place from the last down. A destruction listener may
  // add a storage (it lands past the cursor) or add and remove components: the record is read again
  // after every removal, so each storage below the cursor is asked at the moment a walk over all of
  // them would ask it.
  for (std::size_t below = storages_.size();;) {
    const std::size_t i = membership_.highest_below(index, below);
    if (kCheckMembership) {
      for (std::size_t j = i == StorageMembership::kNone ? 0 : i + 1; j < below; ++j) {
        if (storages_[j]->contains(e)) {
          throw std::logic_error("ecs: destroy skipped a storage that holds the entity");
        }
      }
    }
    if (i == StorageMembership::kNone) break;
    if (storages_[i]->contains(e)) storages_[i]->remove(*this, e);
    below = i;
  }
  // A destruction listener may have destroyed it already.
  if (!valid(e)) return;
  slots_[index] = make_entity(index, next_entity_version(entity_version(e)));
  alive_[index] = 0;
  --alive_count_;
  free_.push_back(index);
}

std::uint32_t Registry::current_version(std::uint32_t index) const {
  return index < slots_.size() ? entity_version(slots_[index]) : 0;
}

bool Registry::index_in_use(std::uint32_t index) const { return index < alive_.size() && alive_[index] != 0; }

std::vector<StorageBase*> Registry::storages() const {
  std::vector<StorageBase*> out;
  out.reserve(storages_.size());
  for (const auto& s : storages_) out.push_back(s.get());
  return out;
}

StorageBase* Registry::storage_by_hash(std::uint32_t hash) const {
  for (const auto& s : storages_) {
    if (s->type_hash() == hash) return s.get();
  }
  return nullptr;
}

}  // namespace vorn
