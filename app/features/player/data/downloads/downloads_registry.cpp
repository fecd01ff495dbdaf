/*
 * Holds the download records in memory and rewrites the whole JSON document when they change. open
 * fills the list through decode, or starts empty; put, remove and removeAll alter the list first
 * and then queue a write, which encodes the list when its turn comes. encode and decode must agree
 * on field names and on the text of qualities and times, because a document that decode refuses is
 * set aside as a whole.
 */
#include "features/player/data/downloads/downloads_registry.h"

#include <algorithm>
#include <chrono>

#include "core/async/event_loop.h"
#include "core/logging/app_logger.h"
#include "core/storage/file_io.h"
#include "features/player/data/cache/track_cache_index.h"
#include "features/player/data/queue/persisted_queue.h"

namespace yosk::player::downloads {

namespace fs = std::filesystem;
using logging::Log;

namespace {

// Compares against the text that encode writes, so both directions share one mapping. A quality
// missing from this list could be written but would make the document unreadable at the next
// start.
std::optional<AudioQuality> qualityFromText(const std::string& text) {
  for (const auto q : {AudioQuality::mp3128, AudioQuality::mp3320, AudioQuality::lossless}) {
    if (audioQualityStorageText(q) == text) return q;
  }
  return std::nullopt;
}

// Gives a complete record or none; unknown extra fields are ignored. The type checks come first
// because get throws on a value of the wrong type.
std::optional<DownloadedTrack> decodeRecord(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto track = value.find("track");
  const auto quality = value.find("quality");
  const auto bytes = value.find("bytes");
  const auto at = value.find("downloadedAt");
  if (track == value.end() || quality == value.end() || !quality->is_string() || bytes == value.end() ||
      !bytes->is_number_integer() || at == value.end() || !at->is_string()) {
    return std::nullopt;
  }
  auto decodedTrack = tryDecodeTrack(*track);
  const auto decodedQuality = qualityFromText(quality->get<std::string>());
  const auto decodedAt = cache::parseIndexTime(at->get<std::string>());
  const auto size = bytes->get<std::int64_t>();
  // A size of 0 is accepted, a negative one is not. The track is tested before its id is read, as
  // it may be empty here.
  if (!decodedTrack || decodedTrack->id.empty() || !decodedQuality || !decodedAt || size < 0) return std::nullopt;
  return DownloadedTrack{std::move(*decodedTrack), *decodedQuality, size, *decodedAt};
}

}  // namespace

std::string DownloadsRegistry::encode(const std::vector<DownloadedTrack>& records) {
  // ordered_json keeps the order of insertion. Plain json sorts its keys, which would put bytes
  // first and change the file's fixed form.
  nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
  for (const auto& r : records) {
    nlohmann::ordered_json record;
    record["track"] = trackToJson(r.track);
    record["quality"] = std::string(audioQualityStorageText(r.quality));
    record["bytes"] = r.bytes;
    record["downloadedAt"] = cache::formatIndexTime(r.downloadedAt);
    tracks.push_back(std::move(record));
  }
  nlohmann::ordered_json document;
  document["schemaVersion"] = kSchemaVersion;
  document["tracks"] = std::move(tracks);
  return document.dump();
}

std::optional<std::vector<DownloadedTrack>> DownloadsRegistry::decode(const std::string& text) {
  // Without exceptions, bad syntax gives a discarded value. That is not an object, so the next
  // check covers it too.
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  const auto version = document.find("schemaVersion");
  const auto tracks = document.find("tracks");
  if (version == document.end() || !version->is_number_integer() || version->get<std::int64_t>() != kSchemaVersion ||
      tracks == document.end() || !tracks->is_array()) {
    return std::nullopt;
  }
  std::vector<DownloadedTrack> records;
  for (const auto& value : *tracks) {
    auto record = decodeRecord(value);
    // One bad record refuses the whole document. Skipping it would lose it for good at the next
    // write, while a refusal lets open keep the file aside.
    if (!record) return std::nullopt;
    // A track is downloaded once; a repeated one keeps its first record.
    const bool seen = std::any_of(records.begin(), records.end(),
                                  [&](const DownloadedTrack& r) { return r.track.id == record->track.id; });
    if (!seen) records.push_back(std::move(*record));
  }
  return records;
}

// With no file there, nothing is created and the registry starts empty. The file path is worked
// out before folder is moved into the registry at the end.
async::Future<std::shared_ptr<DownloadsRegistry>> DownloadsRegistry::open(fs::path folder) {
  const fs::path file = folder / kFileName;
  std::vector<DownloadedTrack> records;
  if (storage::fileio::exists(file)) {
    // A file we cannot read fails the open: its records may still be good.
    const auto bytes = storage::fileio::readAllBytes(file);
    const auto decoded = decode(std::string(bytes.begin(), bytes.end()));
    if (decoded) {
      records = *decoded;
    } else {
      // The time comes from the event loop's clock, so a virtual clock decides the name in tests.
      // At 1767603600000 ms the file becomes downloads.json.unreadable-1767603600000.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          async::EventLoop::current().wallNow().time_since_epoch())
                          .count();
      const fs::path aside = folder / (std::string(kFileName) + kUnreadableSuffix + std::to_string(ms));
      // A failed move is logged and does not fail the open.
      try {
        storage::fileio::renameReplacing(file, aside);
        Log::warn(kLogTag, "the download records were unreadable; kept aside as " + aside.filename().string());
      } catch (const std::exception&) {
        Log::warn(kLogTag, "moving the unreadable download records aside failed", std::current_exception());
      }
    }
  }
  // Runs before the registry exists, so none of its own writes can have a temporary file in use.
  storage::DurableFileReplace::sweepStaleTemporaries(file);
  // The constructor is private, which rules out make_shared. The shared_ptr is needed because
  // write calls shared_from_this.
  co_return std::shared_ptr<DownloadsRegistry>(new DownloadsRegistry(std::move(folder), std::move(records)));
}

std::vector<std::string> DownloadsRegistry::trackIds() const {
  std::vector<std::string> ids;
  ids.reserve(records_.size());
  for (const auto& r : records_) ids.push_back(r.track.id);
  return ids;
}

// Returns a copy, which stays valid when a later put or remove changes the list.
std::optional<DownloadedTrack> DownloadsRegistry::find(const std::string& trackId) const {
  for (const auto& r : records_) {
    if (r.track.id == trackId) return r;
  }
  return std::nullopt;
}

// With a and b stored, putting a again gives the new a and then b; a new id goes last.
async::Future<void> DownloadsRegistry::put(DownloadedTrack record) {
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const DownloadedTrack& r) { return r.track.id == record.track.id; });
  if (it != records_.end()) {
    *it = std::move(record);
  } else {
    records_.push_back(std::move(record));
  }
  return write();
}

async::Future<void> DownloadsRegistry::remove(const std::string& trackId) {
  // The size before and after tells whether a record went. An unknown id completes at once and
  // touches no file.
  const auto before = records_.size();
  std::erase_if(records_, [&](const DownloadedTrack& r) { return r.track.id == trackId; });
  if (records_.size() == before) return async::Future<void>::value();
  return write();
}

// Leaves a document with an empty track list rather than deleting the file, and writes even when
// the list was already empty.
async::Future<void> DownloadsRegistry::removeAll() {
  records_.clear();
  return write();
}

// The queued closure holds the registry, so its owner may let go of it while writes are still
// waiting.
async::Future<void> DownloadsRegistry::write() {
  // Each write carries memory as it is when its turn comes, so a burst of
  // changes ends with the file holding the last of them.
  return lock_.run([self = shared_from_this()]() -> async::Future<void> {
    // The folder must exist before the replace. Creating it on each write also covers a folder
    // that was removed after the registry was opened.
    storage::fileio::createDirectories(self->folder_, 0700);
    return self->replace_.replace(self->file(), encode(self->records_));
  });
}

}  // namespace yosk::player::downloads
