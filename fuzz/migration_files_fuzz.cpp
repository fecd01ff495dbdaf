// What the migration of an earlier single-player install reads: its journal
// file (as written, and the same payload under a valid checksum, so that the
// journal's own checks are reached) and the earlier version's device token
// and pairing in the secure storage. Damage is refused with a format,
// argument or file-system error and nothing else; a journal that reads writes
// back to one that reads the same.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/async/manual_event_loop.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/playback_host/domain/canonical_json.h"
#include "features/playback_host/migration/legacy_migration_adapters.h"
#include "features/playback_host/migration/migration_journal_store.h"

namespace fs = std::filesystem;
namespace ph = yosk::playback_host;
using yosk::async::ManualEventLoop;

namespace {

const fs::path& appFolder() {
  static const fs::path path = fs::temp_directory_path() / ("migration-files-fuzz-" + std::to_string(::getpid()));
  return path;
}

struct RemoveAppFolder {
  ~RemoveAppFolder() {
    std::error_code ignored;
    fs::remove_all(appFolder(), ignored);
  }
};

template <class T>
yosk::async::Future<T> settle(ManualEventLoop& loop, yosk::async::Future<T> future) {
  loop.runUntilIdle();
  if (!future.isCompleted()) std::abort();
  return future;
}

std::optional<ph::LegacyMigrationJournal> readJournal(ManualEventLoop& loop, const std::string& text) {
  fs::remove_all(appFolder());
  fs::create_directories(appFolder() / "playback_host");
  std::ofstream(appFolder() / "playback_host" / "legacy-migration.v1.1.json", std::ios::binary) << text;
  ph::MigrationJournalStore store(appFolder());
  auto read = settle(loop, store.read());
  try {
    return read.get();
  } catch (const yosk::FormatError&) {
  } catch (const yosk::ArgumentError&) {
  } catch (const yosk::storage::FileSystemError&) {
  }
  return std::nullopt;
}

void journal(ManualEventLoop& loop, const std::string& text) {
  std::optional<ph::LegacyMigrationJournal> read = readJournal(loop, text);
  if (!read) {
    // The same payload under its right checksum.
    nlohmann::json payload;
    try {
      payload = ph::parseStrictJson(text);
    } catch (const yosk::FormatError&) {
      return;
    }
    if (!payload.is_object()) return;
    const nlohmann::json envelope{{"payload", payload}, {"sha256", ph::MigrationJournalStore::checksumOf(payload)}};
    read = readJournal(loop, ph::canonicalJson(envelope));
    if (!read) return;
  }
  if (!read->isPersistable()) return;
  ph::MigrationJournalStore store(appFolder());
  settle(loop, store.write(*read)).get();
  const auto again = settle(loop, store.read()).get();
  if (again != read) std::abort();
}

void earlierIdentity(ManualEventLoop& loop, const std::string& text) {
  yosk::network::testing::ScopedMemorySecureStorage scoped;
  scoped.storage->entries[yosk::network::kDeviceTokenKey] = "ydt_earlier";
  scoped.storage->entries[yosk::network::kPairedDeviceKey] = text;
  ph::LegacySingletonIdentitySource source(std::make_shared<yosk::network::SecureDeviceTokenStore>(),
                                           std::make_shared<yosk::network::SecurePairedDeviceStore>());
  auto read = settle(loop, source.read());
  try {
    const auto snapshot = read.get();
    if (snapshot.identity && (snapshot.identity->deviceId.empty() || snapshot.identity->zoneId.empty())) std::abort();
  } catch (const yosk::FormatError&) {
  } catch (const yosk::ArgumentError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RemoveAppFolder removeAtExit;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ManualEventLoop loop(std::chrono::system_clock::now());
  journal(loop, text);
  earlierIdentity(loop, text);
  return 0;
}
