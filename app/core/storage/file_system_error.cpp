/*
 * Builds the exception for a failed file call, pairing a readable message with the error code that
 * callers decide on.
 */
#include "core/storage/file_system_error.h"

#include <cerrno>
#include <cstring>

namespace yosk::storage {
namespace {

std::string describe(const std::string& operation, const std::filesystem::path& path,
                     std::optional<int> osError) {
  std::string text = operation + " failed: " + path.string();
  if (osError) text += ": " + std::string(std::strerror(*osError));
  return text;
}

}  // namespace

// The base class is initialised first, so describe() still sees the operation before it is moved
// into the member.
FileSystemError::FileSystemError(std::string operation, const std::filesystem::path& path,
                                 std::optional<int> osError)
    : std::runtime_error(describe(operation, path, osError)),
      operation_(std::move(operation)),
      path_(path),
      osError_(osError) {}

bool FileSystemError::isNotFound() const noexcept {
  return osError_ && (*osError_ == ENOENT || *osError_ == ENOTDIR);
}

void throwLastError(const std::string& operation, const std::filesystem::path& path) {
  // errno is read only here, so no call that may change it can come between the failure and this
  // function.
  throw FileSystemError(operation, path, errno);
}

}  // namespace yosk::storage
