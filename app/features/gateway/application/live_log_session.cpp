#include "features/gateway/application/live_log_session.h"

#include <algorithm>
#include <utility>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "gen/timestamps.h"

namespace yosk::gateway {

namespace v1 = music::v1;

namespace {

v1::LogLevel protocolLevel(logging::LogLevel level) {
  switch (level) {
    case logging::LogLevel::debug:
      return v1::LOG_LEVEL_DEBUG;
    case logging::LogLevel::info:
      return v1::LOG_LEVEL_INFO;
    case logging::LogLevel::warn:
      return v1::LOG_LEVEL_WARN;
    case logging::LogLevel::error:
      return v1::LOG_LEVEL_ERROR;
  }
  return v1::LOG_LEVEL_UNSPECIFIED;
}

void requireDevice(const logging::LogProvenance& provenance, const char* message) {
  if (provenance.kind != logging::LogProvenanceKind::device) throw ArgumentError("provenance", message);
}

}  // namespace

v1::LogLine toLogLine(const logging::LogRecord& record) {
  v1::LogLine line;
  *line.mutable_at() = v1::fromDateTime(record.time);
  line.set_level(protocolLevel(record.level));
  line.set_tag(record.tag);
  line.set_message(record.error ? record.message + " | error: " + *record.error : record.message);
  return line;
}

// --- publisher ---

LiveLogPublisher::LiveLogPublisher(logging::LogProvenance provenance,
                                   std::optional<logging::OwnedHostBinding> binding, LiveLogPublish publish,
                                   std::function<bool()> allows, std::function<void()> onStop, Options options,
                                   LiveLogFailureReport report)
    : provenance_(std::move(provenance)),
      binding_(std::move(binding)),
      publish_(std::move(publish)),
      allows_(std::move(allows)),
      onStop_(std::move(onStop)),
      options_(options),
      report_(std::move(report)) {
  requireDevice(provenance_, "Live logging requires Device provenance");
  if (options_.batchSize == 0) options_.batchSize = 1;
  if (!report_) {
    report_ = [provenance = provenance_](const std::string& message, logging::OptionalError error) {
      if (auto logger = logging::AppLogger::installed()) logger->scoped(provenance).warn(kLiveLogTag, message, error);
    };
  }
}

void LiveLogPublisher::add(const logging::LogRecord& record) {
  if (closed_ || record.tag == kLiveLogTag) return;
  if (!logging::ownsLogProvenance(record.provenance, provenance_, binding_)) return;
  if (!allows_()) return;
  queue_.push_back(record);
  while (queue_.size() > options_.batchSize) {
    queue_.pop_front();
    ++dropped_;
  }
  if (queue_.size() == options_.batchSize) {
    flushDetached();
  } else if (!flushTimer_.isActive()) {
    std::weak_ptr<LiveLogPublisher> weak = weak_from_this();
    flushTimer_ = async::Timer::oneShot(options_.flushDelay, [weak] {
      if (auto publisher = weak.lock()) publisher->flushDetached();
    });
  }
}

void LiveLogPublisher::flushDetached() {
  auto flushing = flush();
  flushing.onComplete([report = report_](const async::Future<void>& done) {
    if (done.hasError()) report("live log flush failed", done.errorPtr());
  });
}

async::Future<void> LiveLogPublisher::flush() {
  flushTimer_.cancel();
  if (flushing_) co_return;
  auto self = shared_from_this();
  flushing_ = true;
  auto draining = async::attempt(drain());
  auto drained = co_await draining;
  flushing_ = false;
  drained.rethrowIfFailed();
  if (!drained.value()) onStop_();
}

async::Future<bool> LiveLogPublisher::drain() {
  auto self = shared_from_this();
  while (!closed_ && !queue_.empty()) {
    if (!allows_()) {
      queue_.clear();
      co_return true;
    }
    auto publishing = publishBatch();
    const bool live = co_await publishing;
    if (!live) co_return false;
  }
  co_return true;
}

async::Future<bool> LiveLogPublisher::publishBatch() {
  auto self = shared_from_this();
  std::vector<v1::LogLine> lines;
  const std::size_t count = std::min(options_.batchSize, queue_.size());
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(toLogLine(queue_.front()));
    queue_.pop_front();
  }
  const std::int32_t dropped = dropped_;
  dropped_ = 0;
  auto publishing = async::attempt([&] { return publish_(lines, dropped); });
  auto published = co_await publishing;
  const GatewayLogPublishResult result =
      published.failed() ? GatewayLogPublishResult{false, true} : published.value();
  if (!result.delivered && !closed_) dropped_ += dropped + static_cast<std::int32_t>(lines.size());
  co_return result.live;
}

void LiveLogPublisher::close() {
  closed_ = true;
  flushTimer_.cancel();
  queue_.clear();
  dropped_ = 0;
}

// --- session ---

LiveLogSession::LiveLogSession(logging::LogProvenance provenance, std::optional<logging::OwnedHostBinding> binding,
                               LiveLogPublish publish, StandingConsentReader standingConsent,
                               TemporaryCheck temporaryCheck, LoggerAccessor logger,
                               LiveLogPublisher::Options publisherOptions)
    : provenance_(std::move(provenance)),
      binding_(std::move(binding)),
      publish_(std::move(publish)),
      standingConsent_(std::move(standingConsent)),
      temporaryCheck_(std::move(temporaryCheck)),
      logger_(std::move(logger)),
      publisherOptions_(publisherOptions) {
  requireDevice(provenance_, "Live log sessions require Device provenance");
}

LiveLogSession::~LiveLogSession() {
  // Quietly: a session that is still running here was never stopped, and
  // the logger must not keep its publisher.
  if (!publisher_) return;
  if (auto logger = publisherLogger_.lock()) logger->removeSink(publisher_);
  publisher_->close();
}

void LiveLogSession::apply(int seconds) {
  if (seconds > 0) {
    start(std::chrono::seconds(seconds));
  } else {
    stop();
  }
}

void LiveLogSession::start(std::chrono::milliseconds duration) { begin(duration, LiveLogAuthorization::standing()); }

void LiveLogSession::startTemporary(std::chrono::milliseconds duration, const std::string& supportSessionId) {
  if (supportSessionId.empty()) return;
  begin(duration, LiveLogAuthorization::temporary(supportSessionId));
}

bool LiveLogSession::allows(const LiveLogAuthorization& authorization) const {
  if (authorization.basis() == LiveLogAuthorizationBasis::standingTelemetry) return standingConsent_();
  return temporaryCheck_(authorization.supportSessionId());
}

void LiveLogSession::begin(std::chrono::milliseconds duration, const LiveLogAuthorization& authorization) {
  if (duration.count() <= 0 || !allows(authorization)) {
    info(logger_(), "live log request ignored: diagnostic consent not granted");
    return;
  }
  auto logger = logger_();
  if (!logger) return;
  stop();

  authorization_ = authorization;
  std::weak_ptr<LiveLogSession> weak = weak_from_this();
  // Filled once the publisher exists: its on-stop ends the session only while
  // it is the running publisher, so that a late answer to a replaced one
  // cannot end the session that replaced it.
  auto mine = std::make_shared<std::weak_ptr<LiveLogPublisher>>();
  auto publisher = std::make_shared<LiveLogPublisher>(
      provenance_, binding_, publish_,
      [weak, authorization] {
        auto session = weak.lock();
        return session && session->allows(authorization);
      },
      [weak, mine] {
        auto session = weak.lock();
        if (session && session->publisher_ && session->publisher_ == mine->lock()) session->stop();
      },
      publisherOptions_,
      [logger = std::weak_ptr<logging::AppLogger>(logger), provenance = provenance_](const std::string& message,
                                                                                     logging::OptionalError error) {
        if (auto l = logger.lock()) l->scoped(provenance).warn(kLiveLogTag, message, error);
      });
  *mine = publisher;
  publisher_ = publisher;
  publisherLogger_ = logger;

  const auto recent = logger->recent(provenance_, binding_);
  logger->addSink(publisher);
  for (const auto& record : recent) publisher->add(record);

  stopTimer_ = async::Timer::oneShot(duration, [weak] {
    if (auto session = weak.lock()) session->stop();
  });
  info(logger, "live log session started for " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + "s");
}

void LiveLogSession::stop() {
  stopTimer_.cancel();
  authorization_.reset();
  if (!publisher_) return;
  auto publisher = std::move(publisher_);
  publisher_.reset();
  auto registered = publisherLogger_.lock();
  publisherLogger_.reset();
  if (registered) registered->removeSink(publisher);
  publisher->close();
  info(logger_(), "live log session stopped");
}

void LiveLogSession::stopTemporary(const std::string& supportSessionId) {
  if (isTemporarySession(supportSessionId)) stop();
}

bool LiveLogSession::isTemporarySession(const std::string& supportSessionId) const {
  return publisher_ && authorization_ &&
         authorization_->basis() == LiveLogAuthorizationBasis::temporarySupportSession &&
         authorization_->supportSessionId() == supportSessionId;
}

bool LiveLogSession::usesStandingTelemetry() const {
  return publisher_ && authorization_ && authorization_->basis() == LiveLogAuthorizationBasis::standingTelemetry;
}

void LiveLogSession::info(const std::shared_ptr<logging::AppLogger>& logger, const std::string& message) const {
  if (logger) logger->scoped(provenance_).info(kLiveLogTag, message);
}

}  // namespace yosk::gateway
