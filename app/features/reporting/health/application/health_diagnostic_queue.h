/*
 * Tracks two artifacts per finished run, the health report and its diagnostics bundle, each with
 * its own uploaded, terminal and retry steps. A caller asks for an entry ready for one artifact,
 * sends it, records the outcome by run id and removes the entry once the returned one reports
 * itself complete. Entries sit in one in-memory list, and the storage interface exchanges them
 * with the file as raw bytes. A purge can run between two of a caller's awaits, so a run id valid
 * at the pick may be gone at the marking step.
 */
#pragma once
// The durable queue of one player's finished health runs. Loop thread only;
// reading and writing operations run one at a time in call order behind a
// serial lock and load the file first; entries, entryFor, wasDelivered and
// deliveredRunIds read memory directly.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/async/stream.h"
#include "features/reporting/health/domain/health_diagnostic_queue_entry.h"

namespace yosk::health {

// The queue file and its companions. Synchronous; failures are exceptions.
class HealthDiagnosticQueueStorage {
 public:
  virtual ~HealthDiagnosticQueueStorage() = default;
  virtual std::optional<std::string> read() = 0;
  virtual void write(const std::string& bytes) = 0;
  virtual void quarantine() = 0;
  virtual void remove() = 0;
};

using HealthClock = std::function<HealthTime()>;

enum class HealthQueueLoadStatus { loaded, quarantined, empty };
// After rejectedFreshEntry, HealthDiagnosticBundleCorrelation::submit stops; after the other three
// it goes on to flush and upload.
enum class HealthQueueEnqueueStatus { accepted, duplicate, evicted, rejectedFreshEntry };
struct HealthQueueLoadResult {
  HealthQueueLoadStatus status;
};
struct HealthQueueEnqueueResult {
  HealthQueueEnqueueStatus status;
};

// The uploaders tell this apart from send errors: the entry left the queue while they were
// waiting, so there is nothing to mark or retry.
class HealthQueueEntryNotFound : public std::runtime_error {
 public:
  explicit HealthQueueEntryNotFound(const std::string& runId)
      : std::runtime_error("health queue entry not found: " + runId) {}
};

class HealthDiagnosticQueue : public std::enable_shared_from_this<HealthDiagnosticQueue> {
 public:
  HealthDiagnosticQueue(std::shared_ptr<HealthDiagnosticQueueStorage> storage, HealthClock clock);

  async::Future<HealthQueueLoadResult> load();
  async::Future<HealthQueueEnqueueResult> enqueue(HealthDiagnosticQueueEntry entry);
  // An empty answer ends the caller's drain loop. The loops pass the same now for a whole pass.
  async::Future<std::optional<HealthDiagnosticQueueEntry>> nextReady(HealthTime now, HealthQueueArtifact artifact);
  async::Future<HealthDiagnosticQueueEntry> markHealthUploaded(std::string runId);
  async::Future<HealthDiagnosticQueueEntry> markHealthTerminal(std::string runId);
  async::Future<HealthDiagnosticQueueEntry> markBundleUploaded(std::string runId);
  async::Future<HealthDiagnosticQueueEntry> markBundleTerminal(std::string runId);
  async::Future<HealthDiagnosticQueueEntry> recordArtifactRetry(HealthQueueArtifact artifact, HealthTime nextAttemptAt,
                                                                std::string runId);
  async::Future<void> remove(std::string runId);
  async::Future<void> purgeTemporarySupportSession(std::string supportSessionId);
  async::Future<void> purgeStandingConsent();
  async::Future<void> purgeRuns(std::set<std::string> runIds);
  async::Future<void> purgeForUnpair();

  std::vector<HealthDiagnosticQueueEntry> entries() const { return entries_; }
  // Needs an earlier load or another operation that loads the file, otherwise it searches a list
  // that is still empty.
  std::optional<HealthDiagnosticQueueEntry> entryFor(const std::string& runId) const;
  bool wasDelivered(const std::string& runId) const;
  async::Stream<std::string> deliveredRunIds() const { return delivered_.stream(); }
  const HealthClock& clock() const { return clock_; }

 private:
  // The return type is deduced, so the body has to come before the first use in the same source
  // file.
  template <class F>
  auto locked(F op);
  HealthQueueLoadResult loadNow();
  void persist();
  void dropExpired(HealthTime now);
  HealthDiagnosticQueueEntry mark(const std::string& runId, const HealthDiagnosticQueueEntry::Changes& changes,
                                  bool announce);
  void removeWhere(const std::function<bool(const HealthDiagnosticQueueEntry&)>& match);

  std::shared_ptr<HealthDiagnosticQueueStorage> storage_;
  HealthClock clock_;
  std::vector<HealthDiagnosticQueueEntry> entries_;
  bool loaded_ = false;
  async::SerialQueue lock_;
  async::StreamController<std::string> delivered_ = async::StreamController<std::string>::broadcast(true);
  std::deque<std::string> deliveredIds_;
};

}  // namespace yosk::health
