/*
 * Keeps diagnostic runs in memory and in a storage that is rewritten as a whole after a change,
 * until they are delivered, expire or are purged. The asynchronous operations run one at a time
 * under one lock, and the first of them loads the stored queue. An entry has two parts, the health
 * report and an optional bundle, each with its own uploaded, terminal and retry state. A caller
 * takes the next ready entry for one part, tries to send it and records the outcome with one of
 * the mark operations or a retry. Entries stay after delivery until they are removed, purged or
 * expired.
 */
#include "features/reporting/health/application/health_diagnostic_queue.h"

#include <algorithm>

#include "core/utils/errors.h"

namespace yosk::health {

HealthDiagnosticQueue::HealthDiagnosticQueue(std::shared_ptr<HealthDiagnosticQueueStorage> storage, HealthClock clock)
    : storage_(std::move(storage)), clock_(std::move(clock)) {}

// Runs op under the lock on a loaded queue. The captured self keeps the queue alive until then, so
// it has to be owned by a shared_ptr. When loading throws, op does not run.
template <class F>
auto HealthDiagnosticQueue::locked(F op) {
  return lock_.run([self = shared_from_this(), op = std::move(op)]() mutable {
    if (!self->loaded_) self->loadNow();
    return op(*self);
  });
}

HealthQueueLoadResult HealthDiagnosticQueue::loadNow() {
  // A repeated load answers loaded, even if the first one found the storage empty or damaged.
  if (loaded_) return {HealthQueueLoadStatus::loaded};
  const auto bytes = storage_->read();
  if (!bytes || bytes->empty()) {
    loaded_ = true;
    return {HealthQueueLoadStatus::empty};
  }
  // Decoded into a local first, so entries_ changes only after all checks have passed.
  std::vector<HealthDiagnosticQueueEntry> decoded;
  try {
    decoded = HealthDiagnosticQueueCodec::decode(*bytes);
    if (!HealthDiagnosticQueuePolicy::withinBounds(decoded))
      throw HealthDiagnosticQueueCorruption("queue exceeds configured bounds");
    // Lookups by run id stop at the first match, so a second entry with the same id could not be
    // marked.
    std::set<std::string> ids;
    for (const auto& e : decoded) {
      if (!ids.insert(e.runId()).second) throw HealthDiagnosticQueueCorruption("duplicate run id");
    }
  } catch (const HealthDiagnosticQueueCorruption&) {
    // A failing quarantine leaves the queue unloaded, so the next operation tries again.
    storage_->quarantine();
    entries_.clear();
    loaded_ = true;
    return {HealthQueueLoadStatus::quarantined};
  }
  entries_ = std::move(decoded);
  loaded_ = true;
  // Writes only if something had expired. loaded_ is already set, so a failure of that write does
  // not cause a second read.
  dropExpired(clock_());
  return {HealthQueueLoadStatus::loaded};
}

void HealthDiagnosticQueue::persist() {
  const auto bytes = HealthDiagnosticQueueCodec::encode(entries_);
  // Checked before the write, so the stored bytes stay as they were when the queue is too large.
  if (bytes.size() > HealthDiagnosticQueuePolicy::kMaxBytes)
    throw StateError("health diagnostic queue exceeds byte bound");
  storage_->write(bytes);
}

// Skips the write when nothing matched. A failing write does not bring the entries back into
// memory, unlike in enqueue and mark.
void HealthDiagnosticQueue::removeWhere(const std::function<bool(const HealthDiagnosticQueueEntry&)>& match) {
  const auto before = entries_.size();
  std::erase_if(entries_, match);
  if (entries_.size() != before) persist();
}

void HealthDiagnosticQueue::dropExpired(HealthTime now) {
  removeWhere([now](const HealthDiagnosticQueueEntry& e) {
    // An entry that expires exactly now is already dropped; one without an expiry time stays.
    return e.fields().expiresAt && *e.fields().expiresAt <= now;
  });
}

async::Future<HealthQueueLoadResult> HealthDiagnosticQueue::load() {
  // Takes the lock without going through locked, which would load first and so hide whether the
  // storage was empty or quarantined.
  return lock_.run([self = shared_from_this()] { return self->loadNow(); });
}

// Works on a copy, so a rejected entry costs nothing: if two victims were taken out and no third
// is found, the queue still holds both.
async::Future<HealthQueueEnqueueResult> HealthDiagnosticQueue::enqueue(HealthDiagnosticQueueEntry entry) {
  return locked([entry = std::move(entry)](HealthDiagnosticQueue& q) -> HealthQueueEnqueueResult {
    if (q.entryFor(entry.runId())) return {HealthQueueEnqueueStatus::duplicate};
    auto candidates = q.entries_;
    candidates.push_back(entry);
    const auto priority = healthQueuePriorityOf(entry);
    bool evicted = false;
    // Each turn takes out one entry, so the loop ends when the rest fits or the policy names no
    // further victim.
    while (!HealthDiagnosticQueuePolicy::withinBounds(candidates)) {
      auto victim = HealthDiagnosticQueuePolicy::oldestRemovableForPriority(candidates, entry.runId(), priority);
      if (!victim) return {HealthQueueEnqueueStatus::rejectedFreshEntry};
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(*victim));
      evicted = true;
    }
    auto previous = std::move(q.entries_);
    q.entries_ = std::move(candidates);
    try {
      q.persist();
    } catch (...) {
      // Evicted entries come back too, so memory again matches what was held before the call.
      q.entries_ = std::move(previous);
      throw;
    }
    return {evicted ? HealthQueueEnqueueStatus::evicted : HealthQueueEnqueueStatus::accepted};
  });
}

// Returns a copy of the first match in queue order. Expired entries go first, so this query can
// write to the storage and fail as a write does.
async::Future<std::optional<HealthDiagnosticQueueEntry>> HealthDiagnosticQueue::nextReady(HealthTime now,
                                                                                          HealthQueueArtifact artifact) {
  return locked([now, artifact](HealthDiagnosticQueue& q) -> std::optional<HealthDiagnosticQueueEntry> {
    q.dropExpired(now);
    for (const auto& e : q.entries_) {
      const auto& f = e.fields();
      if (artifact == HealthQueueArtifact::health) {
        // No retry time means ready at once, and a retry time equal to now is ready as well.
        if (!f.healthUploaded && !f.healthTerminal && (!f.nextAttemptAt || *f.nextAttemptAt <= now)) return e;
      } else if (f.requiresBundle && !f.bundleUploaded && !f.bundleTerminal &&
                 (!f.bundleNextAttemptAt || *f.bundleNextAttemptAt <= now)) {
        // The health part is not looked at, so a bundle can be handed out before its report is
        // uploaded.
        return e;
      }
    }
    return std::nullopt;
  });
}

// Replaces the entry, writes the queue and puts the old entry back if the write fails. The caller
// has to hold the lock.
HealthDiagnosticQueueEntry HealthDiagnosticQueue::mark(const std::string& runId,
                                                       const HealthDiagnosticQueueEntry::Changes& changes,
                                                       bool announce) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.runId() == runId; });
  if (it == entries_.end()) throw HealthQueueEntryNotFound(runId);
  const auto old = *it;
  *it = old.copyWith(changes);
  const auto updated = *it;
  try {
    persist();
  } catch (...) {
    auto again = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.runId() == runId; });
    if (again != entries_.end()) *again = old;
    throw;
  }
  const auto& f = updated.fields();
  // Delivered means that every required part is uploaded. For an entry with a bundle the first of
  // the two uploads announces nothing and the second does, in either order.
  if (announce && f.healthUploaded && !f.healthTerminal && !f.bundleTerminal && (!f.requiresBundle || f.bundleUploaded)) {
    // Noted before the announcement, so a listener that asks wasDelivered gets true.
    deliveredIds_.push_back(runId);
    // The 65th id pushes out the oldest, which wasDelivered then no longer knows.
    if (deliveredIds_.size() > 64) deliveredIds_.pop_front();
    delivered_.add(runId);
  }
  return updated;
}

async::Future<HealthDiagnosticQueueEntry> HealthDiagnosticQueue::markHealthUploaded(std::string runId) {
  return locked([runId](HealthDiagnosticQueue& q) {
    return q.mark(runId, {.healthUploaded = true, .clearNextAttemptAt = true}, true);
  });
}
async::Future<HealthDiagnosticQueueEntry> HealthDiagnosticQueue::markHealthTerminal(std::string runId) {
  return locked([runId](HealthDiagnosticQueue& q) {
    // A part given up clears its retry time and is no longer offered by nextReady, but the entry
    // stays.
    return q.mark(runId, {.healthTerminal = true, .clearNextAttemptAt = true}, false);
  });
}
async::Future<HealthDiagnosticQueueEntry> HealthDiagnosticQueue::markBundleUploaded(std::string runId) {
  return locked([runId](HealthDiagnosticQueue& q) {
    return q.mark(runId, {.bundleUploaded = true, .clearBundleNextAttemptAt = true}, true);
  });
}
async::Future<HealthDiagnosticQueueEntry> HealthDiagnosticQueue::markBundleTerminal(std::string runId) {
  return locked([runId](HealthDiagnosticQueue& q) {
    return q.mark(runId, {.bundleTerminal = true, .clearBundleNextAttemptAt = true}, false);
  });
}
async::Future<HealthDiagnosticQueueEntry> HealthDiagnosticQueue::recordArtifactRetry(HealthQueueArtifact artifact,
                                                                                     HealthTime nextAttemptAt,
                                                                                     std::string runId) {
  return locked([=](HealthDiagnosticQueue& q) {
    // The count is read under the same lock that writes it, so two retries in a row turn 2 into 4
    // and none is lost.
    const auto entry = q.entryFor(runId);
    if (!entry) throw HealthQueueEntryNotFound(runId);
    HealthDiagnosticQueueEntry::Changes c;
    if (artifact == HealthQueueArtifact::health) {
      c.attemptCount = entry->fields().attemptCount + 1;
      c.nextAttemptAt = nextAttemptAt;
    } else {
      c.bundleAttemptCount = entry->fields().bundleAttemptCount + 1;
      c.bundleNextAttemptAt = nextAttemptAt;
    }
    return q.mark(runId, c, false);
  });
}

async::Future<void> HealthDiagnosticQueue::remove(std::string runId) {
  return locked([runId](HealthDiagnosticQueue& q) {
    q.removeWhere([&](const auto& e) { return e.runId() == runId; });
  });
}

async::Future<void> HealthDiagnosticQueue::purgeTemporarySupportSession(std::string sessionId) {
  return locked([sessionId](HealthDiagnosticQueue& q) {
    q.removeWhere([&](const HealthDiagnosticQueueEntry& e) {
      // An entry that names no support session goes with whichever session is purged.
      return e.run().consentBasis == HealthConsentBasis::temporarySupportSession &&
             (!e.fields().supportSessionId || *e.fields().supportSessionId == sessionId);
    });
  });
}

async::Future<void> HealthDiagnosticQueue::purgeStandingConsent() {
  return locked([](HealthDiagnosticQueue& q) {
    q.removeWhere([](const HealthDiagnosticQueueEntry& e) {
      return e.run().consentBasis == HealthConsentBasis::standingTelemetry;
    });
  });
}

async::Future<void> HealthDiagnosticQueue::purgeRuns(std::set<std::string> runIds) {
  return locked([runIds = std::move(runIds)](HealthDiagnosticQueue& q) {
    const auto before = q.entries_.size();
    std::erase_if(q.entries_, [&](const auto& e) { return runIds.count(e.runId()) > 0; });
    // An empty queue is stored as no file at all; this also runs when the queue was empty before.
    if (q.entries_.empty()) {
      q.storage_->remove();
    } else if (q.entries_.size() != before) {
      q.persist();
    }
  });
}

// The list of delivered ids is left alone, so wasDelivered still answers for earlier runs.
async::Future<void> HealthDiagnosticQueue::purgeForUnpair() {
  return locked([](HealthDiagnosticQueue& q) {
    q.entries_.clear();
    q.storage_->remove();
  });
}

// Takes no lock and does not load: before the first operation it finds nothing. The result is a
// copy, which later marks do not change.
std::optional<HealthDiagnosticQueueEntry> HealthDiagnosticQueue::entryFor(const std::string& runId) const {
  for (const auto& e : entries_) {
    if (e.runId() == runId) return e;
  }
  return std::nullopt;
}

// Answers from memory only, so after a restart it knows none of the earlier deliveries.
bool HealthDiagnosticQueue::wasDelivered(const std::string& runId) const {
  return std::find(deliveredIds_.begin(), deliveredIds_.end(), runId) != deliveredIds_.end();
}

}  // namespace yosk::health
