#pragma once
// A durable queue of reports in one JSON file: {"lastSeq":n,"<key>":[{"seq":..,
// "payload":{..}},..]}. Every change rewrites the whole file through a durable
// replace (temporary file, flush, rename, folder flush), one rewrite at a
// time, each writing the queue's state at the moment it runs, so the file
// always holds a complete earlier or the latest state, never a torn one.
//
// A file that is missing needs a reseed: numbering restarts after the base
// the service answers. A file that cannot be read is moved aside (its name
// with ".damaged-" and a time appended) rather than overwritten, so what it
// held can still be recovered by hand; the queue then needs a reseed too.
// Until the reseed is done every write keeps "needsReseed":true in the file,
// so a process that ends first does not leave entries numbered from 1 that
// the next start would take for good ones.
//
// Loop thread only. Write failures reach the caller of the operation that
// wrote (the in-memory state has already changed and is written again by the
// next change).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/serialized_storage_mutation.h"
#include "features/reporting/domain/queued_log.h"

namespace yosk::reporting {

class LogQueue : public std::enable_shared_from_this<LogQueue> {
 public:
  // Held by shared_ptr: a rewrite that runs after the last owner let go is
  // skipped.
  LogQueue(std::filesystem::path file, std::string key, std::optional<std::size_t> capacity = std::nullopt);

  const std::filesystem::path& file() const { return file_; }
  const std::string& key() const { return key_; }
  std::optional<std::size_t> capacity() const { return capacity_; }
  std::int64_t lastSeq() const { return lastSeq_; }
  std::int64_t droppedCount() const { return droppedCount_; }
  bool needsReseed() const { return needsReseed_; }
  bool loaded() const { return loaded_; }

  // Reads the file once; later calls do nothing. Never fails for the file's
  // content; a folder that cannot be created fails.
  void load();
  async::Future<QueuedLog> append(LogPayload payload);
  std::vector<QueuedLog> pending() const { return entries_; }
  async::Future<void> ackThrough(std::int64_t seq);
  async::Future<void> reseedFrom(std::int64_t base);
  async::Future<void> clear();
  async::Future<void> persist();

  // The file's text for a state.
  static std::string encode(const std::string& key, std::int64_t lastSeq, const std::vector<QueuedLog>& entries,
                            bool needsReseed = false);

 private:
  bool readFile();
  void setAside();

  std::filesystem::path file_;
  std::string key_;
  std::optional<std::size_t> capacity_;
  std::int64_t lastSeq_ = 0;
  std::vector<QueuedLog> entries_;
  std::int64_t droppedCount_ = 0;
  bool needsReseed_ = false;
  bool loaded_ = false;
  std::shared_ptr<storage::DurableFileReplace> replace_;
  std::shared_ptr<storage::SerializedStorageMutation> writes_;
  std::optional<async::Future<void>> queuedWrite_;
  std::shared_ptr<bool> queuedWriteStarted_;
};

}  // namespace yosk::reporting
