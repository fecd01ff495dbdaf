/*
 * Prepares the two ways to report a failed start, upload and export, around one summary and one
 * log sink. The upload gets closures that hold their stores by shared pointer, and asks them for
 * the selected player and its token only when a report is sent. The error wrapping and the wipe
 * log lines are helpers that keep no state.
 */
#include "features/playback_host/lifecycle/windows_startup_launcher.h"

#include <sys/utsname.h>

#include <fstream>

#include "core/async/event_loop.h"
#include "core/logging/app_logger.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/platform/paths/app_folders.h"
#include "core/utils/app_version.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host {

namespace {

// The sink is taken by value so that the coroutine keeps it alive while the read is pending.
async::Future<std::optional<std::string>> runtimeTokenOf(std::shared_ptr<SecureDeviceCredentialSink> sink,
                                                         std::string deviceId) {
  auto reading = sink->readRuntimeCredential(deviceId);
  auto credential = co_await reading;
  if (!credential) co_return std::nullopt;
  std::optional<std::string> token(std::move(credential->token));
  // A moved-from string may still hold its characters in its own buffer, as short strings can, so
  // it is wiped as well.
  wipeString(credential->token);
  co_return token;
}

}  // namespace

std::string operatingSystemVersion() {
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    // 12 is the length of "PRETTY_NAME=", so PRETTY_NAME="Example Linux 1" yields Example Linux 1
    // once the quotes are cut.
    std::string value = line.substr(12);
    // The size check keeps a lone quote mark from being taken as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  // Reached when the file cannot be opened, has no such line or has only an empty value in it.
  utsname name{};
  if (::uname(&name) == 0) return std::string(name.sysname) + " " + name.release;
  return "Linux";
}

WindowsStartupReporting buildWindowsStartupReporting(const std::filesystem::path& appSupport,
                                                     std::shared_ptr<storage::SecureStoragePlatform> secureStorage,
                                                     std::optional<std::string> hostId, std::string computerName,
                                                     std::shared_ptr<logging::LogFileSink> logSink) {
  // The service's client: 15-second connection time-out, the trusted roots.
  auto http = network::createServiceHttpClient();
  const std::string baseUrl = network::requireBaseUrl(network::apiBaseUri().text());
  auto manifests = std::make_shared<HostManifestStore>(appSupport);
  auto credentials = std::make_shared<SecureDeviceCredentialSink>(std::move(secureStorage));
  // Read once, so the summary and the upload's own field name the same system.
  const std::string osVersion = operatingSystemVersion();
  const WindowsStartupFailureSummary summary(kAppVersion, computerName, osVersion);
  auto upload = std::make_shared<DirectWindowsStartupReportUpload>(DirectWindowsStartupReportUpload::Collaborators{
      .readSelectedDevice = [manifests] { return readSelectedDeviceId(manifests); },
      .readSignIn = [credentials](const std::string& id) { return runtimeTokenOf(credentials, id); },
      .deviceTransport = deviceScopedStartupReportingClients(http, baseUrl),
      .anonymousTransport = anonymousStartupReportingClient(http, baseUrl),
      .hostId = std::move(hostId),
      .appVersion = kAppVersion,
      .osVersion = osVersion,
      .computerName = computerName,
      .logSink = logSink,
      .summary = summary,
  });
  // The folders are given as functions, so each is looked up only when the export comes to it, in
  // this order.
  auto exporter = std::make_shared<LocalWindowsStartupReportExport>(
      appSupport / "logs", logSink,
      std::vector<LocalWindowsStartupReportExport::FolderCandidate>{
          [] { return platform::xdgUserDirectory("DESKTOP"); },
          [] { return platform::xdgUserDirectory("DOWNLOAD"); },
          [appSupport] { return std::optional<std::filesystem::path>(appSupport); },
      },
      summary);
  return {std::move(upload), std::move(exporter)};
}

// An outcome that is neither wiped nor failed writes no line.
void logAppDataWipeOutcome(const WindowsAppDataWipeOutcome& outcome) {
  constexpr const char* kTag = "playback_host.app_data_wipe";
  if (std::holds_alternative<WindowsAppDataWiped>(outcome)) {
    logging::Log::warn(kTag, "wiped the app data as asked by sign in again \u2014 starting a new setup");
  } else if (const auto* failed = std::get_if<WindowsAppDataWipeFailed>(&outcome)) {
    logging::Log::error(kTag,
                        "could not wipe the app data asked for by sign in again \u2014 starting with the data as it is",
                        failed->error, failed->stackTrace);
  }
}

// Rethrows to learn the type, so the error must not be null. An existing failure comes back as the
// same pointer and keeps its first step, stack and time, even if another step is passed.
std::exception_ptr asStartupFailure(std::exception_ptr error, WindowsStartupStep step) {
  try {
    std::rethrow_exception(error);
  } catch (const WindowsStartupFailure&) {
    return error;
  } catch (...) {
    // The stack is that of this call, where the error is wrapped; the original exception stays
    // inside as the cause.
    return std::make_exception_ptr(
        WindowsStartupFailure(step, error, captureStackTrace(), async::EventLoop::current().wallNow()));
  }
}

}  // namespace yosk::playback_host
