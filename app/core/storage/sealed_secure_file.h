#pragma once
// The secure-storage data file: every entry of the user in one file (mode
// 0600) sealed with AES-256-GCM under the key of SecureStorageKeyFile.
// Synchronous; nothing is ever written in the clear. A file that cannot be
// opened (wrong or missing key, damage) is unreadable, never empty, and is
// never overwritten.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/storage/secure_storage_key_file.h"

namespace yosk::storage {

using SecureEntries = std::map<std::string, std::string>;

// Wipes the keys and values before the map goes away.
void wipeEntries(SecureEntries& entries);

class SealedSecureFile {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  SealedSecureFile(std::filesystem::path dataFile, SecureStorageKeyFile keyFile,
                   WallClock clock = {});

  const std::filesystem::path& dataFile() const { return dataFile_; }

  // All entries; none when the data file does not exist.
  SecureEntries readAll() const;
  // Applies the change to the current entries and replaces the file.
  void update(const std::function<void(SecureEntries&)>& change);

 private:
  std::filesystem::path dataFile_;
  SecureStorageKeyFile keyFile_;
  WallClock clock_;
};

}  // namespace yosk::storage
