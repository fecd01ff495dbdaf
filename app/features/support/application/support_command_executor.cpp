#include "features/support/application/support_command_executor.h"

#include <algorithm>

#include "core/async/attempt.h"
#include "features/gateway/application/device_command_dispatch.h"
#include "features/support/data/support_session_mapping.h"
#include "gen/timestamps.h"

namespace yosk::support {

namespace v1 = music::v1;
using Status = SupportCommandResultStatus;
using Reason = SupportCommandResultReason;

std::optional<SupportSessionScope> requiredSupportScope(v1::CommandType type) {
  switch (type) {
    case v1::COMMAND_TYPE_PLAY:
    case v1::COMMAND_TYPE_PAUSE:
    case v1::COMMAND_TYPE_SKIP:
    case v1::COMMAND_TYPE_SET_CHANNEL:
    case v1::COMMAND_TYPE_SET_VOLUME:
    case v1::COMMAND_TYPE_SET_MODE:
    case v1::COMMAND_TYPE_SET_STATION:
      return SupportSessionScope::playbackControl;
    case v1::COMMAND_TYPE_REQUEST_DIAGNOSTICS:
      return SupportSessionScope::diagnostics;
    case v1::COMMAND_TYPE_SET_LIVE_LOG:
      return SupportSessionScope::liveLogs;
    default:
      return std::nullopt;
  }
}

SupportCommandExecutor::SupportCommandExecutor(std::shared_ptr<SupportSessionGateway> gateway,
                                               std::shared_ptr<SupportServerClock> clock,
                                               std::string clientInstanceId, LeaseReader lease, Ports ports)
    : gateway_(std::move(gateway)),
      clock_(std::move(clock)),
      clientInstanceId_(std::move(clientInstanceId)),
      lease_(std::move(lease)),
      ports_(std::move(ports)) {}

SupportCommandResult SupportCommandExecutor::resultFor(const v1::DeviceCommand& command, Status status, Reason reason,
                                                       Instant at) const {
  return SupportCommandResult{.commandId = command.command_id(),
                              .status = status,
                              .reason = reason,
                              .appliedAt = at,
                              .supportSessionId = command.support_session_id(),
                              .clientInstanceId = clientInstanceId_};
}

std::optional<SupportCommandResult> SupportCommandExecutor::validate(const v1::DeviceCommand& command) const {
  const auto now = clock_->serverNow();
  if (!now) return resultFor(command, Status::rejected, Reason::sessionExpired, clock_->localNow());
  const bool addressed = !command.command_id().empty() && !command.support_session_id().empty() &&
                         !command.target_client_instance_id().empty() &&
                         command.target_client_instance_id() == clientInstanceId_ &&
                         command.origin() == v1::COMMAND_ORIGIN_YOSK_SUPPORT && command.has_issued_at() &&
                         command.has_expires_at();
  if (!addressed) {
    const bool otherProcess = !command.target_client_instance_id().empty() &&
                              command.target_client_instance_id() != clientInstanceId_;
    return resultFor(command, Status::rejected, otherProcess ? Reason::processMismatch : Reason::sessionMissing, *now);
  }
  if (v1::toDateTime(command.expires_at()) <= *now) {
    return resultFor(command, Status::expired, Reason::sessionExpired, *now);
  }
  if (v1::toDateTime(command.issued_at()) > *now) {
    return resultFor(command, Status::rejected, Reason::sessionMissing, *now);
  }
  const auto lease = lease_ ? lease_() : std::nullopt;
  if (!lease || lease->session.id != command.support_session_id()) {
    return resultFor(command, Status::rejected, Reason::sessionMissing, *now);
  }
  const auto scope = requiredSupportScope(command.type());
  if (!scope) return resultFor(command, Status::rejected, Reason::unsupportedCommand, *now);
  const int wanted = scopeToProtocol(*scope);
  const auto& requested = command.requested_support_scopes();
  const bool asked = std::find(requested.begin(), requested.end(), wanted) != requested.end();
  if (asked && lease->permits(*scope, clientInstanceId_, *now)) return std::nullopt;
  return resultFor(command, Status::rejected, Reason::scopeMismatch, *now);
}

async::Future<SupportCommandResult> SupportCommandExecutor::execute(const v1::DeviceCommand& command) {
  const auto& id = command.command_id();
  if (auto it = rememberedById_.find(id); it != rememberedById_.end()) {
    return async::Future<SupportCommandResult>::value(it->second->asDuplicate());
  }
  if (auto it = inFlight_.find(id); it != inFlight_.end()) {
    return it->second.then([](const SupportCommandResult& result) { return result.asDuplicate(); });
  }
  auto running = run(command, generation_);
  if (!id.empty() && !running.isCompleted()) {
    inFlight_.emplace(id, running);
    std::weak_ptr<SupportCommandExecutor> weak = weak_from_this();
    running.onComplete([weak, id](const auto&) {
      if (auto self = weak.lock()) self->inFlight_.erase(id);
    });
  }
  return running;
}

async::Future<SupportCommandResult> SupportCommandExecutor::run(v1::DeviceCommand command, Generation g) {
  auto self = shared_from_this();
  if (auto rejection = validate(command)) {
    auto completing = complete(command, *rejection);
    co_return co_await completing;
  }
  const Instant t = clock_->serverNow().value_or(clock_->localNow());
  const auto lease = lease_ ? lease_() : std::nullopt;
  SupportCommandResult result;
  if (admissionOpen_ && g == generation_) {
    auto applying = async::attempt([&] { return apply(command, lease, t); });
    auto applied = co_await applying;
    const auto outcome = applied.failed() ? SupportActionOutcome::failed : applied.value();
    const Instant at = clock_->serverNow().value_or(t);
    switch (outcome) {
      case SupportActionOutcome::applied:
        result = admissionOpen_ && g == generation_ ? resultFor(command, Status::applied, Reason::none, at)
                                                    : resultFor(command, Status::rejected, Reason::localOverride, at);
        break;
      case SupportActionOutcome::unavailable:
        result = resultFor(command, Status::rejected,
                           command.type() == v1::COMMAND_TYPE_SET_STATION ? Reason::stationUnavailable
                                                                          : Reason::unsupportedCommand,
                           at);
        break;
      case SupportActionOutcome::failed:
        result = resultFor(command, Status::failed, Reason::applicationFailed, at);
        break;
    }
  } else {
    result = resultFor(command, Status::rejected, Reason::localOverride, t);
  }
  auto completing = complete(command, result);
  co_return co_await completing;
}

async::Future<SupportActionOutcome> SupportCommandExecutor::apply(const v1::DeviceCommand& command,
                                                                 const std::optional<SupportSessionLease>& lease,
                                                                 Instant t) {
  using Outcome = SupportActionOutcome;
  const auto unavailable = [] { return async::Future<Outcome>::value(Outcome::unavailable); };
  auto& playback = ports_.playback;
  switch (command.type()) {
    case v1::COMMAND_TYPE_PLAY:
      return playback ? playback->play() : unavailable();
    case v1::COMMAND_TYPE_PAUSE:
      return playback ? playback->pause() : unavailable();
    case v1::COMMAND_TYPE_SKIP:
      return playback ? playback->skip() : unavailable();
    case v1::COMMAND_TYPE_SET_VOLUME:
      return playback ? playback->setVolume(command.volume()) : unavailable();
    case v1::COMMAND_TYPE_SET_MODE: {
      const auto update = gateway::decodePlayModeUpdate(command);
      if (!update || !playback) return unavailable();
      return playback->setMode(update->loopMode, update->shuffle);
    }
    case v1::COMMAND_TYPE_SET_CHANNEL:
      if (command.channel_id().empty() || !playback) return unavailable();
      return playback->setChannel(command.channel_id());
    case v1::COMMAND_TYPE_SET_STATION:
      if (command.station_id().empty() || !ports_.station) return unavailable();
      return ports_.station(command.station_id(), command.station_version());
    case v1::COMMAND_TYPE_REQUEST_DIAGNOSTICS:
      return ports_.diagnostics ? ports_.diagnostics() : unavailable();
    case v1::COMMAND_TYPE_SET_LIVE_LOG: {
      if (!lease || !ports_.liveLog) return unavailable();
      const auto remaining = lease->session.expiresAt - t;
      if (remaining < std::chrono::microseconds(1)) return unavailable();
      const auto requested = std::chrono::microseconds(std::chrono::seconds(command.live_log_seconds()));
      const bool useRequested = requested > std::chrono::microseconds::zero() && requested <= remaining;
      return ports_.liveLog(useRequested ? requested : remaining);
    }
    default:
      return unavailable();
  }
}

async::Future<SupportCommandResult> SupportCommandExecutor::complete(const v1::DeviceCommand& command,
                                                                    SupportCommandResult result) {
  const bool answerable = !command.command_id().empty() && !command.support_session_id().empty() &&
                          command.target_client_instance_id() == clientInstanceId_;
  if (!answerable) return async::Future<SupportCommandResult>::value(std::move(result));
  remember(result);
  return gateway_->publishResult(result);
}

void SupportCommandExecutor::remember(const SupportCommandResult& result) {
  if (auto it = rememberedById_.find(result.commandId); it != rememberedById_.end()) {
    remembered_.erase(it->second);
    rememberedById_.erase(it);
  }
  remembered_.push_back(result);
  rememberedById_[result.commandId] = std::prev(remembered_.end());
  while (remembered_.size() > kRememberedResults) {
    rememberedById_.erase(remembered_.front().commandId);
    remembered_.pop_front();
  }
}

async::Future<void> SupportCommandExecutor::drain() {
  auto self = shared_from_this();
  while (!inFlight_.empty()) {
    std::vector<async::Future<void>> running;
    for (const auto& [id, future] : inFlight_) running.push_back(future.then([](const SupportCommandResult&) {}));
    auto waiting = async::Future<void>::all(std::move(running));
    co_await waiting;
  }
}

}  // namespace yosk::support
