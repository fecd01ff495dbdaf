#pragma once
// One player's own provider container, with a start that creates the
// player's eager providers, a generation fence against late callbacks, and a
// shutdown in a fixed order: admission closed and audio silenced first, then
// what reporting must keep, the drains and releases, the streams last, and
// the container's disposal at the very end.
//
// Loop thread only. Start, shutdown and dispose are single-flight: a repeated
// call gets the first call's future. A runtime never starts twice; a new
// start of the player builds a new runtime.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/once_future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/playback_host/runtime/device_runtime_identity.h"
#include "features/playback_host/runtime/device_runtime_service_handles.h"
#include "features/playback_host/runtime/device_runtime_shutdown_port.h"
#include "features/playback_host/runtime/device_runtime_state.h"
#include "features/playback_host/runtime/host_services.h"
#include "features/player/data/cache/transfer_participant_port.h"

namespace yosk::playback_host {

class DeviceRuntimeOutputRebindAdmission;

// A provider of any kind that a start creates at once and keeps alive.
class DeviceRuntimeEagerProvider {
 public:
  template <class P>
    requires std::derived_from<P, di::ProviderBase>
  DeviceRuntimeEagerProvider(P provider)  // NOLINT: implicit, so that lists read naturally
      : name_(provider.name()),
        listen_([p = std::move(provider)](di::ProviderContainer& container,
                                          std::function<void(std::exception_ptr)> onError) {
          // An asynchronous provider's failed build is a value, not a thrown
          // error: it fails the start all the same.
          return container.listen(
              p,
              [onError](const auto&, const auto& next) {
                if constexpr (requires { next.hasError(); }) {
                  if (next.hasError() && !next.isLoading()) onError(next.error());
                }
              },
              {.fireImmediately = true, .onError = onError});
        }) {}

  const std::string& name() const { return name_; }
  // Creates the provider; a failed synchronous build reaches `onError` at
  // once (and the container's uncaught-error handling as always).
  [[nodiscard]] di::ProviderSubscription listen(di::ProviderContainer& container,
                                                std::function<void(std::exception_ptr)> onError) const {
    return listen_(container, std::move(onError));
  }

 private:
  std::string name_;
  std::function<di::ProviderSubscription(di::ProviderContainer&, std::function<void(std::exception_ptr)>)> listen_;
};

class DeviceRuntime : public std::enable_shared_from_this<DeviceRuntime> {
 public:
  static constexpr const char* kLogTag = "playback_host.runtime";
  static constexpr std::chrono::seconds kReportingDrainLimit{3};

  // The player container gets, in this order: the identity, the service
  // handles, the host services, the start reason, `playerOverrides`, and last
  // the transfer participant port. A provider overridden twice is refused
  // (ArgumentError). The transports must carry the identity's credential
  // generation and the port's participant must be this runtime's
  // (ArgumentError otherwise; the container is disposed first). Idle.
  static std::shared_ptr<DeviceRuntime> build(std::vector<DeviceRuntimeEagerProvider> eagerProviders,
                                              const HostServices& hostServices, const DeviceRuntimeIdentity& identity,
                                              std::vector<di::Override> playerOverrides,
                                              DeviceRuntimeServiceHandles services,
                                              std::shared_ptr<player::cache::TransferParticipantPort> participantPort);

  DeviceRuntime(const DeviceRuntime&) = delete;
  DeviceRuntime& operator=(const DeviceRuntime&) = delete;
  ~DeviceRuntime();

  const DeviceRuntimeIdentity& identity() const { return identity_; }
  const std::string& deviceId() const { return identity_.deviceId(); }
  const DeviceRuntimeState& state() const { return state_; }
  // Every change of state, delivered inside the change.
  async::Stream<DeviceRuntimeState> states() const { return stateChanges_.stream(); }
  const std::shared_ptr<DeviceRuntimeShutdownPort>& shutdownPort() const { return shutdownPort_; }
  // The player container, for binding what the factory made for it. It is
  // disposed once the runtime is Stopped.
  const std::shared_ptr<di::ProviderContainer>& container() const { return container_; }

  // Completes once the runtime is Ready or Failed; fails only when shutdown
  // (or dispose) was asked for before it.
  async::Future<void> start();
  // The whole ordered shutdown; fails with DeviceRuntimeShutdownException
  // when an operation failed. Ends Stopped either way.
  async::Future<void> shutdown();
  // The container's disposal alone; never fails.
  async::Future<void> dispose();

  // The shutdown operations one by one (the shutdown port forwards here).
  void closeAdmissions();
  void requestStopAndMute();
  async::Future<void> persistReportRetryIntent();
  async::Future<void> drainReporting();
  async::Future<void> releaseSlots();
  async::Future<void> drainSources();
  async::Future<void> releaseProtection();
  async::Future<void> closeStreams();

  // The provider's value while the runtime is Ready; nothing otherwise.
  template <class L>
  std::optional<typename L::Value> readIfReady(const L& listenable) {
    if (!std::holds_alternative<DeviceRuntimeReady>(state_)) return std::nullopt;
    return container_->read(listenable);
  }

  std::shared_ptr<DeviceRuntimeOutputRebindAdmission> outputRebindAdmission();

  bool acceptsGeneration(std::int64_t runtimeGeneration) const { return fence_.accepts(runtimeGeneration); }
  // The service refused the player's credential: once Stopped, the host
  // records the player as revoked.
  void recordServerRevocation() { serverRevocation_ = true; }
  bool serverRevocationRecorded() const { return serverRevocation_; }

 private:
  struct Token {};

 public:
  DeviceRuntime(Token, std::shared_ptr<di::ProviderContainer> container,
                std::vector<DeviceRuntimeEagerProvider> eagerProviders);

 private:
  using Failures = std::shared_ptr<std::vector<DeviceRuntimeOperationFailure>>;

  void setState(DeviceRuntimeState next);
  void enterStopping();
  async::Future<void> runStart();
  async::Future<void> runShutdown();
  async::Future<void> disposeOnce(Failures failures);
  void runDispose(const Failures& failures);

  std::shared_ptr<di::ProviderContainer> container_;
  DeviceRuntimeIdentity identity_;
  DeviceRuntimeServiceHandles services_;
  HostServices hostServices_;
  std::shared_ptr<player::cache::TransferParticipantPort> participantPort_;
  std::shared_ptr<DeviceRuntimeShutdownPort> shutdownPort_;
  DeviceRuntimeState state_ = DeviceRuntimeIdle{};
  async::StreamController<DeviceRuntimeState> stateChanges_ =
      async::StreamController<DeviceRuntimeState>::broadcast(true);
  std::vector<di::ProviderSubscription> subscriptions_;
  std::vector<DeviceRuntimeEagerProvider> eagerProviders_;
  async::OnceFuture<void> start_;
  async::OnceFuture<void> shutdown_;
  async::OnceFuture<void> dispose_;
  bool serverRevocation_ = false;
  RuntimeGenerationFence fence_;
};

// The shutdown port of one runtime: each call goes to the runtime's
// operation of the same name, errors unchanged. StateError once the runtime
// is gone.
class DeviceRuntimeShutdownAdapter final : public DeviceRuntimeShutdownPort {
 public:
  explicit DeviceRuntimeShutdownAdapter(std::weak_ptr<DeviceRuntime> runtime, std::string deviceId)
      : runtime_(std::move(runtime)), deviceId_(std::move(deviceId)) {}
  std::string deviceId() const override { return deviceId_; }
  void closeAdmissions() override;
  void requestStopAndMute() override;
  async::Future<void> persistReportRetryIntent() override;
  async::Future<void> drainReporting() override;
  async::Future<void> releaseSlots() override;
  async::Future<void> drainSources() override;
  async::Future<void> releaseProtection() override;
  async::Future<void> closeStreams() override;
  async::Future<void> dispose() override;

 private:
  std::shared_ptr<DeviceRuntime> runtime() const;
  std::weak_ptr<DeviceRuntime> runtime_;
  std::string deviceId_;
};

}  // namespace yosk::playback_host
