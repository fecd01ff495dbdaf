#pragma once
// Here: backs up SealedFileSecureStorage's sealed file; the name is the Windows design's.
// Wraps the platform secure storage: runs every operation one at a time,
// keeps a byte copy of its data file as "<name>.bak" (sealed like the file
// itself, mode 0600), refreshes the copy after each change that reads back,
// and when the data file has vanished restores the copy once per process and
// runs the operation again. Restores are reported (held until a reporter is
// set, since this starts before logging). Loop thread only; lives for the
// process. Messages go to the log under "core.storage.secure_backup".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/storage/durable_file_replace.h"
#include "core/storage/secure_storage_platform.h"
#include "core/storage/serialized_storage_mutation.h"

namespace yosk::storage {

inline constexpr const char* kSecureBackupLogTag = "core.storage.secure_backup";

struct SecureStorageRestore {
  std::optional<std::chrono::system_clock::duration> backupAge;
  bool succeeded = false;
};

// The reporter start-up installs: one warning saying whether the restored
// file was readable and how old the copy was.
void logSecureStorageRestore(const SecureStorageRestore& restore);

class BackedUpWindowsSecureStorage : public SecureStoragePlatform {
 public:
  using Reporter = std::function<void(const SecureStorageRestore&)>;

  // `primary` is the wrapped storage's data file.
  BackedUpWindowsSecureStorage(std::shared_ptr<SecureStoragePlatform> wrapped,
                               std::filesystem::path primary);

  const std::filesystem::path& primaryFile() const { return primary_; }
  const std::filesystem::path& backupFile() const { return backup_; }

  async::Future<std::optional<std::string>> read(const std::string& key,
                                                 const SecureStorageOptions& options) override;
  async::Future<SecureEntries> readAll(const SecureStorageOptions& options) override;
  async::Future<void> write(const std::string& key, const std::string& value,
                            const SecureStorageOptions& options) override;
  async::Future<void> deleteKey(const std::string& key, const SecureStorageOptions& options) override;

  // From now on restores go to the reporter; a held one is handed over now.
  void reportRestoresTo(Reporter reporter);

 private:
  template <class R>
  async::Future<R> restoreOnce(std::function<async::Future<R>()> operation, bool writes);
  template <class R>
  async::Future<R> restoreAndRetry(std::function<async::Future<R>()> operation,
                                   std::exception_ptr firstFailure);
  async::Future<std::optional<std::string>> readStep(std::string key, SecureStorageOptions options);
  async::Future<SecureEntries> readAllStep(SecureStorageOptions options);
  async::Future<void> changeStep(std::function<async::Future<void>()> change,
                                 SecureStorageOptions options, bool isDelete);
  async::Future<void> seedBackupOnce();
  async::Future<void> refreshBackup(SecureStorageOptions options, bool dropOnFailure);
  async::Future<void> dropBackup();
  async::Future<void> dropBackupQuietly();
  void report(const SecureStorageRestore& restore);

  std::shared_ptr<SecureStoragePlatform> wrapped_;
  std::filesystem::path primary_;
  std::filesystem::path backup_;
  DurableFileReplace replace_;
  SerializedStorageMutation chain_;
  bool restoreAttempted_ = false;
  bool backupSeeded_ = false;
  std::optional<SecureStorageRestore> heldReport_;
  Reporter reporter_;
};

}  // namespace yosk::storage

namespace yosk::storage {

// Start-up: the sealed storage in the app folder with its key in the per-user
// key folder (XDG defaults), wrapped with its backup and installed as the
// secure-storage instance. Returns the wrapper so that the restore reporter
// can be set once logging runs.
std::shared_ptr<BackedUpWindowsSecureStorage> installBackedUpSecureStorage(
    const std::filesystem::path& appFolder, const std::filesystem::path& keyFolder);
std::shared_ptr<BackedUpWindowsSecureStorage> installBackedUpSecureStorage();

}  // namespace yosk::storage
