#pragma once
// Stations from the service: the published list and one station's chain,
// with the offset of the service's clock measured on every fetch. Loop
// thread only; a call keeps what it needs, so the objects may go meanwhile.
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/station/domain/station_day.h"
#include "features/station/domain/station_summary.h"
#include "gen/service_clients.h"

namespace yosk::station {

class StationRemoteDatasource {
 public:
  static constexpr std::chrono::seconds kCallTimeout{30};

  explicit StationRemoteDatasource(music::v1::StationServiceClient client) : client_(std::move(client)) {}
  virtual ~StationRemoteDatasource() = default;

  virtual async::Future<music::v1::GetStationPlaybackResponse> getStationPlayback(const std::string& stationId);
  virtual async::Future<music::v1::ListStationsResponse> listStations();

 private:
  music::v1::StationServiceClient client_;
};

class StationRepository {
 public:
  virtual ~StationRepository() = default;
  // StationUnavailableException when the service has no playable day for
  // this player (no playback, not found, permission denied, failed
  // precondition); other errors as they come.
  virtual async::Future<StationDay> getStationPlayback(const std::string& stationId) = 0;
  virtual async::Future<std::vector<StationSummary>> listStations() = 0;
};

class StationRepositoryImpl : public StationRepository {
 public:
  StationRepositoryImpl(std::shared_ptr<StationRemoteDatasource> remote, std::function<StationInstant()> deviceNow);

  async::Future<StationDay> getStationPlayback(const std::string& stationId) override;
  async::Future<std::vector<StationSummary>> listStations() override;

 private:
  std::shared_ptr<StationRemoteDatasource> remote_;
  std::function<StationInstant()> deviceNow_;
};

// The device's UTC time on the loop's wall clock.
StationInstant stationDeviceNow();

extern const di::Provider<std::shared_ptr<StationRemoteDatasource>> stationRemoteDatasourceProvider;
extern const di::Provider<std::shared_ptr<StationRepository>> stationRepositoryProvider;

}  // namespace yosk::station
