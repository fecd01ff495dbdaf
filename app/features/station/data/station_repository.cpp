/*
 * Calls the station service and turns its answers into domain values. A playback request runs
 * through fetchDay, which reads the device clock on both sides of the call, maps refusals to
 * StationUnavailableException and leaves the conversion to stationDayFromProto. The list request
 * is a plain mapping of each station. The providers at the end join client, datasource, repository
 * and device clock.
 */
#include "features/station/data/station_repository.h"

#include "core/async/event_loop.h"
#include "core/network/rpc/service_providers.h"
#include "core/utils/errors.h"
#include "features/station/data/station_proto_mapping.h"
#include "features/station/domain/station_errors.h"

namespace yosk::station {
namespace {

rpc::CallOptions timedCall() {
  rpc::CallOptions options;
  options.timeout = StationRemoteDatasource::kCallTimeout;
  return options;
}

// Codes by which the service turns this request down. Timeouts and lost connections stay out, as
// they say nothing about the station; otherwise a network failure would look like a station that
// is gone.
bool isRefusal(const ConnectError& error) {
  return error.code() == ConnectCode::notFound || error.code() == ConnectCode::permissionDenied ||
         error.code() == ConnectCode::failedPrecondition;
}

// A free coroutine with by-value parameters: its frame owns the datasource, the clock and the id
// across the co_await. As a member coroutine taking a reference it would depend on the repository
// and the caller's string outliving the call.
async::Future<StationDay> fetchDay(std::shared_ptr<StationRemoteDatasource> remote,
                                   std::function<StationInstant()> deviceNow, std::string stationId) {
  try {
    const auto t0 = deviceNow();
    auto call = remote->getStationPlayback(stationId);
    const auto response = co_await call;
    // Halves the round trip: a start at 10:00:00.000 and an answer at 10:00:00.400 give .200. If
    // the service stamped resolvedAt during the call, the offset is wrong by at most half the
    // trip. The clock is read before any mapping work, which would otherwise count as travel time.
    const auto midpoint = t0 + (deviceNow() - t0) / 2;
    if (!response.has_playback()) throw StationUnavailableException(stationId);
    co_return stationDayFromProto(response.playback(), midpoint);
  } catch (const ConnectError& error) {
    if (isRefusal(error)) throw StationUnavailableException(stationId);
    throw;
  }
}

}  // namespace

async::Future<music::v1::GetStationPlaybackResponse> StationRemoteDatasource::getStationPlayback(
    const std::string& stationId) {
  music::v1::GetStationPlaybackRequest request;
  request.set_station_id(stationId);
  return client_.getStationPlayback(request, timedCall());
}

async::Future<music::v1::ListStationsResponse> StationRemoteDatasource::listStations() {
  return client_.listStations(music::v1::ListStationsRequest(), timedCall());
}

StationRepositoryImpl::StationRepositoryImpl(std::shared_ptr<StationRemoteDatasource> remote,
                                             std::function<StationInstant()> deviceNow)
    : remote_(std::move(remote)), deviceNow_(std::move(deviceNow)) {}

async::Future<StationDay> StationRepositoryImpl::getStationPlayback(const std::string& stationId) {
  return fetchDay(remote_, deviceNow_, stationId);
}

async::Future<std::vector<StationSummary>> StationRepositoryImpl::listStations() {
  // The lambda captures nothing, so the mapping does not depend on this repository still existing
  // when the response arrives.
  return remote_->listStations().then([](const music::v1::ListStationsResponse& response) {
    std::vector<StationSummary> out;
    for (const auto& station : response.stations()) out.push_back(stationSummaryFromProto(station));
    return out;
  });
}

// Floors to the microsecond precision of StationInstant. The time comes from the current event
// loop, so call it where a loop is current.
StationInstant stationDeviceNow() {
  return std::chrono::floor<std::chrono::microseconds>(async::EventLoop::current().wallNow());
}

const di::Provider<std::shared_ptr<StationRemoteDatasource>> stationRemoteDatasourceProvider(
    "stationRemoteDatasourceProvider", [](di::Ref ref) {
      return std::make_shared<StationRemoteDatasource>(
          music::v1::StationServiceClient(ref.watch(network::stationServiceClientProvider)));
    });

// The clock is passed as a function, not as a value, so every fetch reads it afresh.
const di::Provider<std::shared_ptr<StationRepository>> stationRepositoryProvider(
    "stationRepositoryProvider", [](di::Ref ref) -> std::shared_ptr<StationRepository> {
      return std::make_shared<StationRepositoryImpl>(ref.watch(stationRemoteDatasourceProvider), stationDeviceNow);
    });

}  // namespace yosk::station
