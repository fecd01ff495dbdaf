#pragma once
// The player's schedule at the service: GetSchedule and SetSchedule of
// ScheduleService. Loop thread only.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/schedule/domain/device_schedule.h"
#include "gen/service_clients.h"

namespace yosk::schedule {

struct ScheduleSaveSuccess {
  DeviceSchedule schedule;
};
// The service's version differed from the expected one: changed elsewhere.
struct ScheduleSaveConflict {};
using ScheduleSaveResult = std::variant<ScheduleSaveSuccess, ScheduleSaveConflict>;

// An answer named another device than the one asked for.
class ScheduleResponseIdentityMismatch : public std::runtime_error {
 public:
  ScheduleResponseIdentityMismatch() : std::runtime_error("The schedule answer names another device") {}
};

class ScheduleRepository {
 public:
  explicit ScheduleRepository(music::v1::ScheduleServiceClient client) : client_(std::move(client)) {}
  virtual ~ScheduleRepository() = default;

  virtual async::Future<DeviceSchedule> getSchedule(std::string deviceId);
  // Failed-precondition is the conflict; other errors reach the caller.
  virtual async::Future<ScheduleSaveResult> setSchedule(std::string deviceId, DeviceSchedule schedule,
                                                        std::int64_t expectedVersion);

 private:
  music::v1::ScheduleServiceClient client_;
};

extern const di::Provider<std::shared_ptr<ScheduleRepository>> scheduleRepositoryProvider;

}  // namespace yosk::schedule
