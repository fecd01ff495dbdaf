#pragma once
// The memory secure storage with per-entry faults for the host's stores:
// reads, writes or deletes of chosen entries fail, and a write may land a
// value other than the one given (to prove read-back checks). Records every
// call in order.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/network/testing/memory_secure_storage.h"

namespace yosk::playback_host::testing {

class ScriptedSecureStorage : public network::testing::MemorySecureStorage {
 public:
  std::set<std::string> failReadOf;
  std::set<std::string> failWriteOf;
  std::set<std::string> failDeleteOf;
  // What a write actually stores, given the entry and the value.
  std::function<std::string(const std::string&, const std::string&)> landed;
  std::vector<std::string> calls;

  async::Future<std::optional<std::string>> read(const std::string& key,
                                                 const storage::SecureStorageOptions& o) override {
    calls.push_back("read " + key);
    if (failReadOf.contains(key)) return async::Future<std::optional<std::string>>::error(StateError("unreadable"));
    return MemorySecureStorage::read(key, o);
  }
  async::Future<void> write(const std::string& key, const std::string& value,
                            const storage::SecureStorageOptions& o) override {
    calls.push_back("write " + key);
    if (failWriteOf.contains(key)) return async::Future<void>::error(StateError("unwritable"));
    return MemorySecureStorage::write(key, landed ? landed(key, value) : value, o);
  }
  async::Future<void> deleteKey(const std::string& key, const storage::SecureStorageOptions& o) override {
    calls.push_back("delete " + key);
    if (failDeleteOf.contains(key)) return async::Future<void>::error(StateError("undeletable"));
    return MemorySecureStorage::deleteKey(key, o);
  }
};

}  // namespace yosk::playback_host::testing
