// Support asks a player of a real runtime for a diagnostics report through
// the service double's gateway: the player waits for the venue, and once the
// venue allows it a health run of five probes and a diagnostics bundle that
// carries the run's id reach the double, and the report counts as sent.
#include <gtest/gtest.h>

#include "core/logging/log_file_sink.h"
#include "core/logging/logging_providers.h"
#include "features/playback_host/runtime/testing/remote_players_rig.h"
#include "features/reporting/application/diagnostics_controllers.h"

namespace yosk::reporting {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kPlayerB;

class DiagnosticsRequestDoubleTest : public playback_host::testing::RemotePlayersRig {
 protected:
  void SetUp() override {
    // The on-disk log the bundle is read from.
    logFiles_ = std::make_shared<logging::LogFileSink>(dir_ / "logs");
    logger_->addSink(logFiles_);
    RemotePlayersRig::SetUp();
  }
  std::vector<di::Override> extraHostOverrides() override {
    return {logging::logFileSinkProvider.overrideWithValue(logFiles_)};
  }

  nlohmann::json runsAtTheDouble() {
    return control("state")["state"].value("health", nlohmann::json::object()).value("runs", nlohmann::json::array());
  }
  nlohmann::json bundlesAtTheDouble() {
    return control("state")["state"].value("bundles", nlohmann::json::array());
  }
  DiagnosticsUploadStatus status(std::size_t player) {
    return enter([&] { return container(player).read(diagnosticsUploadControllerProvider); });
  }
  DiagnosticsRequestPrompt prompt(std::size_t player) {
    return enter([&] { return container(player).read(diagnosticsRequestControllerProvider); });
  }

  // The warnings so far with their errors.
  std::string warnings() const {
    std::string out;
    for (const auto& r : log_->records) {
      if (r.level < logging::LogLevel::warn) continue;
      out += r.tag + ": " + r.message + (r.error ? " (" + *r.error + ")" : "") + "\n";
    }
    return out;
  }

  std::shared_ptr<logging::LogFileSink> logFiles_;
};

TEST_F(DiagnosticsRequestDoubleTest, ARemoteRequestTheVenueAllowsRunsTheHealthChecksAndSendsItsBundle) {
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s))
      << "A did not select its first channel:\n" << logText();
  pushCommand(kPlayerA, {{"commandId", "cmd-diag-1"}, {"type", "COMMAND_TYPE_REQUEST_DIAGNOSTICS"}});
  // Telemetry auto-ship is off: nothing runs before the venue answers.
  ASSERT_TRUE(spinUntil([&] { return prompt(kPlayerA) == DiagnosticsRequestPrompt::awaitingConfirm; }, 15s))
      << "the request did not reach the player:\n" << logText();
  EXPECT_EQ(prompt(kPlayerB), DiagnosticsRequestPrompt::none);
  EXPECT_TRUE(runsAtTheDouble().empty());

  // The gate's "Allow and send".
  enter([&] {
    async::detach(container(kPlayerA).read(diagnosticsRequestControllerProvider.notifier())->accept());
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return status(kPlayerA) == DiagnosticsUploadStatus::sent; }, 40s))
      << "status " << static_cast<int>(status(kPlayerA)) << "\n" << warnings() << "runs: " << runsAtTheDouble().dump()
      << "\nbundles: " << bundlesAtTheDouble().size();
  const auto runs = runsAtTheDouble();
  ASSERT_EQ(runs.size(), 1u);
  const auto runId = runs[0].value("runId", "");
  EXPECT_EQ(runs[0]["probeResults"].size(), 5u);
  const auto bundles = bundlesAtTheDouble();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(bundles[0].value("diagnosticRunId", ""), runId);
  EXPECT_EQ(bundles[0].value("trigger", ""), "remote");
  // The other player sent nothing.
  EXPECT_EQ(status(kPlayerB), DiagnosticsUploadStatus::idle);
}

}  // namespace
}  // namespace yosk::reporting
