// TrackCacheManager: loading the folder at start-up.
#include <sys/stat.h>

#include <chrono>

#include "core/logging/app_logger.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/chunk_cipher.h"
#include "features/player/data/cache/container_file.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_cache_names.h"

namespace yosk::player::cache {

namespace fs = std::filesystem;
namespace fio = storage::fileio;
using logging::Log;

namespace {

// The header of a container file whose length is the one it implies.
std::optional<ChunkContainerHeader> wholeContainer(const fs::path& file) {
  // A file that cannot be opened, read or parsed gives nullopt like one of the wrong length; the
  // caller needs no reason.
  try {
    const auto reader = ContainerFileReader::open(file);
    const ByteChunk head = reader->read(0, ChunkContainerHeader::kSize).get();
    const ChunkContainerHeader header = ChunkContainerHeader::parse(head);
    // A file cut short can still have an intact header, so the length that the header implies is
    // compared with the real one.
    header.validatePhysicalLength(reader->length());
    return header;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the first chunk authenticates under `key`: the key is the one the
// file was written with.
bool firstChunkOpens(const fs::path& file, const ChunkContainerHeader& header, const ContentKey& key) {
  // A read error also gives false, just as a wrong key does.
  try {
    const auto reader = ContainerFileReader::open(file);
    // On disk a chunk is its ciphertext followed by the tag, hence the plaintext length plus
    // kTagSize.
    const ByteChunk sealed =
        reader->read(header.chunkOffset(0), header.chunkPlaintextLength(0) + ChunkContainerHeader::kTagSize).get();
    ChunkCipher cipher(header, key.bytes());
    ByteChunk plain(header.chunkPlaintextLength(0));
    if (sealed.size() < ChunkContainerHeader::kTagSize) return false;
    cipher.open(0, sealed, plain.data());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

IndexTime modifiedAt(const fs::path& file, IndexTime fallback) {
  const auto time = fio::lastModified(file);
  if (!time) return fallback;
  // Cut to the index's resolution, so that the time reads back equal after it has been written.
  return std::chrono::floor<std::chrono::milliseconds>(*time);
}

// A file that cannot be deleted is logged and loading goes on.
void deleteLogged(const fs::path& file) {
  try {
    fio::removeIfExists(file);
  } catch (const storage::FileSystemError&) {
    Log::warn(TrackCacheManager::kLogTag, "delete " + file.filename().string() + " failed while loading",
              std::current_exception());
  }
}

struct Orphan {
  std::string trackId;
  fs::path file;
  ChunkContainerHeader header;
};

}  // namespace

// The steps depend on their order: the index's entries come first, then the vault is judged
// against them, and only then is it decided which containers without an entry may be deleted.
async::Future<void> TrackCacheManager::loadOnLock() {
  fio::createDirectories(folder_, 0700);
  // Applied to a folder that already existed as well, so one left at 0755 ends at 0700. A failure
  // here fails the load.
  if (::chmod(folder_.c_str(), 0700) != 0) storage::throwLastError("chmod", folder_);

  // 1. The index, or nothing to go on when it cannot be read.
  const fs::path indexFile = folder_ / kIndexName;
  std::optional<TrackCacheIndex> index;
  bool rebuilding = false;
  if (fio::exists(indexFile)) {
    // Outside the try: an index that cannot be read from disk fails the load, and only one that
    // was read but does not decode is set aside and rebuilt.
    const storage::Bytes bytes = fio::readAllBytes(indexFile);
    try {
      index = decodeTrackCacheIndex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const FormatError&) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop_->wallNow().time_since_epoch());
      // The name neither ends in a swept suffix nor starts with "index.json.tmp.", so step 3
      // leaves the copy alone.
      const std::string aside = std::string(kIndexName) + kUnreadableSuffix + std::to_string(ms.count());
      fio::renameReplacing(indexFile, folder_ / aside);
      Log::warn(kLogTag, "track cache index is unreadable; kept as " + aside + ", rebuilt from the containers");
      rebuilding = true;
    }
  }

  // 2. Entries whose file is gone are dropped.
  int dropped = 0;
  if (index) {
    for (const auto& e : index->entries) {
      if (!canCache(e.trackId) || !fio::isRegularFile(fileFor(e.trackId))) {
        ++dropped;
        continue;
      }
      placeLast(e.trackId, Entry{e.bytes, e.contentType, e.quality, e.lastUsedAt, e.pinnedBy});
    }
    // Retained ids need not be cached; they are kept for tracks that may come later.
    retention_.insert(index->retention.begin(), index->retention.end());
    // A vault older than the index (lost, or restored from an older backup)
    // may lack keys of cached tracks: nothing keyless may be deleted.
    if (!vault_->isDegraded() &&
        (index->vaultGeneration > vault_->generation() || (vault_->isEmpty() && !entries_.empty()))) {
      // Either sign is enough: an index of generation 7 beside a vault at 5, or a vault without
      // keys beside entries that still have files.
      Log::warn(kLogTag, "the content key vault is older than the track cache index; it is marked degraded");
      const auto marked = vault_->markDegraded();
      co_await marked;
    }
  }

  // 3. The top level: temporaries go; containers without an entry are
  // adopted when whole and openable, deleted otherwise; the rest stays.
  const std::string indexTemporary = std::string(kIndexName) + ".tmp.";
  // Containers without an entry are only collected here. Their fate depends on the degraded mark,
  // which may still be set below.
  std::vector<Orphan> orphans;
  int deleted = 0;
  for (const auto& name : fio::listRegularFiles(folder_)) {
    const fs::path file = folder_ / name;
    // An index temporary such as "index.json.tmp.17-3" does not end in ".tmp", so it needs the
    // prefix test.
    if (name.ends_with(TrackCacheNames::kTemporarySuffix) || name.starts_with(indexTemporary)) {
      deleteLogged(file);
      continue;
    }
    if (!name.ends_with(TrackCacheNames::kContainerSuffix)) continue;
    const auto trackId = TrackCacheNames::trackIdOf(name);
    // A container that has an entry is not opened at load.
    if (trackId && canCache(*trackId) && entries_.contains(*trackId)) continue;
    const auto header = wholeContainer(file);
    if (!trackId || !canCache(*trackId) || !header) {
      ++deleted;
      deleteLogged(file);
      continue;
    }
    orphans.push_back(Orphan{*trackId, file, *header});
  }
  // Sorted by path, so that the order of adopted entries does not depend on how the folder was
  // listed.
  std::sort(orphans.begin(), orphans.end(), [](const Orphan& a, const Orphan& b) { return a.file < b.file; });
  // A rebuilt cache has no stored generation to compare, so an empty vault beside whole containers
  // is the only sign of lost keys.
  if (rebuilding && !vault_->isDegraded() && vault_->isEmpty() && !orphans.empty()) {
    Log::warn(kLogTag, "the content key vault is empty beside cached tracks; it is marked degraded");
    const auto marked = vault_->markDegraded();
    co_await marked;
  }
  int adopted = 0;
  for (const auto& orphan : orphans) {
    const ContentKeyLookup found = vault_->lookup(orphan.trackId);
    // With a key, the container must open under it. Without one it stays only while the vault is
    // degraded, since the key may merely be lost.
    const bool keep = found.key ? firstChunkOpens(orphan.file, orphan.header, *found.key) : found.degraded;
    if (!keep) {
      ++deleted;
      deleteLogged(orphan.file);
      continue;
    }
    ++adopted;
    // Adopted entries follow those of the index. Pins and quality were known only to the index, so
    // they start empty.
    placeLast(orphan.trackId, Entry{static_cast<std::int64_t>(orphan.header.physicalLength()), kDefaultContentType,
                                    std::nullopt, modifiedAt(orphan.file, now()), {}});
  }
  if (dropped + adopted + deleted > 0) {
    Log::info(kLogTag, "track cache loaded " + std::to_string(entries_.size()) + " entries: dropped " +
                           std::to_string(dropped) + " without a file, adopted " + std::to_string(adopted) +
                           ", deleted " + std::to_string(deleted) + " files");
  }

  // The comparison includes the vault generation, so a vault that has moved on causes a write even
  // when the entries are the same.
  if (!index || indexDocument(nullptr) != *index) {
    const auto written = writeIndex();
    co_await written;
  }
  // 4. The capacity.
  const auto enforced = enforceCapacity();
  co_await enforced;
}

}  // namespace yosk::player::cache
