/*
 * Carries a wipe request from one launch to the next through names beside the data folder: a
 * marker ending in .wipe-requested, and set-aside copies ending in .wiped- and a time. The request
 * and the run both check the folder's location first. Errors of a request reach its caller, those
 * of a run become an outcome value, and those of the later clean-up are logged.
 */
#include "features/playback_host/lifecycle/windows_app_data_wipe.h"

#include <cerrno>
#include <chrono>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/logging/app_logger.h"
#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "features/playback_host/lifecycle/windows_startup_failure.h"

namespace yosk::playback_host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "playback_host.app_data_wipe";

// Compares path text without looking at the disk. Against /d/share, /d/share/Data gives "Data" and
// passes, /d/share itself gives "." and fails, and /d/other gives "../other" and fails. An empty
// result means no relative path exists, for instance between an absolute and a relative one.
bool liesStrictlyInside(const fs::path& folder, const fs::path& parent) {
  const auto relative = folder.lexically_normal().lexically_relative(parent.lexically_normal());
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

std::int64_t unixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             async::EventLoop::current().wallNow().time_since_epoch())
      .count();
}

async::Future<void> wipe(fs::path folder, fs::path marker, storage::DurableFileReplace files) {
  if (storage::fileio::exists(folder)) {
    // A sibling name keeps the move a plain rename, and the time tells this copy from earlier
    // ones.
    const fs::path aside = folder.parent_path() / (folder.filename().string() + ".wiped-" + std::to_string(unixMillis()));
    auto renaming = files.renameWithRetry(folder, aside);
    co_await renaming;
  }
  // A failed rename leaves by exception before this point, so the marker survives. A crash between
  // here and the marker's removal merely repeats the wipe on the new folder.
  storage::fileio::createDirectories(folder, 0700);
  // Only now is the request done.
  storage::fileio::removeIfExists(marker);
  storage::fileio::syncDirectory(marker.parent_path());
}

}  // namespace

WindowsAppDataWipeRefused::WindowsAppDataWipeRefused(const fs::path& folder)
    : std::runtime_error("Refused to wipe " + folder.string() + ": it is not inside the roaming AppData folder."),
      folder_(folder) {}

storage::SharingViolationRetryPolicy LocalWindowsAppDataWipe::renamePolicy() {
  return storage::SharingViolationRetryPolicy{{EBUSY, ETXTBSY}, 20, std::chrono::milliseconds(50),
                                              std::chrono::milliseconds(500)};
}

LocalWindowsAppDataWipe::LocalWindowsAppDataWipe(fs::path appDataFolder, FolderLookup ownFolder,
                                                 storage::DurableFileReplace files)
    : folder_(std::move(appDataFolder)), ownFolder_(std::move(ownFolder)), files_(std::move(files)) {}

fs::path LocalWindowsAppDataWipe::markerFile() const {
  return folder_.parent_path() / (folder_.filename().string() + ".wipe-requested");
}

void LocalWindowsAppDataWipe::checkOwnFolder() const {
  // No lookup function, no answer and an empty path are all refused.
  const auto own = ownFolder_ ? ownFolder_() : std::nullopt;
  if (!own || own->empty() || !liesStrictlyInside(folder_, *own)) throw WindowsAppDataWipeRefused(folder_);
}

async::Future<void> LocalWindowsAppDataWipe::request() {
  return async::futureOf([this] {
    checkOwnFolder();
    const std::string stamp = isoUtc(async::EventLoop::current().wallNow());
    return files_.replace(markerFile(), stamp);
  });
}

async::Future<WindowsAppDataWipeOutcome> LocalWindowsAppDataWipe::runIfRequested() {
  const fs::path marker = markerFile();
  auto running = async::attempt([&]() -> async::Future<bool> {
    // Tested before the location check, so a launch without a request is never reported as failed.
    if (!storage::fileio::exists(marker)) return async::Future<bool>::value(false);
    // Checked again because the marker may stem from an earlier launch, or from something other
    // than request().
    checkOwnFolder();
    return wipe(folder_, marker, files_).then([] { return true; });
  });
  auto outcome = co_await running;
  if (outcome.failed()) co_return WindowsAppDataWipeFailed{outcome.error(), captureStackTrace()};
  if (!outcome.value()) co_return WindowsAppDataWipeNotRequested{};
  co_return WindowsAppDataWiped{};
}

async::Future<void> LocalWindowsAppDataWipe::discardWipedCopies() {
  return async::futureOf([this] {
    const fs::path parent = folder_.parent_path();
    const std::string prefix = folder_.filename().string() + ".wiped-";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(parent, ec))) return;
    // Collected first and deleted afterwards, so the directory does not change while it is being
    // iterated.
    std::vector<fs::path> copies;
    try {
      for (const auto& entry : fs::directory_iterator(parent)) {
        // Uses the entry's own status, so a link or a plain file with a matching name stays.
        if (fs::is_directory(entry.symlink_status()) && entry.path().filename().string().starts_with(prefix))
          copies.push_back(entry.path());
      }
    } catch (const fs::filesystem_error& e) {
      logging::Log::warn(kTag, "could not look for wiped app data", logging::LoggedError(e));
      return;
    }
    for (const auto& copy : copies) {
      fs::remove_all(copy, ec);
      if (ec) logging::Log::warn(kTag, "could not delete wiped app data at " + copy.string(), ec.message());
    }
  });
}

}  // namespace yosk::playback_host
