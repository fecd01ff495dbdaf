/*
 * Checks the start-up report from both ends: the upload against scripted transports, the export
 * against real folders and a ZIP read back from disk. The upload fixture hands its fields to the
 * uploader as values and callbacks, runs one upload on a manual event loop and leaves the
 * transport calls, tokens and log records for the tests to compare. A test therefore changes the
 * fields or answers first and uploads second. The timeouts are reached by advancing virtual time,
 * not by waiting. The export tests use no fixture and compare file names, entry order, bytes and
 * modes.
 */
#include "features/playback_host/lifecycle/windows_startup_report.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <map>

#include "core/async/manual_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"
#include "gen/service_descriptors.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::Future;
using namespace std::chrono_literals;

// Shared by the upload and export tests. Its fixed time is 2025-12-29T09:20:00Z, and its one-line
// stack is what the upload test looks for at the end of the text.
const WindowsStartupFailure kFailure(WindowsStartupStep::hostLaunch,
                                     std::make_exception_ptr(StateError("audio service did not answer")), "#0 frame",
                                     std::chrono::system_clock::time_point(1'767'000'000s));

// Answers each call by its path: a response, an error, or nothing ever.
struct FakeTransport : rpc::Transport {
  // One of the two fields is set: unary() looks at error first and then dereferences response
  // without a check, so an entry must not be stored with neither.
  struct Answer {
    std::optional<std::string> response;
    std::exception_ptr error;
  };
  std::map<std::string, Answer> answers;
  std::vector<std::pair<std::string, std::string>> calls;
  // Promises of the unanswered calls. Keeping them here leaves their futures pending, and a
  // non-empty list tells the fixture's upload() that a call is waiting.
  std::vector<async::Promise<std::string>> hanging;

  Future<std::string> unary(const rpc::MethodInfo& method, std::string request, rpc::CallOptions) override {
    // Recorded before the lookup, so refused and hanging calls count too.
    calls.emplace_back(std::string(method.path), request);
    const auto found = answers.find(std::string(method.path));
    if (found == answers.end()) {
      hanging.emplace_back();
      return hanging.back().future();
    }
    if (found->second.error) return Future<std::string>::error(found->second.error);
    return Future<std::string>::value(*found->second.response);
  }
  Future<rpc::StreamResponse> stream(const rpc::MethodInfo&, std::string, rpc::CallOptions) override {
    return Future<rpc::StreamResponse>::error(StateError("no streams"));
  }
  template <class Response>
  void answer(std::string_view path, const Response& response) {
    // Replaces an earlier answer for the same path, which lets a test override what SetUp stored.
    answers[std::string(path)] = {response.SerializeAsString(), nullptr};
  }
  void fail(std::string_view path, ConnectCode code) {
    answers[std::string(path)] = {std::nullopt, std::make_exception_ptr(ConnectError(code, "refused"))};
  }
};

std::string gunzip(const std::string& gzip) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of the zlib
  // ones.
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  z.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  char buffer[4096];
  int status = Z_OK;
  // Each round yields up to 4096 bytes. The end of the stream gives Z_STREAM_END and cut-off input
  // ends in Z_BUF_ERROR, so both leave the loop; cut-off input returns the part decoded so far.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// FakeTransport looks answers up by the exact path, so a path that differs from the generated
// method's would make the call hang instead of failing.
constexpr std::string_view kBundlePath = "/yosk.music.v1.ReportingService/UploadDiagnosticsBundle";
constexpr std::string_view kAnonymousPath = "/yosk.music.v1.ReportingService/UploadStartupFailureReport";

class DirectWindowsStartupReportUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger->addSink(sink);
    logging::AppLogger::install(logger);
    // The two routes answer with different ids, so bundle-1 in a result means the player's
    // transport took the report and report-1 the anonymous one.
    music::v1::UploadDiagnosticsBundleResponse bundle;
    bundle.set_bundle_id("bundle-1");
    device->answer(kBundlePath, bundle);
    music::v1::UploadStartupFailureReportResponse report;
    report.set_bundle_id("report-1");
    anonymous->answer(kAnonymousPath, report);
  }
  // The logger is installed through a static call, so it must be taken out again before the next
  // test installs its own.
  void TearDown() override { logging::AppLogger::uninstall(); }

  // hostId is copied here, while selectedId and token are read when the callbacks run, so tests
  // set all three before upload(). Whatever the token, the same device transport is returned, and
  // tokens keeps which ones were asked for.
  DirectWindowsStartupReportUpload uploader() {
    return DirectWindowsStartupReportUpload({
        .readSelectedDevice = [this] { return selected(); },
        .readSignIn = [this](const std::string& id) { return signIn(id); },
        .deviceTransport =
            [this](const std::string& token) {
              tokens.push_back(token);
              return std::shared_ptr<rpc::Transport>(device);
            },
        .anonymousTransport = anonymous,
        .hostId = hostId,
        .appVersion = "1.4.0",
        .osVersion = "Debian GNU/Linux 12",
        .computerName = "front-pc",
        .logSink = nullptr,
        .summary = WindowsStartupFailureSummary("1.4.0", "front-pc", "Debian GNU/Linux 12"),
    });
  }
  // Starts one upload and drives it to its result. With a non-zero advanceAfterCalls the clock
  // jumps once by that much, so a test passes exactly the timeout it means to hit: 20 s for an
  // upload, 5 s for a read.
  WindowsStartupReportUploadResult upload(std::chrono::seconds advanceAfterCalls = 0s) {
    auto running = uploader().upload(kFailure);
    // Compression runs on a worker thread; virtual time moves only once the
    // calls it leads to are pending.
    loop.runUntil([&] { return running.isCompleted() || !device->hanging.empty() || !anonymous->hanging.empty() ||
                               waitingRead; });
    if (advanceAfterCalls > 0s) loop.advance(advanceAfterCalls);
    EXPECT_TRUE(loop.runUntil([&] { return running.isCompleted(); }));
    return running.get();
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : sink->records) out.push_back(r.message);
    return out;
  }
  // Compares whole messages, so a changed word or dash in the log text fails the test.
  bool logged(const std::string& message) const {
    const auto all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }

  // Declared first and so destroyed last, after the transports and promises whose futures may
  // still be tied to it.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<FakeTransport> device = std::make_shared<FakeTransport>();
  std::shared_ptr<FakeTransport> anonymous = std::make_shared<FakeTransport>();
  std::optional<std::string> hostId = "4f1c2b8e-9a3d-4c5e-8f7a-1b2c3d4e5f60";
  std::optional<std::string> selectedId = "dev-1";
  std::optional<std::string> token = "ydt_token";
  bool hangSelectedRead = false;
  bool waitingRead = false;
  std::vector<std::string> tokens;
  // Holds the promise of a hanging read, so its future stays pending; empty unless
  // hangSelectedRead is set.
  std::optional<async::Promise<std::optional<std::string>>> pendingRead;

  Future<std::optional<std::string>> selected() {
    if (hangSelectedRead) {
      // Lets the first wait in upload() stop here, since a hanging read makes no transport call
      // that it could see.
      waitingRead = true;
      pendingRead.emplace();
      return pendingRead->future();
    }
    return Future<std::optional<std::string>>::value(selectedId);
  }
  Future<std::optional<std::string>> signIn(const std::string&) {
    return Future<std::optional<std::string>>::value(token);
  }
};

TEST_F(DirectWindowsStartupReportUploadTest, TheSelectedPlayerSendsTheReportWithTheSummaryLast) {
  const auto result = upload();
  ASSERT_TRUE(std::holds_alternative<UploadedStartupReport>(result));
  EXPECT_EQ(std::get<UploadedStartupReport>(result).bundleId, "bundle-1");
  EXPECT_EQ(tokens, std::vector<std::string>{"ydt_token"});
  ASSERT_EQ(device->calls.size(), 1u);
  EXPECT_TRUE(anonymous->calls.empty());
  music::v1::UploadDiagnosticsBundleRequest request;
  ASSERT_TRUE(request.ParseFromString(device->calls[0].second));
  EXPECT_EQ(request.trigger(), "startup_failure");
  const auto text = gunzip(request.gzip());
  EXPECT_TRUE(text.starts_with("YOSK ZUV startup failure report\n"));
  // The stack is the summary's last line, so this ending shows that nothing follows the summary.
  // The line break after it is not part of the encoded summary.
  EXPECT_TRUE(text.ends_with("#0 frame\n"));
  EXPECT_TRUE(logged("sent a startup report"));
}

TEST_F(DirectWindowsStartupReportUploadTest, WithoutASignedInPlayerTheReportGoesAnonymously) {
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    std::optional<std::string> token;
    std::optional<std::string> hostId;
  };
  // Either gap leads to the anonymous route: no selection, or a selection without a token. Only
  // the second case has a host id, so both forms of that field are covered.
  for (const auto& c : {Case{"no selected player", std::nullopt, std::nullopt, std::nullopt},
                        Case{"no token", "dev-1", std::nullopt, "4f1c2b8e-9a3d-4c5e-8f7a-1b2c3d4e5f60"}}) {
    SCOPED_TRACE(c.name);
    selectedId = c.selected;
    token = c.token;
    hostId = c.hostId;
    // Both rounds share the fixture; without clearing, the second would count two calls and could
    // find the first round's messages.
    anonymous->calls.clear();
    sink->records.clear();
    const auto result = upload();
    EXPECT_EQ(std::get<UploadedStartupReport>(result).bundleId, "report-1");
    EXPECT_TRUE(device->calls.empty());
    ASSERT_EQ(anonymous->calls.size(), 1u);
    music::v1::UploadStartupFailureReportRequest request;
    ASSERT_TRUE(request.ParseFromString(anonymous->calls[0].second));
    EXPECT_EQ(request.host_id(), c.hostId.value_or(""));
    EXPECT_EQ(request.host_name(), "front-pc");
    EXPECT_EQ(request.app_version(), "1.4.0");
    EXPECT_TRUE(logged("no signed-in player \u2014 sending the startup report anonymously"));
    EXPECT_TRUE(logged("sent an anonymous startup report"));
  }
}

TEST_F(DirectWindowsStartupReportUploadTest, ARefusedPlayerUploadFallsBackToAnonymous) {
  // The refusal replaces the good answer from SetUp. It comes back at once, inside the time limit,
  // and a player upload that fails this way is followed by an anonymous one.
  device->fail(kBundlePath, ConnectCode::unauthenticated);
  const auto result = upload();
  EXPECT_EQ(std::get<UploadedStartupReport>(result).bundleId, "report-1");
  EXPECT_TRUE(logged("the selected player could not send the startup report \u2014 sending it anonymously"));
}

TEST_F(DirectWindowsStartupReportUploadTest, APlayerUploadThatRunsOutOfTimeIsNotSentAnonymously) {
  // With no answer stored the call hangs instead of failing, so 20 s uses up kUploadTimeout while
  // the player's call is pending. Unlike a refusal, this ends the upload without the anonymous
  // try.
  device->answers.clear();
  const auto result = upload(20s);
  EXPECT_TRUE(std::holds_alternative<StartupReportNotSent>(result));
  EXPECT_TRUE(anonymous->calls.empty());
  EXPECT_TRUE(logged("did not send the startup report (the upload timed out) \u2014 saving it instead"));
}

TEST_F(DirectWindowsStartupReportUploadTest, AHangingReadOfTheSelectedPlayerIsGivenUpAfterFiveSeconds) {
  hangSelectedRead = true;
  // Five seconds is kReadTimeout. Giving up on the read has the same effect as having no player:
  // the report still goes out, anonymously.
  const auto result = upload(5s);
  EXPECT_EQ(std::get<UploadedStartupReport>(result).bundleId, "report-1");
  EXPECT_TRUE(logged("the selected player could not be read"));
}

TEST_F(DirectWindowsStartupReportUploadTest, BothUploadsFailingIsNotSent) {
  device->fail(kBundlePath, ConnectCode::unavailable);
  anonymous->fail(kAnonymousPath, ConnectCode::unavailable);
  EXPECT_TRUE(std::holds_alternative<StartupReportNotSent>(upload()));
  // The log line gives the last failure, that of the anonymous upload, although the player's
  // failed first.
  EXPECT_TRUE(logged("did not send the startup report (the anonymous upload failed) \u2014 saving it instead"));
}

// The ZIP's entries by name with their bytes and Unix modes.
std::vector<std::tuple<std::string, std::string, unsigned>> openZip(const fs::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return one; the check below leaves instead.
  EXPECT_NE(archive, nullptr);
  std::vector<std::tuple<std::string, std::string, unsigned>> entries;
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    // The upper 16 bits of the external attributes hold the Unix mode, and the mask drops the file
    // type: 0x81A40000 shifted is 0100644, masked 0644.
    entries.emplace_back(st.name, bytes, (attributes >> 16) & 07777);
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return entries;
}

TEST(LocalWindowsStartupReportExportTest, SavesAZipInTheFirstFolderThatTakesIt) {
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  const fs::path logs = dir / "support/logs";
  fs::create_directories(logs);
  // The temporary streams close at the end of each statement, so both files are complete before
  // the export reads them.
  std::ofstream(logs / "app.log") << "{\"message\":\"newest\"}\n";
  std::ofstream(logs / "app.1.log") << "{\"message\":\"older\"}\n";
  const fs::path downloads = dir / "Downloads";
  const fs::path support = dir / "support";
  fs::create_directories(downloads);
  // Must equal the name the exporter makes for itself, which holds only while the loop's wall time
  // stays within this second.
  const std::string name = LocalWindowsStartupReportExport::fileNameFor(loop.wallNow());
  // Writing into Downloads fails: a folder holds the report's name.
  fs::create_directories(downloads / name);

  // The candidates are tried in this order. Desktop was never created and Downloads has a folder
  // in the way, so the report ends up in support. The lambdas refer to locals, which must outlive
  // the exporter.
  LocalWindowsStartupReportExport exporter(
      logs, nullptr,
      {[&] { return std::optional<fs::path>(dir / "Desktop"); }, [&] { return std::optional<fs::path>(downloads); },
       [&] { return std::optional<fs::path>(support); }},
      WindowsStartupFailureSummary("1.4.0", "front-pc", "Debian GNU/Linux 12"));
  auto saving = exporter.exportReport(kFailure);
  ASSERT_TRUE(loop.runUntil([&] { return saving.isCompleted(); }));
  const fs::path saved = saving.get();
  EXPECT_EQ(saved, support / name);
  EXPECT_TRUE(name.starts_with("YOSK-ZUV-startup-report-"));
  const auto entries = openZip(saved);
  // The summary comes first, then the logs from older to newer, so app.1.log stands before
  // app.log.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(std::get<0>(entries[0]), "startup-failure.txt");
  EXPECT_TRUE(std::get<1>(entries[0]).starts_with("YOSK ZUV startup failure report\n"));
  EXPECT_EQ(std::get<0>(entries[1]), "logs/app.1.log");
  EXPECT_EQ(std::get<1>(entries[1]), "{\"message\":\"older\"}\n");
  EXPECT_EQ(std::get<0>(entries[2]), "logs/app.log");
  for (const auto& e : entries) EXPECT_EQ(std::get<2>(e), 0644u);

  // A second export in the same second replaces the first; with no folder
  // left the export fails.
  auto again = exporter.exportReport(kFailure);
  ASSERT_TRUE(loop.runUntil([&] { return again.isCompleted(); }));
  EXPECT_EQ(again.get(), saved);
  // A candidate may return no path; as the only one, it leaves no folder to try.
  LocalWindowsStartupReportExport nowhere(logs, nullptr, {[] { return std::optional<fs::path>(); }},
                                          WindowsStartupFailureSummary("1.4.0", "front-pc", "x"));
  auto failing = nowhere.exportReport(kFailure);
  ASSERT_TRUE(loop.runUntil([&] { return failing.isCompleted(); }));
  // The failure arrives through the future, so it is get() that throws, not exportReport().
  EXPECT_THROW(failing.get(), WindowsStartupReportException);
}

TEST(LocalWindowsStartupReportExportTest, TheFileNameStampIsLocalTimeWithTwoDigitParts) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  // Months count from 0, so this is January and shows as 01 in the stamp.
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  // Lets mktime work out daylight saving for the date. It reads the fields as local time and the
  // file name is local too, so the expected stamp does not depend on the machine's time zone.
  tm.tm_isdst = -1;
  const auto local = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(LocalWindowsStartupReportExport::fileNameFor(local), "YOSK-ZUV-startup-report-20260102-030405.zip");
}

}  // namespace
}  // namespace yosk::playback_host
