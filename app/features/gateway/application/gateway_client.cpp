#include "features/gateway/application/gateway_client.h"

#include <cstdio>

#include "core/async/event_loop.h"
#include "core/utils/errors.h"
#include "features/gateway/data/gateway_error_category.h"
#include "gen/service_clients.h"
#include "gen/timestamps.h"

namespace yosk::gateway {

namespace v1 = music::v1;
namespace Gateway = v1::DeviceGatewayService;

namespace {

constexpr const char* kTag = "gateway.client";
constexpr const char* kLiveLogTag = "gateway.livelog";

// Runs a unary call; a transport that throws instead of failing its future
// fails the result the same way.
template <class Req, class Resp>
async::Future<Resp> call(const std::shared_ptr<rpc::Transport>& transport, const v1::Method<Req, Resp>& method,
                         Req request, rpc::CallOptions options = {}) {
  try {
    return v1::callUnary(*transport, method, request, std::move(options));
  } catch (...) {
    return async::Future<Resp>::error(std::current_exception());
  }
}

}  // namespace

std::string gatewayIdleMessage(std::chrono::microseconds limit) {
  const long long total = limit.count();
  const long long hours = total / 3'600'000'000LL;
  const long long minutes = total / 60'000'000LL % 60;
  const long long seconds = total / 1'000'000LL % 60;
  const long long micros = total % 1'000'000LL;
  char text[64];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%06lld", hours, minutes, seconds, micros);
  return std::string("no stream event within ") + text;
}

struct GatewayClient::Shared {
  Shared(std::shared_ptr<rpc::Transport> t, logging::ScopedAppLogger l, std::string id, Options o)
      : transport(std::move(t)),
        logger(std::move(l)),
        clientInstanceId(id),
        options(std::move(o)),
        current(GatewayConnectionSnapshot::initial(std::move(id))) {}

  std::shared_ptr<rpc::Transport> transport;
  logging::ScopedAppLogger logger;
  std::string clientInstanceId;
  Options options;
  GatewayConnectionSnapshot current;
  async::StreamController<GatewayConnectionSnapshot> snapshots =
      async::StreamController<GatewayConnectionSnapshot>::broadcast(true);
  std::weak_ptr<ConnectionLoop> active;

  void publish(const GatewayConnectionSnapshot::Changes& changes) {
    current = current.copyWith(changes);
    if (!snapshots.isClosed()) snapshots.add(current);
  }
};

// One run of the connection loop, from the listen of a command stream to its
// cancel. Every callback it hands out holds it weakly and carries the number
// of the connection it was made for, so that late events of an ended
// connection change nothing.
class GatewayClient::ConnectionLoop : public std::enable_shared_from_this<ConnectionLoop> {
 public:
  ConnectionLoop(std::shared_ptr<Shared> shared, std::function<void()> onConnected,
                 async::WeakStreamController<DeviceCommand> out)
      : shared_(std::move(shared)),
        onConnected_(std::move(onConnected)),
        out_(std::move(out)),
        loop_(&async::EventLoop::current()),
        backoff_(shared_->options.backoffBase, shared_->options.backoffMaximum, shared_->options.random) {}

  void start() {
    if (started_) return;
    started_ = true;
    auto self = shared_from_this();
    if (auto previous = shared_->active.lock(); previous && previous != self) previous->stop();
    shared_->active = self;
    // The stream stays alive while it is being read, whoever holds it.
    pinned_ = out_.lock();
    startConnection();
  }

  // A cancel: no snapshot, no further connection.
  void stop() {
    if (stopped_) return;
    auto self = shared_from_this();
    stopped_ = true;
    open_ = false;
    cancelTimer(watchdog_);
    cancelTimer(backoffTimer_);
    if (abort_) abort_->abort(std::make_exception_ptr(ConnectError(ConnectCode::canceled, "gateway stream cancelled")));
    auto subscription = std::move(subscription_);
    subscription.cancel();
    if (shared_->active.lock() == self) shared_->active.reset();
    pinned_.reset();
  }

 private:
  void startConnection() {
    if (stopped_) return;
    const std::uint64_t id = ++connection_;
    abort_.emplace();
    firstFrame_ = true;
    open_ = true;
    shared_->publish({.state = GatewayConnectionState::connecting});
    if (stopped_ || id != connection_) return;
    armWatchdog(id);

    v1::SubscribeRequest request;
    request.set_client_instance_id(shared_->clientInstanceId);
    rpc::CallOptions options;
    options.signal = abort_->signal();
    std::optional<async::Future<async::Stream<v1::SubscribeResponse>>> opening;
    try {
      opening.emplace(v1::openServerStream(*shared_->transport, Gateway::Subscribe, request, std::move(options)));
    } catch (...) {
      finish(id, std::current_exception());
      return;
    }
    std::weak_ptr<ConnectionLoop> weak = weak_from_this();
    opening->onComplete([weak, id](const async::Future<async::Stream<v1::SubscribeResponse>>& opened) {
      auto self = weak.lock();
      const bool current = self && id == self->connection_ && self->open_;
      if (opened.hasError()) {
        const auto error = opened.errorPtr();
        if (current) self->finish(id, error);
        return;
      }
      // A stream opened for an ended connection is dropped unread, which
      // releases its request.
      if (current) self->read(id, opened.get());
    });
  }

  void read(std::uint64_t id, const async::Stream<v1::SubscribeResponse>& frames) {
    std::weak_ptr<ConnectionLoop> weak = weak_from_this();
    subscription_ = frames.listen(
        [weak, id](const v1::SubscribeResponse& frame) {
          if (auto self = weak.lock()) self->onFrame(id, frame);
        },
        [weak, id](std::exception_ptr error) {
          if (auto self = weak.lock()) self->finish(id, error);
        },
        [weak, id] {
          if (auto self = weak.lock()) self->finish(id, nullptr);
        });
  }

  void onFrame(std::uint64_t id, const v1::SubscribeResponse& frame) {
    if (id != connection_ || !open_) return;
    auto self = shared_from_this();
    backoff_.reset();
    armWatchdog(id);
    const auto now = loop_->wallNow();
    GatewayConnectionSnapshot::Changes changes{.state = GatewayConnectionState::connected,
                                               .lastFrameAt = now,
                                               .lastDisconnectCategory = GatewayDisconnectCategory::none};
    if (frame.has_command()) {
      changes.lastCommandAt = now;
    } else {
      changes.lastKeepaliveAt = now;
    }
    shared_->publish(changes);
    if (frame.has_health_diagnostics_policy()) {
      shared_->publish({.periodicHealthEnabled = frame.health_diagnostics_policy().periodic_health_enabled()});
    }
    if (firstFrame_) {
      firstFrame_ = false;
      shared_->logger.info(kTag, "gateway subscribe stream established");
      try {
        if (onConnected_) onConnected_();
      } catch (...) {
        shared_->logger.warn(kTag, "gateway onConnected failed", logging::LoggedError(std::current_exception()));
      }
    }
    if (stopped_ || id != connection_ || !open_) return;
    if (!frame.has_command()) return;
    if (auto out = out_.lock(); out && !out->isClosed()) out->add(frame.command());
  }

  // The end of connection `id`: `error` is null for a plain end by the service.
  void finish(std::uint64_t id, std::exception_ptr error) {
    if (id != connection_ || !open_) return;
    auto self = shared_from_this();
    open_ = false;
    cancelTimer(watchdog_);
    auto subscription = std::move(subscription_);
    subscription.cancel();
    if (!stopped_) {
      const auto category = gatewayDisconnectCategoryOf(
          error ? error : std::make_exception_ptr(GatewayConnectionClosed()));
      shared_->publish({.state = GatewayConnectionState::reconnecting, .lastDisconnectCategory = category});
      if (error) {
        shared_->logger.warn(kTag, "gateway subscribe dropped; will reconnect", logging::LoggedError(error));
      }
    }
    if (abort_ && !abort_->signal().aborted()) {
      abort_->abort(std::make_exception_ptr(ConnectError(ConnectCode::canceled, "gateway connection released")));
    }
    if (stopped_) return;
    const auto wait = backoff_.next();
    std::weak_ptr<ConnectionLoop> weak = weak_from_this();
    backoffTimer_ = loop_->startTimer(wait, [weak] {
      auto me = weak.lock();
      if (!me) return;
      me->backoffTimer_.reset();
      me->startConnection();
    });
  }

  void armWatchdog(std::uint64_t id) {
    cancelTimer(watchdog_);
    std::weak_ptr<ConnectionLoop> weak = weak_from_this();
    const auto limit = shared_->options.idleTimeLimit;
    watchdog_ = loop_->startTimer(limit, [weak, id, limit] {
      auto self = weak.lock();
      if (!self || id != self->connection_ || !self->open_) return;
      self->watchdog_.reset();
      const auto error = std::make_exception_ptr(ConnectError(
          ConnectCode::deadlineExceeded, gatewayIdleMessage(std::chrono::duration_cast<std::chrono::microseconds>(limit))));
      self->abort_->abort(error);
      // A transport that ends the stream on the abort has already reached
      // finish; this covers one that does not.
      self->finish(id, error);
    });
  }

  void cancelTimer(std::optional<async::TimerId>& timer) {
    if (timer) loop_->cancelTimer(*timer);
    timer.reset();
  }

  std::shared_ptr<Shared> shared_;
  std::function<void()> onConnected_;
  async::WeakStreamController<DeviceCommand> out_;
  std::optional<async::StreamController<DeviceCommand>> pinned_;
  async::EventLoop* loop_;
  ReconnectBackoff backoff_;
  std::optional<rpc::AbortController> abort_;
  async::Subscription subscription_;
  std::optional<async::TimerId> watchdog_;
  std::optional<async::TimerId> backoffTimer_;
  std::uint64_t connection_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  bool open_ = false;
  bool firstFrame_ = true;
};

GatewayClient::GatewayClient(std::shared_ptr<rpc::Transport> transport, logging::ScopedAppLogger logger,
                             std::string clientInstanceId, Options options)
    : shared_(std::make_shared<Shared>(std::move(transport), std::move(logger), std::move(clientInstanceId),
                                       std::move(options))) {
  if (!shared_->transport) throw ArgumentError("transport", "must not be null");
}

GatewayClient::~GatewayClient() {
  if (auto loop = shared_->active.lock()) loop->stop();
}

async::Stream<DeviceCommand> GatewayClient::commands(std::function<void()> onConnected) {
  auto out = async::StreamController<DeviceCommand>::singleSubscription(true);
  auto loop = std::make_shared<ConnectionLoop>(shared_, std::move(onConnected), out.weak());
  out.setOnListen([loop] { loop->start(); });
  out.setOnCancel([loop] { loop->stop(); });
  return out.stream();
}

async::Stream<GatewayConnectionSnapshot> GatewayClient::connectionSnapshots() const {
  return shared_->snapshots.stream();
}

async::Stream<GatewayConnectionSnapshot> GatewayClient::currentAndLaterSnapshots() const {
  auto out = async::StreamController<GatewayConnectionSnapshot>::singleSubscription(true);
  out.add(shared_->current);
  if (shared_->snapshots.isClosed()) {
    out.close();
    return out.stream();
  }
  // The forwarding listener holds the result's controller: nothing else does
  // once the result is listened to. It lets go when the result's listener
  // cancels or the snapshot stream ends.
  auto upstream = std::make_shared<async::Subscription>(shared_->snapshots.stream().listen(
      [out](const GatewayConnectionSnapshot& snapshot) {
        if (!out.isClosed()) out.add(snapshot);
      },
      {},
      [out] { out.close(); }));
  out.setOnCancel([upstream] { upstream->cancel(); });
  return out.stream();
}

const GatewayConnectionSnapshot& GatewayClient::snapshot() const { return shared_->current; }

const std::string& GatewayClient::clientInstanceId() const { return shared_->clientInstanceId; }

const logging::ScopedAppLogger& GatewayClient::logger() const { return shared_->logger; }

async::Future<void> GatewayClient::dispose() {
  shared_->snapshots.close();
  return async::Future<void>::value();
}

async::Future<void> GatewayClient::publishState(const v1::DeviceState& state) {
  v1::PublishStateRequest request;
  *request.mutable_state() = state;
  auto shared = shared_;
  return call(shared->transport, Gateway::PublishState, std::move(request))
      .then([](const v1::PublishStateResponse&) {})
      .catchError([shared](std::exception_ptr error) {
        shared->logger.warn(kTag, "gateway publishState failed (will retry on next heartbeat)",
                            logging::LoggedError(error));
      });
}

async::Future<v1::CommandResult> GatewayClient::publishCommandResult(const v1::CommandResult& result) {
  v1::PublishCommandResultRequest request;
  *request.mutable_result() = result;
  return call(shared_->transport, Gateway::PublishCommandResult, std::move(request))
      .then([](const v1::PublishCommandResultResponse& response) {
        if (!response.has_result()) throw StateError("support command result omitted result");
        return response.result();
      });
}

async::Future<GatewayLogPublishResult> GatewayClient::publishLogs(const std::vector<v1::LogLine>& lines,
                                                                  std::int32_t dropped) {
  v1::PublishLogsRequest request;
  for (const auto& line : lines) *request.add_lines() = line;
  request.set_dropped(dropped);
  request.set_client_instance_id(shared_->clientInstanceId);
  const auto limit = shared_->options.logPublishTimeLimit;
  rpc::AbortController abort;
  rpc::CallOptions options;
  options.timeout = limit;
  options.signal = abort.signal();
  auto shared = shared_;
  // The loop's own time limit holds also where a transport ignores the option.
  return call(shared->transport, Gateway::PublishLogs, std::move(request), std::move(options))
      .timeout(limit)
      .then([](const v1::PublishLogsResponse& response) { return GatewayLogPublishResult{true, response.live()}; })
      .catchError([shared, abort](std::exception_ptr error) {
        abort.abort(error);
        shared->logger.warn(kLiveLogTag, "gateway publishLogs failed (batch dropped)", logging::LoggedError(error));
        return GatewayLogPublishResult{false, true};
      });
}

async::Future<bool> GatewayClient::reportTelemetryConsent(std::int64_t revision,
                                                          v1::DeviceTelemetryConsentState state) {
  v1::ReportDeviceTelemetryConsentRequest request;
  request.set_state(state);
  request.set_client_instance_id(shared_->clientInstanceId);
  request.set_revision(revision);
  auto shared = shared_;
  return call(shared->transport, Gateway::ReportDeviceTelemetryConsent, std::move(request))
      .then([](const v1::ReportDeviceTelemetryConsentResponse&) { return true; })
      .catchError([shared](std::exception_ptr error) {
        shared->logger.warn(kTag, "gateway telemetry consent report failed", logging::LoggedError(error));
        return false;
      });
}

async::Future<std::optional<v1::SupportSession>> GatewayClient::getSupportSession(const std::string& sessionId) {
  v1::GetSupportSessionRequest request;
  request.set_session_id(sessionId);
  return call(shared_->transport, Gateway::GetSupportSession, std::move(request))
      .then([](const v1::GetSupportSessionResponse& response) -> std::optional<v1::SupportSession> {
        if (!response.has_session()) return std::nullopt;
        return response.session();
      });
}

async::Future<v1::SupportSession> GatewayClient::respondSupportSession(
    bool approve, const std::vector<v1::SupportSessionScope>& approvedScopes, const std::string& sessionId) {
  v1::RespondSupportSessionRequest request;
  request.set_session_id(sessionId);
  request.set_approve(approve);
  for (auto scope : approvedScopes) request.add_approved_scopes(scope);
  return call(shared_->transport, Gateway::RespondSupportSession, std::move(request))
      .then([](const v1::RespondSupportSessionResponse& response) {
        if (!response.has_session()) throw StateError("support response omitted session");
        return response.session();
      });
}

async::Future<v1::SupportSession> GatewayClient::endSupportSession(v1::SupportSessionEndReason reason,
                                                                   const std::string& sessionId) {
  v1::EndSupportSessionRequest request;
  request.set_session_id(sessionId);
  request.set_reason(reason);
  request.set_client_instance_id(shared_->clientInstanceId);
  return call(shared_->transport, Gateway::EndSupportSession, std::move(request))
      .then([](const v1::EndSupportSessionResponse& response) {
        if (!response.has_session()) throw StateError("support end omitted session");
        return response.session();
      });
}

async::Future<GatewaySupportSessionReconciliation> GatewayClient::reconcileSupportSession() {
  v1::ReconcileSupportSessionRequest request;
  request.set_client_instance_id(shared_->clientInstanceId);
  return call(shared_->transport, Gateway::ReconcileSupportSession, std::move(request))
      .then([](const v1::ReconcileSupportSessionResponse& response) {
        if (!response.has_server_time()) throw StateError("support reconciliation omitted server time");
        GatewaySupportSessionReconciliation reconciliation;
        reconciliation.serverTime = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            v1::toDateTime(response.server_time()));
        reconciliation.localTime = async::EventLoop::current().wallNow();
        if (response.has_session()) reconciliation.session = response.session();
        return reconciliation;
      });
}

}  // namespace yosk::gateway
