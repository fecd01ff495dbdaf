/*
 * Keeps this player's link to the gateway: it opens the command stream while a device token is
 * stored, publishes the player's state and takes the link down when the token goes. build()
 * decides from the token and calls attach(), which fills `attached_`; the other methods take a
 * null `attached_` as no link. A command goes from route() to handle(), which sends it to the
 * support port, through the ordered queue or directly to dispatch(), and a state publish follows.
 * Callbacks hold weak pointers, so streams and timers do not keep this object alive.
 * closeRuntimeStreams() cuts the link at once and leaves the slower support work to
 * finishTeardown().
 */
#include "features/gateway/application/device_control.h"

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "core/platform/pairing_keepalive.h"
#include "features/gateway/application/gateway_providers.h"
#if __has_include("features/gateway/application/live_log_providers.h")
#include "features/gateway/application/live_log_providers.h"
// Defined only if the header is in the build, so the live log parts below compile away without it.
#define YOSK_HAS_LIVE_LOG 1
#endif
#if __has_include("features/gateway/application/telemetry_consent_reporter.h")
#include "features/gateway/application/telemetry_consent_reporter.h"
#define YOSK_HAS_CONSENT 1
#endif
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/volume_controller.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/prefetch/prefetch_providers.h"

namespace yosk::gateway {

namespace v1 = music::v1;

// What the link holds while active; a teardown takes it away in one step.
struct DeviceControl::Attached {
  explicit Attached(logging::ScopedAppLogger logger) : logger(std::move(logger)) {}
  logging::ScopedAppLogger logger;
  std::shared_ptr<GatewayClient> gateway;
  std::shared_ptr<player::NowPlayingNotifier> nowPlaying;
  std::shared_ptr<player::VolumeController> volume;
  std::shared_ptr<RemoteSchedulePort> schedule;
  std::shared_ptr<RemoteStationPort> stations;
  std::shared_ptr<RemoteDiagnosticsPort> diagnostics;
  std::shared_ptr<RemoteHealthPort> health;
  std::shared_ptr<RemoteSupportPort> support;
  std::shared_ptr<LiveLogSession> liveLog;
  // These call back into DeviceControl, so closeRuntimeStreams() cancels them one by one before
  // the rest is released.
  async::Subscription commands;
  async::Subscription stationChanges;
  async::Subscription supportChanges;
  async::Timer heartbeat;
  async::Timer volumeDebounce;
};

// What the teardown still needs once Attached is gone. `active` is a copy made when the link
// closes, so a later build cannot change how that teardown ends its session.
struct DeviceControl::RuntimeResources {
  logging::ScopedAppLogger logger;
  std::shared_ptr<RemoteSupportPort> support;
  std::shared_ptr<RemoteHealthPort> health;
  std::shared_ptr<LiveLogSession> liveLog;
  bool active = false;
};

// Origin or type is enough: a SKIP of support origin counts as a support command, and so does an
// end-session command of any origin. Neither reaches applyDeviceCommand.
bool DeviceControl::isSupportGatewayCommand(const v1::DeviceCommand& command) {
  const auto type = command.type();
  return command.origin() == v1::COMMAND_ORIGIN_YOSK_SUPPORT || type == v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION ||
         type == v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED || type == v1::COMMAND_TYPE_END_SUPPORT_SESSION;
}

bool DeviceControl::isSameMaterial(const std::optional<v1::DeviceState>& previous, const v1::DeviceState& next) {
  return deviceStateIsSameMaterial(previous, next);
}

// Both futures start completed, so a wait before the first attach() does not hang. The gate's
// false means not reconciled.
DeviceControl::DeviceControl()
    : reconcileGate_(async::Future<bool>::value(false)), lastTeardown_(async::Future<void>::value()) {}

// Defined here, where Attached is a complete type that can be deleted.
DeviceControl::~DeviceControl() = default;

// Returns an empty state on each path that does not throw, so a rebuilt link starts without a
// takeover notice.
RemoteControlState DeviceControl::build() {
  auto r = ref();
  std::weak_ptr<DeviceControl> weak = weak_from_this();
  r.onDispose([weak] {
    if (auto self = weak.lock()) self->closeRuntimeStreams();
  });
  // Outer none: the stored token is not known yet.
  const auto token = r.watch(network::deviceTokenControllerProvider.select(
      [](const di::AsyncValue<std::optional<std::string>>& value) -> std::optional<std::optional<std::string>> {
        // Three answers: still loading without a value gives the outer none; no value and not
        // loading, as after a failed read, counts as known with no token; otherwise the stored
        // value is passed on, which may itself be none.
        const auto* text = value.value();
        if (!text) {
          if (value.isLoading()) return std::nullopt;
          return std::optional<std::string>();
        }
        return *text;
      }));
  const bool known = token.has_value();
  active_ = known && *token && !(*token)->empty();
  // The token's loss is known before this build's teardown runs, so that the
  // teardown ends a support session of a player that is no longer paired.
  r.listen(network::deviceTokenControllerProvider,
           [weak](const auto&, const di::AsyncValue<std::optional<std::string>>& next) {
             // Only clears the flag; setting it is left to build(). A value that is loading is not
             // a loss and is skipped.
             const auto* text = next.value();
             if (next.isLoading() || (text && *text && !(*text)->empty())) return;
             if (auto self = weak.lock()) self->active_ = false;
           });
  // A slot remembered from the previous link must not swallow a volume or play command of the new
  // one.
  followUps_->clear();
  keepalive_ = r.read(platform::pairingKeepaliveProvider);
  // Nothing is asked of the host before the token is known.
  if (known) setKeepAwake(active_);
  // Also taken while the token is not known yet; the keep-awake is then left untouched unless this
  // player had turned it on.
  if (!active_) {
    closeRuntimeStreams();
    return {};
  }
  try {
    attach();
  } catch (...) {
    // A half-built link must not keep the stream, timers or keep-awake.
    closeRuntimeStreams();
    throw;
  }
  return {};
}

void DeviceControl::attach() {
  auto r = ref();
  std::weak_ptr<DeviceControl> weak = weak_from_this();
  // Keeps the own schedule and its evaluator alive while active.
  r.listen(remoteSchedulePortProvider, [](const auto&, const auto&) {});
  // Volume changes go through the debounce, while the listeners further down publish directly.
  r.listen(player::volumeControllerProvider, [weak](const auto&, const auto&) {
    if (auto self = weak.lock()) self->onVolumeChanged();
  });

  attached_ = std::make_unique<Attached>(r.read(logging::deviceRuntimeLoggerProvider));
  attached_->gateway = r.read(gatewayClientProvider);
  attached_->nowPlaying = r.read(player::nowPlayingNotifierProvider.notifier());
  attached_->volume = r.read(player::volumeControllerProvider.notifier());
  attached_->schedule = r.read(remoteSchedulePortProvider);
  attached_->stations = r.read(remoteStationPortProvider);
  attached_->diagnostics = r.read(remoteDiagnosticsPortProvider);
  attached_->health = r.read(remoteHealthPortProvider);
  attached_->support = r.read(remoteSupportPortProvider);
#ifdef YOSK_HAS_LIVE_LOG
  attached_->liveLog = r.read(liveLogSessionProvider);
#endif
  auto& a = *attached_;
  // Set before the command stream is opened, because support commands wait on this gate. Without a
  // support port it is false at once.
  reconcileGate_ = a.support ? a.support->reconcile() : async::Future<bool>::value(false);

  // The callback given to commands() runs the reconnect work, the one given to listen() receives
  // each command.
  a.commands = a.gateway
                   ->commands([weak] {
                     if (auto self = weak.lock()) self->onConnected();
                   })
                   .listen([weak](const v1::DeviceCommand& command) {
                     if (auto self = weak.lock()) self->route(command);
                   });

  // Passes false, so a change that makes no material difference to the state is not sent.
  auto publishNow = [weak](const auto&, const auto&) {
    if (auto self = weak.lock()) self->publish(false);
  };
  r.listen(player::nowPlayingNotifierProvider, publishNow);
  r.listen(player::playerPlaybackOptionsProvider, publishNow);
  if (a.stations) {
    a.stationChanges = a.stations->changes().listen([weak](const StationPlaybackState&) {
      if (auto self = weak.lock()) self->publish(false);
    });
  }
  if (a.support) {
    a.supportChanges = a.support->changes().listen([weak](const SupportStateView&) {
      if (auto self = weak.lock()) self->publish(false);
    });
  }
  // Passes true, so the state goes out at each interval even when nothing changed.
  a.heartbeat = async::Timer::periodic(r.read(deviceHeartbeatIntervalProvider), [weak] {
    if (auto self = weak.lock()) self->publish(true);
  });
  // The first state is sent at once and does not wait for the first heartbeat.
  publish(true);
}

// Builds the state afresh from the current player, options, stations and support, then sends it
// through the gateway. Does nothing without a link or once unmounted, so late timers and callbacks
// may call it.
void DeviceControl::publish(bool heartbeat) {
  if (!attached_ || !mounted()) return;
  const auto& a = *attached_;
  auto r = ref();
  const auto nowPlaying = r.read(player::nowPlayingNotifierProvider);
  const auto options = r.read(player::playerPlaybackOptionsProvider);
  // Full volume is reported until an engine exists. Two checks are needed: the provider may have
  // no value yet, and the value may be a null pointer.
  double volume = 1.0;
  const auto engine = r.read(player::audioEngineProvider);
  if (const auto* ready = engine.value(); ready && *ready) volume = (*ready)->volume();
  auto state = buildDeviceState(a.gateway->clientInstanceId(), a.nowPlaying->currentChannelId(), nowPlaying.settled(),
                                options, async::EventLoop::current().wallNow(),
                                a.stations ? a.stations->state() : StationPlaybackState{},
                                a.support ? a.support->state() : SupportStateView{}, volumePercentOf(volume));
  // The comparison is with the last state built for sending, whether or not that send succeeded. A
  // heartbeat skips it.
  if (!heartbeat && isSameMaterial(lastPublished_, state)) return;
  // Remembered even when the send fails: the heartbeat repairs it.
  lastPublished_ = state;
  detachLogged(a.gateway->publishState(state), "state publish");
}

void DeviceControl::onVolumeChanged() {
  if (!attached_) return;
  std::weak_ptr<DeviceControl> weak = weak_from_this();
  // The new timer takes the place of the previous one. When it fires, publish() reads the volume
  // as it is then, not as it was at the change.
  attached_->volumeDebounce = async::Timer::oneShot(kVolumeDebounce, [weak] {
    if (auto self = weak.lock()) self->publish(false);
  });
}

// Catches up on what may have been missed while offline. The steps start in this order but do not
// wait for each other's futures.
void DeviceControl::onConnected() {
  if (!attached_ || !mounted()) return;
  const auto& a = *attached_;
  auto r = ref();
  // Each step is started without waiting for the others, and one that
  // throws does not keep the later ones from starting.
  const auto step = [&a](const char* what, auto&& run) {
    // Catches only what is thrown while the step starts. A future that fails later is logged by
    // detachLogged().
    try {
      run();
    } catch (...) {
      a.logger.warn(kDispatchLogTag, std::string(what) + " failed", logging::LoggedError(std::current_exception()));
    }
  };
  step("support drain", [&] {
    if (!a.support) return;
    // Admission is closed before the drain, so that no new support work joins what is being
    // drained.
    a.support->closeAdmission();
    detachLogged(a.support->drain(), "support drain");
  });
  step("support reconcile", [&] {
    // Support commands from now on wait for this reconcile, while those already waiting hold their
    // copy of the earlier gate. If it fails, the commands waiting on it fail too and route() logs
    // them.
    if (a.support) reconcileGate_ = a.support->reconcile();
  });
#ifdef YOSK_HAS_CONSENT
  step("telemetry consent report", [&] {
    if (auto reporter = r.read(telemetryConsentReporterProvider)) {
      detachLogged(reporter->reportCurrent(), "telemetry consent report");
    }
  });
#endif
  step("own schedule refresh", [&] {
    if (a.schedule) detachLogged(a.schedule->refreshOwnSchedule(), "own schedule refresh");
  });
  step("station reconcile", [&] {
    if (a.stations) a.stations->reconcileOnReconnect();
  });
  step("prefetch notice", [&] {
    // The binding may not exist yet, so the notice waits for its future; a null binding is passed
    // over.
    auto queue = r.read(player::prefetch::queuePrefetchBindingProvider.future());
    detachLogged(queue.then([](const std::shared_ptr<player::prefetch::QueuePrefetchBinding>& binding) {
      if (binding) binding->notifyConnectivityRestored();
    }),
                 "queue prefetch notice");
    auto runway = r.read(player::prefetch::prefetchRunwayBindingProvider.future());
    detachLogged(runway.then([](const std::shared_ptr<player::prefetch::PrefetchRunwayBinding>& binding) {
      if (binding) binding->notifyConnectivityRestored();
    }),
                 "prefetch runway notice");
  });
  step("connectivity epoch", [&] { r.read(network::connectivityRestoredEpochProvider.notifier())->signalRestored(); });
  step("station connectivity notice", [&] {
    if (a.stations) a.stations->onConnectivityRestored();
  });
  step("playback connectivity notice", [&] { a.nowPlaying->onConnectivityRestored(); });
}

// The stream does not wait for a command to finish, so a slow one does not hold up the next. The
// logger and name are copied for the callback, which may run after the link is gone.
void DeviceControl::route(const v1::DeviceCommand& command) {
  if (!attached_) return;
  auto logger = attached_->logger;
  const auto name = commandTypeName(command.type());
  auto handling = async::futureOf([&] { return handle(weak_from_this(), command); });
  handling.catchError([logger, name](std::exception_ptr error) {
    logger.warn(kDispatchLogTag, "remote " + name + " failed", logging::LoggedError(error));
  });
}

async::Future<void> DeviceControl::handle(std::weak_ptr<DeviceControl> weak, v1::DeviceCommand command) {
  // The strong pointer is held only to read what the command needs and is dropped before each
  // wait, so a pending command does not delay this object's destruction.
  auto self = weak.lock();
  if (!self || !self->attached_) co_return;
  if (isSupportGatewayCommand(command)) {
    // The command holds its own reference, so it can finish on this port even if the link is taken
    // down meanwhile.
    auto support = self->attached_->support;
    if (!support) {
      self->attached_->logger.info(kDispatchLogTag, "remote " + commandTypeName(command.type()) +
                                                        " ignored: support sessions are not available on this Device");
      co_return;
    }
    auto gate = self->reconcileGate_;
    self.reset();  // not kept alive across the waits
    const bool reconciled = co_await gate;
    const auto type = command.type();
    const bool sessionCommand = type == v1::COMMAND_TYPE_REQUEST_SUPPORT_SESSION ||
                                type == v1::COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED ||
                                type == v1::COMMAND_TYPE_END_SUPPORT_SESSION;
    // After a successful reconcile, session commands go to handleGatewayCommand and other support
    // commands to execute. After an unsuccessful one, only commands of support origin go on, all
    // to execute; a session command of another origin is dropped.
    if (reconciled && sessionCommand) {
      // Work already under way is drained before the session's end is handled. A failing drain
      // fails the command, and the end is then not passed on.
      if (type == v1::COMMAND_TYPE_END_SUPPORT_SESSION) {
        support->closeAdmission();
        auto draining = support->drain();
        co_await draining;
      }
      auto handling = support->handleGatewayCommand(command);
      co_await handling;
    } else if (reconciled || command.origin() == v1::COMMAND_ORIGIN_YOSK_SUPPORT) {
      // Without a reconcile the executor finds no lease and answers so.
      auto executing = support->execute(command);
      co_await executing;
    } else {
      co_return;
    }
    // This path does not pass through dispatch(), so it publishes on its own, provided the object
    // still exists.
    if (auto again = weak.lock()) again->publish(false);
    co_return;
  }
  if (command.origin() == v1::COMMAND_ORIGIN_SCHEDULE) {
    // The queue is kept by its own pointer, as `self` is released before the wait. Each task locks
    // the weak pointer again when its turn comes and does nothing if the object has gone by then.
    auto queue = self->queue_;
    self.reset();
    auto queued = queue->run([weak, command]() -> async::Future<void> {
      auto turn = weak.lock();
      if (!turn) return async::Future<void>::value();
      return turn->dispatch(command);
    });
    co_await queued;
  } else {
    // Not queued: a pause from another origin acts at once, even while a schedule command is still
    // loading its channel.
    auto dispatching = self->dispatch(command);
    self.reset();
    co_await dispatching;
  }
}

// Needs a link, which dispatch() checks first. The ports are shared with the result, so a command
// under way can still use them after a teardown has released `attached_`.
DeviceCommandTargets DeviceControl::targets() const {
  const auto& a = *attached_;
  std::weak_ptr<DeviceControl> weak = std::const_pointer_cast<DeviceControl>(shared_from_this());
  std::function<void(int)> applyLiveLog;
#ifdef YOSK_HAS_LIVE_LOG
  // The callback owns the session, so it stays valid after the link is released. It is left empty
  // without a session, which applyDeviceCommand reports as not available.
  if (a.liveLog) applyLiveLog = [liveLog = a.liveLog](int seconds) { liveLog->apply(seconds); };
#endif
  return DeviceCommandTargets{
      .nowPlaying = a.nowPlaying,
      .volume = a.volume,
      .schedule = a.schedule,
      .stations = a.stations,
      .diagnostics = a.diagnostics,
      .applyLiveLog = std::move(applyLiveLog),
      .showTakeover =
          [weak](const std::string& reason) {
            if (auto self = weak.lock()) self->setState(self->state().copyWith(reason));
          },
      .logger = a.logger,
  };
}

async::Future<void> DeviceControl::dispatch(const v1::DeviceCommand& command) {
  // A schedule command whose turn comes after the teardown is dropped.
  if (!attached_) return async::Future<void>::value();
  auto applying = applyDeviceCommand(command, targets(), followUps_);
  std::weak_ptr<DeviceControl> weak = weak_from_this();
  // These commands have no reply of their own; the state published here shows their effect, and is
  // held back if nothing material changed.
  return applying.then([weak] {
    if (auto self = weak.lock()) self->publish(false);
  });
}

void DeviceControl::dismissTakeover() { setState(RemoteControlState{}); }

void DeviceControl::setKeepAwake(bool active) {
  // Only changes reach the host: two builds in a row that want it on make one call. Nothing is
  // sent before build() has read the keepalive.
  if (!keepalive_ || keepAwakeSent_ == active) return;
  keepAwakeSent_ = active;
  // Never fails: the keep-awake logs its own failure.
  async::detach(keepalive_->setActive(active));
}

void DeviceControl::detachLogged(async::Future<void> future, const std::string& what) const {
  std::optional<logging::ScopedAppLogger> logger;
  // Copied now, because the link may be gone when the failure arrives. Without a link the global
  // log is used.
  if (attached_) logger = attached_->logger;
  future.catchError([logger, what](std::exception_ptr error) {
    if (logger) {
      logger->warn(kDispatchLogTag, what + " failed", logging::LoggedError(error));
    } else {
      logging::Log::warn(kDispatchLogTag, what + " failed", logging::LoggedError(error));
    }
  });
}

async::Future<void> DeviceControl::closeRuntimeStreams() {
  // The wish ended with the link: never leave this player's keep-awake on.
  if (keepAwakeSent_ == true) setKeepAwake(false);
  // A second call finds no link and gets the teardown already started, so the support work is not
  // run twice.
  if (!attached_) return lastTeardown_;
  // Moved out before anything is cancelled: from here on publish(), route() and dispatch() see no
  // link, even if a cancel calls back into them.
  auto a = std::move(attached_);
  a->heartbeat.cancel();
  a->volumeDebounce.cancel();
  a->commands.cancel();  // stops the gateway loop
  a->stationChanges.cancel();
  a->supportChanges.cancel();
  if (a->support) a->support->closeAdmission();
  // `active_` tells the two reasons for a teardown apart: false once the token is lost, true when
  // a link with a valid token is closed or rebuilt.
  RuntimeResources resources{a->logger, a->support, a->health, a->liveLog, active_};
  auto logger = a->logger;
  // Releases the link's hold on the player, gateway and other ports now, ahead of the support
  // drain, which may take a while.
  a.reset();
  auto finishing = finishTeardown(std::move(resources));
  // The failure is logged and ends here, so whoever waits for lastTeardown_ is not failed by it.
  lastTeardown_ = finishing.catchError([logger](std::exception_ptr error) {
    logger.warn(kDispatchLogTag, "remote control teardown failed", logging::LoggedError(error));
  });
  return lastTeardown_;
}

// Takes the resources by value, because they must last across the waits. The order matters: drain
// first, then read the session's state, clean up after it, and stop the live log last.
async::Future<void> DeviceControl::finishTeardown(RuntimeResources resources) {
  const auto& logger = resources.logger;
  if (resources.support) {
    // attempt() turns a failure into a value, so a failed drain is logged and the steps after it
    // still run.
    auto draining = async::attempt([&] { return resources.support->drain(); });
    auto drained = co_await draining;
    if (drained.failed()) logger.warn(kDispatchLogTag, "support drain failed", logging::LoggedError(drained.error()));
    // Read after the drain, so that it shows the phase in which the drained work left the session.
    const auto view = resources.support->state();
    const bool inUse = view.phase == SupportPhase::active || view.phase == SupportPhase::restoring;
    if (inUse && view.sessionId) {
#ifdef YOSK_HAS_LIVE_LOG
      // Concerns only this session's temporary log; the log as a whole is stopped at the end.
      if (resources.liveLog) resources.liveLog->stopTemporary(*view.sessionId);
#endif
      if (resources.health) {
        // Ignored: the teardown goes on.
        auto purging = async::attempt([&] { return resources.health->purgeTemporarySupportSession(*view.sessionId); });
        co_await purging;
      }
      // With the token gone the session itself is ended. If the player is still paired, as when
      // the link is merely rebuilt, only the support playback is discarded and no end is requested
      // here.
      if (!resources.active) {
        auto ending = async::attempt([&] { return resources.support->endImmediatelyForUnpair(*view.sessionId); });
        auto ended = co_await ending;
        if (ended.failed()) {
          logger.warn(kDispatchLogTag, "support session end failed", logging::LoggedError(ended.error()));
        }
        auto discarding = async::attempt([&] { return resources.support->discardForLocalOverride(*view.sessionId); });
        auto discarded = co_await discarding;
        if (discarded.failed()) {
          logger.warn(kDispatchLogTag, "support playback discard failed", logging::LoggedError(discarded.error()));
        }
      }
    }
  }
#ifdef YOSK_HAS_LIVE_LOG
  // Reached with or without a support session, and also after a failed attempt above.
  if (resources.liveLog) resources.liveLog->stop();
#endif
}

}  // namespace yosk::gateway
