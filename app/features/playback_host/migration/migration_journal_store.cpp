/*
 * Keeps the migration journal as numbered JSON files, adding one file for each write and reading
 * back the one with the highest number. Writing, reading and deleting find their files through the
 * same listing, which relies on one name parser, so all three agree on what a journal file is. The
 * folder is listed again on each call and no number is held in memory. Writer and reader build the
 * envelope with the same helper, which lets the reader compare stored text with a fresh rendering.
 */
#include "features/playback_host/migration/migration_journal_store.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "core/utils/sha256.h"
#include "core/utils/utf16.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {

namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "legacy-migration.v1.";
constexpr std::string_view kSuffix = ".json";
constexpr std::string_view kChecksumFailed = "Migration journal checksum verification failed.";

bool isLowerHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

json envelopeOf(const json& payload, const std::string& sha256) { return json{{"payload", payload}, {"sha256", sha256}}; }

}  // namespace

MigrationJournalStore::MigrationJournalStore(const std::filesystem::path& applicationSupport,
                                             storage::DurableFileReplace files)
    : folder_(applicationSupport / "playback_host"), files_(std::move(files)) {}

std::optional<std::int64_t> MigrationJournalStore::journalNumberOf(std::string_view name) {
  // Requiring more than the prefix and suffix together (20 + 5 characters) leaves at least one
  // character for the number, so front() below is valid.
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return std::nullopt;
  const auto digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // A leading zero is refused so that each number has one spelling: "01" is no journal name, "10"
  // is.
  if (digits.front() < '1' || digits.front() > '9') return std::nullopt;
  std::int64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so n never overflows. With n at 922337203685477580, a next digit 7
    // gives exactly the int64 maximum and passes, while 8 throws. The throw also fails the whole
    // listing instead of skipping the file.
    if (n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
      throw FormatError("Migration journal file number is out of range.");
    n = n * 10 + (c - '0');
  }
  return n;
}

std::vector<std::filesystem::path> MigrationJournalStore::listJournalFiles() const {
  if (!storage::fileio::exists(folder_)) return {};
  std::vector<std::pair<std::int64_t, std::string>> found;
  for (auto& name : storage::fileio::listRegularFiles(folder_)) {
    if (const auto n = journalNumberOf(name)) found.emplace_back(*n, std::move(name));
  }
  // Sorts by the number, since as text "10" would come before "2" and back() would not be the
  // newest file.
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> files;
  for (const auto& [n, name] : found) files.push_back(folder_ / name);
  return files;
}

std::string MigrationJournalStore::checksumOf(const json& object) { return utils::sha256Hex(canonicalJson(object)); }

async::Future<std::string> MigrationJournalStore::canonicalChecksum(json object) {
  return async::futureOf([&object] { return checksumOf(object); });
}

async::Future<void> MigrationJournalStore::write(LegacyMigrationJournal journal) {
  // Checked before the folder is created, so a refused journal leaves the disk untouched.
  if (!journal.isPersistable()) throw StateError("Migration journal is missing its intended descriptor checksum.");
  storage::fileio::createDirectories(folder_);
  const auto existing = listJournalFiles();
  // Counts on from the highest number and leaves gaps unfilled: after 1, 2 and 10 comes 11.
  const std::int64_t next = existing.empty() ? 1 : *journalNumberOf(existing.back().filename().string()) + 1;
  const json payload = journal.toJson();
  const std::string text = canonicalJson(envelopeOf(payload, checksumOf(payload)));
  auto replacing = files_.replace(folder_ / (std::string(kPrefix) + std::to_string(next) + std::string(kSuffix)), text);
  co_await replacing;
}

async::Future<std::optional<LegacyMigrationJournal>> MigrationJournalStore::read() {
  return async::futureOf([this]() -> std::optional<LegacyMigrationJournal> {
    const auto files = listJournalFiles();
    if (files.empty()) return std::nullopt;
    const auto bytes = storage::fileio::readAllBytes(files.back());
    const std::string text(bytes.begin(), bytes.end());
    if (!utils::isValidUtf8(text)) throw storage::FileSystemError("read migration journal", files.back(), std::nullopt);
    const json envelope = parseStrictJson(text);
    requireJsonObject(envelope, "migration_journal_envelope");
    requireExactKeys(envelope, {"payload", "sha256"}, "migration_journal_envelope");
    const json& payload = requireJsonObject(envelope.at("payload"), "migration_journal_envelope.payload");
    const std::string sha = requireNonEmptyString(envelope, "sha256", "migration_journal_envelope");
    // The text comparison catches what parsing hides, such as extra spaces; the digest comparison
    // catches an edited payload. Journal fields are validated only after both pass.
    if (!isLowerHexDigest(sha) || text != canonicalJson(envelopeOf(payload, sha)) || sha != checksumOf(payload))
      throw FormatError(std::string(kChecksumFailed));
    return LegacyMigrationJournal::fromJson(payload);
  });
}

async::Future<void> MigrationJournalStore::deleteAll() {
  return async::futureOf([this] {
    // Ascending order means that an interrupted delete still leaves the newest file as the one
    // read() picks.
    for (const auto& file : listJournalFiles()) storage::fileio::removeIfExists(file);
    if (storage::fileio::exists(folder_)) storage::fileio::syncDirectory(folder_);
  });
}

}  // namespace yosk::playback_host
