#include "features/reporting/data/log_queue.h"

#include <chrono>
#include <string_view>

#include "core/storage/file_io.h"

namespace yosk::reporting {

namespace {

bool readInteger(const LogPayload& value, std::int64_t& out) {
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_float()) {
    out = static_cast<std::int64_t>(value.get<double>());
    return true;
  }
  return false;
}

}  // namespace

LogQueue::LogQueue(std::filesystem::path file, std::string key, std::optional<std::size_t> capacity)
    : file_(std::move(file)),
      key_(std::move(key)),
      capacity_(capacity),
      replace_(std::make_shared<storage::DurableFileReplace>()),
      writes_(std::make_shared<storage::SerializedStorageMutation>()) {}

std::string LogQueue::encode(const std::string& key, std::int64_t lastSeq, const std::vector<QueuedLog>& entries,
                             bool needsReseed) {
  LogPayload doc = LogPayload::object();
  doc["lastSeq"] = lastSeq;
  if (needsReseed) doc["needsReseed"] = true;
  LogPayload list = LogPayload::array();
  for (const auto& entry : entries) {
    LogPayload item = LogPayload::object();
    item["seq"] = entry.seq;
    item["payload"] = entry.payload;
    list.push_back(std::move(item));
  }
  doc[key] = std::move(list);
  // Text that is not UTF-8 must not make the whole queue unwritable.
  return doc.dump(-1, ' ', false, LogPayload::error_handler_t::replace);
}

bool LogQueue::readFile() {
  try {
    const storage::Bytes bytes = storage::fileio::readAllBytes(file_);
    const auto doc = LogPayload::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!doc.is_object()) return false;
    std::int64_t lastSeq = 0;
    if (doc.contains("lastSeq") && !readInteger(doc["lastSeq"], lastSeq)) return false;
    std::vector<QueuedLog> entries;
    if (doc.contains(key_)) {
      const auto& list = doc[key_];
      if (!list.is_array()) return false;
      for (const auto& item : list) {
        if (!item.is_object() || !item.contains("seq") || !item.contains("payload")) return false;
        QueuedLog entry;
        if (!readInteger(item["seq"], entry.seq)) return false;
        if (!item["payload"].is_object()) return false;
        entry.payload = item["payload"];
        entries.push_back(std::move(entry));
      }
    }
    // Written only by a queue whose reseed had not happened yet.
    const auto marker = doc.find("needsReseed");
    if (marker != doc.end() && !marker->is_boolean()) return false;
    lastSeq_ = lastSeq;
    entries_ = std::move(entries);
    needsReseed_ = marker != doc.end() && marker->get<bool>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void LogQueue::setAside() {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto aside = file_;
  aside += ".damaged-" + std::to_string(micros);
  try {
    storage::fileio::renameReplacing(file_, aside);
  } catch (const std::exception&) {
    // Left in place: the next write replaces it.
  }
}

void LogQueue::load() {
  if (loaded_) return;
  storage::fileio::createDirectories(file_.parent_path());
  entries_.clear();
  lastSeq_ = 0;
  needsReseed_ = false;
  if (!storage::fileio::exists(file_)) {
    needsReseed_ = true;
  } else if (!readFile()) {
    entries_.clear();
    lastSeq_ = 0;
    needsReseed_ = true;
    setAside();
  }
  loaded_ = true;
}

async::Future<void> LogQueue::persist() {
  // A rewrite that has not started yet will write this state too.
  if (queuedWrite_ && !*queuedWriteStarted_) return *queuedWrite_;
  std::weak_ptr<LogQueue> weak = weak_from_this();
  auto started = std::make_shared<bool>(false);
  auto writing = writes_->run([weak, started]() -> async::Future<void> {
    *started = true;
    auto self = weak.lock();
    if (!self) return async::Future<void>::value();
    return async::futureOf([&self] {
      storage::fileio::createDirectories(self->file_.parent_path());
      return self->replace_->replace(self->file_, encode(self->key_, self->lastSeq_, self->entries_, self->needsReseed_));
    });
  });
  queuedWrite_ = writing;
  queuedWriteStarted_ = started;
  return writing;
}

async::Future<QueuedLog> LogQueue::append(LogPayload payload) {
  QueuedLog entry{++lastSeq_, std::move(payload)};
  entries_.push_back(entry);
  if (capacity_ && entries_.size() > *capacity_) {
    const auto excess = entries_.size() - *capacity_;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(excess));
    droppedCount_ += static_cast<std::int64_t>(excess);
  }
  return persist().then([entry] { return entry; });
}

async::Future<void> LogQueue::ackThrough(std::int64_t seq) {
  const auto before = entries_.size();
  std::erase_if(entries_, [seq](const QueuedLog& e) { return e.seq <= seq; });
  if (entries_.size() == before) return async::Future<void>::value();
  return persist();
}

async::Future<void> LogQueue::reseedFrom(std::int64_t base) {
  if (!needsReseed_) return async::Future<void>::value();
  std::int64_t next = base;
  for (auto& entry : entries_) entry.seq = ++next;
  lastSeq_ = next;
  needsReseed_ = false;
  return persist();
}

async::Future<void> LogQueue::clear() {
  if (entries_.empty()) return async::Future<void>::value();
  entries_.clear();
  return persist();
}

}  // namespace yosk::reporting
