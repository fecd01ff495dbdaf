#pragma once
// One player's download records: "downloads.json" in the player's
// "downloads" folder, created on the first write.
//
// Document (compact JSON, keys in this order):
//   {"schemaVersion":1,"tracks":[{"track":{…the queue's track object…},
//    "quality":"mp3_320","bytes":123,"downloadedAt":"2026-01-05T09:00:00.000Z"}]}
// in download order. A document of another version, or one that does not
// have this form, is moved aside ("downloads.json.unreadable-<ms>") and read
// as empty, with a warning under "downloads".
//
// Thread: the loop thread. Reads answer from memory. A change takes effect in
// memory at once and completes when a durable replace of the whole document
// has landed; the writes run one at a time on the registry's own queue, so
// the file always ends with the last change. A failed write fails its change
// (memory keeps it; the next write carries it).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/async/future.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/serialized_storage_mutation.h"
#include "features/player/data/downloads/downloaded_track.h"

namespace yosk::player::downloads {

class DownloadsRegistry : public std::enable_shared_from_this<DownloadsRegistry> {
 public:
  static constexpr const char* kFileName = "downloads.json";
  static constexpr const char* kFolderName = "downloads";
  static constexpr const char* kUnreadableSuffix = ".unreadable-";
  static constexpr int kSchemaVersion = 1;
  static constexpr const char* kLogTag = "downloads";

  // Reads the document in `folder` (none there reads as empty). Fails with the
  // file-system error when the file exists but cannot be read.
  static async::Future<std::shared_ptr<DownloadsRegistry>> open(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / kFileName; }

  // In download order.
  const std::vector<DownloadedTrack>& records() const { return records_; }
  std::vector<std::string> trackIds() const;
  std::optional<DownloadedTrack> find(const std::string& trackId) const;

  // Adds the record at the end, or replaces the track's record in its place.
  async::Future<void> put(DownloadedTrack record);
  // Nothing to write when the track has no record.
  async::Future<void> remove(const std::string& trackId);
  async::Future<void> removeAll();

  // The document's forms; decode gives none for anything but this version's
  // well-formed document.
  static std::string encode(const std::vector<DownloadedTrack>& records);
  static std::optional<std::vector<DownloadedTrack>> decode(const std::string& text);

 private:
  explicit DownloadsRegistry(std::filesystem::path folder, std::vector<DownloadedTrack> records)
      : folder_(std::move(folder)), records_(std::move(records)) {}

  async::Future<void> write();

  std::filesystem::path folder_;
  std::vector<DownloadedTrack> records_;
  storage::DurableFileReplace replace_{storage::SharingViolationRetryPolicy::forPlatform(), {}, {}, 0600};
  storage::SerializedStorageMutation lock_;
};

}  // namespace yosk::player::downloads
