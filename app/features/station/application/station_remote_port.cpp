/*
 * Presents the station playback controller as the gateway's remote station port. Commands pass
 * straight through to the controller; state travels the other way, converted to the gateway's
 * struct, either read on demand or followed on a broadcast stream. The provider override at the
 * end builds the port, feeds its stream from a listener on the controller's provider, and closes
 * the stream on disposal.
 */
#include "features/station/application/station_remote_port.h"

namespace yosk::station {
namespace {

class ControllerStationPort : public gateway::RemoteStationPort {
 public:
  explicit ControllerStationPort(std::shared_ptr<StationPlaybackController> controller)
      : controller_(std::move(controller)) {}

  // Converts the controller's current state at the time of the call, so the result does not depend
  // on an earlier publish().
  gateway::StationPlaybackState state() const override { return remoteStationState(controller_->current()); }
  async::Stream<gateway::StationPlaybackState> changes() override { return changes_.stream(); }
  async::Future<void> play(const std::string& stationId) override { return controller_->play(stationId); }
  async::Future<player::SupportPlaybackApplicationOutcome> playForSupport(const std::string& stationId) override {
    return controller_->playForSupport(stationId);
  }
  void onStationUpdated(const std::string& stationId, std::int64_t version) override {
    controller_->onStationUpdated(stationId, version);
  }
  void reconcileOnReconnect() override { controller_->reconcileOnReconnect(); }
  void onConnectivityRestored() override { controller_->onConnectivityRestored(); }

  void publish(const StationPlaybackState& state) { changes_.add(remoteStationState(state)); }
  void close() { changes_.close(); }

 private:
  std::shared_ptr<StationPlaybackController> controller_;
  async::StreamController<gateway::StationPlaybackState> changes_ =
      async::StreamController<gateway::StationPlaybackState>::broadcast();
};

}  // namespace

gateway::StationPlaybackState remoteStationState(const StationPlaybackState& state) {
  gateway::StationPlaybackState out;
  out.stationId = state.stationId;
  out.stationVersion = state.stationVersion;
  out.blockId = state.blockId;
  out.chainLocalDate = state.chainLocalDate;
  // The reason crosses as text; without one, the output field keeps its default.
  if (state.stopReason) out.stopReason = stationStopReasonName(*state.stopReason);
  return out;
}

di::Override remoteStationPortOverride() {
  return gateway::remoteStationPortProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<gateway::RemoteStationPort> {
    auto port = std::make_shared<ControllerStationPort>(ref.read(stationPlaybackControllerProvider.notifier()));
    // The listener holds the port weakly so that listening does not extend its life; a state
    // change that arrives after the port is gone is dropped.
    std::weak_ptr<ControllerStationPort> weak = port;
    ref.listen(stationPlaybackControllerProvider,
               [weak](const std::optional<StationPlaybackState>&, const StationPlaybackState& next) {
                 if (auto p = weak.lock()) p->publish(next);
               });
    // The callback holds the port strongly, so the stream can still be closed when no other holder
    // is left.
    ref.onDispose([port] { port->close(); });
    return port;
  });
}

}  // namespace yosk::station
