/*
 * Replaces a file by writing a temporary and renaming it over the target, if asked after moving
 * the old file to a backup name. The FileWork picks the path: inline, the write runs on the loop
 * and renames go through retrying(); otherwise replaceOnWorker() does the write and the first
 * renames in one job, and only retries return to the loop. Failed promotions delete the temporary
 * before the error reaches the caller. Finding and sweeping leftover temporaries is separate and
 * goes by file name alone.
 */
#include "core/storage/durable_file_replace.h"

#include <algorithm>
#include <charconv>

namespace yosk::storage {

namespace fs = std::filesystem;

DurableFileReplace::DurableFileReplace(SharingViolationRetryPolicy policy, DelayOperation delay,
                                       RenameOperation rename, mode_t fileMode,
                                       std::shared_ptr<FileWork> work)
    : policy_(std::move(policy)),
      delay_(std::move(delay)),
      rename_(std::move(rename)),
      fileMode_(fileMode),
      work_(std::move(work)) {
  // Empty arguments are filled in here, so the other methods call these three without checking
  // them.
  if (!delay_) delay_ = [](std::chrono::milliseconds d) { return async::delay(d); };
  if (!rename_) rename_ = fileio::renameReplacing;
  if (!work_) work_ = FileWork::processDefault();
}

// Used while another error is on its way to the caller, so a failed delete must not replace that
// error.
void DurableFileReplace::deleteQuietly(const fs::path& file) {
  try {
    fileio::removeIfExists(file);
  } catch (const FileSystemError&) {
  }
}

async::Future<void> DurableFileReplace::renameWithRetry(fs::path from, fs::path to) {
  if (work_->runsInline()) {
    return retrying([rename = rename_, from = std::move(from), to = std::move(to)] { rename(from, to); });
  }
  // Each attempt is one job; the waits between attempts stay on the loop.
  return retrying([work = work_, rename = rename_, from = std::move(from), to = std::move(to)] {
    // The paths are copied, not moved, because a later attempt needs them again.
    return work->run([rename, from, to] { rename(from, to); });
  });
}

fs::path DurableFileReplace::writeTemporary(const fs::path& target,
                                            std::span<const std::uint8_t> bytes) {
  fileio::createDirectories(target.parent_path());
  const fs::path temporary = fileio::temporaryPathFor(target, async::EventLoop::current().wallNow());
  try {
    fileio::writeNewFileSynced(temporary, bytes, fileMode_);
  } catch (...) {
    // A write that failed part way may have left a file behind, so it is removed for an error of
    // any type.
    deleteQuietly(temporary);
    throw;
  }
  return temporary;
}

async::Future<void> DurableFileReplace::promote(fs::path temporary, fs::path target) {
  try {
    const auto renamed = renameWithRetry(temporary, target);
    co_await renamed;
  } catch (...) {
    // Reached once the retries are used up or the error is not one to retry. Nothing after the
    // wait reads a member, so the owner may be gone by then.
    deleteQuietly(temporary);
    throw;
  }
}

async::Future<void> DurableFileReplace::replace(fs::path target, std::string text) {
  return replaceBytes(std::move(target), Bytes(text.begin(), text.end()));
}

async::Future<void> DurableFileReplace::replaceBytes(fs::path target, Bytes bytes) {
  if (!work_->runsInline()) {
    const auto replaced = replaceOnWorker(std::move(target), {}, std::move(bytes), false);
    co_await replaced;
    co_return;
  }
  const fs::path temporary = writeTemporary(target, bytes);
  const auto promoted = promote(temporary, target);
  co_await promoted;
}

async::Future<BackupRotation> DurableFileReplace::replaceKeepingBackup(fs::path target,
                                                                       fs::path backup,
                                                                       std::string text,
                                                                       bool rotate) {
  if (!work_->runsInline()) {
    const auto replaced =
        replaceOnWorker(std::move(target), std::move(backup), Bytes(text.begin(), text.end()), rotate);
    co_return co_await replaced;
  }
  // The owner may go while the rotation waits; promote through a copy.
  DurableFileReplace self = *this;
  // Written before the rotation, so if this write fails the target is still in place under its own
  // name.
  const fs::path temporary = writeTemporary(
      target, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  BackupRotation rotation = BackupRotation::skipped;
  bool rotationFailed = false;
  try {
    // Without an existing target there is nothing to keep, and the result stays `skipped`.
    if (rotate && fileio::exists(target)) {
      try {
        const auto renamed = renameWithRetry(target, backup);
        co_await renamed;
        rotation = BackupRotation::rotated;
      } catch (const FileSystemError&) {
        // A failed rotation does not stop the replacement: the new content is still promoted over
        // the target and the caller gets `failed`. The flag carries this out of the handler, where
        // co_await is not allowed.
        rotationFailed = true;
      }
    }
  } catch (...) {
    deleteQuietly(temporary);
    throw;
  }
  if (rotationFailed) rotation = BackupRotation::failed;
  const auto promoted = self.promote(temporary, target);
  co_await promoted;
  co_return rotation;
}

// `attempt` is the number of the attempt that just failed, counted from 1. With maxAttempts at 3,
// failures 1 and 2 may be retried and failure 3 is final. An error without an OS code, or of
// another type, is never retried. This matches the test in retryFileAction().
bool DurableFileReplace::retriesAfter(const SharingViolationRetryPolicy& policy, const std::exception_ptr& error,
                                      int attempt) {
  try {
    std::rethrow_exception(error);
  } catch (const FileSystemError& e) {
    return attempt < policy.maxAttempts && e.osError() && policy.retries(*e.osError());
  } catch (...) {
    return false;
  }
}

async::Future<BackupRotation> DurableFileReplace::replaceOnWorker(fs::path target, fs::path backup, Bytes bytes,
                                                                  bool rotate) {
  // The owner may go while the worker writes; go on through a copy.
  DurableFileReplace self = *this;
  // The name is taken here: it reads the loop's wall clock.
  fs::path temporary = fileio::temporaryPathFor(target, async::EventLoop::current().wallNow());
  // The job holds no FileWork: the worker must never be let go on its own thread.
  const auto written = work_->run([policy = policy_, rename = rename_, mode = fileMode_, target, backup, temporary,
                                   bytes = std::move(bytes), rotate] {
    WorkerWrite out;
    out.temporary = temporary;
    // Outside the try because no temporary exists yet that would need deleting.
    fileio::createDirectories(target.parent_path());
    try {
      fileio::writeNewFileSynced(temporary, bytes, mode);
      if (rotate && fileio::exists(target)) {
        try {
          rename(target, backup);
          out.rotation = BackupRotation::rotated;
        } catch (const FileSystemError&) {
          if (retriesAfter(policy, std::current_exception(), 1)) {
            // The job stops before the promotion: promoting now would let the later rotation move
            // the new content to the backup name.
            out.rotationPending = true;
            return out;
          }
          out.rotation = BackupRotation::failed;
        }
      }
      try {
        rename(temporary, target);
      } catch (const FileSystemError&) {
        // A final error goes to the outer handler, which deletes the temporary. One worth retrying
        // is returned as data instead, and the temporary stays for retryPromotion().
        if (!retriesAfter(policy, std::current_exception(), 1)) throw;
        out.renameError = std::current_exception();
      }
    } catch (...) {
      deleteQuietly(temporary);
      throw;
    }
    return out;
  });
  WorkerWrite done = co_await written;
  if (done.rotationPending) {
    // The first rotation attempt failed for a moment: the rest as inline, each call a job.
    try {
      // The job has used the first attempt, so its wait comes before the next rename.
      const auto waited = self.delay_(self.policy_.delayAfter(1));
      co_await waited;
      const auto renamed = self.retrying([work = self.work_, rename = self.rename_, target, backup] {
        return work->run([rename, target, backup] { rename(target, backup); });
      });
      co_await renamed;
      done.rotation = BackupRotation::rotated;
    } catch (const FileSystemError&) {
      done.rotation = BackupRotation::failed;
    }
    // The empty error means that no promotion has been tried, so the first one runs without a
    // wait.
    const auto promoted = self.retryPromotion(temporary, target, {});
    co_await promoted;
  } else if (done.renameError) {
    const auto promoted = self.retryPromotion(temporary, target, done.renameError);
    co_await promoted;
  }
  co_return done.rotation;
}

async::Future<void> DurableFileReplace::retryPromotion(fs::path temporary, fs::path target,
                                                       std::exception_ptr error) {
  DurableFileReplace self = *this;
  // No first error: the promotion has not been tried yet.
  for (int attempt = error ? 1 : 0;; ++attempt) {
    if (attempt > 0) {
      if (!retriesAfter(self.policy_, error, attempt)) {
        // The delete is awaited before the rethrow, so the temporary has been dealt with when the
        // caller sees the error.
        const auto deleted = self.work_->run([temporary] { deleteQuietly(temporary); });
        co_await deleted;
        std::rethrow_exception(error);
      }
      const auto waited = self.delay_(self.policy_.delayAfter(attempt));
      co_await waited;
    }
    try {
      const auto renamed = self.work_->run([rename = self.rename_, temporary, target] { rename(temporary, target); });
      co_await renamed;
      co_return;
    } catch (...) {
      // Kept for the next round, since a handler cannot co_await the delay or the delete. Errors
      // of any type land here, and retriesAfter() sorts out the final ones.
      error = std::current_exception();
    }
  }
}

std::vector<fs::path> DurableFileReplace::temporariesOf(const fs::path& target) {
  const fs::path folder = target.parent_path();
  if (!fileio::exists(folder)) return {};
  const std::string prefix = target.filename().string() + ".tmp.";
  std::vector<std::pair<long long, std::string>> found;
  for (const auto& name : fileio::listRegularFiles(folder)) {
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    // For a target "p", the name "p.tmp.1700-3" gives the rest "1700-3" and the time 1700. Without
    // a "-" the whole rest is read as the time.
    const std::string first = rest.substr(0, rest.find('-'));
    long long time = 0;
    // from_chars does not accept a leading "+", so it is stepped over.
    const char* begin = first.data() + (first.starts_with('+') ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, first.data() + first.size(), time);
    // A time that is empty, too large or followed by other characters counts as 0, so the file is
    // still listed, after those with a positive time.
    if (ec != std::errc() || end != first.data() + first.size() || first.empty()) time = 0;
    found.emplace_back(time, name);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // Equal times fall back to the name, compared as text, which keeps the order the same on each
    // call.
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<fs::path> out;
  for (const auto& [time, name] : found) out.push_back(folder / name);
  return out;
}

// Matches by name, so it would also delete the temporary of a replacement still in flight; call it
// only when none is running for this target. Unlike deleteQuietly(), it lets a file-system error
// through, which ends the sweep.
void DurableFileReplace::sweepStaleTemporaries(const fs::path& target) {
  for (const auto& file : temporariesOf(target)) fileio::removeIfExists(file);
}

}  // namespace yosk::storage
