/*
 * Delivers a start-up failure report by upload or as a zip file on disk. The upload sends as the
 * selected player if a sign-in can be read, and otherwise, or after a refusal, anonymously; a
 * failed send is answered as StartupReportNotSent and not raised. The export packs the summary and
 * the log files and tries its folders in order, raising only when none took the file. Both go on
 * without logs that cannot be read, and both leave the heavy packing to a worker.
 */
#include "features/playback_host/lifecycle/windows_startup_report.h"

#include <zip.h>

#include <algorithm>
#include <ctime>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/async/worker.h"
#include "core/logging/app_logger.h"
#include "core/logging/log_file_sink.h"
#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/file_io.h"
#include "features/playback_host/data/secret_string.h"
#include "features/playback_host/storage/host_manifest_store.h"
#include "features/reporting/data/diagnostics_bundle_compression.h"
#include "gen/service_clients.h"

namespace yosk::playback_host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "playback_host.startup_report";

using logging::Log;
using logging::LoggedError;

ReportBytes bytesOf(const std::string& text) { return ReportBytes(text.begin(), text.end()); }

std::string textOf(const ReportBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Waits at most `limit` for work that may raise before it answers; none on
// any failure, with the warning.
async::Future<std::optional<std::string>> readWithin(std::function<async::Future<std::optional<std::string>>()> read,
                                                     std::chrono::seconds limit, std::string warning) {
  auto reading = async::attempt([&] { return read().timeout(limit); });
  auto outcome = co_await reading;
  if (outcome.failed()) {
    Log::warn(kTag, warning, LoggedError(outcome.error()));
    // The caller cannot tell a failed or late read from a missing value; each leads to the
    // anonymous report.
    co_return std::nullopt;
  }
  co_return std::move(outcome.value());
}

async::Future<ReportBytes> compress(std::vector<ReportBytes> chunks, std::size_t limit) {
  return async::Worker::run(
      [chunks = std::move(chunks), limit]() mutable { return reporting::compressDiagnosticsBundle(std::move(chunks), limit); });
}

async::Future<WindowsStartupReportUploadResult> notSent(const std::string& reason, std::exception_ptr error) {
  Log::warn(kTag, "did not send the startup report (" + reason + ") \u2014 saving it instead",
            error ? logging::OptionalError(LoggedError(error)) : std::nullopt, captureStackTrace());
  return async::Future<WindowsStartupReportUploadResult>::value(StartupReportNotSent{});
}

// The collaborators and the failure are taken by value: upload() receives a reference, and the
// copies in this frame outlast it across the waits.
async::Future<WindowsStartupReportUploadResult> uploadReport(DirectWindowsStartupReportUpload::Collaborators c,
                                                             WindowsStartupFailure failure) {
  using Upload = DirectWindowsStartupReportUpload;
  auto selecting = readWithin(c.readSelectedDevice, Upload::kReadTimeout, "the selected player could not be read");
  const auto deviceId = co_await selecting;
  SecretString token;
  if (deviceId) {
    auto signingIn = readWithin([&] { return c.readSignIn(*deviceId); }, Upload::kReadTimeout,
                                "the selected player's sign-in could not be read");
    auto read = co_await signingIn;
    if (read) {
      token = SecretString(*read);
      wipeString(*read);
    }
  }

  std::vector<ReportBytes> chunks;
  if (c.logSink) {
    auto collecting = async::attempt([&] { return c.logSink->startupReportChunks(deviceId); });
    auto collected = co_await collecting;
    if (collected.failed()) {
      Log::warn(kTag, "could not read the log files \u2014 sending the summary alone", LoggedError(collected.error()));
    } else {
      chunks = std::move(collected.value());
    }
  }
  // Added after the logs, and the only chunk when there is no sink or its files could not be read.
  chunks.push_back(bytesOf(c.summary.encode(failure, async::EventLoop::current().wallNow()) + "\n"));

  if (!token.empty()) {
    const auto transport = c.deviceTransport(token.value());
    // The transport from deviceScopedStartupReportingClients holds its own copy of the token, so
    // this one is no longer needed.
    token.wipe();
    // The chunks are copied, because a refused upload compresses them again below under the
    // anonymous limit.
    auto compressing = compress(chunks, Upload::kDeviceLimit);
    const auto gzip = co_await compressing;
    music::v1::UploadDiagnosticsBundleRequest request;
    request.set_gzip(textOf(gzip));
    request.set_trigger("startup_failure");
    auto call = music::v1::ReportingServiceClient(transport).uploadDiagnosticsBundle(request);
    // call is kept apart from its timed wait: after a failure, whether call itself has completed
    // tells a refusal from a wait that ran out.
    auto sending = async::attempt(call.timeout(Upload::kUploadTimeout));
    auto sent = co_await sending;
    if (!sent.failed()) {
      Log::info(kTag, "sent a startup report");
      co_return UploadedStartupReport{sent.value().bundle_id()};
    }
    // Only the wait of its own running out gives up; a refusal goes on anonymously.
    if (!call.isCompleted()) {
      auto giving = notSent("the upload timed out", sent.error());
      co_return co_await giving;
    }
    Log::warn(kTag, "the selected player could not send the startup report \u2014 sending it anonymously",
              LoggedError(sent.error()));
  } else {
    Log::info(kTag, "no signed-in player \u2014 sending the startup report anonymously");
  }

  auto compressing = compress(std::move(chunks), Upload::kAnonymousLimit);
  const auto gzip = co_await compressing;
  music::v1::UploadStartupFailureReportRequest request;
  request.set_gzip(textOf(gzip));
  if (c.hostId) request.set_host_id(*c.hostId);
  request.set_app_version(c.appVersion);
  request.set_os_version(c.osVersion);
  request.set_host_name(c.computerName);
  // No further route follows this one: a time-out and a refusal alike end as StartupReportNotSent.
  auto sending = async::attempt([&] {
    return music::v1::ReportingServiceClient(c.anonymousTransport)
        .uploadStartupFailureReport(request)
        .timeout(Upload::kUploadTimeout);
  });
  auto sent = co_await sending;
  if (sent.failed()) {
    auto giving = notSent("the anonymous upload failed", sent.error());
    co_return co_await giving;
  }
  Log::info(kTag, "sent an anonymous startup report");
  co_return UploadedStartupReport{sent.value().bundle_id()};
}

// A missing folder is no error and gives no files; a failed listing is logged and gives none
// either, so the export goes on with the summary alone.
std::vector<fs::path> logFilesOnDisk(const fs::path& folder) {
  std::vector<fs::path> files;
  try {
    if (!storage::fileio::exists(folder)) return files;
    for (const auto& name : storage::fileio::listRegularFiles(folder)) files.push_back(folder / name);
  } catch (const std::exception& e) {
    Log::warn(kTag, "could not list the log files", LoggedError(e));
    return {};
  }
  // The order of a directory listing is not fixed; sorting gives the archive a stable one.
  std::sort(files.begin(), files.end());
  return files;
}

std::tm localTimeOf(WallTime time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

// Gathers the summary and the logs, zips them off the loop and writes the archive into the first
// folder that takes it. The parameters are copies, so the exporting object may go away while this
// waits.
async::Future<fs::path> exportTo(fs::path logsFolder, std::shared_ptr<logging::LogFileSink> sink,
                                 std::vector<LocalWindowsStartupReportExport::FolderCandidate> candidates,
                                 WindowsStartupFailureSummary summary, WindowsStartupFailure failure) {
  // Taken once, so the report time in the summary and the file name agree.
  const WallTime now = async::EventLoop::current().wallNow();
  std::vector<std::pair<ReportBytes, std::string>> entries;
  entries.emplace_back(bytesOf(summary.encode(failure, now)), "startup-failure.txt");

  // None means that the sink gave no answer. An empty list from the sink is an answer and is used
  // as it is, without a look at the disk.
  std::optional<std::vector<fs::path>> files;
  if (sink) {
    auto listing = async::attempt([&] { return sink->bundleFiles(); });
    auto listed = co_await listing;
    if (listed.failed()) {
      Log::warn(kTag, "could not flush the log files \u2014 reading them from disk", LoggedError(listed.error()));
    } else {
      files = std::move(listed.value());
    }
  }
  if (!files) files = logFilesOnDisk(logsFolder);
  for (const auto& file : *files) {
    try {
      // Only the file name goes into the archive path, so /a/b/app.log is stored as logs/app.log.
      entries.emplace_back(storage::fileio::readAllBytes(file), "logs/" + file.filename().string());
    } catch (const std::exception&) {
      // An unreadable log file only shortens the archive.
    }
  }

  // The entries move into the closure and live until the archive is complete, which
  // encodeWindowsStartupReport needs because it does not copy the bytes.
  auto building = async::Worker::run([entries = std::move(entries)] { return encodeWindowsStartupReport(entries); });
  const auto archive = co_await building;
  const std::string name = LocalWindowsStartupReportExport::fileNameFor(now);
  storage::DurableFileReplace writer;
  for (const auto& candidate : candidates) {
    // Each candidate has its own attempt, so an error in looking up the folder or in writing ends
    // this candidate alone. A folder that is absent passes on to the next without a warning.
    auto saving = async::attempt([&]() -> async::Future<std::optional<fs::path>> {
      const auto folder = candidate ? candidate() : std::nullopt;
      if (!folder || !storage::fileio::exists(*folder)) return async::Future<std::optional<fs::path>>::value(std::nullopt);
      const fs::path target = *folder / name;
      return writer.replaceBytes(target, archive).then([target] { return std::optional<fs::path>(target); });
    });
    auto saved = co_await saving;
    if (saved.failed()) {
      Log::warn(kTag, "could not save the startup report in one place \u2014 trying the next", LoggedError(saved.error()));
      continue;
    }
    if (saved.value()) {
      Log::info(kTag, "saved a startup report");
      co_return *saved.value();
    }
  }
  throw WindowsStartupReportException();
}

}  // namespace

async::Future<WindowsStartupReportUploadResult> DirectWindowsStartupReportUpload::upload(
    const WindowsStartupFailure& failure) {
  return uploadReport(c_, failure);
}

LocalWindowsStartupReportExport::LocalWindowsStartupReportExport(fs::path logsFolder,
                                                                 std::shared_ptr<logging::LogFileSink> logSink,
                                                                 std::vector<FolderCandidate> candidates,
                                                                 WindowsStartupFailureSummary summary)
    : logsFolder_(std::move(logsFolder)),
      logSink_(std::move(logSink)),
      candidates_(std::move(candidates)),
      summary_(std::move(summary)) {}

async::Future<fs::path> LocalWindowsStartupReportExport::exportReport(const WindowsStartupFailure& failure) {
  return exportTo(logsFolder_, logSink_, candidates_, summary_, failure);
}

std::string LocalWindowsStartupReportExport::fileNameFor(WallTime localNow) {
  const std::tm tm = localTimeOf(localNow);
  char stamp[64];
  // The padding keeps the stamp's width steady: 9:05:02 local time becomes 090502.
  std::snprintf(stamp, sizeof stamp, "%d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return "YOSK-ZUV-startup-report-" + std::string(stamp) + ".zip";
}

// Builds the archive in a growing memory source and reads it back from there. With the overwrite
// flag, a later entry replaces an earlier one of the same name.
ReportBytes encodeWindowsStartupReport(const std::vector<std::pair<ReportBytes, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!memory) throw std::runtime_error("The startup report archive could not be built.");
  // The opened archive takes over one reference to the source and zip_close releases it; this
  // extra one keeps the buffer readable afterwards.
  zip_source_keep(memory);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  auto fail = [&] {
    if (archive) zip_discard(archive);
    zip_source_free(memory);
    zip_error_fini(&error);
    throw std::runtime_error("The startup report archive could not be built.");
  };
  if (!archive) fail();
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (const auto& [bytes, name] : entries) {
    // libzip borrows the bytes and reads them in zip_close, so entries must stay unchanged until
    // then.
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!data) fail();
    const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it has to be
      // freed here.
      zip_source_free(data);
      fail();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Zero selects the default compression level. The Unix mode 0644 of a regular file sits in the
    // upper 16 bits of the attributes, hence the shift.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, (0100644u) << 16) != 0 ||
        zip_file_set_mtime(archive, i, now, 0) != 0) {
      fail();
    }
  }
  // Closing writes the archive into the kept memory source.
  if (zip_close(archive) != 0) fail();
  // zip_close has already released the archive, so fail must not discard it again; from here on it
  // frees just the memory source.
  archive = nullptr;
  ReportBytes out;
  zip_stat_t st;
  if (zip_source_stat(memory, &st) != 0 || zip_source_open(memory) != 0) fail();
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t read = zip_source_read(memory, out.data(), st.size);
  zip_source_close(memory);
  zip_source_free(memory);
  zip_error_fini(&error);
  // A short read counts as a failure too. The clean-up has run by now, so this throws directly;
  // fail would free the source a second time.
  if (read < 0 || static_cast<zip_uint64_t>(read) != st.size) throw std::runtime_error("The startup report archive could not be built.");
  return out;
}

// A manifest in recovery still names its player through the last valid copy, if there is one; with
// no usable manifest the report is sent anonymously.
async::Future<std::optional<std::string>> readSelectedDeviceId(std::shared_ptr<HostManifestStore> manifests) {
  auto loading = manifests->load();
  const auto load = co_await loading;
  if (const auto* loaded = std::get_if<HostManifestLoaded>(&load)) co_return loaded->manifest.selectedDeviceId();
  if (const auto* recovery = std::get_if<HostManifestRecovery>(&load)) {
    if (recovery->lastValid) co_return recovery->lastValid->manifest.selectedDeviceId();
  }
  co_return std::nullopt;
}

std::shared_ptr<rpc::Transport> anonymousStartupReportingClient(std::shared_ptr<network::HttpClient> http,
                                                                std::string baseUrl) {
  return std::make_shared<network::ConnectTransport>(std::move(baseUrl), std::move(http));
}

std::function<std::shared_ptr<rpc::Transport>(const std::string&)> deviceScopedStartupReportingClients(
    std::shared_ptr<network::HttpClient> http, std::string baseUrl) {
  return [http = std::move(http), baseUrl = std::move(baseUrl)](const std::string& token) {
    // Shared with the interceptor, so the token lasts as long as the transport needs it, even
    // after the caller has wiped its own string.
    auto held = std::make_shared<SecretString>(token);
    std::vector<std::shared_ptr<network::Interceptor>> interceptors{network::authInterceptor(
        [held]() -> std::optional<network::Credential> {
          return network::Credential{network::kDeviceScheme, held->value()};
        },
        // A start-up report never clears a stored token.
        [](const network::Credential&) {})};
    return std::shared_ptr<rpc::Transport>(std::make_shared<network::ConnectTransport>(baseUrl, http, interceptors));
  };
}

}  // namespace yosk::playback_host
