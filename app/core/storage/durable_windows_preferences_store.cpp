/*
 * Answers reads from a map in memory and turns each change into a scheduled write of the whole
 * map. open() loads the files and builds the store; setValue() and remove() alter the map and call
 * the writer, which takes a snapshot and passes it to persist(). That step moves unreadable files
 * aside before replacing the primary, and state_ and backupUnread_ carry what is settled from one
 * write to the next. A process-wide slot for the current store lives here too, with promises for
 * callers that asked before it was filled.
 */
#include "core/storage/durable_windows_preferences_store.h"

#include <cmath>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file_codec.h"
#include "core/utils/errors.h"

namespace yosk::storage {

namespace {

std::shared_ptr<PreferencesStorePlatform>& instanceSlot() {
  // Never destroyed: what it holds owns loop timers, and the loop is gone
  // by the time static objects are destroyed at exit.
  static auto* store = new std::shared_ptr<PreferencesStorePlatform>();
  return *store;
}

bool validUtf8(const std::string& s) {
  return isValidUtf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

}  // namespace

// Returns null until setInstance() has stored something; whenInstalled() is the way to wait for
// it.
std::shared_ptr<PreferencesStorePlatform> PreferencesStorePlatform::instance() {
  return instanceSlot();
}

namespace {

// Never destroyed: a waiter left at exit must not complete on a loop that is gone.
std::vector<async::Promise<std::shared_ptr<PreferencesStorePlatform>>>& installWaiters() {
  static auto* waiters = new std::vector<async::Promise<std::shared_ptr<PreferencesStorePlatform>>>();
  return *waiters;
}

}  // namespace

// Passing null empties the slot and leaves the waiters waiting for a later store.
void PreferencesStorePlatform::setInstance(std::shared_ptr<PreferencesStorePlatform> store) {
  instanceSlot() = std::move(store);
  if (!instanceSlot()) return;
  // The list is taken out and emptied before any promise completes, so that a continuation calling
  // whenInstalled() cannot grow the vector being walked. clear() is needed because a moved-from
  // vector has no guaranteed content.
  auto waiters = std::move(installWaiters());
  installWaiters().clear();
  for (auto& waiter : waiters) waiter.complete(instanceSlot());
}

async::Future<std::shared_ptr<PreferencesStorePlatform>> PreferencesStorePlatform::whenInstalled() {
  if (instanceSlot()) {
    return async::Future<std::shared_ptr<PreferencesStorePlatform>>::value(instanceSlot());
  }
  installWaiters().emplace_back();
  return installWaiters().back().future();
}

// Throws for NaN, an infinity or text that is not UTF-8, including any single entry of a list;
// other values pass.
void checkStorablePreference(const PreferenceValue& value) {
  // Either would make every later write of the whole file fail.
  if (const auto* d = std::get_if<double>(&value); d && !std::isfinite(*d)) {
    throw ArgumentError("value", "A preference number must be finite");
  }
  if (const auto* s = std::get_if<std::string>(&value); s && !validUtf8(*s)) {
    throw ArgumentError("value", "A preference text must be UTF-8");
  }
  if (const auto* l = std::get_if<std::vector<std::string>>(&value)) {
    for (const auto& s : *l) {
      if (!validUtf8(s)) throw ArgumentError("value", "A preference text must be UTF-8");
    }
  }
}

DurableWindowsPreferencesStore::DurableWindowsPreferencesStore(PreferencesFiles files,
                                                               DurableFileReplace replace,
                                                               LoadedPreferences loaded)
    : files_(std::move(files)),
      replace_(std::move(replace)),
      values_(std::move(loaded.values)),
      state_(loaded.state),
      backupUnread_(loaded.backupUnread) {
  // The first callback returns a copy of values_, so changes made after a batch has started go
  // into a later one. Both callbacks use this, which ties them to the lifetime of the store that
  // owns the writer.
  writer_ = std::make_unique<CoalescingPreferencesWriter>(
      [this] { return values_; }, [this](PreferenceMap snapshot) { return persist(std::move(snapshot)); },
      [](std::exception_ptr error) {
        logging::Log::error(kPreferencesLogTag, "preferences not saved", error, std::nullopt);
      });
}

// A suspended persist() holds its own reference to the flag, so it can still read it after the
// members are gone.
DurableWindowsPreferencesStore::~DurableWindowsPreferencesStore() { *alive_ = false; }

async::Future<std::shared_ptr<DurableWindowsPreferencesStore>> DurableWindowsPreferencesStore::open(
    std::filesystem::path folder, DurableFileReplace replace) {
  PreferencesFiles files(folder);
  LoadedPreferences loaded;
  // The lambda refers to files and replace in this coroutine's frame, so neither may be moved into
  // the store until the load has finished.
  auto loading = async::attempt([&] { return PreferencesFileRecovery::load(files, replace); });
  auto load = co_await loading;
  if (load.failed()) {
    logging::Log::error(kPreferencesLogTag, "preferences could not be loaded; starting empty",
                        load.error(), std::nullopt);
    // Unknown makes the first write set the primary aside. The unread backup stays untouched then
    // and is set aside by the next write, when the primary is trusted.
    loaded = LoadedPreferences{{}, PrimaryFileState::unknown, true};
  } else {
    loaded = std::move(load.value());
  }
  co_return std::make_shared<DurableWindowsPreferencesStore>(std::move(files), std::move(replace),
                                                             std::move(loaded));
}

PreferenceMap DurableWindowsPreferencesStore::getAll() const {
  return getAllWithParameters(GetAllParameters{});
}

PreferenceMap DurableWindowsPreferencesStore::getAllWithParameters(
    const GetAllParameters& parameters) const {
  PreferenceMap out;
  for (const auto& [key, value] : values_) {
    // An empty prefix matches every key.
    if (key.starts_with(parameters.prefix)) out.set(key, value);
  }
  return out;
}

async::Future<bool> DurableWindowsPreferencesStore::setValue(const std::string& key,
                                                            PreferenceValue value) {
  // Checked before the map changes, so a rejected value leaves the old one in place and schedules
  // nothing.
  checkStorablePreference(value);
  values_.set(key, std::move(value));
  return writer_->schedule();
}

async::Future<bool> DurableWindowsPreferencesStore::remove(const std::string& key) {
  // A write is scheduled even when the key was absent.
  values_.remove(key);
  return writer_->schedule();
}

async::Future<bool> DurableWindowsPreferencesStore::flush() { return writer_->flush(); }

// Writes one snapshot. An exception leaves through the future and fails the batch; state_ then
// keeps the value reached so far, and the next batch resumes from there.
async::Future<void> DurableWindowsPreferencesStore::persist(PreferenceMap snapshot) {
  using logging::Log;
  const auto now = [] { return async::EventLoop::current().wallNow(); };
  // The store may go while this waits; its members are then gone too.
  const auto alive = alive_;
  // Has to run after each wait and before any member is touched, since the store may have been
  // destroyed meanwhile.
  const auto stillOpen = [&alive] {
    if (!*alive) throw StateError("The preferences store was closed during a write");
  };
  if (state_ == PrimaryFileState::unknown) {
    bool gone = false;
    try {
      const auto renamed = replace_.renameWithRetry(
          files_.primary,
          PreferencesFiles::setAsidePath(files_.primary, PreferencesFiles::kUnreadableMarker, now()));
      co_await renamed;
    } catch (const FileSystemError& e) {
      // A missing primary needs no setting aside. Any other failure ends the write with the state
      // still unknown, so the unread file is not overwritten and the next write tries again.
      if (!e.isNotFound()) throw;
      gone = true;
    }
    stillOpen();
    if (gone) {
      Log::info(kPreferencesLogTag, "unread primary file is gone");
    } else {
      Log::warn(kPreferencesLogTag, "set aside the unread primary file");
    }
    // Replaceable permits overwriting but not rotating, so this write leaves the existing backup
    // as it is.
    state_ = PrimaryFileState::replaceable;
  }
  bool rotate = false;
  if (state_ == PrimaryFileState::trusted) {
    rotate = true;
    // Rotation would overwrite the backup, so one that could not be read is moved away first.
    if (backupUnread_) {
      try {
        const auto renamed = replace_.renameWithRetry(
            files_.backup,
            PreferencesFiles::setAsidePath(files_.backup, PreferencesFiles::kUnreadableMarker, now()));
        co_await renamed;
        stillOpen();
        Log::warn(kPreferencesLogTag, "set aside the unread backup file");
        backupUnread_ = false;
      } catch (const FileSystemError& e) {
        // The wait may have ended in an error after the store went, so the check is needed on this
        // path too.
        stillOpen();
        if (e.isNotFound()) {
          Log::info(kPreferencesLogTag, "unread backup file is gone");
          backupUnread_ = false;
        } else {
          Log::warn(kPreferencesLogTag, "unread backup file not set aside; kept without rotating",
                    std::current_exception());
          // backupUnread_ stays true, so the next write tries the move again, while this one still
          // replaces the primary.
          rotate = false;
        }
      }
    }
  }
  const auto replaced = replace_.replaceKeepingBackup(
      files_.primary, files_.backup, PreferencesFileCodec::encode(snapshot), rotate);
  const BackupRotation rotation = co_await replaced;
  if (!*alive) co_return;  // on disk; nothing left to update
  // A failed rotation does not fail the batch, because the primary already holds the new values.
  if (rotation == BackupRotation::failed) {
    Log::warn(kPreferencesLogTag, "backup not refreshed; previous kept");
  }
  // The primary now holds what this store wrote, so the next write may rotate it into the backup.
  state_ = PrimaryFileState::trusted;
}

}  // namespace yosk::storage
