#pragma once
// The key that seals the secure-storage file. It lives in the per-user key
// folder (mode 0700), outside the app data, in a file of mode 0600 that is
// created on first use and never replaced.
#include <filesystem>
#include <optional>

#include "core/storage/sealed_box.h"

namespace yosk::storage {

class SecureStorageKeyFile {
 public:
  static constexpr const char* kFileName = "secure_storage.key";

  explicit SecureStorageKeyFile(std::filesystem::path folder);

  const std::filesystem::path& path() const { return path_; }
  // None when there is no key yet; a FileSystemError when it cannot be read,
  // a SealError when the file is not a key.
  std::optional<SealKey> load() const;
  // The key, created (with its folder) when there is none.
  SealKey loadOrCreate();

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace yosk::storage
