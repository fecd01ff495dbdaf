/*
 * Turns plays and downloads into JSON entries on their queues and sends the queues out through
 * their uploaders. An enqueue appends first and then nudges only its own uploader, while flushAll
 * goes through the three uploaders one after another and then runs the registered hooks.
 * drainForShutdown is a flushAll followed by persistRetryIntent, so what the flush could not send
 * is persisted last. buildReportingService wires the parts together but leaves the timer off; the
 * periodic flush needs a call to start.
 */
#include "features/reporting/application/reporting_service.h"

#include "core/async/attempt.h"
#include "core/logging/log_record.h"
#include "features/reporting/data/report_senders.h"

namespace yosk::reporting {

namespace {

// floor never rounds up to a later time, where the system clock ticks finer than a microsecond.
// 08:00:00.250 passes through unchanged.
logging::LogTime utc(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::microseconds>(at);
}

}  // namespace

ReportingService::ReportingService(std::shared_ptr<LogUploader> plays, std::shared_ptr<LogUploader> downloads,
                                   std::shared_ptr<QueuedClientLogReporter> clientLogs,
                                   std::shared_ptr<LogUploader> clientLogUploader)
    : plays_(std::move(plays)),
      downloads_(std::move(downloads)),
      clientLogs_(std::move(clientLogs)),
      clientLogUploader_(std::move(clientLogUploader)) {}

// The continuation holds the uploader and not the service, so the flush after the append does not
// depend on the service still being there. After dispose the play is dropped, yet the future
// completes normally.
async::Future<void> ReportingService::enqueuePlay(PlayReport play) {
  if (disposed_) return async::Future<void>::value();
  LogPayload payload = LogPayload::object();
  payload["trackId"] = play.trackId;
  payload["channelId"] = play.channelId;
  payload["sessionId"] = play.sessionId;
  payload["playedMs"] = play.playedMs;
  payload["wasOffline"] = play.wasOffline;
  payload["playedAtIso"] = logging::formatLogTime(utc(play.playedAt));
  payload["stationId"] = play.stationId;
  payload["stationBlockId"] = play.stationBlockId;
  auto uploader = plays_;
  return playsQueue()->append(std::move(payload)).then([uploader](const QueuedLog&) { uploader->tryFlush(); });
}

async::Future<void> ReportingService::enqueueDownload(std::string trackId, bool downloaded, std::int64_t bytes) {
  if (disposed_) return async::Future<void>::value();
  LogPayload payload = LogPayload::object();
  payload["trackId"] = std::move(trackId);
  payload["downloaded"] = downloaded;
  payload["bytes"] = bytes;
  // A download is stamped with the loop's wall time at the call; a play brings its own playedAt.
  payload["atIso"] = logging::formatLogTime(utc(async::EventLoop::current().wallNow()));
  auto uploader = downloads_;
  return downloadsQueue()->append(std::move(payload)).then([uploader](const QueuedLog&) { uploader->tryFlush(); });
}

// A second call while the timer runs changes nothing. After persistRetryIntent has reset the
// timer, a call arms it again.
void ReportingService::start() {
  if (timer_ && timer_->isActive()) return;
  // The service owns the timer, so a strong pointer in the callback would form a cycle that keeps
  // both alive.
  std::weak_ptr<ReportingService> weak = weak_from_this();
  timer_ = async::Timer::periodic(kReportFlushPeriod, [weak] {
    if (auto self = weak.lock()) self->flushAll();
  });
}

async::Future<void> ReportingService::flushAll() {
  auto self = shared_from_this();
  // Checked once, on entry: a dispose during the uploads does not stop the remaining uploaders.
  if (disposed_) co_return;
  for (const auto& uploader : {plays_, downloads_, clientLogUploader_}) {
    auto flushing = uploader->tryFlush();
    co_await flushing;
  }
  // A copy, so a hook can add or remove hooks while the loop runs. It is taken after the uploads,
  // so a dispose during them leaves no hooks to run.
  const auto hooks = hooks_;
  for (const auto& hook : hooks) {
    // attempt absorbs a hook's failure, so the next hook still runs.
    auto running = async::attempt([&hook] { return (*hook)(); });
    co_await running;
  }
}

void ReportingService::addFlushHook(FlushHook hook) {
  if (!hook || std::find(hooks_.begin(), hooks_.end(), hook) != hooks_.end()) return;
  hooks_.push_back(std::move(hook));
}

void ReportingService::removeFlushHook(const FlushHook& hook) { std::erase(hooks_, hook); }

async::Future<void> ReportingService::drainForShutdown() {
  auto self = shared_from_this();
  auto flushing = flushAll();
  co_await flushing;
  auto persisting = persistRetryIntent();
  co_await persisting;
}

// Stops the periodic flush for good unless start is called again. Enqueuing still works afterwards
// and still tries to send.
async::Future<void> ReportingService::persistRetryIntent() {
  timer_.reset();
  return async::Future<void>::all(
      {playsQueue()->persist(), downloadsQueue()->persist(), clientLogs_->persistRetryIntent()});
}

async::Future<void> ReportingService::discardClientLogs() { return clientLogs_->discard(); }

// Clears the queues one at a time. A send that an earlier enqueue started is not called back.
async::Future<void> ReportingService::discardAll() {
  auto self = shared_from_this();
  auto plays = playsQueue()->clear();
  co_await plays;
  auto downloads = downloadsQueue()->clear();
  co_await downloads;
  auto clientLogs = discardClientLogs();
  co_await clientLogs;
}

void ReportingService::dispose() {
  disposed_ = true;
  timer_.reset();
  hooks_.clear();
}

std::shared_ptr<ReportingService> buildReportingService(std::function<bool()> clientLogGate,
                                                        std::shared_ptr<rpc::Transport> transport,
                                                        const std::filesystem::path& folder,
                                                        logging::ScopedAppLogger logger,
                                                        std::optional<logging::OwnedHostBinding> binding) {
  auto plays = std::make_shared<LogQueue>(folder / "play_log.json", "plays");
  auto downloads = std::make_shared<LogQueue>(folder / "download_log.json", "downloads");
  auto clientLogs = std::make_shared<LogQueue>(folder / "client_log.json", "clientLogs", kClientLogCapacity);
  // Loaded before the uploaders exist, so entries left by an earlier process are in place before
  // the first flush.
  plays->load();
  downloads->load();
  clientLogs->load();
  auto open = [] { return true; };
  auto clientLogUploader = std::make_shared<LogUploader>(
      clientLogs, [transport](std::vector<QueuedLog> e) { return uploadClientLogs(transport, std::move(e)); },
      std::move(clientLogGate), logger);
  // The reporter and the uploader share one client log queue, so what the reporter appends is what
  // flushAll sends.
  auto reporter = std::make_shared<QueuedClientLogReporter>(clientLogs, clientLogUploader, logger, std::move(binding),
                                                            logger.provenance());
  auto playsUploader = std::make_shared<LogUploader>(
      plays, [transport](std::vector<QueuedLog> e) { return reportPlays(transport, std::move(e)); }, open, logger);
  auto downloadsUploader = std::make_shared<LogUploader>(
      downloads, [transport](std::vector<QueuedLog> e) { return reportDownloads(transport, std::move(e)); }, open,
      logger);
  return std::make_shared<ReportingService>(std::move(playsUploader), std::move(downloadsUploader),
                                            std::move(reporter), std::move(clientLogUploader));
}

}  // namespace yosk::reporting
