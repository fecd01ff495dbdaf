#pragma once
// Debounces and coalesces preference writes: a write starts 30 ms after the
// last change of a burst, never later than 250 ms after its first change; one
// batch is in flight at a time; a failed batch is retried with backoff
// (1, 2, 4 ... 60 s) and each retry writes the newest values.
// Loop thread only; owned by its store for the process's life.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/future.h"
#include "core/storage/preference_map.h"

namespace yosk::storage {

class CoalescingPreferencesWriter {
 public:
  using SnapshotOperation = std::function<PreferenceMap()>;
  using PersistOperation = std::function<async::Future<void>(PreferenceMap)>;
  using ErrorReportOperation = std::function<void(std::exception_ptr)>;

  static constexpr std::chrono::milliseconds kDebounce{30};
  static constexpr std::chrono::milliseconds kMaxLatency{250};
  static constexpr std::chrono::seconds kRetryBase{1};
  static constexpr std::chrono::seconds kRetryMax{60};

  CoalescingPreferencesWriter(SnapshotOperation snapshot, PersistOperation persist,
                              ErrorReportOperation reportError);
  ~CoalescingPreferencesWriter();
  CoalescingPreferencesWriter(const CoalescingPreferencesWriter&) = delete;
  CoalescingPreferencesWriter& operator=(const CoalescingPreferencesWriter&) = delete;

  // True once a batch holding this change is on disk, false if it failed.
  async::Future<bool> schedule();
  // Writes what is pending now (or retries a failed write once) and completes
  // when that is done. Never fails; false when the last write failed, so a
  // caller such as the shutdown bridge knows the values are not on disk.
  async::Future<bool> flush();

  // The wait before retrying after `consecutiveFailures` failed batches.
  static std::chrono::milliseconds retryDelay(int consecutiveFailures);

 private:
  void timerStep();
  void startBatch();
  async::Future<void> runBatch(std::vector<async::Promise<bool>> batch, async::Promise<void> done);

  SnapshotOperation snapshot_;
  PersistOperation persist_;
  ErrorReportOperation reportError_;
  std::vector<async::Promise<bool>> waiting_;
  async::Timer debounce_;
  async::Timer latency_;
  async::Timer retry_;
  std::optional<async::Future<void>> inFlight_;
  bool rerunRequested_ = false;
  int consecutiveFailures_ = 0;
  bool lastBatchSucceeded_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::storage
