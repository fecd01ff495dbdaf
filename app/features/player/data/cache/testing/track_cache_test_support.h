#pragma once
// A track cache over real files for tests: XDG folders in a fresh temporary
// folder, the vault over secure-storage entries kept by the fixture, containers
// written as a download would write them, and restarts that open everything
// anew from the files, as a new process would.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/platform/paths/app_folders.h"
#include "core/storage/file_io.h"
#include "core/storage/secure_storage_platform.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/cache/chunk_cipher.h"
#include "features/player/data/cache/container_file.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/testing/container_test_support.h"
#include "features/player/data/cache/testing/memory_container.h"
#include "features/player/data/cache/track_cache_index.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::player::cache::testing {

// Points XDG_DATA_HOME (and the runtime and cache homes) into `root` for its
// life.
class ScopedXdg {
 public:
  explicit ScopedXdg(const std::filesystem::path& root) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* old = ::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  }
  ~ScopedXdg() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Secure-storage entries that outlive a restart, as the sealed file does.
using StoredSecrets = std::map<std::string, std::string>;

// The secure storage over `entries`, with a gate that can hold its writes
// after they landed (a write on its way when the process dies).
class GatedSecureStorage : public storage::SecureStoragePlatform {
 public:
  explicit GatedSecureStorage(std::shared_ptr<StoredSecrets> entries) : entries_(std::move(entries)) {}

  bool holdWrites = false;
  std::vector<async::Promise<void>> held;
  bool failWrites = false;
  // Fails writes with this error instead, when set.
  std::exception_ptr failWritesWith;
  // Runs once a write has landed, before it answers.
  std::function<void()> afterWrite;

  async::Future<std::optional<std::string>> read(const std::string& key,
                                                 const storage::SecureStorageOptions&) override {
    const auto it = entries_->find(key);
    return async::Future<std::optional<std::string>>::value(
        it == entries_->end() ? std::nullopt : std::optional<std::string>(it->second));
  }
  async::Future<storage::SecureEntries> readAll(const storage::SecureStorageOptions&) override {
    return async::Future<storage::SecureEntries>::value(storage::SecureEntries(entries_->begin(), entries_->end()));
  }
  async::Future<void> write(const std::string& key, const std::string& value,
                            const storage::SecureStorageOptions&) override {
    if (failWrites) return async::Future<void>::error(StateError("secure storage unavailable"));
    if (failWritesWith) return async::Future<void>::error(failWritesWith);
    (*entries_)[key] = value;
    if (afterWrite) afterWrite();
    if (!holdWrites) return async::Future<void>::value();
    held.emplace_back();
    return held.back().future();
  }
  async::Future<void> deleteKey(const std::string& key, const storage::SecureStorageOptions&) override {
    entries_->erase(key);
    return async::Future<void>::value();
  }

 private:
  std::shared_ptr<StoredSecrets> entries_;
};

// Plaintext of `units` thousand bytes less the container's overhead, so that
// the container is exactly units·1000 bytes (one chunk: 54 + L + 16).
inline std::size_t plainForUnits(int units) {
  return static_cast<std::size_t>(units) * 1000 - ChunkContainerHeader::kSize - ChunkContainerHeader::kTagSize;
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  storage::fileio::createDirectories(file.parent_path());
  storage::fileio::removeIfExists(file);
  storage::fileio::writeNewFileSynced(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0600);
}

inline std::string readText(const std::filesystem::path& file) {
  const auto bytes = storage::fileio::readAllBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

class TrackCacheFixture : public ::testing::Test {
 public:
  TrackCacheFixture() {
    logger_ = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("test"));
    logger_->addSink(sink);
    logging::AppLogger::install(logger_);
  }
  ~TrackCacheFixture() override {
    manager.reset();
    vault.reset();
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
  }

  storage::testing::TempDir dir;
  ScopedXdg xdg{dir.path()};
  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<StoredSecrets> secrets = std::make_shared<StoredSecrets>();
  std::shared_ptr<GatedSecureStorage> storage;
  std::shared_ptr<ContentKeyVault> vault;
  std::shared_ptr<TrackCacheManager> manager;
  std::int64_t capacity = 1'000'000'000;

  std::filesystem::path appSupport() const { return platform::appSupportDirectory(); }
  std::filesystem::path cacheFolder() const { return appSupport() / TrackCacheManager::kFolderName; }
  std::filesystem::path indexFile() const { return cacheFolder() / TrackCacheManager::kIndexName; }

  void openVault() {
    storage = std::make_shared<GatedSecureStorage>(secrets);
    auto opened = openContentKeyVault(storage);
    loop.runUntilIdle();
    vault = opened.get();
  }

  // Loads the cache (opening the vault first when there is none); the
  // failure, if any, as text.
  std::string load() {
    if (!vault) openVault();
    auto loaded = TrackCacheManager::load(cacheFolder(), vault, capacity);
    loop.runUntilIdle();
    if (!loaded.isCompleted()) return "still pending";
    if (loaded.hasError()) return errorText(loaded.errorPtr());
    manager = loaded.get();
    return "none";
  }
  // Everything opened anew from the files.
  void restart() {
    manager.reset();
    vault.reset();
    loop.runUntilIdle();
    ASSERT_EQ(load(), "none");
  }

  static std::vector<std::uint8_t> keyFor(const std::string& id, int version = 0) {
    std::uint8_t seed = static_cast<std::uint8_t>(version * 31);
    for (const char c : id) seed = static_cast<std::uint8_t>(seed * 7 + static_cast<unsigned char>(c));
    return keyOf(seed);
  }

  // A finished container of `plain` bytes under `key`, at `file`.
  // Unsynced when `sync` is false: as fast as tests with many files need.
  static void writeContainerFile(const std::filesystem::path& file, std::size_t plain,
                                 std::span<const std::uint8_t> key, std::uint32_t seed = 1, bool sync = true) {
    const ChunkContainerHeader header = EncryptedChunkCodec().buildHeader(plain);
    const ByteChunk bytes = sealedContainer(header, key, patternBytes(plain, seed));
    auto writer = ContainerFileWriter::create(file);
    writer->write(bytes);
    if (sync) writer->sync();
    writer->close();
  }

  // The downloader's way: a container in a unique temporary, then promote.
  async::Future<void> startPromote(const std::string& id, int units, int keyVersion = 0,
                                   BeforePromotionCheck check = {}, std::optional<std::string> quality = {},
                                   const std::string& contentType = "audio/mpeg") {
    const auto file = manager->uniqueTemporaryFileFor(id);
    const auto key = keyFor(id, keyVersion);
    writeContainerFile(file, plainForUnits(units), key);
    return manager->promote(id, key, contentType, file, std::move(quality), std::move(check));
  }
  std::string promote(const std::string& id, int units, int keyVersion = 0) {
    return settle(startPromote(id, units, keyVersion));
  }

  template <class T>
  std::string settle(const async::Future<T>& future) {
    loop.runUntilIdle();
    if (!future.isCompleted()) return "still pending";
    return errorText(future.errorPtr());
  }

  // Whether the track's file is whole and its first chunk opens under the
  // vault's key.
  bool decryptsWithVaultKey(const std::string& id) {
    const auto found = vault->lookup(id);
    if (!found.key) return false;
    try {
      auto reader = ContainerFileReader::open(manager->fileFor(id));
      const ByteChunk head = reader->read(0, ChunkContainerHeader::kSize).get();
      const auto header = ChunkContainerHeader::parse(head);
      header.validatePhysicalLength(reader->length());
      auto plain = EncryptedChunkCodec().decryptRange(header, found.key->bytes(), header.chunkPlaintextLength(0), 0,
                                                      reader->reader());
      loop.runUntilIdle();
      plain.get();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  TrackCacheIndex storedIndex() const {
    const auto bytes = storage::fileio::readAllBytes(indexFile());
    return decodeTrackCacheIndex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::vector<std::string> storedIds() const {
    std::vector<std::string> ids;
    for (const auto& e : storedIndex().entries) ids.push_back(e.trackId);
    return ids;
  }

  // "<level> <message>" of the records under `tag`.
  std::vector<std::string> logOf(const std::string& tag) const {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      if (r.tag == tag) out.push_back(std::string(logging::logLevelLabel(r.level)) + " " + r.message);
    }
    return out;
  }

  // Top-level names in the cache folder, sorted, folders marked with "/".
  std::vector<std::string> folderNames() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder())) {
      out.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::shared_ptr<logging::AppLogger> logger_;
};

}  // namespace yosk::player::cache::testing
