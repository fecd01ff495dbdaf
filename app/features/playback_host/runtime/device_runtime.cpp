/*
 * Builds one player's runtime around its own provider container, starts it, and takes it down in a
 * fixed order. State moves from Starting to Ready or Failed, then through Stopping to Stopped, and
 * the fence closes as soon as stopping begins, which bars a later start. Shutdown can run as a
 * whole through shutdown(), or step by step through the adapter, which calls the same step
 * methods. Failures of single shutdown steps are collected so that the remaining steps still run.
 * Both shutdown() and dispose() end in the same disposal of the container.
 */
#include "features/playback_host/runtime/device_runtime.h"

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_runtime_output_rebind_admission.h"
#include "features/playback_host/runtime/device_runtime_providers.h"

namespace yosk::playback_host {

namespace {

// Rejects a missing transport as well as one opened for other credentials: with an identity of
// credential generation 4, a transport of generation 3 throws ArgumentError.
void requireTransportGeneration(const std::shared_ptr<DeviceRuntimeTransportPort>& transport, const char* name,
                                const DeviceRuntimeIdentity& identity) {
  if (!transport || transport->credentialGeneration() != identity.credentialGeneration()) {
    throw ArgumentError(std::string(name) + "Transport",
                        std::string(name) + " transport generation does not match Device runtime identity");
  }
}

// Runs one operation and records its failure instead of passing it on.
async::Future<void> recorded(std::shared_ptr<std::vector<DeviceRuntimeOperationFailure>> failures,
                             std::string operation, std::function<async::Future<void>()> run) {
  // The failure ends up in the list and the returned future completes normally, so an all() over
  // several recorded operations waits for each of them instead of ending on the first error.
  auto running = async::attempt(std::move(run));
  auto outcome = co_await running;
  if (outcome.failed()) failures->push_back(DeviceRuntimeOperationFailure{std::move(operation), outcome.error()});
}

// The synchronous counterpart of recorded: whatever run throws becomes an entry, and the caller
// goes on with its next step.
void recordedNow(const std::shared_ptr<std::vector<DeviceRuntimeOperationFailure>>& failures,
                 const std::string& operation, const std::function<void()>& run) {
  try {
    run();
  } catch (...) {
    failures->push_back(DeviceRuntimeOperationFailure{operation, std::current_exception()});
  }
}

}  // namespace

std::shared_ptr<DeviceRuntime> DeviceRuntime::build(
    std::vector<DeviceRuntimeEagerProvider> eagerProviders, const HostServices& hostServices,
    const DeviceRuntimeIdentity& identity, std::vector<di::Override> playerOverrides,
    DeviceRuntimeServiceHandles services, std::shared_ptr<player::cache::TransferParticipantPort> participantPort) {
  // The constructor reads identity, services, host services and participant port back from the
  // container, so the runtime and the providers work with the same values.
  std::vector<di::Override> overrides{
      deviceRuntimeIdentityProvider.overrideWithValue(identity),
      deviceRuntimeServicesProvider.overrideWithValue(std::move(services)),
      hostServicesProvider.overrideWithValue(hostServices),
      deviceRuntimeStartReasonProvider.overrideWithValue(hostServices.startReason()),
  };
  for (auto& o : playerOverrides) overrides.push_back(std::move(o));
  overrides.push_back(player::cache::transferParticipantPortProvider.overrideWithValue(std::move(participantPort)));

  auto container = std::make_shared<di::ProviderContainer>(std::move(overrides));
  std::shared_ptr<DeviceRuntime> runtime;
  try {
    runtime = std::make_shared<DeviceRuntime>(Token{}, container, std::move(eagerProviders));
  } catch (...) {
    // The constructor throws when a transport or the participant does not match the identity. No
    // runtime owns the container then, so it is disposed here before the error goes on.
    container->dispose();
    throw;
  }
  // Set after construction because the adapter needs a shared pointer to the finished runtime. It
  // keeps only a weak one, so the two do not keep each other alive.
  runtime->shutdownPort_ = std::make_shared<DeviceRuntimeShutdownAdapter>(runtime, runtime->deviceId());
  return runtime;
}

DeviceRuntime::DeviceRuntime(Token, std::shared_ptr<di::ProviderContainer> container,
                             std::vector<DeviceRuntimeEagerProvider> eagerProviders)
    : container_(std::move(container)),
      identity_(container_->read(deviceRuntimeIdentityProvider)),
      services_(container_->read(deviceRuntimeServicesProvider)),
      hostServices_(container_->read(hostServicesProvider)),
      participantPort_(container_->read(player::cache::transferParticipantPortProvider)),
      eagerProviders_(std::move(eagerProviders)),
      fence_(identity_.runtimeGeneration()) {
  requireTransportGeneration(services_.rpcTransport, "rpc", identity_);
  requireTransportGeneration(services_.gatewayTransport, "gateway", identity_);
  // The empty participant only gives the reference something to bind to when the port is null; the
  // condition below tests the port first.
  const auto& participant = participantPort_ ? participantPort_->participant() : player::cache::TransferParticipant{};
  if (!participantPort_ || participant.ownerId != identity_.hostId() || participant.playerId != identity_.deviceId() ||
      participant.runtimeGeneration != identity_.runtimeGeneration()) {
    throw ArgumentError("participantPort", "Transfer participant does not match Device runtime identity");
  }
}

DeviceRuntime::~DeviceRuntime() = default;

// An equal state is dropped without an event. state_ changes before the event is added, so a
// listener that reads the state sees the new one.
void DeviceRuntime::setState(DeviceRuntimeState next) {
  if (sameDeviceRuntimeState(state_, next)) return;
  state_ = std::move(next);
  stateChanges_.add(state_);
}

void DeviceRuntime::enterStopping() {
  fence_.invalidate();
  // Stopped is final: a late call, such as closeAdmissions after a dispose, must not bring the
  // state back to Stopping.
  if (!std::holds_alternative<DeviceRuntimeStopped>(state_)) setState(DeviceRuntimeStopping{});
}

async::Future<void> DeviceRuntime::start() {
  // Closed admissions (the host's shutdown drives them one by one) count as
  // a shutdown begun: the player must not come up again.
  if (shutdown_.started() || dispose_.started() || !fence_.isOpen()) {
    return async::Future<void>::error(StateError("Device runtime " + deviceId() + " cannot start after shutdown"));
  }
  // The closure owns a shared pointer, as does the coroutine it starts, so the runtime outlives a
  // caller that drops it during the start.
  return start_.run([self = shared_from_this()] { return self->runStart(); });
}

async::Future<void> DeviceRuntime::runStart() {
  auto self = shared_from_this();
  setState(DeviceRuntimeStarting{});
  std::exception_ptr failure;
  // An eager provider whose build fails leaves the player without that
  // feature: the start ends Failed with the first such error, so that the
  // host does not show a broken player as ready. An asynchronous build may
  // fail while the eager services get ready, so it is looked at again then.
  auto eagerError = std::make_shared<std::exception_ptr>();
  try {
    for (const auto& provider : eagerProviders_) {
      subscriptions_.push_back(provider.listen(*container_, [eagerError](std::exception_ptr error) {
        if (!*eagerError) *eagerError = std::move(error);
      }));
      // A build that fails during listen ends the loop: if the second of three providers fails,
      // the third is never listened to. The subscriptions made so far stay in the list until
      // runDispose closes them.
      if (*eagerError) break;
    }
    if (*eagerError) failure = *eagerError;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    std::vector<async::Future<void>> waiting;
    for (const auto& service : services_.eagerServices) waiting.push_back(service->ready());
    auto all = async::attempt([&waiting] { return async::Future<void>::all(std::move(waiting)); });
    auto outcome = co_await all;
    // A provider error that arrived during the wait takes precedence over a service that failed to
    // get ready. With neither, failure stays null and the start goes on.
    failure = *eagerError ? *eagerError : outcome.error();
  }
  // A shutdown may have begun during the await. It invalidated the fence, so this generation is no
  // longer accepted and the start cannot announce Ready.
  if (!failure && !fence_.accepts(identity_.runtimeGeneration())) {
    failure = std::make_exception_ptr(StateError("Device runtime " + deviceId() + " stopped during startup"));
  }
  // A runtime that reached Stopped meanwhile stays Stopped.
  if (std::holds_alternative<DeviceRuntimeStopped>(state_)) co_return;
  if (!failure) {
    setState(DeviceRuntimeReady{});
    co_return;
  }
  // A failed start is reported through the state, not through the future, which completes normally
  // here. Callers have to look at the state to tell Ready from Failed.
  setState(DeviceRuntimeFailed{failure});
  try {
    services_.logger->runtimeFailed(failure, std::nullopt);
  } catch (...) {
    // The logger itself threw, so the state is replaced by a Failed that carries both the startup
    // error and the logging error.
    setState(DeviceRuntimeFailed{
        std::make_exception_ptr(DeviceRuntimeStartupLoggingException(failure, std::current_exception()))});
  }
}

async::Future<void> DeviceRuntime::shutdown() {
  // Later callers share the first shutdown's future. This is tested before dispose_ because a
  // shutdown starts dispose_ itself near its end, and that future would not carry the failures of
  // the steps before it.
  if (shutdown_.started()) return *shutdown_.future();
  if (dispose_.started()) return *dispose_.future();
  return shutdown_.run([self = shared_from_this()] { return self->runShutdown(); });
}

async::Future<void> DeviceRuntime::runShutdown() {
  auto self = shared_from_this();
  auto failures = std::make_shared<std::vector<DeviceRuntimeOperationFailure>>();
  // Both calls run before the first await, so new work is refused and playback is told to stop
  // before anything is drained.
  recordedNow(failures, "closeAdmissions", [this] { closeAdmissions(); });
  recordedNow(failures, "requestStopAndMute", [this] { requestStopAndMute(); });

  // Awaited alone, so the attempt to store the retry intent is over before the reporting drain
  // begins.
  auto persisting = recorded(failures, "persistReportRetryIntent", [this] { return persistReportRetryIntent(); });
  co_await persisting;

  auto reportingAndSlots = async::Future<void>::all({
      recorded(failures, "drainReporting", [this] { return drainReporting(); }),
      recorded(failures, "releaseSlots", [this] { return releaseSlots(); }),
  });
  co_await reportingAndSlots;

  // Streams and transports close only after reporting has drained and the slots are released in
  // the phase above.
  auto drains = async::Future<void>::all({
      recorded(failures, "drainSources", [this] { return drainSources(); }),
      recorded(failures, "releaseProtection", [this] { return releaseProtection(); }),
      recorded(failures, "closeStreams", [this] { return closeStreams(); }),
  });
  co_await drains;

  // The same list goes along, so errors from closing providers or disposing the container are part
  // of the final report. The throw waits until then: a failed drainReporting and a failed
  // releaseSlots still lead to full disposal and arrive as two entries in one exception.
  auto disposing = disposeOnce(failures);
  co_await disposing;
  if (!failures->empty()) throw DeviceRuntimeShutdownException(*failures);
}

async::Future<void> DeviceRuntime::dispose() {
  return disposeOnce(std::make_shared<std::vector<DeviceRuntimeOperationFailure>>());
}

async::Future<void> DeviceRuntime::disposeOnce(Failures failures) {
  return dispose_.run([self = shared_from_this(), failures] {
    self->runDispose(failures);
    return async::Future<void>::value();
  });
}

void DeviceRuntime::runDispose(const Failures& failures) {
  enterStopping();
  // Each close is recorded by itself, so one that throws does not leave the others open.
  for (auto& subscription : subscriptions_) recordedNow(failures, "closeEagerProvider", [&] { subscription.close(); });
  subscriptions_.clear();
  // Stopped is announced while the container still exists; its disposal comes last, after the
  // subscriptions into it are closed.
  setState(DeviceRuntimeStopped{});
  recordedNow(failures, "disposeContainer", [this] { container_->dispose(); });
}

void DeviceRuntime::closeAdmissions() {
  // The fence closes first, so start() already refuses even if one of the calls below throws.
  enterStopping();
  participantPort_->invalidate();
  hostServices_.transferCoordinator()->cancelParticipant(participantPort_->participant());
  services_.admission->closeAdmissions();
}

void DeviceRuntime::requestStopAndMute() { services_.playback->requestStopAndMute(); }

async::Future<void> DeviceRuntime::persistReportRetryIntent() {
  return async::futureOf([this] { return services_.reporting->persistRetryIntent(); });
}

async::Future<void> DeviceRuntime::drainReporting() {
  return async::futureOf([this] { return services_.reporting->drain(); });
}

async::Future<void> DeviceRuntime::releaseSlots() {
  return async::futureOf([this] { return services_.admission->releaseSlots(); });
}

async::Future<void> DeviceRuntime::drainSources() {
  return async::futureOf([this] { return services_.playback->drainSources(); });
}

async::Future<void> DeviceRuntime::releaseProtection() {
  return async::futureOf([this] { return services_.protection->releaseAll(); });
}

async::Future<void> DeviceRuntime::closeStreams() {
  auto self = shared_from_this();
  // This list is local: all three closings are tried, and their errors leave as one exception. In
  // runShutdown that becomes a single closeStreams entry, even if two transports failed.
  auto failures = std::make_shared<std::vector<DeviceRuntimeOperationFailure>>();
  auto closing = async::Future<void>::all({
      recorded(failures, "closeDeviceStreams", [self] { return self->services_.streams->closeStreams(); }),
      recorded(failures, "closeRpcTransport", [self] { return self->services_.rpcTransport->close(); }),
      recorded(failures, "closeGatewayTransport", [self] { return self->services_.gatewayTransport->close(); }),
  });
  co_await closing;
  if (!failures->empty()) throw DeviceRuntimeShutdownException(*failures);
}

std::shared_ptr<DeviceRuntimeOutputRebindAdmission> DeviceRuntime::outputRebindAdmission() {
  return container_->read(deviceRuntimeOutputRebindAdmissionProvider);
}

// Returns a shared pointer so that the runtime stays alive for the duration of the call made on
// it.
std::shared_ptr<DeviceRuntime> DeviceRuntimeShutdownAdapter::runtime() const {
  auto runtime = runtime_.lock();
  if (!runtime) throw StateError("Device runtime " + deviceId_ + " is gone");
  return runtime;
}

void DeviceRuntimeShutdownAdapter::closeAdmissions() { runtime()->closeAdmissions(); }
void DeviceRuntimeShutdownAdapter::requestStopAndMute() { runtime()->requestStopAndMute(); }
async::Future<void> DeviceRuntimeShutdownAdapter::persistReportRetryIntent() {
  return async::futureOf([this] { return runtime()->persistReportRetryIntent(); });
}
async::Future<void> DeviceRuntimeShutdownAdapter::drainReporting() {
  return async::futureOf([this] { return runtime()->drainReporting(); });
}
async::Future<void> DeviceRuntimeShutdownAdapter::releaseSlots() {
  return async::futureOf([this] { return runtime()->releaseSlots(); });
}
async::Future<void> DeviceRuntimeShutdownAdapter::drainSources() {
  return async::futureOf([this] { return runtime()->drainSources(); });
}
async::Future<void> DeviceRuntimeShutdownAdapter::releaseProtection() {
  return async::futureOf([this] { return runtime()->releaseProtection(); });
}
async::Future<void> DeviceRuntimeShutdownAdapter::closeStreams() {
  return async::futureOf([this] { return runtime()->closeStreams(); });
}
async::Future<void> DeviceRuntimeShutdownAdapter::dispose() {
  auto runtime = runtime_.lock();
  // A runtime that is already gone has nothing left to dispose, so this step succeeds where the
  // other steps meet a StateError.
  if (!runtime) return async::Future<void>::value();
  return runtime->dispose();
}

}  // namespace yosk::playback_host
