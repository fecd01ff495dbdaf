#pragma once
// Preference values and an insertion-ordered map of them (the file keeps the
// order in which keys were first set).
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace yosk::storage {

using PreferenceValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

class PreferenceMap {
 public:
  using Entry = std::pair<std::string, PreferenceValue>;
  using const_iterator = std::list<Entry>::const_iterator;

  PreferenceMap() = default;
  PreferenceMap(const PreferenceMap& other);
  PreferenceMap& operator=(const PreferenceMap& other);
  PreferenceMap(PreferenceMap&&) = default;
  PreferenceMap& operator=(PreferenceMap&&) = default;

  // Replaces the value in place, or appends a new key at the end.
  void set(const std::string& key, PreferenceValue value);
  bool remove(const std::string& key);
  const PreferenceValue* find(const std::string& key) const;
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  friend bool operator==(const PreferenceMap& a, const PreferenceMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  void rebuildIndex();

  std::list<Entry> entries_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace yosk::storage
