#include "features/reporting/data/diagnostics_bundle_uploader.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "gen/service_descriptors.h"
#include "gen/testing/fake_transport.h"

namespace yosk::reporting {
namespace {

using namespace std::chrono_literals;
namespace v1 = music::v1;

const auto kPlayer = logging::LogProvenance::device("h1", "a");

class DiagnosticsBundleUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = logs->open();
    loop.runUntilIdle();
    opened.get();
  }
  void log(const std::string& message, logging::LogProvenance p = kPlayer) {
    logs->add(logging::LogRecord{logging::LogTime(std::chrono::seconds(1767603600)), logging::LogLevel::warn,
                                 std::move(p), "player.session", message, std::nullopt, std::nullopt});
  }
  std::shared_ptr<DiagnosticsBundleUploader> uploader(std::shared_ptr<logging::LogFileSink> sink) {
    return std::make_shared<DiagnosticsBundleUploader>(kPlayer, std::nullopt, transport, std::move(sink));
  }
  // Runs until the upload has sent `calls` requests or ended.
  void runUntilCalls(const async::Future<std::string>& upload, std::size_t calls) {
    ASSERT_TRUE(loop.runUntil([&] { return upload.isCompleted() || transport->calls().size() >= calls; }, 10s));
  }
  static std::string textOf(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::LogFileSink> logs = std::make_shared<logging::LogFileSink>(dir / "logs");
  std::shared_ptr<rpc::testing::FakeTransport> transport = std::make_shared<rpc::testing::FakeTransport>();
};

TEST_F(DiagnosticsBundleUploaderTest, SendsThePlayersCompressedLinesWithTheRunAndRepeatsAFailedSendOnce) {
  log("mine");
  log("not mine", logging::LogProvenance::device("h1", "b"));
  auto upload = uploader(logs)->uploadCorrelated(DiagnosticsTrigger::remote, [] { return true; }, "run-1",
                                                 std::nullopt);
  runUntilCalls(upload, 1);
  ASSERT_EQ(transport->calls().size(), 1u);
  v1::UploadDiagnosticsBundleRequest sent;
  sent.ParseFromString(transport->last().request);
  EXPECT_EQ(sent.trigger(), "remote");
  EXPECT_EQ(sent.note(), "");
  EXPECT_EQ(sent.diagnostic_run_id(), "run-1");
  EXPECT_EQ(static_cast<unsigned char>(sent.gzip()[0]), 0x1f);
  transport->last().fail(ConnectError(ConnectCode::unavailable, "down"));
  runUntilCalls(upload, 2);
  ASSERT_EQ(transport->calls().size(), 2u);
  v1::UploadDiagnosticsBundleRequest again;
  again.ParseFromString(transport->last().request);
  EXPECT_EQ(again.gzip(), sent.gzip());
  v1::UploadDiagnosticsBundleResponse answer;
  answer.set_bundle_id("bundle-7");
  transport->last().reply(answer.SerializeAsString());
  loop.runUntilIdle();
  EXPECT_EQ(upload.get(), "bundle-7");
}

TEST_F(DiagnosticsBundleUploaderTest, EndsWithTheFailureOfEachWayItCannotSend) {
  {
    SCOPED_TRACE("no on-disk logging");
    auto upload = uploader(nullptr)->uploadCorrelated(DiagnosticsTrigger::user, [] { return true; }, {}, {});
    loop.runUntilIdle();
    EXPECT_EQ(textOf(upload.errorPtr()), "DiagnosticsBundleFailure(on-disk logging is not running, cause: none)");
  }
  {
    SCOPED_TRACE("no lines of this player");
    log("not mine", logging::LogProvenance::device("h1", "b"));
    auto upload = uploader(logs)->uploadCorrelated(DiagnosticsTrigger::user, [] { return true; }, {}, {});
    ASSERT_TRUE(loop.runUntil([&] { return upload.isCompleted(); }, 10s));
    EXPECT_EQ(textOf(upload.errorPtr()), "DiagnosticsBundleFailure(no local logs to send, cause: none)");
  }
  log("mine");
  {
    SCOPED_TRACE("fence closed after compression: no repetition");
    auto upload = uploader(logs)->uploadCorrelated(DiagnosticsTrigger::user, [] { return false; }, {}, "n");
    ASSERT_TRUE(loop.runUntil([&] { return upload.isCompleted(); }, 10s));
    EXPECT_EQ(textOf(upload.errorPtr()), "DiagnosticsBundleFenced()");
    EXPECT_TRUE(transport->calls().empty());
  }
  {
    SCOPED_TRACE("two failed sends");
    auto upload = uploader(logs)->uploadCorrelated(DiagnosticsTrigger::user, [] { return true; }, {}, {});
    runUntilCalls(upload, 1);
    transport->last().fail(ConnectError(ConnectCode::unavailable, "first"));
    runUntilCalls(upload, 2);
    transport->last().fail(ConnectError(ConnectCode::internal, "second"));
    loop.runUntilIdle();
    EXPECT_EQ(textOf(upload.errorPtr()), "DiagnosticsBundleFailure(upload failed twice, cause: [internal] second)");
  }
  EXPECT_THROW(DiagnosticsBundleUploader(logging::LogProvenance::host("h1"), std::nullopt, transport, logs),
               ArgumentError);
}

}  // namespace
}  // namespace yosk::reporting
