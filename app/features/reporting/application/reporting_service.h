#pragma once
// The reports of one player: its plays, downloads and client logs, each a
// durable queue with its own uploader. Plays and downloads are sent as they
// are appended; all three every 120 seconds and when the runtime drains at
// shutdown. What the service has not acknowledged stays on disk and is sent
// by a later attempt or the next process. Loop thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/runtime/device_runtime_ports.h"
#include "features/reporting/application/log_uploader.h"
#include "features/reporting/application/queued_client_log_reporter.h"
#include "features/reporting/data/log_queue.h"
#include "features/reporting/domain/download_event_reporter.h"
#include "features/reporting/domain/play_reporter.h"
#include "gen/rpc/transport.h"

namespace yosk::reporting {

inline constexpr std::chrono::seconds kReportFlushPeriod{120};

// An action run after every flushAll; held by whoever registered it and
// recognised by identity.
using FlushHook = std::shared_ptr<const std::function<async::Future<void>()>>;

class ReportingService final : public PlayReporter,
                               public DownloadEventReporter,
                               public playback_host::DeviceRuntimeReportingPort,
                               public std::enable_shared_from_this<ReportingService> {
 public:
  ReportingService(std::shared_ptr<LogUploader> plays, std::shared_ptr<LogUploader> downloads,
                   std::shared_ptr<QueuedClientLogReporter> clientLogs, std::shared_ptr<LogUploader> clientLogUploader);

  const std::shared_ptr<LogQueue>& playsQueue() const { return plays_->queue(); }
  const std::shared_ptr<LogQueue>& downloadsQueue() const { return downloads_->queue(); }
  const std::shared_ptr<LogQueue>& clientLogQueue() const { return clientLogUploader_->queue(); }
  const std::shared_ptr<QueuedClientLogReporter>& clientLogReporter() const { return clientLogs_; }
  bool disposed() const { return disposed_; }

  // Completes once the play is on disk (the upload is started, not awaited).
  async::Future<void> enqueuePlay(PlayReport play) override;
  async::Future<void> enqueueDownload(std::string trackId, bool downloaded, std::int64_t bytes) override;

  void start();
  async::Future<void> flushAll();
  void addFlushHook(FlushHook hook);
  void removeFlushHook(const FlushHook& hook);
  async::Future<void> drainForShutdown() override;
  async::Future<void> persistRetryIntent() override;
  async::Future<void> discardClientLogs();
  async::Future<void> discardAll();
  void dispose();

 private:
  std::shared_ptr<LogUploader> plays_;
  std::shared_ptr<LogUploader> downloads_;
  std::shared_ptr<QueuedClientLogReporter> clientLogs_;
  std::shared_ptr<LogUploader> clientLogUploader_;
  std::optional<async::Timer> timer_;
  std::vector<FlushHook> hooks_;
  bool disposed_ = false;
};

// Creates the three queues in `folder`, loads them (plays, downloads, client
// logs) and their uploaders; plays and downloads always pass their gate, the
// client logs only while `clientLogGate` answers true.
std::shared_ptr<ReportingService> buildReportingService(std::function<bool()> clientLogGate,
                                                        std::shared_ptr<rpc::Transport> transport,
                                                        const std::filesystem::path& folder,
                                                        logging::ScopedAppLogger logger,
                                                        std::optional<logging::OwnedHostBinding> binding);

}  // namespace yosk::reporting
