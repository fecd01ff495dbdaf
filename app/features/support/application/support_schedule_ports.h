#pragma once
// What support needs of the player's own weekly schedule and its local
// evaluator. The schedule feature provides both in the player runtime; the
// defaults (none) mean the player follows no schedule: nothing is held and
// no slot wins at a restore.
//
// Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/support/domain/support_session.h"

namespace yosk::support {

// The slot in force at an instant; an empty entry key is a gap.
struct SupportScheduleOccupancy {
  std::string entryKey;
  std::string channelId;
};

struct SupportOwnScheduleView {
  std::int64_t version = 0;
  std::string timezone;  // IANA name
  bool enabled = false;
  bool hasEntries = false;
};

class SupportOwnSchedule {
 public:
  virtual ~SupportOwnSchedule() = default;
  // Asks the service for the schedule again; completes when that ran.
  virtual async::Future<void> refresh() = 0;
  // None while there is no schedule, or it is loading or failed.
  virtual std::optional<SupportOwnScheduleView> current() const = 0;
  // `desiredAt` over every entry, at `at` in the schedule's time zone. Throws
  // when it cannot be evaluated (a zone the database lacks).
  virtual SupportScheduleOccupancy desiredAt(Instant at) const = 0;
};

// The local evaluator's slot-boundary switch (flags, not counters).
class LocalScheduleEvaluator {
 public:
  virtual ~LocalScheduleEvaluator() = default;
  // Slot changes are then only recorded, not applied.
  virtual void holdBoundaryApplication() = 0;
  virtual void resumeBoundaryApplication() = 0;
};

inline const auto supportOwnScheduleProvider = di::Provider<std::shared_ptr<SupportOwnSchedule>>(
    "supportOwnScheduleProvider", [](di::Ref) { return std::shared_ptr<SupportOwnSchedule>(); });
inline const auto supportLocalScheduleEvaluatorProvider = di::Provider<std::shared_ptr<LocalScheduleEvaluator>>(
    "supportLocalScheduleEvaluatorProvider", [](di::Ref) { return std::shared_ptr<LocalScheduleEvaluator>(); });

}  // namespace yosk::support
