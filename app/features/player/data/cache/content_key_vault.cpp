/*
 * Keeps the keys in memory and mirrors them to one secure-storage entry. Each change edits memory
 * first and then goes through changed(), which decides whether a write is needed and which future
 * the caller waits on. write() runs on the serial queue, stores a snapshot and reads it back
 * before it counts as done. durable_, nextWrite_ and writing_ together tell how far storage lags
 * behind memory.
 */
#include "features/player/data/cache/content_key_vault.h"

#include <chrono>
#include <exception>

#include "core/logging/app_logger.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/content_key_vault_entry.h"

namespace yosk::player::cache {

ContentKeyVault::ContentKeyVault(std::shared_ptr<storage::SecureStoragePlatform> storage)
    : storage_(std::move(storage)), loop_(&async::EventLoop::current()) {}

async::Future<std::shared_ptr<ContentKeyVault>> openContentKeyVault(
    std::shared_ptr<storage::SecureStoragePlatform> storage) {
  using Vault = ContentKeyVault;
  auto read = storage->read(Vault::kEntryName, {});
  std::optional<std::string> stored = co_await read;
  // The constructor is private and open to this friend only, so make_shared cannot be used.
  std::shared_ptr<Vault> vault(new Vault(storage));
  if (!stored) co_return vault;
  SecretText text(std::move(*stored));
  // co_await is not allowed inside a catch handler, so the handler only sets this flag and the
  // storage work follows below.
  bool unreadable = false;
  try {
    ContentKeyVaultContent content = decodeContentKeyVaultEntry(text.text());
    vault->keys_ = std::move(content.keys);
    vault->degraded_ = content.degraded;
    // Both counters continue from the stored value: after an entry of generation 7 the next write
    // is 8.
    vault->generation_ = vault->attemptedGeneration_ = content.generation;
  } catch (const FormatError&) {
    unreadable = true;
  }
  if (unreadable) {
    // The next write replaces the entry: keep what it held (a newer
    // version's form, perhaps) before anything can overwrite it.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        async::EventLoop::current().wallNow().time_since_epoch())
                        .count();
    const std::string aside = std::string(Vault::kEntryName) + Vault::kSetAsideSuffix + std::to_string(ms);
    // If this write fails, the open fails too, and the unreadable entry stays where it was.
    auto kept = storage->write(aside, text.text(), {});
    co_await kept;
    logging::Log::warn(Vault::kLogTag, "content key vault entry is unreadable; kept as " + aside +
                                    ", the vault starts empty and degraded");
    vault->degraded_ = true;
    // Makes even a call that changes nothing, such as markDegraded now, queue a write instead of
    // reporting success at once.
    vault->durable_ = false;
  }
  co_return vault;
}

ContentKeyLookup ContentKeyVault::lookup(const std::string& trackId) const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  ContentKeyLookup result;
  // Passed along with the key so that the caller can tell a missing key in a complete vault from
  // one that may have been lost.
  result.degraded = degraded_;
  if (auto it = keys_.find(trackId); it != keys_.end()) result.key = it->second;
  return result;
}

bool ContentKeyVault::isDegraded() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return degraded_;
}

bool ContentKeyVault::isEmpty() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return keys_.empty();
}

std::uint64_t ContentKeyVault::generation() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return generation_;
}

async::Future<void> ContentKeyVault::put(const std::string& trackId, std::span<const std::uint8_t> key) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Optional because ContentKey has no public default constructor. The size is checked before the
  // map is touched.
  std::optional<ContentKey> value;
  try {
    value = ContentKey::fromBytes(key);
  } catch (...) {
    return async::Future<void>::error(std::current_exception());
  }
  auto it = keys_.find(trackId);
  if (it != keys_.end() && it->second == *value) return changed(false);
  if (it != keys_.end()) {
    it->second = *value;
  } else {
    keys_.emplace(trackId, *value);
  }
  return changed(true);
}

async::Future<void> ContentKeyVault::remove(const std::string& trackId) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return changed(keys_.erase(trackId) > 0);
}

async::Future<void> ContentKeyVault::removeAll() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  const bool had = !keys_.empty();
  keys_.clear();
  return changed(had);
}

async::Future<void> ContentKeyVault::markDegraded() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  const bool was = degraded_;
  degraded_ = true;
  return changed(!was);
}

async::Future<void> ContentKeyVault::markComplete() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  const bool was = degraded_;
  degraded_ = false;
  return changed(was);
}

// A call that changed nothing still waits until memory is stored: it completes at once when
// durable, else joins the queued write, else the running one. If neither exists, the last write
// failed or the entry was set aside, and a new write is queued. A real change never joins the
// running write, whose snapshot is already taken.
async::Future<void> ContentKeyVault::changed(bool didChange) {
  if (!didChange) {
    if (durable_) return async::Future<void>::value();
    if (!nextWrite_ && writing_) return *writing_;
  }
  durable_ = false;
  if (!nextWrite_) {
    nextWrite_.emplace();
    // The job holds the vault alive while queued. It must not start before run returns, since
    // write() empties nextWrite_, which the return below still reads.
    queue_.run([self = shared_from_this()] { return self->write(); });
  }
  return nextWrite_->future();
}

async::Future<void> ContentKeyVault::write() {
  // From here on, changes go to the next write.
  const async::Promise<void> done = *nextWrite_;
  nextWrite_.reset();
  writing_ = done.future();
  // Raised before the outcome is known, so a number is not reused: if 5 fails, the next attempt is
  // 6.
  const std::uint64_t generation = ++attemptedGeneration_;
  try {
    ContentKeyVaultContent content;
    content.generation = generation;
    content.degraded = degraded_;
    content.keys = keys_;
    const SecretText text = encodeContentKeyVaultEntry(content);
    // Drops the snapshot's keys before the first suspension, so they do not linger while storage
    // works.
    content.keys.clear();
    auto written = storage_->write(kEntryName, text.text(), {});
    co_await written;
    auto readBack = storage_->read(kEntryName, {});
    std::optional<std::string> back = co_await readBack;
    const SecretText backText(back ? std::move(*back) : std::string());
    if (!back || backText.text() != text.text()) throw StateError("content key vault write did not read back");
    generation_ = generation;
    // A change made during the awaits has set nextWrite_ again; memory is then ahead of this write
    // and must stay marked as not durable.
    if (!nextWrite_) durable_ = true;
    writing_.reset();
    done.complete();
  } catch (...) {
    // durable_ stays false here, so the next call to any change queues another attempt. The error
    // goes to the waiting callers and not to the queue.
    writing_.reset();
    done.completeError(std::current_exception());
  }
}

async::Future<std::shared_ptr<ContentKeyVault>> openContentKeyVault() {
  std::shared_ptr<storage::SecureStoragePlatform> storage;
  try {
    storage = storage::SecureStoragePlatform::instance();
  } catch (...) {
    return async::Future<std::shared_ptr<ContentKeyVault>>::error(std::current_exception());
  }
  return openContentKeyVault(std::move(storage));
}

}  // namespace yosk::player::cache
