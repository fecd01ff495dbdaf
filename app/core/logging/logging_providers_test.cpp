/*
 * Checks which logger and which provenance the providers hand out before an install, after it and
 * under a player's override. The installed logger is process-wide state, so the test clears it
 * first and again at the end, and each stage reads through a container of its own.
 */
#include "core/logging/logging_providers.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"

namespace yosk::logging {
namespace {

TEST(LoggingProvidersTest, RuntimeLoggerIsScopedToTheProcessOutsideAnyRuntime) {
  async::ManualEventLoop loop;
  AppLogger::uninstall();
  {
    di::ProviderContainer container;
    // No logger installed: a fresh one without sinks, and no app logger.
    EXPECT_EQ(container.read(deviceRuntimeLoggerProvider).provenance(), singleDeviceProcessProvenance());
    EXPECT_THROW(container.read(appLoggerProvider), StateError);
    EXPECT_EQ(container.read(logFileSinkProvider), nullptr);
  }
  auto installed = std::make_shared<AppLogger>(LogProvenance::host("h1"));
  AppLogger::install(installed);
  di::ProviderContainer host;
  const ScopedAppLogger outside = host.read(deviceRuntimeLoggerProvider);
  // Compares addresses, since a fresh logger with the same provenance would pass the next check
  // too.
  EXPECT_EQ(&outside.logger(), installed.get());
  EXPECT_EQ(outside.provenance(), singleDeviceProcessProvenance());
  EXPECT_EQ(host.read(appLoggerProvider), installed);

  // A player's runtime container overrides it with the player's provenance.
  di::ProviderContainer player(
      {deviceRuntimeLoggerProvider.overrideWithValue(deviceRuntimeLogger("h1", "dev-7"))});
  player.read(deviceRuntimeLoggerProvider).info("player.engine", "loaded");
  // The record is filed under the player although the installed logger's own provenance is host
  // "h1".
  const auto recent = installed->recent(LogProvenance::device("h1", "dev-7"));
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].message, "loaded");
  AppLogger::uninstall();
}

}  // namespace
}  // namespace yosk::logging
