#pragma once
// The player's own schedule: the stored copy, replaced by the service's copy
// whenever a refresh brings one that is not older. Keeps the prefetched
// channel contexts and the schedule audio in step with it, and wipes the
// player's schedule data when its identity changes. Refreshes never overlap;
// many requests during one refresh cause exactly one more. Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/schedule/application/schedule_clock.h"
#include "features/schedule/domain/device_schedule.h"

namespace yosk::schedule {

// Where the schedule's audio is planned ahead: by default the player's
// pre-downloader over the host's track cache.
class ScheduleAudioSyncPort {
 public:
  virtual ~ScheduleAudioSyncPort() = default;
  virtual async::Future<void> sync(const DeviceSchedule& schedule) = 0;
  virtual async::Future<void> release() = 0;
};

extern const di::Provider<std::shared_ptr<ScheduleAudioSyncPort>> scheduleAudioSyncPortProvider;

// The local date now in the schedule's zone; none for a zone the database lacks.
std::optional<std::string> scheduleAudioPlanDay(const DeviceSchedule& schedule,
                                                const ScheduleNowIn& nowIn);

class OwnSchedule : public di::AsyncNotifier<std::optional<DeviceSchedule>> {
 public:
  static constexpr const char* kLogTag = "schedule.ownSchedule";

  async::Future<std::optional<DeviceSchedule>> build() override;
  // Completes when the refresh loop that covers this request has finished.
  async::Future<void> refresh();

  // The value the state holds now; none while loading without a value.
  std::optional<DeviceSchedule> current() const;
  // Whether the state holds a value (data, or a reload keeping one).
  bool hasValue() const;

 private:
  // A new pairing or token of the same device is another identity.
  struct Identity {
    std::string deviceId;
    std::uint64_t pairingGeneration = 0;
    std::string token;
    std::uint64_t tokenGeneration = 0;
    bool operator==(const Identity&) const = default;
  };

  std::optional<Identity> currentIdentity() const;
  bool matches(const Identity& identity) const;
  async::Future<void> drain();
  async::Future<void> refreshOnce();
  async::Future<void> removeStored(std::vector<std::string> deviceIds);
  void synchronise(const DeviceSchedule& schedule, Identity identity);
  void releaseAudio();
  void queueAudio(std::string label, std::function<async::Future<void>()> action);
  void onMinuteTick();

  std::optional<Identity> identity_;
  bool refreshPending_ = false;
  std::optional<async::Future<void>> drain_;
  std::int64_t requestSequence_ = 0;
  std::int64_t appliedSequence_ = 0;
  async::SerialQueue audioChain_;
  std::optional<std::string> planDay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~OwnSchedule() override { *alive_ = false; }
};

inline const auto ownScheduleProvider = di::AsyncNotifierProvider<OwnSchedule>("ownScheduleProvider");

}  // namespace yosk::schedule
