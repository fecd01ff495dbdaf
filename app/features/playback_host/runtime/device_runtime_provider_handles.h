#pragma once
// Plays every owner role and the logger role of one real player runtime, on
// the providers of the player's own container: the now-playing notifier, the
// playback session, the reporting and stream ports, and the player's logger.
// The factory binds it to the container once the runtime is built; before
// that every operation fails with StateError "Runtime provider handles are
// not bound". Loop thread only.
#include <memory>

#include "core/di/di.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "features/playback_host/runtime/device_runtime_service_handles.h"

namespace yosk::playback_host {

// A player's transport as the runtime checks and closes it.
class DeviceRuntimeTransportAdapter final : public DeviceRuntimeTransportPort {
 public:
  explicit DeviceRuntimeTransportAdapter(std::shared_ptr<network::DeviceRuntimeTransport> transport);
  std::int64_t credentialGeneration() const override { return transport_->credentialGeneration(); }
  async::Future<void> close() override { return transport_->close(); }

 private:
  std::shared_ptr<network::DeviceRuntimeTransport> transport_;
};

class DeviceRuntimeProviderHandles final : public DeviceRuntimeAdmissionOwner,
                                           public DeviceRuntimePlaybackOwner,
                                           public DeviceRuntimeReportingOwner,
                                           public DeviceRuntimeProtectionOwner,
                                           public DeviceRuntimeStreamOwner,
                                           public DeviceRuntimeLogger,
                                           public std::enable_shared_from_this<DeviceRuntimeProviderHandles> {
 public:
  static constexpr std::chrono::seconds kReportingDrainLimit{3};

  static std::shared_ptr<DeviceRuntimeProviderHandles> create(std::shared_ptr<network::DeviceRuntimeTransport> rpc,
                                                              std::shared_ptr<network::DeviceRuntimeTransport> gateway);

  // This object in every owner and logger role, the two transports and no
  // eager services.
  DeviceRuntimeServiceHandles handles();
  // Once; StateError "Runtime provider handles already bound" after that.
  void bind(const std::shared_ptr<di::ProviderContainer>& container);

  // Starts the notifier's close-and-drain without waiting; once.
  void closeAdmissions() override;
  // Ends the playback session, giving the slot back to the service.
  async::Future<void> releaseSlots() override;
  // Pauses the notifier without waiting.
  void requestStopAndMute() override;
  // The notifier's drain, which must be verified (StateError "Device
  // playback sources did not drain completely").
  async::Future<void> drainSources() override;
  async::Future<void> persistRetryIntent() override;
  // Bounded by 3 seconds; running out of time is no failure.
  async::Future<void> drain() override;
  // The same verified drain as drainSources (one shared drain).
  async::Future<void> releaseAll() override;
  async::Future<void> closeStreams() override;
  void runtimeFailed(std::exception_ptr error, std::optional<std::string> stackTrace) override;

  DeviceRuntimeProviderHandles(std::shared_ptr<network::DeviceRuntimeTransport> rpc,
                               std::shared_ptr<network::DeviceRuntimeTransport> gateway);

 private:
  std::shared_ptr<di::ProviderContainer> bound() const;
  async::Future<void> verifiedDrain();

  std::shared_ptr<DeviceRuntimeTransportAdapter> rpc_;
  std::shared_ptr<DeviceRuntimeTransportAdapter> gateway_;
  std::weak_ptr<di::ProviderContainer> container_;
  bool bound_ = false;
  bool admissionsClosed_ = false;
};

}  // namespace yosk::playback_host
