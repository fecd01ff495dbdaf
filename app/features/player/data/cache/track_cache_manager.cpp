/*
 * Keeps encrypted track containers in one folder, described by a table in memory, an index file
 * and a key vault, and evicts tracks to stay within a byte limit. Changes to the set of tracks,
 * their pins and their retention run as steps on lock_, because they span several awaits. Such a
 * step typically changes the table, writes the index, enforces the capacity and publishes a new
 * revision. Reads do not take the lock and may see a step between two awaits. Protections are
 * counted in memory only, while pins and retention sets are stored in the index.
 */
#include "features/player/data/cache/track_cache_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/track_cache_names.h"

namespace yosk::player::cache {

namespace fs = std::filesystem;
namespace fio = storage::fileio;
using logging::Log;

namespace {

// Rethrows to find out the type, so `error` must not be null. A used-up quota counts like a full
// disk, and a file system error without a system code does not.
bool isNoSpace(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CacheStorageExhaustedException&) {
    return true;
  } catch (const storage::FileSystemError& e) {
    return e.osError() && (*e.osError() == ENOSPC || *e.osError() == EDQUOT);
  } catch (...) {
    return false;
  }
}

// lstat does not follow links, so a symbolic link is refused with EINVAL like a directory, and its
// target is never promoted.
std::int64_t regularFileLength(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) storage::throwLastError("stat", file);
  if (!S_ISREG(st.st_mode)) throw storage::FileSystemError("stat", file, EINVAL);
  return static_cast<std::int64_t>(st.st_size);
}

// On POSIX the rename replaces an existing container in one step. It fails when the two paths are
// on different file systems, so the finished file has to be on the cache's own.
void renameInto(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) storage::throwLastError("rename", from);
}

}  // namespace

// --- The lease -----------------------------------------------------------------

CacheProtectionLease::~CacheProtectionLease() {
  // Nothing is left to do after dispose(), and without an event loop on this thread the release
  // cannot be run.
  if (disposed_.started() || async::EventLoop::currentOrNull() == nullptr) return;
  auto manager = manager_;
  // The step may run after the lease is gone, so it captures copies of the manager pointer and the
  // id instead of `this`.
  auto released = manager->lock_.run([manager, id = trackId_] { return manager->releaseProtection(id); });
  async::detach(released);
}

std::optional<CachedTrack> CacheProtectionLease::entry() const {
  if (!manager_->has(trackId_)) return std::nullopt;
  // has() has just found the entry, so the pointer is not null here.
  const auto* entry = manager_->find(trackId_);
  return CachedTrack{manager_->fileFor(trackId_), entry->bytes, entry->contentType};
}

async::Future<void> CacheProtectionLease::dispose() {
  // disposed_ is what the destructor looks at, so a lease that was disposed of does not lower the
  // count a second time when it is destroyed.
  return disposed_.run([this] {
    auto manager = manager_;
    return manager->lock_.run([manager, id = trackId_] { return manager->releaseProtection(id); });
  });
}

// --- Construction and names ------------------------------------------------------

TrackCacheManager::TrackCacheManager(fs::path folder, std::shared_ptr<ContentKeyVault> vault, std::int64_t maxBytes)
    : folder_(std::move(folder)), vault_(std::move(vault)), loop_(&async::EventLoop::current()), maxBytes_(maxBytes) {}

async::Future<std::shared_ptr<TrackCacheManager>> TrackCacheManager::load(fs::path folder,
                                                                          std::shared_ptr<ContentKeyVault> vault,
                                                                          std::int64_t maxBytes) {
  using Result = async::Future<std::shared_ptr<TrackCacheManager>>;
  // Bad arguments come back as a failed future, before the folder or the vault is touched.
  if (maxBytes <= 0) return Result::error(ArgumentError("maxBytes", "must be positive"));
  if (!vault) return Result::error(ArgumentError("vault", "must be given"));
  std::shared_ptr<TrackCacheManager> manager(new TrackCacheManager(std::move(folder), std::move(vault), maxBytes));
  auto loaded = manager->lock_.run([manager] { return manager->loadOnLock(); });
  // The manager is handed out only once loading has succeeded; a failed load passes its error on
  // instead.
  return loaded.then([manager] { return manager; });
}

fs::path TrackCacheManager::fileFor(const std::string& trackId) const {
  return folder_ / TrackCacheNames::containerName(trackId);
}

fs::path TrackCacheManager::temporaryFileFor(const std::string& trackId) const {
  return folder_ / TrackCacheNames::temporaryName(trackId);
}

fs::path TrackCacheManager::uniqueTemporaryFileFor(const std::string& trackId) const {
  return folder_ / TrackCacheNames::uniqueTemporaryName(trackId);
}

bool TrackCacheManager::canCache(const std::string& trackId) { return TrackCacheNames::canCache(trackId); }

// --- Reads -----------------------------------------------------------------------

const TrackCacheManager::Entry* TrackCacheManager::find(const std::string& trackId) const {
  const auto it = entries_.find(trackId);
  return it == entries_.end() ? nullptr : &it->second;
}

bool TrackCacheManager::has(const std::string& trackId) const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // The file may have vanished since loading, so the disk is asked as well. The other getters
  // trust the table alone.
  return find(trackId) != nullptr && fio::isRegularFile(fileFor(trackId));
}

std::optional<std::int64_t> TrackCacheManager::entryBytes(const std::string& trackId) const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  const Entry* entry = find(trackId);
  if (entry == nullptr) return std::nullopt;
  return entry->bytes;
}

std::string TrackCacheManager::contentTypeFor(const std::string& trackId) const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  const Entry* entry = find(trackId);
  // An unknown track and an entry without a type both give the default.
  return entry == nullptr || entry->contentType.empty() ? kDefaultContentType : entry->contentType;
}

ContentKeyLookup TrackCacheManager::lookupContentKey(const std::string& trackId) const {
  return vault_->lookup(trackId);
}

std::vector<std::string> TrackCacheManager::trackIds() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return order_;
}

std::int64_t TrackCacheManager::maxBytes() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return maxBytes_;
}

std::int64_t TrackCacheManager::totalBytes() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::int64_t total = 0;
  // Summed afresh on each call; there is no running total that a change would have to keep in
  // step.
  for (const auto& [id, entry] : entries_) total += entry.bytes;
  return total;
}

std::int64_t TrackCacheManager::overageBytes() const { return std::max<std::int64_t>(totalBytes() - maxBytes(), 0); }

bool TrackCacheManager::isProtected(const std::string& trackId) const { return protections_.contains(trackId); }

bool TrackCacheManager::isRetained(const std::string& trackId) const {
  // Goes through every owner's set. Being retained only delays eviction, whereas a pin or a
  // protection rules it out.
  return std::any_of(retention_.begin(), retention_.end(),
                     [&](const auto& owner) { return owner.second.contains(trackId); });
}

std::int64_t TrackCacheManager::protectedBytes() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::int64_t total = 0;
  for (const auto& [id, entry] : entries_) {
    // Pinned tracks count here too, so this sum and pinnedBytes() can overlap and must not be
    // added up.
    if (isProtected(id)) total += entry.bytes;
  }
  return total;
}

std::int64_t TrackCacheManager::pinnedBytes() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::int64_t total = 0;
  for (const auto& [id, entry] : entries_) {
    if (!entry.pinnedBy.empty()) total += entry.bytes;
  }
  return total;
}

std::int64_t TrackCacheManager::retainedBytes() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::int64_t total = 0;
  for (const auto& [id, entry] : entries_) {
    // Counts only what retention alone holds, and counts a track once however many owners retain
    // it.
    if (entry.pinnedBy.empty() && !isProtected(id) && isRetained(id)) total += entry.bytes;
  }
  return total;
}

std::int64_t TrackCacheManager::retainedBytesOf(const std::string& owner) const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  const auto it = retention_.find(owner);
  if (it == retention_.end()) return 0;
  std::int64_t total = 0;
  for (const auto& id : it->second) {
    // Ids that are not cached add nothing. Unlike retainedBytes(), this includes pinned and
    // protected tracks, so sums for two owners can share a track.
    if (const Entry* entry = find(id)) total += entry->bytes;
  }
  return total;
}

std::set<std::string> TrackCacheManager::retentionOwners() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::set<std::string> owners;
  for (const auto& [owner, ids] : retention_) owners.insert(owner);
  return owners;
}

bool TrackCacheManager::isRetainedBy(const std::string& owner, const std::string& trackId) const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  const auto it = retention_.find(owner);
  return it != retention_.end() && it->second.contains(trackId);
}

std::vector<std::string> TrackCacheManager::pinnedTrackIds() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::vector<std::string> out;
  for (const auto& id : order_) {
    // at() relies on order_ and entries_ holding the same ids; an id in only one of them would
    // throw here.
    if (!entries_.at(id).pinnedBy.empty()) out.push_back(id);
  }
  return out;
}

std::vector<std::string> TrackCacheManager::pinnedTrackIdsOf(const std::string& owner) const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::vector<std::string> out;
  for (const auto& id : order_) {
    if (entries_.at(id).pinnedBy.contains(owner)) out.push_back(id);
  }
  return out;
}

std::set<std::string> TrackCacheManager::pinOwners() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::set<std::string> owners;
  for (const auto& [id, entry] : entries_) owners.insert(entry.pinnedBy.begin(), entry.pinnedBy.end());
  return owners;
}

bool TrackCacheManager::storageFull() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return storageFull_;
}

std::int64_t TrackCacheManager::revision() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return revision_;
}

// --- Memory helpers --------------------------------------------------------------------

IndexTime TrackCacheManager::now() const { return std::chrono::floor<std::chrono::milliseconds>(loop_->wallNow()); }

// `trackId` must not refer to the string stored in entries_ or order_, because it is still read
// after the first erase.
void TrackCacheManager::eraseEntry(const std::string& trackId) {
  if (entries_.erase(trackId) == 0) return;
  order_.erase(std::find(order_.begin(), order_.end(), trackId));
}

// Promoting a cached track again moves it to the end of the order. The old entry is erased whole,
// so whatever should survive, such as its pins, must already be in `entry`.
void TrackCacheManager::placeLast(const std::string& trackId, Entry entry) {
  eraseEntry(trackId);
  entries_.emplace(trackId, std::move(entry));
  order_.push_back(trackId);
}

CacheInstallationView TrackCacheManager::installationView() const {
  return CacheInstallationView{totalBytes(), maxBytes_, protectedBytes()};
}

TrackCacheIndex TrackCacheManager::indexDocument(const std::string* leaveOut) const {
  TrackCacheIndex index;
  // Records the vault's generation at this moment. Loading compares it with the vault's own to
  // notice a vault that was lost or set back.
  index.vaultGeneration = vault_->generation();
  for (const auto& id : order_) {
    if (leaveOut != nullptr && *leaveOut == id) continue;
    const Entry& entry = entries_.at(id);
    index.entries.push_back(
        TrackCacheIndexEntry{id, entry.bytes, entry.contentType, entry.quality, entry.lastUsedAt, entry.pinnedBy});
  }
  index.retention.insert(retention_.begin(), retention_.end());
  return index;
}

void TrackCacheManager::publish() {
  // Raised before it is announced, so a listener that asks for revision() finds at least the
  // number it was given.
  ++revision_;
  changes_.add(revision_);
}

void TrackCacheManager::markStorageFull() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Only the change from false to true is published; repeated failures for lack of space stay
  // silent.
  if (storageFull_) return;
  storageFull_ = true;
  publish();
}

// --- Lock steps --------------------------------------------------------------------------

async::Future<void> TrackCacheManager::writeIndex(const std::string* leaveOut) {
  // The text is built before the first await, so it is one consistent picture of the table.
  const std::string text = encodeTrackCacheIndex(indexDocument(leaveOut));
  const bool complete = leaveOut == nullptr;
  // Set before the write, so that a failed write leaves the index marked as out of date.
  indexDirty_ = true;
  try {
    storage::DurableFileReplace replace(storage::SharingViolationRetryPolicy::forPlatform(), {}, {}, 0600);
    const auto written = replace.replace(folder_ / kIndexName, text);
    co_await written;
  } catch (const storage::FileSystemError&) {
    // Only a lack of space is turned into the cache's own exception; other file system errors
    // reach the caller as they are.
    if (!isNoSpace(std::current_exception())) throw;
    markStorageFull();
    throw CacheStorageExhaustedException();
  }
  lastIndexWrite_ = loop_->now();
  // An index with an entry left out does not match the table, so writing one clears neither flag.
  if (complete) {
    indexDirty_ = false;
    recencyDirty_ = false;
  }
}

async::Future<bool> TrackCacheManager::enforceCapacity() {
  std::int64_t total = totalBytes();
  // Exactly at the limit is still within it.
  if (total <= maxBytes_) co_return false;
  std::vector<std::string> candidates;
  for (const auto& id : order_) {
    // Protected and pinned tracks are never candidates, so the total can stay above the limit even
    // after everything else has gone.
    if (!isProtected(id) && entries_.at(id).pinnedBy.empty()) candidates.push_back(id);
  }
  // Unretained first, then the least recently used, then by id.
  std::vector<std::pair<bool, const std::string*>> ranked;
  // Points into `candidates`, which no longer changes. Pointers into order_ would break, since
  // eraseEntry() shifts its elements.
  for (const auto& id : candidates) ranked.emplace_back(isRetained(id), &id);
  std::sort(ranked.begin(), ranked.end(), [this](const auto& a, const auto& b) {
    // False ranks before true: an unretained track used a minute ago goes before a retained one
    // unused for a year.
    if (a.first != b.first) return !a.first;
    const IndexTime ta = entries_.at(*a.second).lastUsedAt;
    const IndexTime tb = entries_.at(*b.second).lastUsedAt;
    if (ta != tb) return ta < tb;
    return utils::compareUtf16(*a.second, *b.second) < 0;
  });
  std::vector<async::Future<void>> keyRemovals;
  for (const auto& [retained, id] : ranked) {
    // Stops as soon as the rest fits. With a limit of 2000 and three tracks of 1000, one is
    // evicted.
    if (total <= maxBytes_) break;
    try {
      // The file goes first. If that fails, the entry and its key stay, its bytes still count, and
      // the next candidate is tried.
      fio::removeIfExists(fileFor(*id));
    } catch (const storage::FileSystemError&) {
      Log::warn(kLogTag, "evict failed for " + *id, std::current_exception());
      continue;
    }
    total -= entries_.at(*id).bytes;
    eraseEntry(*id);
    // A key that cannot be removed is only logged, so it does not stop the index from being
    // written.
    keyRemovals.push_back(vault_->remove(*id).catchError([trackId = *id](std::exception_ptr error) {
      Log::warn(kLogTag, "remove key failed for " + trackId, error);
    }));
  }
  // Nothing was deleted, so neither the index nor the revision changes.
  if (keyRemovals.empty()) co_return false;
  storageFull_ = false;
  // Keeps a failure as a value. The entries are already gone from memory, so the change has to be
  // published before the error is passed on.
  auto removing = async::attempt([&]() -> async::Future<void> {
    const auto removed = async::Future<void>::all(std::move(keyRemovals));
    co_await removed;
    const auto written = writeIndex();
    co_await written;
  });
  const auto removedAndWritten = co_await removing;
  publish();
  removedAndWritten.rethrowIfFailed();
  co_return true;
}

// --- Changes -----------------------------------------------------------------------------------

async::Future<std::shared_ptr<CacheProtectionLease>> TrackCacheManager::protect(const std::string& trackId) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  auto self = shared_from_this();
  return lock_.run([self, trackId] {
    // A count, not a flag: two leases on one track need two releases. The track does not have to
    // be cached yet.
    ++self->protections_[trackId];
    return std::shared_ptr<CacheProtectionLease>(new CacheProtectionLease(self, trackId));
  });
}

// Takes the id by value, because the coroutine still uses it after an await, when a caller's
// string may be gone.
async::Future<void> TrackCacheManager::releaseProtection(std::string trackId) {
  const auto it = protections_.find(trackId);
  if (it == protections_.end()) co_return;
  // With two leases the first release only lowers the count from 2 to 1, and the track stays
  // protected.
  if (--it->second > 0) co_return;
  protections_.erase(it);
  try {
    // The protection may have held the cache above its limit, so eviction is tried again now.
    const auto enforced = enforceCapacity();
    co_await enforced;
  } catch (...) {
    // Logged and not passed on: the protection has ended in any case, and a release begun by a
    // destructor has nobody waiting for its result.
    Log::warn(kLogTag, "enforce capacity failed after a protection of " + trackId + " ended", std::current_exception());
  }
}

async::Future<void> TrackCacheManager::touch(const std::string& trackId) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (const auto it = entries_.find(trackId); it != entries_.end()) {
    // Set at once, without waiting for the lock, so that an eviction which ranks its candidates
    // after this sees the new time.
    it->second.lastUsedAt = now();
    recencyDirty_ = true;
  }
  auto self = shared_from_this();
  return lock_.run([self] { return self->recordRecency(); });
}

async::Future<void> TrackCacheManager::recordRecency() {
  // Another index write may have stored the times in the meantime.
  if (!recencyDirty_) co_return;
  // Limits writes made for recency alone. The first one goes out at once if this manager has not
  // written the index yet; within the interval a timer takes over.
  if (lastIndexWrite_ && loop_->now() < *lastIndexWrite_ + kRecencyWriteInterval) {
    scheduleRecencyWrite();
    co_return;
  }
  try {
    const auto written = writeIndex();
    co_await written;
  } catch (...) {
    Log::warn(kLogTag, "recency write failed", std::current_exception());
  }
}

void TrackCacheManager::scheduleRecencyWrite() {
  // One timer serves all touches that come before it fires.
  if (recencyTimer_.isActive()) return;
  // lastIndexWrite_ must be set. recordRecency(), the only caller here, has checked that.
  const async::Duration wait = *lastIndexWrite_ + kRecencyWriteInterval - loop_->now();
  // Holds the manager weakly, so a waiting timer does not keep it alive.
  recencyTimer_ = async::Timer::oneShot(wait, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    async::detach(self->lock_.run([self] { return self->recordRecency(); }));
  });
}

// Takes over `file`: it is deleted if the promotion fails before it is in place, unless it is
// already the track's own container path.
async::Future<void> TrackCacheManager::promote(const std::string& trackId, std::span<const std::uint8_t> key,
                                               const std::string& contentType, const fs::path& file,
                                               std::optional<std::string> quality,
                                               BeforePromotionCheck beforePromotion) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  std::optional<ContentKey> parsed;
  try {
    // Parsed before queueing: a bad key fails without waiting for the lock, and the caller's span
    // is not needed after this call returns.
    parsed = ContentKey::fromBytes(key);
  } catch (...) {
    storage::DurableFileReplace::deleteQuietly(file);
    return async::Future<void>::error(std::current_exception());
  }
  auto self = shared_from_this();
  return lock_.run([self, trackId, key = *parsed, contentType, file, quality = std::move(quality),
                    beforePromotion = std::move(beforePromotion)]() mutable {
    return self->promoteOnLock(trackId, key, contentType, file, std::move(quality), std::move(beforePromotion));
  });
}

// Puts a finished container into the cache so that a stop between any two steps leaves a folder
// that loading can sort out. The key goes in before the file, and the file before its entry.
async::Future<void> TrackCacheManager::promoteOnLock(std::string trackId, ContentKey key,
                                                     std::string contentType, fs::path file,
                                                     std::optional<std::string> quality,
                                                     BeforePromotionCheck beforePromotion) {
  std::exception_ptr failure;
  // Past the check: a lack of space from here on is the cache's.
  bool installing = false;
  // Separates the two kinds of failure: before it is set the finished file is discarded, and
  // afterwards the track stays cached although the caller gets an error.
  bool installed = false;
  try {
    if (!canCache(trackId)) throw StateError("track id too long for the cache");
    // 1. The finished file's length.
    const std::int64_t bytes = regularFileLength(file);
    // 2. The caller's last word, bounded.
    if (beforePromotion) {
      // The check runs while the lock is held, so the timeout keeps a stuck callback from blocking
      // later changes. Its errors come before `installing` is set, so a lack of space reported
      // there does not mark the cache as full.
      const auto checked = beforePromotion(bytes, installationView()).timeout(kBeforePromotionTimeout);
      co_await checked;
    }
    installing = true;
    // 3. The key, durably, before any file can need it. An entry whose key
    // changes leaves the index first: a process that dies before the rename
    // then finds the old container without an entry, and adoption takes only
    // a container that its vault key opens.
    const std::optional<ContentKey> previous = vault_->lookup(trackId).key;
    // A track without a key counts as changed, so undoing the step removes the new key again.
    const bool keyChanges = !previous || !(*previous == key);
    const bool leftOut = keyChanges && entries_.contains(trackId);
    if (leftOut) {
      const auto written = writeIndex(&trackId);
      co_await written;
    }
    // 4. The file into place. Until it is there, a failure puts the previous
    // key back (or none), so that the vault never holds a key its file was
    // not written with.
    auto placing = async::attempt([&]() -> async::Future<void> {
      // The rename runs only if storing the key succeeded; a failed put ends this step with the
      // old container untouched.
      const auto put = vault_->put(trackId, key.bytes());
      co_await put;
      renameInto(file, fileFor(trackId));
    });
    const auto placed = co_await placing;
    if (placed.failed()) {
      if (keyChanges) {
        const auto restored = previous ? vault_->put(trackId, previous->bytes()) : vault_->remove(trackId);
        try {
          co_await restored;
        } catch (...) {
          Log::warn(kLogTag, "restore key failed for " + trackId, std::current_exception());
        }
      }
      if (leftOut) {
        // The old entry never left entries_, only the file on disk, so a plain write puts it back.
        const auto written = writeIndex();
        try {
          co_await written;
        } catch (...) {
          Log::warn(kLogTag, "write index failed for " + trackId, std::current_exception());
        }
      }
      // Thrown only after the undo steps, so their own failures are logged and the caller gets the
      // original error.
      placed.rethrowIfFailed();
    }
    try {
      fio::syncDirectory(folder_);
    } catch (const storage::FileSystemError&) {
      // The index write below flushes the same folder again.
      Log::warn(kLogTag, "sync folder failed for " + trackId, std::current_exception());
    }
    // 5. The entry, keeping its pins.
    Entry entry;
    entry.bytes = bytes;
    entry.contentType = contentType.empty() ? kDefaultContentType : contentType;
    entry.quality = std::move(quality);
    entry.lastUsedAt = now();
    // Copied before placeLast() erases the old entry. Type, quality and size come from the new
    // file.
    if (const Entry* old = find(trackId)) entry.pinnedBy = old->pinnedBy;
    placeLast(trackId, std::move(entry));
    installed = true;
    storageFull_ = false;
    // 6. Index, capacity, change.
    const auto written = writeIndex();
    co_await written;
    const auto enforced = enforceCapacity();
    co_await enforced;
  } catch (...) {
    failure = std::current_exception();
  }
  // Also after a failed index write: the table has changed and listeners must learn of it.
  if (installed) publish();
  if (!failure) co_return;
  // When the caller passed the container's own path, deleting it would destroy the cached track,
  // so that case is left out.
  if (!installed && file != fileFor(trackId)) storage::DurableFileReplace::deleteQuietly(file);
  if (installing && isNoSpace(failure)) {
    markStorageFull();
    throw CacheStorageExhaustedException();
  }
  std::rethrow_exception(failure);
}

async::Future<void> TrackCacheManager::remove(const std::string& trackId) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  auto self = shared_from_this();
  return lock_.run([self, trackId] { return self->removeOnLock(trackId); });
}

// Each step is tried even if an earlier one failed. Failures are logged, so the caller's future
// does not report them.
async::Future<void> TrackCacheManager::removeOnLock(std::string trackId) {
  bool deleted = true;
  eraseEntry(trackId);
  // An id that cannot be cached has no container to delete, but its key is still removed below.
  if (canCache(trackId)) {
    try {
      fio::removeIfExists(fileFor(trackId));
    } catch (const storage::FileSystemError&) {
      deleted = false;
      Log::warn(kLogTag, "delete file failed for " + trackId, std::current_exception());
    }
  }
  try {
    const auto removed = vault_->remove(trackId);
    co_await removed;
  } catch (...) {
    Log::warn(kLogTag, "remove key failed for " + trackId, std::current_exception());
  }
  try {
    const auto written = writeIndex();
    co_await written;
  } catch (...) {
    Log::warn(kLogTag, "write index failed for " + trackId, std::current_exception());
  }
  try {
    const auto enforced = enforceCapacity();
    co_await enforced;
  } catch (...) {
    Log::warn(kLogTag, "enforce capacity failed for " + trackId, std::current_exception());
  }
  // Only a successful deletion suggests that space was freed.
  if (deleted) storageFull_ = false;
  publish();
}

// Common end of pin and retention changes. Publishing comes first because the table has already
// changed, even if the index write then fails and its error goes to the caller. An eviction
// publishes once more.
async::Future<void> TrackCacheManager::settleChange() {
  publish();
  const auto written = writeIndex();
  co_await written;
  const auto enforced = enforceCapacity();
  co_await enforced;
}

async::Future<void> TrackCacheManager::pin(const std::string& owner, const std::string& trackId) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  auto self = shared_from_this();
  return lock_.run([self, owner, trackId]() -> async::Future<void> {
    const auto it = self->entries_.find(trackId);
    // The entry alone is not enough: has() also requires the file, so a track whose container has
    // vanished cannot be pinned.
    if (it == self->entries_.end() || !self->has(trackId)) {
      return async::Future<void>::error(StateError("cannot pin uncached track " + trackId));
    }
    // insert() reports false when the owner already holds the pin; then nothing is written or
    // published.
    if (!it->second.pinnedBy.insert(owner).second) return async::Future<void>::value();
    return self->settleChange();
  });
}

async::Future<void> TrackCacheManager::unpin(const std::string& owner, const std::string& trackId) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  auto self = shared_from_this();
  return lock_.run([self, owner, trackId]() -> async::Future<void> {
    const auto it = self->entries_.find(trackId);
    // An unknown track or a pin that is not held counts as done, not as an error.
    if (it == self->entries_.end() || it->second.pinnedBy.erase(owner) == 0) return async::Future<void>::value();
    return self->settleChange();
  });
}

async::Future<void> TrackCacheManager::releasePins(const std::string& owner) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  auto self = shared_from_this();
  return lock_.run([self, owner]() -> async::Future<void> {
    bool changed = false;
    // The erase stands on the left of the || on purpose. The other way round, the first hit would
    // skip the erase for all later entries.
    for (auto& [id, entry] : self->entries_) changed = entry.pinnedBy.erase(owner) > 0 || changed;
    if (!changed) return async::Future<void>::value();
    return self->settleChange();
  });
}

async::Future<void> TrackCacheManager::setRetention(const std::string& owner, const std::vector<std::string>& trackIds) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  TrackIdSet ids;
  for (const auto& id : trackIds) {
    // The index decoder refuses an empty id, so none may get into a retention set.
    if (!id.empty()) ids.insert(id);
  }
  auto self = shared_from_this();
  return lock_.run([self, owner, ids = std::move(ids)]() -> async::Future<void> {
    const auto it = self->retention_.find(owner);
    // An empty list removes the owner altogether, because the decoder refuses an owner without
    // ids.
    if (ids.empty()) {
      if (it == self->retention_.end()) return async::Future<void>::value();
      self->retention_.erase(it);
    } else {
      // Compared as sets, so another order or repeated ids in the caller's list do not count as a
      // change.
      if (it != self->retention_.end() && it->second == ids) return async::Future<void>::value();
      self->retention_[owner] = ids;
    }
    return self->settleChange();
  });
}

async::Future<void> TrackCacheManager::releaseRetention(const std::string& owner) { return setRetention(owner, {}); }

async::Future<CacheFit> TrackCacheManager::resizeMaxBytes(std::int64_t maxBytes) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (maxBytes <= 0) return async::Future<CacheFit>::error(ArgumentError("maxBytes", "must be positive"));
  auto self = shared_from_this();
  return lock_.run([self, maxBytes]() -> async::Future<CacheFit> {
    // The same limit again is not published, but the capacity is still enforced, which retries
    // evictions that failed before.
    if (self->maxBytes_ != maxBytes) {
      self->maxBytes_ = maxBytes;
      self->publish();
    }
    // overCapacity means that what is left could not go: it is pinned or protected, or its file
    // could not be deleted.
    return self->enforceCapacity().then(
        [self](bool) { return self->totalBytes() <= self->maxBytes_ ? CacheFit::fits : CacheFit::overCapacity; });
  });
}

async::Future<void> TrackCacheManager::clearAll() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  auto self = shared_from_this();
  return lock_.run([self] { return self->clearOnLock(); });
}

// Goes through all steps whatever fails, and reports the first error at the end. Protections are
// not touched, so a lease stays valid for a track that is cached again.
async::Future<void> TrackCacheManager::clearOnLock() {
  std::exception_ptr first;
  // Must be called inside a catch block, where current_exception() is set.
  const auto keep = [&first] {
    if (!first) first = std::current_exception();
  };
  std::vector<std::string> names;
  try {
    names = fio::listRegularFiles(folder_);
  } catch (const storage::FileSystemError&) {
    keep();
  }
  const std::string indexTemporary = std::string(kIndexName) + ".tmp.";
  for (const auto& name : names) {
    // Matches by suffix alone, so containers without an entry go too, while an index copy set
    // aside and foreign files stay.
    if (!name.ends_with(".enc") && !name.ends_with(".tmp") && !name.starts_with(indexTemporary)) continue;
    try {
      fio::removeIfExists(folder_ / name);
    } catch (const storage::FileSystemError&) {
      Log::warn(kLogTag, "delete " + name + " failed while clearing", std::current_exception());
      keep();
    }
  }
  // The table is emptied even if some files could not be deleted.
  order_.clear();
  entries_.clear();
  retention_.clear();
  try {
    const auto removed = vault_->removeAll();
    co_await removed;
  } catch (...) {
    keep();
  }
  try {
    const auto completed = vault_->markComplete();
    co_await completed;
  } catch (...) {
    keep();
  }
  try {
    // Written after both vault steps, so that it records the generation the vault has reached by
    // then.
    const auto written = writeIndex();
    co_await written;
  } catch (...) {
    keep();
  }
  storageFull_ = false;
  // Published before the error is thrown, because the table has been emptied either way.
  publish();
  if (first) std::rethrow_exception(first);
}

}  // namespace yosk::player::cache
