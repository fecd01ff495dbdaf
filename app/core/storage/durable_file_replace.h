#pragma once
// Crash-safe replacement of a file's whole content: the new content goes to a
// temporary file beside the target, which is flushed to disk (file, then
// folder) and renamed over the target, so the name holds the old or the new
// content at any moment, never a mix. File operations that the platform
// refuses for a moment (see SharingViolationRetryPolicy) are retried.
//
// Loop thread only. It does not serialise its callers: each owner of a file
// keeps one replacement in flight (SerializedStorageMutation). The file calls
// of a replacement (write, flush, rename, folder flush) run on its FileWork:
// inline, or on the program's file worker so the loop keeps running while the
// disk is slow; the waits between retries are timers on the loop.
//
// Coroutines here never co_await a call expression directly: g++ 12 can
// destroy the call's temporaries twice across the suspension, so the future
// is named first.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/async/future.h"
#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/storage/file_work.h"
#include "core/storage/sharing_violation_retry_policy.h"

namespace yosk::storage {

enum class BackupRotation { rotated, skipped, failed };

class DurableFileReplace {
 public:
  using DelayOperation = std::function<async::Future<void>(std::chrono::milliseconds)>;
  using RenameOperation =
      std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

  // Defaults: the platform policy, a real timer, rename(2) with a folder
  // flush, the process's file work; new files get `fileMode` exactly (0600
  // for secrets). With a worker, `rename` runs on the worker's thread.
  explicit DurableFileReplace(SharingViolationRetryPolicy policy = SharingViolationRetryPolicy::forPlatform(),
                              DelayOperation delay = {}, RenameOperation rename = {},
                              mode_t fileMode = 0644, std::shared_ptr<FileWork> work = {});

  const SharingViolationRetryPolicy& policy() const { return policy_; }

  // Runs action() (a value, or a Future) under the retry policy.
  template <class F>
  auto retrying(F action) -> async::FutureOf<F> {
    return retryFileAction(policy_, delay_, std::move(action));
  }

  async::Future<void> renameWithRetry(std::filesystem::path from, std::filesystem::path to);
  async::Future<void> replace(std::filesystem::path target, std::string text);
  async::Future<void> replaceBytes(std::filesystem::path target, Bytes bytes);
  // With `rotate`, first moves the current target to the backup name.
  async::Future<BackupRotation> replaceKeepingBackup(std::filesystem::path target,
                                                     std::filesystem::path backup,
                                                     std::string text, bool rotate);

  // The target's temporaries that exist, newest first.
  static std::vector<std::filesystem::path> temporariesOf(const std::filesystem::path& target);
  static void sweepStaleTemporaries(const std::filesystem::path& target);

  // Deletes the file if it exists; file-system failures are swallowed.
  static void deleteQuietly(const std::filesystem::path& file);

 private:
  template <class F>
  static auto retryFileAction(SharingViolationRetryPolicy policy, DelayOperation delay, F action)
      -> async::FutureOf<F>;

  // Writes and flushes a temporary of the target; returns its path.
  std::filesystem::path writeTemporary(const std::filesystem::path& target,
                                       std::span<const std::uint8_t> bytes);
  async::Future<void> promote(std::filesystem::path temporary, std::filesystem::path target);

  // With a worker, a replacement's file calls up to its first rename run as
  // one job, so a write once submitted lands even when the loop goes before
  // it ends; only retries come back to the loop.
  struct WorkerWrite {
    std::filesystem::path temporary;
    BackupRotation rotation = BackupRotation::skipped;
    bool rotationPending = false;    // the rotation's first rename may be retried
    std::exception_ptr renameError;  // the promotion's first rename failed with it
  };
  async::Future<BackupRotation> replaceOnWorker(std::filesystem::path target, std::filesystem::path backup,
                                                Bytes bytes, bool rotate);
  // Retries the promotion whose first attempt failed with `error`.
  async::Future<void> retryPromotion(std::filesystem::path temporary, std::filesystem::path target,
                                     std::exception_ptr error);
  static bool retriesAfter(const SharingViolationRetryPolicy& policy, const std::exception_ptr& error,
                           int attempt);

  SharingViolationRetryPolicy policy_;
  DelayOperation delay_;
  RenameOperation rename_;
  mode_t fileMode_;
  std::shared_ptr<FileWork> work_;
};

template <class F>
auto DurableFileReplace::retryFileAction(SharingViolationRetryPolicy policy,
                                         DelayOperation delay, F action)
    -> async::FutureOf<F> {
  using T = typename async::FutureOf<F>::ValueType;
  for (int attempt = 1;; ++attempt) {
    try {
      const auto attemptDone = async::futureOf([&action]() -> decltype(auto) { return action(); });
      if constexpr (std::is_void_v<T>) {
        co_await attemptDone;
        co_return;
      } else {
        co_return co_await attemptDone;
      }
    } catch (const FileSystemError& e) {
      if (attempt >= policy.maxAttempts || !e.osError() || !policy.retries(*e.osError())) throw;
    }
    const auto waited = delay(policy.delayAfter(attempt));
    co_await waited;
  }
}

}  // namespace yosk::storage
