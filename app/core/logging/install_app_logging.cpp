#include "core/logging/install_app_logging.h"

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/platform/paths/app_folders.h"

namespace yosk::logging {
namespace {

std::shared_ptr<LogFileSink>& sinkSlot() {
  // Never destroyed: what it holds owns loop timers, and the loop is gone
  // by the time static objects are destroyed at exit.
  static auto* sink = new std::shared_ptr<LogFileSink>();
  return *sink;
}

}  // namespace

std::shared_ptr<LogFileSink> installedLogFileSink() { return sinkSlot(); }

async::Future<std::shared_ptr<LogFileSink>> installAppLogging(
    LogProvenance provenance, std::optional<std::filesystem::path> appSupportFolder) {
  auto logger = std::make_shared<AppLogger>(std::move(provenance));
  AppLogger::install(logger);
  sinkSlot().reset();

  // Errors that escape loop callbacks and detached futures. The default
  // handler (standard error) is not chained: everything goes through the log.
  auto previous = std::make_shared<async::UncaughtErrorHandler>();
  *previous = async::setUncaughtErrorHandler([weak = std::weak_ptr(logger), previous](std::exception_ptr e) {
    if (auto l = weak.lock()) l->error(kCrashLogTag, kUncaughtErrorMessage, e, std::nullopt);
    if (*previous) (*previous)(e);
  });

  std::shared_ptr<LogFileSink> candidate;
  auto opening = async::attempt([&] {
    const auto folder = appSupportFolder.value_or(platform::appSupportDirectory()) / "logs";
    candidate = std::make_shared<LogFileSink>(folder);
    return candidate->open();
  });
  const auto opened = co_await opening;
  std::shared_ptr<LogFileSink> sink;
  if (opened.failed()) {
    logger->warn("app.logging", "on-disk logging is unavailable", opened.error());
  } else {
    logger->addSink(candidate);
    sink = std::move(candidate);
  }
  sinkSlot() = sink;
  logger->info("app.lifecycle", "app started");
  co_return sink;
}

}  // namespace yosk::logging
