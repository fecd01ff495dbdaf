/*
 * Stands in for the platform's secure storage: operations act on the map at once and return
 * completed futures, while a scoped helper makes the store the process-wide instance. The storage
 * options are ignored, so a key names the same entry whatever options come with it.
 */
#pragma once
// A secure storage in memory for tests: entries in a map, a count of writes,
// and switches that make reads or writes fail.
#include <map>
#include <string>

#include "core/storage/secure_storage_platform.h"
#include "core/utils/errors.h"

namespace yosk::network::testing {

class MemorySecureStorage : public storage::SecureStoragePlatform {
 public:
  std::map<std::string, std::string> entries;
  // Counts successful writes only; one refused by `failWrites` leaves both the count and the
  // entries unchanged.
  int writes = 0;
  int deletes = 0;
  // Makes deleteKey() fail as well as write().
  bool failWrites = false;
  // Affects read() alone; readAll() still delivers the entries.
  bool failReads = false;

  async::Future<std::optional<std::string>> read(const std::string& key, const storage::SecureStorageOptions&) override {
    if (failReads) return async::Future<std::optional<std::string>>::error(StateError("secure storage unreadable"));
    auto it = entries.find(key);
    return async::Future<std::optional<std::string>>::value(it == entries.end() ? std::nullopt
                                                                                : std::optional(it->second));
  }
  async::Future<storage::SecureEntries> readAll(const storage::SecureStorageOptions&) override {
    return async::Future<storage::SecureEntries>::value(entries);
  }
  async::Future<void> write(const std::string& key, const std::string& value,
                            const storage::SecureStorageOptions&) override {
    if (failWrites) return async::Future<void>::error(StateError("secure storage unavailable"));
    ++writes;
    entries[key] = value;
    return async::Future<void>::value();
  }
  async::Future<void> deleteKey(const std::string& key, const storage::SecureStorageOptions&) override {
    if (failWrites) return async::Future<void>::error(StateError("secure storage unavailable"));
    ++deletes;
    entries.erase(key);
    return async::Future<void>::value();
  }
};

// Installs a fresh one for the life of a test.
class ScopedMemorySecureStorage {
 public:
  ScopedMemorySecureStorage() : storage(std::make_shared<MemorySecureStorage>()) {
    storage::SecureStoragePlatform::setInstance(storage);
  }
  // Sets the instance to null whichever store is installed, so two of these must not overlap: the
  // first to end would also remove the other's store.
  ~ScopedMemorySecureStorage() { storage::SecureStoragePlatform::setInstance(nullptr); }
  std::shared_ptr<MemorySecureStorage> storage;
};

}  // namespace yosk::network::testing
