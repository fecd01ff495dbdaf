#pragma once
// The migration journal on disk: "legacy-migration.v1.<N>.json" files in the
// playback-host folder, each the canonical JSON of {"payload", "sha256"}.
// Every step adds the next N; the highest N is the journal, and only that
// file is ever read (an intact older one never stands in for a damaged
// newest one). Files go only with delete, lowest N first.
//
// Loop thread only; the file calls are synchronous, the futures carry their
// results. No serialisation: the migrator is the only writer and runs one
// operation at a time. File-system, JSON and validator errors reach the
// caller unchanged; an error never reads as "no journal".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/async/future.h"
#include "core/storage/durable_file_replace.h"
#include "features/playback_host/migration/legacy_migration_journal.h"

namespace yosk::playback_host {

class MigrationJournalStore {
 public:
  explicit MigrationJournalStore(const std::filesystem::path& applicationSupport,
                                 storage::DurableFileReplace files = storage::DurableFileReplace());

  const std::filesystem::path& folder() const { return folder_; }

  // StateError "Migration journal is missing its intended descriptor
  // checksum." for a journal that is not persistable; nothing is written.
  async::Future<void> write(LegacyMigrationJournal journal);
  async::Future<std::optional<LegacyMigrationJournal>> read();
  async::Future<void> deleteAll();
  // The lower-case hex SHA-256 of the object's canonical JSON.
  static async::Future<std::string> canonicalChecksum(nlohmann::json object);
  static std::string checksumOf(const nlohmann::json& object);

  // N of a journal file name, or none for any other name.
  static std::optional<std::int64_t> journalNumberOf(std::string_view fileName);
  // The journal files, ascending by N; empty without the folder.
  std::vector<std::filesystem::path> listJournalFiles() const;

 private:
  std::filesystem::path folder_;
  storage::DurableFileReplace files_;
};

// The migrator's view of the journal.
class LegacyMigrationJournalPort {
 public:
  virtual ~LegacyMigrationJournalPort() = default;
  virtual async::Future<std::optional<LegacyMigrationJournal>> read() = 0;
  virtual async::Future<void> write(LegacyMigrationJournal journal) = 0;
  virtual async::Future<void> deleteAll() = 0;
};

class FileLegacyMigrationJournalPort : public LegacyMigrationJournalPort {
 public:
  explicit FileLegacyMigrationJournalPort(std::shared_ptr<MigrationJournalStore> store) : store_(std::move(store)) {}
  async::Future<std::optional<LegacyMigrationJournal>> read() override { return store_->read(); }
  async::Future<void> write(LegacyMigrationJournal journal) override { return store_->write(std::move(journal)); }
  async::Future<void> deleteAll() override { return store_->deleteAll(); }

 private:
  std::shared_ptr<MigrationJournalStore> store_;
};

}  // namespace yosk::playback_host
