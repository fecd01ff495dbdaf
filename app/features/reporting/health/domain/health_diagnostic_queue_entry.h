/*
 * Splits a queued health run into a plain aggregate of fields and an entry class that takes the
 * aggregate and gives only const access to it. Changed upload state comes from copyWith as a new
 * entry, so the old one stays as it was. Vectors of entries go through the policy's bounds and
 * eviction calls, and through the codec to and from text. Malformed queue text surfaces as
 * HealthDiagnosticQueueCorruption.
 */
#pragma once
// One queued health run with its upload state, the queue's bounds and the
// strict JSON codec of the queue file.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/reporting/health/domain/health_diagnostic_run.h"

namespace yosk::health {

enum class HealthQueuePurgePolicy { standingRevocation, temporarySessionEnd, unpair, expiry, uploaded };
enum class HealthDiagnosticQueuePriority { automatic, standing, oneShot, temporarySupport };
enum class HealthQueueArtifact { health, bundle };

struct HealthDiagnosticQueueEntryFields {
  HealthDiagnosticRun run;
  HealthTime createdAt{};
  std::optional<std::string> supportSessionId = std::nullopt;
  std::optional<HealthTime> expiresAt = std::nullopt;
  HealthQueuePurgePolicy purgePolicy = HealthQueuePurgePolicy::expiry;
  // The health report and the bundle each have their own attempt count, next attempt time and
  // uploaded and terminal flags, so a change to one leaves the other's retry state alone.
  std::int64_t attemptCount = 0;
  std::optional<HealthTime> nextAttemptAt = std::nullopt;
  bool requiresBundle = false;
  bool healthUploaded = false;
  bool healthTerminal = false;
  bool bundleUploaded = false;
  bool bundleTerminal = false;
  std::int64_t bundleAttemptCount = 0;
  std::optional<HealthTime> bundleNextAttemptAt = std::nullopt;
  std::optional<std::string> bundleNote = std::nullopt;

  // Compares the retry state too: two entries for the same run with different attempt counts are
  // unequal. Compare runId() to match runs.
  bool operator==(const HealthDiagnosticQueueEntryFields&) const = default;
};

class HealthDiagnosticQueueEntry {
 public:
  // ArgumentError("bundleNote", "must be 1..256 characters", length) for a bad note.
  explicit HealthDiagnosticQueueEntry(HealthDiagnosticQueueEntryFields fields);

  // The reference points into this entry and must not outlive it.
  const HealthDiagnosticQueueEntryFields& fields() const { return f_; }
  const HealthDiagnosticRun& run() const { return f_.run; }
  const std::string& runId() const { return f_.run.runId; }
  bool isComplete() const;
  bool isAutomatic() const { return isAutomaticHealthTrigger(f_.run.trigger); }

  // An unset optional has no way to say "make this time empty", hence the two separate clear flags
  // for the attempt times. The run, the expiry, the purge policy and the bundle note have no
  // member here, so this path cannot request a change to them.
  struct Changes {
    std::optional<std::int64_t> attemptCount = std::nullopt;
    std::optional<HealthTime> nextAttemptAt = std::nullopt;
    std::optional<bool> healthUploaded = std::nullopt;
    std::optional<bool> healthTerminal = std::nullopt;
    std::optional<bool> bundleUploaded = std::nullopt;
    std::optional<bool> bundleTerminal = std::nullopt;
    std::optional<std::int64_t> bundleAttemptCount = std::nullopt;
    std::optional<HealthTime> bundleNextAttemptAt = std::nullopt;
    bool clearNextAttemptAt = false;
    bool clearBundleNextAttemptAt = false;
  };
  HealthDiagnosticQueueEntry copyWith(const Changes& changes) const;

  bool operator==(const HealthDiagnosticQueueEntry&) const = default;

 private:
  HealthDiagnosticQueueEntryFields f_;
};

struct HealthDiagnosticQueuePolicy {
  static constexpr std::size_t kMaxEntries = 20;
  // 256 * 1024 bytes.
  static constexpr std::size_t kMaxBytes = 262'144;
  // The policy takes the entries as const and removes nothing itself. An index it returns refers
  // to the vector as passed, so use it before inserting or erasing.
  static bool withinBounds(const std::vector<HealthDiagnosticQueueEntry>& entries);
  // Index of the entry to evict for a newcomer of `priority`, if any.
  static std::optional<std::size_t> oldestRemovableForPriority(const std::vector<HealthDiagnosticQueueEntry>& entries,
                                                               const std::string& newRunId,
                                                               HealthDiagnosticQueuePriority priority);
};

HealthDiagnosticQueuePriority healthQueuePriorityOf(const HealthDiagnosticQueueEntry& entry);

class HealthDiagnosticQueueCorruption : public std::runtime_error {
 public:
  // what() carries the prefixed text and message() the bare one: "bad" gives
  // "HealthDiagnosticQueueCorruption(bad)" and "bad".
  explicit HealthDiagnosticQueueCorruption(const std::string& message)
      : std::runtime_error("HealthDiagnosticQueueCorruption(" + message + ")"), message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// "2026-03-05T08:09:10.250Z", with three more digits when there are microseconds.
std::string healthDateText(HealthTime time);
// An ISO 8601 date-time; without "Z" or an offset it is local time.
std::optional<HealthTime> parseHealthDateText(const std::string& text);

// An ordered_json keeps keys in insertion order, where plain json would sort them.
nlohmann::ordered_json healthProbeResultToJson(const HealthProbeResult& result);
nlohmann::ordered_json healthDiagnosticRunToJson(const HealthDiagnosticRun& run);

struct HealthDiagnosticRunJsonCodec {
  static HealthDiagnosticRun decode(const nlohmann::json& object);
};

struct HealthDiagnosticQueueCodec {
  static std::string encode(const std::vector<HealthDiagnosticQueueEntry>& entries);
  // Raises HealthDiagnosticQueueCorruption for every malformed input.
  static std::vector<HealthDiagnosticQueueEntry> decode(const std::string& bytes);
};

}  // namespace yosk::health
