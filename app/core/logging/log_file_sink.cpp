/*
 * Moves records from memory to rotating files and reads them back by provenance. add() only
 * buffers; flush() queues writePending() on chain_, which encodes the batch, rotates when it would
 * not fit, and appends it. Readers go through flush() first, then work from a copied folder path,
 * so their file reading needs no sink. liveFd_ and liveSize_ change together: -1 and 0 mean
 * closed, and the next write tries to reopen.
 */
#include "core/logging/log_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/logging/stored_log_record.h"
#include "core/utils/errors.h"

namespace yosk::logging {

namespace fs = std::filesystem;

LogFileSink::LogFileSink(fs::path folder) : folder_(std::move(folder)) {}

// Pending records are not written here. Clearing the shared flag turns flushes still queued on
// chain_ into no-ops.
LogFileSink::~LogFileSink() {
  *alive_ = false;
  closeLive();
}

namespace {

fs::path liveFileIn(const fs::path& folder) { return folder / "app.log"; }

fs::path rotatedFileIn(const fs::path& folder, int n) {
  return folder / ("app." + std::to_string(n) + ".log");
}

}  // namespace

fs::path LogFileSink::liveFile() const { return liveFileIn(folder_); }

fs::path LogFileSink::rotatedFile(int n) const { return rotatedFileIn(folder_, n); }

async::Future<void> LogFileSink::open() {
  return chain_.run([this] {
    fs::create_directories(folder_);  // throws: no folder, no file logging
    openLive();
    // A live file that cannot be opened must not count as running file logging.
    if (liveFd_ < 0) {
      throw std::system_error(errno, std::generic_category(), "open " + liveFile().string());
    }
  });
}

void LogFileSink::add(const LogRecord& record) {
  pending_.push_back(record);
  if (record.level == LogLevel::error || pending_.size() >= kFlushAtPending) {
    async::detach(flush());
  } else if (!flushTimer_.isActive()) {
    // Only the first buffered record starts the timer; later ones do not push it back, so a steady
    // trickle still gets written.
    flushTimer_ = async::Timer::oneShot(kFlushInterval, [this] { async::detach(flush()); });
  }
}

async::Future<void> LogFileSink::flush() {
  // The flag is captured by value because the sink may be destroyed before this runs; reading a
  // member to find out would touch freed memory.
  return chain_.run([this, alive = alive_] {
    if (*alive) writePending();
  });
}

void LogFileSink::writePending() {
  flushTimer_.cancel();
  if (pending_.empty()) return;
  std::string batch;
  for (const auto& record : pending_) {
    batch += StoredLogRecord::fromRecord(record).encode();
    batch += '\n';
  }
  // Emptied before any file work, so a failing batch is not retried and cannot pile up.
  pending_.clear();
  try {
    if (liveFd_ < 0) openLive();
    // A batch may fill the file exactly: 1,048,000 + 576 bytes stays, 577 rotates. An empty file
    // is not rotated, so an oversized batch is written whole.
    if (liveSize_ > 0 && liveSize_ + batch.size() > kMaxLiveFileBytes) rotate();
    // openLive() reports failure through liveFd_ rather than by throwing.
    if (liveFd_ < 0) return;
    std::size_t done = 0;
    // write() may take only part of the batch, so the loop continues from done.
    while (done < batch.size()) {
      const ssize_t n = ::write(liveFd_, batch.data() + done, batch.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "log write");
      }
      done += static_cast<std::size_t>(n);
    }
    liveSize_ += batch.size();
  } catch (...) {
    // The batch is lost; the next flush starts afresh with a reopened file.
    closeLive();
  }
}

void LogFileSink::openLive() {
  closeLive();
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const int fd = ::open(liveFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  liveFd_ = fd;
  // Content from earlier runs counts towards the size limit.
  liveSize_ = static_cast<std::size_t>(st.st_size);
}

void LogFileSink::closeLive() {
  const int fd = liveFd_;
  liveFd_ = -1;
  liveSize_ = 0;
  if (fd >= 0) ::close(fd);
}

// Works from the oldest down so that no rename overwrites a file still to be moved: 4 is deleted,
// 3 becomes 4, 2 becomes 3, 1 becomes 2, live becomes 1. Filesystem errors throw to
// writePending(), which drops the batch.
void LogFileSink::rotate() {
  closeLive();
  fs::remove(rotatedFile(kMaxFiles - 1));
  for (int n = kMaxFiles - 2; n >= 1; --n) {
    if (fs::exists(rotatedFile(n))) fs::rename(rotatedFile(n), rotatedFile(n + 1));
  }
  if (fs::exists(liveFile())) fs::rename(liveFile(), rotatedFile(1));
  openLive();
}

async::Future<std::vector<fs::path>> LogFileSink::bundleFiles() {
  return flush().then([folder = folder_] { return existingFiles(folder); });
}

std::vector<fs::path> LogFileSink::existingFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (int n = kMaxFiles - 1; n >= 1; --n) {
    if (fs::exists(rotatedFileIn(folder, n), ec)) files.push_back(rotatedFileIn(folder, n));
  }
  if (fs::exists(liveFileIn(folder), ec)) files.push_back(liveFileIn(folder));
  return files;
}

async::Future<std::vector<LogChunk>> LogFileSink::chunks(
    std::function<bool(const LogProvenance&)> selects) {
  return bundleFiles().then([selects](const std::vector<fs::path>& files) {
    std::vector<LogChunk> out;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      if (!in) continue;
      std::string kept;
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto stored = StoredLogRecord::tryDecode(line);
        // Lines that do not decode are skipped one by one; what is kept is the inner text, without
        // its JSON wrapper.
        if (!stored || !selects(stored->provenance)) continue;
        kept += stored->line;
        kept += '\n';
      }
      if (in.bad() || kept.empty()) continue;
      out.emplace_back(kept.begin(), kept.end());
    }
    return out;
  });
}

async::Future<std::vector<LogChunk>> LogFileSink::bundleChunks(
    const LogProvenance& provenance, const std::optional<OwnedHostBinding>& binding) {
  if (provenance.kind != LogProvenanceKind::device) {
    return async::Future<std::vector<LogChunk>>::error(
        ArgumentError("provenance", "Diagnostic bundles require Device provenance"));
  }
  return chunks([provenance, binding](const LogProvenance& p) {
    return ownsLogProvenance(p, provenance, binding);
  });
}

async::Future<std::vector<LogChunk>> LogFileSink::startupReportChunks(
    const std::optional<std::string>& deviceId) {
  // Matches the device id alone, whatever the host id.
  return chunks([deviceId](const LogProvenance& p) {
    return p.kind == LogProvenanceKind::host || (deviceId && p.deviceId == *deviceId);
  });
}

}  // namespace yosk::logging
