#include "features/schedule/data/schedule_repository.h"

#include "core/async/attempt.h"
#include "core/network/rpc/service_providers.h"
#include "core/utils/errors.h"

namespace yosk::schedule {

async::Future<DeviceSchedule> ScheduleRepository::getSchedule(std::string deviceId) {
  music::v1::GetScheduleRequest request;
  request.set_device_id(deviceId);
  auto calling = client_.getSchedule(request);
  auto response = co_await calling;
  if (response.schedule().device_id() != deviceId) throw ScheduleResponseIdentityMismatch();
  co_return DeviceSchedule::fromProto(response.schedule());
}

async::Future<ScheduleSaveResult> ScheduleRepository::setSchedule(std::string deviceId, DeviceSchedule schedule,
                                                                  std::int64_t expectedVersion) {
  music::v1::SetScheduleRequest request;
  request.set_device_id(deviceId);
  for (const auto& e : schedule.entries) *request.add_entries() = e.toProto();
  for (const auto& e : schedule.seasonalEntries) *request.add_seasonal_entries() = e.toSeasonalProto();
  request.set_enabled(schedule.enabled);
  request.set_expected_version(expectedVersion);
  request.set_includes_seasonal(true);
  request.set_includes_slot_options(true);
  auto calling = async::attempt([&] { return client_.setSchedule(request); });
  auto answered = co_await calling;
  if (answered.failed()) {
    try {
      std::rethrow_exception(answered.error());
    } catch (const ConnectError& error) {
      if (error.code() == ConnectCode::failedPrecondition) co_return ScheduleSaveConflict{};
      throw;
    }
  }
  const auto& response = answered.value();
  if (response.schedule().device_id() != deviceId) throw ScheduleResponseIdentityMismatch();
  co_return ScheduleSaveSuccess{DeviceSchedule::fromProto(response.schedule())};
}

const di::Provider<std::shared_ptr<ScheduleRepository>> scheduleRepositoryProvider(
    "scheduleRepositoryProvider", [](di::Ref ref) {
      return std::make_shared<ScheduleRepository>(
          music::v1::ScheduleServiceClient(ref.watch(network::scheduleServiceClientProvider)));
    });

}  // namespace yosk::schedule
