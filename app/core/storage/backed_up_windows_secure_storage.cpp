/*
 * Queues reads and changes on chain_ so that each one finishes its backup work before the next
 * starts. A step runs the wrapped storage through restoreOnce, which may first put the backup in
 * place of a vanished data file. After a successful read the step seeds a missing backup, once;
 * after a successful change it refreshes the backup from the new data file. The flags
 * restoreAttempted_ and backupSeeded_ last as long as the object, and a restore is reported at
 * once or held until a reporter is set.
 */
#include "core/storage/backed_up_windows_secure_storage.h"

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/platform/paths/app_folders.h"

namespace yosk::storage {

namespace fs = std::filesystem;
using logging::Log;

void logSecureStorageRestore(const SecureStorageRestore& restore) {
  std::string age = "unknown";
  if (restore.backupAge) {
    // The cast drops the fraction: 119 seconds are logged as "1 min".
    age = std::to_string(std::chrono::duration_cast<std::chrono::minutes>(*restore.backupAge).count()) +
          " min";
  }
  Log::warn(kSecureBackupLogTag, std::string("secure storage restored from its backup (readable: ") +
                                     (restore.succeeded ? "true" : "false") + ", backup age: " + age +
                                     ")");
}

// backup_ is built from primary_, so primary_ must stay declared before it in the class. The
// suffix is added to the whole name: "secure_storage.dat" gives "secure_storage.dat.bak".
BackedUpWindowsSecureStorage::BackedUpWindowsSecureStorage(
    std::shared_ptr<SecureStoragePlatform> wrapped, fs::path primary)
    : wrapped_(std::move(wrapped)),
      primary_(std::move(primary)),
      backup_(primary_.string() + ".bak"),
      replace_(SharingViolationRetryPolicy::forPlatform(), {}, {}, 0600) {}

void BackedUpWindowsSecureStorage::reportRestoresTo(Reporter reporter) {
  reporter_ = std::move(reporter);
  if (heldReport_ && reporter_) {
    // Copied and cleared before the call, so a reporter that calls back into this object cannot be
    // handed the same restore twice. An empty reporter leaves the report held.
    const SecureStorageRestore held = *heldReport_;
    heldReport_.reset();
    reporter_(held);
  }
}

void BackedUpWindowsSecureStorage::report(const SecureStorageRestore& restore) {
  if (reporter_) {
    reporter_(restore);
  } else {
    heldReport_ = restore;
  }
}

// Runs the operation with at most one restore per object. The file can be found missing before the
// operation or after it has failed; both cases need a backup to exist. When neither file exists,
// as on first use, the operation simply runs.
template <class R>
async::Future<R> BackedUpWindowsSecureStorage::restoreOnce(std::function<async::Future<R>()> operation,
                                                           bool writes) {
  // Another program (a scanner, a backup tool) may hold the file for a moment.
  const auto accessible = replace_.retrying([primary = primary_, writes] {
    // A missing file is not probed, since the code below handles that case by looking for the
    // backup.
    if (fileio::exists(primary)) fileio::probeAccess(primary, writes);
  });
  co_await accessible;
  // The wrapped storage reads a missing file as empty and would write a
  // fresh one over it, so a vanished file is recognised by its backup before
  // the operation runs.
  if (!fileio::exists(primary_) && fileio::exists(backup_)) {
    // The wrapped storage is not called after a second loss. It would start a fresh file, and the
    // refresh after a write would then replace the good copy with it.
    if (restoreAttempted_) throw FileSystemError("open", primary_, ENOENT);
    const auto restored = restoreAndRetry(operation, nullptr);
    co_return co_await restored;
  }
  auto running = async::attempt(operation);
  auto ran = co_await running;
  if (!ran.failed()) co_return std::move(ran.value());
  // The operation has failed by now, so this rethrows unless the file vanished meanwhile, a backup
  // exists and no restore has been tried. A failure with the data file still in place, such as a
  // wrong key, never triggers a restore.
  if (restoreAttempted_ || fileio::exists(primary_) || !fileio::exists(backup_)) ran.rethrowIfFailed();
  const auto restored = restoreAndRetry(operation, ran.error());
  co_return co_await restored;
}

template <class R>
async::Future<R> BackedUpWindowsSecureStorage::restoreAndRetry(
    std::function<async::Future<R>()> operation, std::exception_ptr firstFailure) {
  // Set before the copy is tried, so a copy that fails also uses up the one restore.
  restoreAttempted_ = true;
  std::optional<std::chrono::system_clock::duration> age;
  if (const auto modified = fileio::lastModified(backup_)) {
    age = async::EventLoop::current().wallNow() - *modified;
  }
  auto copying = async::attempt([&] { return replace_.replaceBytes(primary_, fileio::readAllBytes(backup_)); });
  const auto copied = co_await copying;
  // The caller gets the operation's own error if it had already run, otherwise the copy's error.
  // Nothing is reported here and the backup stays for a later process.
  if (copied.failed()) std::rethrow_exception(firstFailure ? firstFailure : copied.error());
  auto retrying = async::attempt(operation);
  auto retried = co_await retrying;
  report(SecureStorageRestore{age, !retried.failed()});
  if (!retried.failed()) co_return std::move(retried.value());
  // A copy that does not help must not be restored again by a later process.
  const auto dropped = dropBackupQuietly();
  co_await dropped;
  std::rethrow_exception(retried.error());
}

async::Future<void> BackedUpWindowsSecureStorage::seedBackupOnce() {
  if (backupSeeded_) co_return;
  // Set before the work, so a failed seeding is logged once and not tried again by later reads.
  backupSeeded_ = true;
  try {
    DurableFileReplace::sweepStaleTemporaries(primary_);
    DurableFileReplace::sweepStaleTemporaries(backup_);
    // An existing backup is left alone. The callers come here only after a successful read, so the
    // bytes copied are from a file the wrapped storage could just handle.
    if (fileio::exists(primary_) && !fileio::exists(backup_)) {
      const auto copied = replace_.replaceBytes(backup_, fileio::readAllBytes(primary_));
      co_await copied;
    }
  } catch (...) {
    Log::warn(kSecureBackupLogTag, "could not create the first secure storage backup",
              std::current_exception());
  }
}

async::Future<void> BackedUpWindowsSecureStorage::refreshBackup(SecureStorageOptions options,
                                                                bool dropOnFailure) {
  // The failure is caught as a value because co_await is not allowed inside a catch handler, and
  // the drop below has to be awaited.
  auto refreshing = async::attempt([&]() -> async::Future<void> {
    // The change itself may have removed the file. A backup left behind would look like a vanished
    // data file to the next operation, which would restore the deleted entries.
    if (!fileio::exists(primary_)) {
      const auto dropped = dropBackup();
      co_await dropped;
      co_return;
    }
    // Only a file that opens and parses may become the copy.
    const auto proof = wrapped_->readAll(options);
    SecureEntries entries = co_await proof;
    // Only the success of the read matters, so the decoded entries are wiped at once.
    wipeEntries(entries);
    const auto copied = replace_.replaceBytes(backup_, fileio::readAllBytes(primary_));
    co_await copied;
  });
  const auto refreshed = co_await refreshing;
  if (!refreshed.failed()) co_return;
  Log::warn(kSecureBackupLogTag,
            dropOnFailure ? "could not refresh the secure storage backup \u2014 dropping it"
                          : "could not refresh the secure storage backup \u2014 kept the previous one",
            refreshed.error());
  if (dropOnFailure) {
    // A stale copy would bring the deleted key back.
    const auto dropped = dropBackup();
    // Not the quiet variant: if the copy cannot be removed, the delete fails for its caller,
    // because the key may still be in the backup.
    co_await dropped;
  }
}

async::Future<void> BackedUpWindowsSecureStorage::dropBackup() {
  return replace_.retrying([backup = backup_] { fileio::removeIfExists(backup); });
}

async::Future<void> BackedUpWindowsSecureStorage::dropBackupQuietly() {
  try {
    const auto dropped = dropBackup();
    co_await dropped;
  } catch (const FileSystemError&) {
    // Swallowed so that the caller, restoreAndRetry, can go on to rethrow the operation's own
    // error.
    Log::warn(kSecureBackupLogTag, "could not drop the secure storage backup", std::current_exception());
  }
}

// The queued steps are member coroutines taking their arguments by value: a
// capturing lambda coroutine would read its captures after the queue dropped it.
async::Future<std::optional<std::string>> BackedUpWindowsSecureStorage::readStep(
    std::string key, SecureStorageOptions options) {
  const auto value = restoreOnce<std::optional<std::string>>(
      [this, key, options] { return wrapped_->read(key, options); }, false);
  const std::optional<std::string> result = co_await value;
  const auto seeded = seedBackupOnce();
  co_await seeded;
  co_return result;
}

async::Future<SecureEntries> BackedUpWindowsSecureStorage::readAllStep(SecureStorageOptions options) {
  const auto values =
      restoreOnce<SecureEntries>([this, options] { return wrapped_->readAll(options); }, false);
  SecureEntries result = co_await values;
  const auto seeded = seedBackupOnce();
  co_await seeded;
  co_return result;
}

async::Future<void> BackedUpWindowsSecureStorage::changeStep(std::function<async::Future<void>()> change,
                                                             SecureStorageOptions options,
                                                             bool isDelete) {
  // restoreOnce hands back a value, so the void change is mapped to a bool that nobody reads. If
  // the change fails, the await throws, the refresh is skipped and the old backup stays.
  const auto changed =
      restoreOnce<bool>([change] { return change().then([] { return true; }); }, true);
  co_await changed;
  const auto refreshed = refreshBackup(options, isDelete);
  co_await refreshed;
}

async::Future<std::optional<std::string>> BackedUpWindowsSecureStorage::read(
    const std::string& key, const SecureStorageOptions& options) {
  // The key and options are copied because the step may run after the caller's references are
  // gone. The raw this means the object must outlive its queue.
  return chain_.run([this, key, options] { return readStep(key, options); });
}

async::Future<SecureEntries> BackedUpWindowsSecureStorage::readAll(const SecureStorageOptions& options) {
  return chain_.run([this, options] { return readAllStep(options); });
}

async::Future<void> BackedUpWindowsSecureStorage::write(const std::string& key,
                                                        const std::string& value,
                                                        const SecureStorageOptions& options) {
  return chain_.run([this, key, value, options] {
    return changeStep([this, key, value, options] { return wrapped_->write(key, value, options); },
                      options, false);
  });
}

async::Future<void> BackedUpWindowsSecureStorage::deleteKey(const std::string& key,
                                                            const SecureStorageOptions& options) {
  return chain_.run([this, key, options] {
    return changeStep([this, key, options] { return wrapped_->deleteKey(key, options); }, options,
                      true);
  });
}

std::shared_ptr<BackedUpWindowsSecureStorage> installBackedUpSecureStorage(
    const fs::path& appFolder, const fs::path& keyFolder) {
  auto sealed = std::make_shared<SealedFileSecureStorage>(appFolder, keyFolder);
  // Both objects must use the same path, so it is taken from the sealed storage, not built again
  // here.
  auto backedUp = std::make_shared<BackedUpWindowsSecureStorage>(sealed, sealed->dataFile());
  SecureStoragePlatform::setInstance(backedUp);
  return backedUp;
}

std::shared_ptr<BackedUpWindowsSecureStorage> installBackedUpSecureStorage() {
  return installBackedUpSecureStorage(platform::appSupportDirectory(), platform::userKeyDirectory());
}

}  // namespace yosk::storage
