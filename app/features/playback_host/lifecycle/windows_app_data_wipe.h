#pragma once
// "Sign in again" after a failed start: the request is only a marker file
// beside the application-support folder; the next launch, before anything
// opens the folder, moves the whole folder aside and creates an empty one.
// The set-aside copies are deleted later in the background.
//
// The marker stays until the folder has been moved and recreated, so a move
// that failed (a file held open, a crash) is tried again at the next launch
// instead of leaving the venue on the data it asked to give up.
//
// Loop thread only. The file calls are synchronous; the waits between
// rename retries are timers.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "core/storage/durable_file_replace.h"

namespace yosk::playback_host {

struct WindowsAppDataWiped {};
struct WindowsAppDataWipeNotRequested {};
struct WindowsAppDataWipeFailed {
  std::exception_ptr error;
  std::string stackTrace;
};
using WindowsAppDataWipeOutcome =
    std::variant<WindowsAppDataWiped, WindowsAppDataWipeNotRequested, WindowsAppDataWipeFailed>;

class WindowsAppDataWipeRefused : public std::runtime_error {
 public:
  explicit WindowsAppDataWipeRefused(const std::filesystem::path& folder);
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

class WindowsAppDataWipe {
 public:
  virtual ~WindowsAppDataWipe() = default;
  // Raises WindowsAppDataWipeRefused or a FileSystemError.
  virtual async::Future<void> request() = 0;
  // Never raises.
  virtual async::Future<WindowsAppDataWipeOutcome> runIfRequested() = 0;
  // File-system errors are logged, not raised.
  virtual async::Future<void> discardWipedCopies() = 0;
};

class LocalWindowsAppDataWipe : public WindowsAppDataWipe {
 public:
  using FolderLookup = std::function<std::optional<std::filesystem::path>()>;

  // The rename retry: busy files, 20 attempts, 50 ms more per attempt made,
  // at most 500 ms.
  static storage::SharingViolationRetryPolicy renamePolicy();

  // `ownFolder`: the user's data folder ($XDG_DATA_HOME) the app-data
  // folder must lie strictly inside.
  LocalWindowsAppDataWipe(std::filesystem::path appDataFolder, FolderLookup ownFolder,
                          storage::DurableFileReplace files = storage::DurableFileReplace(renamePolicy()));

  std::filesystem::path markerFile() const;

  async::Future<void> request() override;
  async::Future<WindowsAppDataWipeOutcome> runIfRequested() override;
  async::Future<void> discardWipedCopies() override;

 private:
  void checkOwnFolder() const;

  std::filesystem::path folder_;
  FolderLookup ownFolder_;
  storage::DurableFileReplace files_;
};

}  // namespace yosk::playback_host
