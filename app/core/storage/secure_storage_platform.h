#pragma once
// The secure-storage seam: every credential and key of the app lives behind
// it. Loop thread only; each call completes on the loop. A store whose data
// cannot be opened fails the call (never reads as empty). Start-up installs
// the backed-up storage as the instance before anything reads a secret.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/storage/sealed_secure_file.h"

namespace yosk::storage {

// Per-call options of the storage; the sealed file needs none.
using SecureStorageOptions = std::map<std::string, std::string>;

class SecureStoragePlatform {
 public:
  virtual ~SecureStoragePlatform() = default;

  virtual async::Future<std::optional<std::string>> read(const std::string& key,
                                                         const SecureStorageOptions& options) = 0;
  virtual async::Future<SecureEntries> readAll(const SecureStorageOptions& options) = 0;
  virtual async::Future<void> write(const std::string& key, const std::string& value,
                                    const SecureStorageOptions& options) = 0;
  virtual async::Future<void> deleteKey(const std::string& key,
                                        const SecureStorageOptions& options) = 0;

  // The installed storage; StateError before start-up installed one.
  static std::shared_ptr<SecureStoragePlatform> instance();
  static void setInstance(std::shared_ptr<SecureStoragePlatform> storage);
};

// The platform storage here: one sealed file in the app folder, its key in
// the per-user key folder (see SealedSecureFile).
class SealedFileSecureStorage : public SecureStoragePlatform {
 public:
  static constexpr const char* kDataFileName = "secure_storage.dat";

  // The data file goes in `appFolder`, the key in `keyFolder`.
  SealedFileSecureStorage(const std::filesystem::path& appFolder,
                          const std::filesystem::path& keyFolder);

  const std::filesystem::path& dataFile() const { return file_.dataFile(); }

  async::Future<std::optional<std::string>> read(const std::string& key,
                                                 const SecureStorageOptions& options) override;
  async::Future<SecureEntries> readAll(const SecureStorageOptions& options) override;
  async::Future<void> write(const std::string& key, const std::string& value,
                            const SecureStorageOptions& options) override;
  async::Future<void> deleteKey(const std::string& key, const SecureStorageOptions& options) override;

 private:
  SealedSecureFile file_;
};

}  // namespace yosk::storage
