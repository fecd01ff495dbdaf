/*
 * Keeps entries in a list for their order and a hash index of list iterators for lookup. List
 * iterators survive insertion and removal of other entries, so the index needs no repair after
 * set() or remove().
 */
#include "core/storage/preference_map.h"

namespace yosk::storage {

PreferenceMap::PreferenceMap(const PreferenceMap& other) : entries_(other.entries_) {
  // Copied iterators would point into the other map's list, so the index is built afresh.
  rebuildIndex();
}

PreferenceMap& PreferenceMap::operator=(const PreferenceMap& other) {
  if (this != &other) {
    entries_ = other.entries_;
    rebuildIndex();
  }
  return *this;
}

void PreferenceMap::rebuildIndex() {
  index_.clear();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) index_[it->first] = it;
}

void PreferenceMap::set(const std::string& key, PreferenceValue value) {
  if (auto it = index_.find(key); it != index_.end()) {
    // Only the value changes, so the key keeps its original position.
    it->second->second = std::move(value);
    return;
  }
  entries_.emplace_back(key, std::move(value));
  index_[key] = std::prev(entries_.end());
}

bool PreferenceMap::remove(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  // The list entry goes first, because its iterator is stored in the index element erased next.
  entries_.erase(it->second);
  index_.erase(it);
  return true;
}

const PreferenceValue* PreferenceMap::find(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &it->second->second;
}

}  // namespace yosk::storage
