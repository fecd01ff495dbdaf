#pragma once
// Live logs: for a limited time a player streams its own log records to the
// service as they are written. The session decides whether a request may run
// (standing telemetry consent, or a temporary support session), replays the
// recent records and hooks a publisher into the process logger; the
// publisher filters, queues and batches records and sends them.
//
// Loop thread only. Neither class ever throws to its caller after
// construction: a failed batch is counted as dropped and the session runs on.
// Everything the session logs goes under kLiveLogTag, which the publisher
// never sends, so that its own messages and publish failures never feed back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/gateway/application/gateway_client.h"
#include "gen/service_descriptors.h"

namespace yosk::gateway {

inline constexpr const char* kLiveLogTag = "gateway.livelog";

enum class LiveLogAuthorizationBasis { standingTelemetry, temporarySupportSession };

// What admitted a running live log: standing consent, or one support session.
class LiveLogAuthorization {
 public:
  static LiveLogAuthorization standing() { return LiveLogAuthorization(LiveLogAuthorizationBasis::standingTelemetry, {}); }
  static LiveLogAuthorization temporary(std::string supportSessionId) {
    return LiveLogAuthorization(LiveLogAuthorizationBasis::temporarySupportSession, std::move(supportSessionId));
  }

  LiveLogAuthorizationBasis basis() const { return basis_; }
  // Empty for the standing basis.
  const std::string& supportSessionId() const { return supportSessionId_; }

  bool operator==(const LiveLogAuthorization&) const = default;

 private:
  LiveLogAuthorization(LiveLogAuthorizationBasis basis, std::string supportSessionId)
      : basis_(basis), supportSessionId_(std::move(supportSessionId)) {}
  LiveLogAuthorizationBasis basis_;
  std::string supportSessionId_;
};

// Sends one batch; answers (delivered, live). Bound to GatewayClient::publishLogs,
// which never fails; an error here still counts as not delivered.
using LiveLogPublish =
    std::function<async::Future<GatewayLogPublishResult>(const std::vector<music::v1::LogLine>& lines, std::int32_t dropped)>;
// Logs a failure of the publisher's own detached work at warn level.
using LiveLogFailureReport = std::function<void(const std::string& message, logging::OptionalError error)>;

// The record as the service reads it: UTC time, protocol level, tag, and the
// message with " | error: <error text>" appended when the record has one. The
// stack trace stays local.
music::v1::LogLine toLogLine(const logging::LogRecord& record);

class LiveLogPublisher : public logging::LogSink, public std::enable_shared_from_this<LiveLogPublisher> {
 public:
  static constexpr std::chrono::milliseconds kFlushDelay{300};
  static constexpr std::size_t kBatchSize = 50;

  struct Options {
    std::chrono::milliseconds flushDelay = kFlushDelay;
    std::size_t batchSize = kBatchSize;  // also the most records kept waiting
  };

  // ArgumentError "provenance" unless the provenance is a device's.
  // `allows` re-checks the authorisation before every record and batch;
  // `onStop` ends the session when the service answers live = false.
  // `report` defaults to a warning through the installed logger.
  LiveLogPublisher(logging::LogProvenance provenance, std::optional<logging::OwnedHostBinding> binding,
                   LiveLogPublish publish, std::function<bool()> allows, std::function<void()> onStop,
                   Options options, LiveLogFailureReport report = {});
  LiveLogPublisher(logging::LogProvenance provenance, std::optional<logging::OwnedHostBinding> binding,
                   LiveLogPublish publish, std::function<bool()> allows, std::function<void()> onStop)
      : LiveLogPublisher(std::move(provenance), std::move(binding), std::move(publish), std::move(allows),
                         std::move(onStop), Options{}) {}

  // Queues a record of this player (others, and kLiveLogTag's, are ignored);
  // keeps the newest batchSize, counting the rest as dropped. A full queue
  // flushes at once, otherwise a flush follows within flushDelay.
  void add(const logging::LogRecord& record) override;
  // Sends batches until the queue is empty; joins nothing and returns at
  // once when a flush already runs (that one takes the new records).
  async::Future<void> flush();
  // Terminal: forgets what is queued; later records are ignored.
  void close();

  bool isClosed() const { return closed_; }
  std::size_t queued() const { return queue_.size(); }
  std::int32_t dropped() const { return dropped_; }

 private:
  // Sends batches while there are records; answers live.
  async::Future<bool> drain();
  // Sends the front batch; answers live.
  async::Future<bool> publishBatch();
  void flushDetached();

  logging::LogProvenance provenance_;
  std::optional<logging::OwnedHostBinding> binding_;
  LiveLogPublish publish_;
  std::function<bool()> allows_;
  std::function<void()> onStop_;
  Options options_;
  LiveLogFailureReport report_;
  std::deque<logging::LogRecord> queue_;
  std::int32_t dropped_ = 0;
  async::Timer flushTimer_;
  bool flushing_ = false;
  bool closed_ = false;
};

class LiveLogSession : public std::enable_shared_from_this<LiveLogSession> {
 public:
  using StandingConsentReader = std::function<bool()>;
  using TemporaryCheck = std::function<bool(const std::string& supportSessionId)>;
  // The process logger, or null while logging is not installed.
  using LoggerAccessor = std::function<std::shared_ptr<logging::AppLogger>()>;

  // ArgumentError "provenance" unless the provenance is a device's.
  LiveLogSession(logging::LogProvenance provenance, std::optional<logging::OwnedHostBinding> binding,
                 LiveLogPublish publish, StandingConsentReader standingConsent, TemporaryCheck temporaryCheck,
                 LoggerAccessor logger, LiveLogPublisher::Options publisherOptions = {});
  ~LiveLogSession();
  LiveLogSession(const LiveLogSession&) = delete;
  LiveLogSession& operator=(const LiveLogSession&) = delete;

  // A remote request: seconds > 0 runs a standing session that long; 0 or
  // less stops whatever runs, a temporary session included.
  void apply(int seconds);
  void start(std::chrono::milliseconds duration);
  // Does nothing for an empty session id.
  void startTemporary(std::chrono::milliseconds duration, const std::string& supportSessionId);
  void stop();
  // Stops only a temporary session of that support session.
  void stopTemporary(const std::string& supportSessionId);

  bool isTemporarySession(const std::string& supportSessionId) const;
  bool usesStandingTelemetry() const;
  bool isRunning() const { return publisher_ != nullptr; }
  const std::optional<LiveLogAuthorization>& authorization() const { return authorization_; }

 private:
  void begin(std::chrono::milliseconds duration, const LiveLogAuthorization& authorization);
  bool allows(const LiveLogAuthorization& authorization) const;
  void info(const std::shared_ptr<logging::AppLogger>& logger, const std::string& message) const;

  logging::LogProvenance provenance_;
  std::optional<logging::OwnedHostBinding> binding_;
  LiveLogPublish publish_;
  StandingConsentReader standingConsent_;
  TemporaryCheck temporaryCheck_;
  LoggerAccessor logger_;
  LiveLogPublisher::Options publisherOptions_;
  std::shared_ptr<LiveLogPublisher> publisher_;
  // The logger the publisher was registered with, to unregister it there.
  std::weak_ptr<logging::AppLogger> publisherLogger_;
  async::Timer stopTimer_;
  std::optional<LiveLogAuthorization> authorization_;
};

}  // namespace yosk::gateway
